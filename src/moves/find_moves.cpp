// Moves from blocks: git's blocks paired with their other ends, then grown over lines that
// changed a little, and edited moves seeded by single similar lines.
//
// Growing a move: from its last aligned pair (d, a), the next pair is the nearest (d+1+i,
// a+1+j), with at most kGapLines lines skipped (i + j), whose lines are similar (see
// LineSimilarity) or that starts another exact move, which the move then takes whole; the same
// backwards. Lines skipped stay inside the move as lines only one copy has.
//
// A grown move loses the pairs at its ends that are less alike than kMinEndSimilarity (the
// last lines of a neighbour of the same shape) or that are a lone rename (a word and another
// name, such as another header's guard or a sibling's assignment), the unlike ones also from
// behind the blank lines that end it, then is kept (TryMove) when
// it has two aligned pairs of content lines (lines of ten characters or more, not blank, not a
// brace, that no other changed line of their side repeats), its similarity is at least the
// minimum (the characters in common of its aligned content lines, twice, over all the
// characters of the content lines of both copies, whitespace left out: a copy's lines that the
// other has not thus lower it), and, when it is short and no equal pair of unrepeated lines
// ties it, passes ShortMoveHolds: two aligned lines share a word rare in their files (see
// kRareWordLines), no aligned line has a closer twin next to its partner, and, across files,
// none is as like a line facing it in its own chunk (the same edit made in two files).
//
// Seeds: first every exact move, then pairs of single similar lines of the same shape, most
// similar first over the whole stream, leaving out a line as like a line that faces it in its
// own chunk (an edit in place, not a move).
#include <algorithm>
#include <new>
#include <string>
#include <unordered_map>

#include "moves/moves.h"

namespace morvane::moves {

namespace {

// Lines one copy of an edited block may have that the other has not, between two aligned
// lines: an added line, or two.
constexpr uint32_t kGapLines = 2;
// Two lines are aligned when at least half of their characters are common (2 * common over
// both lengths, whitespace left out): a renamed variable or an added argument keeps a line
// above it; a different line of the same shape mostly falls below.
constexpr double kMinLineSimilarity = 0.5;
// A line seeds an edited move when its shape (words as one letter, whitespace dropped) has
// this many characters and at most kSeedFanout deleted lines share it: frequent shapes
// (`}`, `return x;`) would seed everywhere.
constexpr std::size_t kSeedMinChars = 10;
constexpr std::size_t kSeedFanout = 64;
// An edited move needs this many aligned pairs of lines of kSeedMinChars characters or more:
// blank lines, braces and `#endif` align anywhere and would make moves of any one line.
constexpr std::size_t kMinContentPairs = 2;
// Lines of the other side of a chunk that face a line (see FacingSimilarity): an edit in place
// seldom shifts a line by more.
constexpr uint32_t kFacingLines = 3;
// A seed's lines are held to be edited in place when a line this near them in their chunk is as
// alike (see the seeds in Run): an edit that wraps lines in a new branch shifts them by the
// branch's first lines (five, where a reply function's lines went into an `else`). On the commits
// of bench/moves.tcl 5, 8 and 12 lines and the whole chunk leave out the same one move, which 3
// let through; 8 leaves room for a longer branch head at a bounded cost per seed.
constexpr uint32_t kSeedFacingLines = 8;
// A content line has at most this many changed lines of its side with its text (itself).
constexpr uint32_t kMaxCopies = 1;
// The aligned lines at either end of an edited move are at least this alike (see
// TrimWeakEnds); lines within it may be less. On the commits of bench/moves.tcl it leaves out
// the function heads and sibling statements that moves reached over; 0.7 found fewer lines
// (+30.3% beyond git's against +30.4%) in 16 fewer edited moves.
constexpr double kMinEndSimilarity = 0.6;
// An edited move with fewer than kRareWordExemptPairs content pairs and no equal pair of lines
// that no other changed line repeats needs two aligned lines that share a rare word:
// kRareWordChars letters, digits and underscores or more, in at most kRareWordLines changed
// lines of each side of the two comparisons (files) the copies are in. Short lines of one shape made of the words of their
// file (`bin->stats.ndalloc++;` for `bin->stats.nslabs++;`, the fields of one struct) otherwise
// pass for moved code. Counted per file, as a commit that renames across a whole library
// makes every word frequent over all of it. 4 lines, 4 pairs: of 19 moves the rule dropped on
// bench/moves.tcl's commits, 11 were wrong or doubtful, against some 6% of all edited moves.
constexpr std::size_t kRareWordChars = 3;
constexpr uint32_t kRareWordLines = 4;
constexpr std::size_t kRareWordExemptPairs = 4;

// The pairs on either side of a pair at a move's end that may show its rename recurring
// (see LoneRename): a renamed variable recurs close by, and trimming a long move of such lines
// one pair at a time stays linear.
constexpr std::size_t kRenamePairs = 64;

constexpr uint32_t kNoMove = UINT32_MAX;

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' ||
                              c == '\f'; }
bool IsWordChar(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

uint64_t PairKey(uint32_t line1, uint32_t line2) {
  return (static_cast<uint64_t>(line1) << 32) | line2;
}

// A word of a line: a run of letters, digits and underscores.
struct Word {
  const char* text = nullptr;
  std::size_t length = 0;
};

// A move being grown: its aligned pairs and what each pair has in common.
struct Growth {
  std::vector<uint32_t> pairs;    // d, a, d, a, ... in order
  std::vector<uint32_t> common;   // characters in common of each pair
  std::vector<uint32_t> absorbed; // exact moves it took
};

class MoveFinder {
 public:
  MoveFinder(const std::vector<ChangedLine>& lines, const MoveOptions& options)
      : lines_(lines), options_(options),
        minSimilarity_(options.minSimilarity > 0 ? options.minSimilarity : kMinBlockSimilarity),
        work_(lines.size(), options.guard) {}

  bool Run(std::vector<Move>* out);

 private:
  bool Spend(uint64_t steps) { return work_.Spend(steps); }
  void AddExactMove(uint32_t first1, uint32_t first2, uint32_t count);
  uint32_t Stripped(uint32_t line) const { return stripped_[line]; }
  // Lines that tell one piece of code from another (not blank, not a brace or `#endif`).
  bool IsContent(uint32_t line) const { return stripped_[line] >= kSeedMinChars; }
  // 2 * common / both lengths of two lines; *common gets the characters in common.
  double LineSimilarity(uint32_t d, uint32_t a, uint32_t* common);
  bool OtherName(uint32_t d, uint32_t a, Word* name1, Word* name2) const;
  bool LoneRename(const Growth& growth, std::size_t pair);
  bool Grow(Growth* growth, bool forward);
  double FacingSimilarity(uint32_t line, uint32_t reach);
  bool TryMove(Growth growth, uint32_t seedMove);
  void TrimWeakEnds(Growth* growth);
  std::string Shape(uint32_t line) const;
  void CountWords();
  bool ShareRareWord(uint32_t d, uint32_t a);
  bool NeighbourFitsBetter(uint32_t d, uint32_t a, double similarity);
  bool ShortMoveHolds(const Growth& growth);

  const std::vector<ChangedLine>& lines_;
  const MoveOptions& options_;
  double minSimilarity_;
  LineKeys keys_;
  std::vector<uint32_t> runFirst_;
  std::vector<uint32_t> runLast_;
  std::vector<uint32_t> stripped_;
  std::vector<bool> claimed_;
  std::vector<uint32_t> copies_[2];  // per side and line id: the changed lines that have it
  bool wordsCounted_ = false;
  std::vector<std::vector<uint32_t>> words_;  // per line: its words' ids, sorted, once each
  // Per side, by PairKey(word id, comparison): the changed lines there that have the word.
  std::unordered_map<uint64_t, uint32_t> wordLines_[2];
  std::vector<Move> moves_;
  std::vector<bool> alive_;
  std::unordered_map<uint64_t, uint32_t> startOf_;  // exact moves by their first pair
  std::unordered_map<uint64_t, uint32_t> endOf_;    // and by their last
  PassWork work_;
};

void MoveFinder::AddExactMove(uint32_t first1, uint32_t first2, uint32_t count) {
  Move move;
  move.first1 = first1;
  move.count1 = count;
  move.first2 = first2;
  move.count2 = count;
  move.pairs.reserve(2 * std::size_t{count});
  for (uint32_t k = 0; k < count; ++k) {
    move.pairs.push_back(first1 + k);
    move.pairs.push_back(first2 + k);
    claimed_[first1 + k] = true;
    claimed_[first2 + k] = true;
  }
  const auto index = static_cast<uint32_t>(moves_.size());
  startOf_.emplace(PairKey(first1, first2), index);
  endOf_.emplace(PairKey(first1 + count - 1, first2 + count - 1), index);
  moves_.push_back(std::move(move));
  alive_.push_back(true);
}

double MoveFinder::LineSimilarity(uint32_t d, uint32_t a, uint32_t* common) {
  const uint32_t length1 = std::min<uint32_t>(Stripped(d), kSimilarityChars);
  const uint32_t length2 = std::min<uint32_t>(Stripped(a), kSimilarityChars);
  if (keys_.id[d] == keys_.id[a]) {
    *common = std::min(length1, length2);
    return 1;
  }
  if (length1 + length2 == 0) {
    *common = 0;
    return 1;
  }
  Spend(1 + std::size_t{length1} * length2 / 64);
  *common = CommonCharacters(lines_[d].text, lines_[d].length, lines_[a].text, lines_[a].length);
  return 2.0 * *common / (length1 + length2);
}

bool SameWord(const Word& x, const Word& y) {
  return x.length == y.length && std::equal(x.text, x.text + x.length, y.text);
}

// The words of line into words[0] and words[1]: false unless it has exactly two.
bool TwoWords(const ChangedLine& line, Word* words) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < line.length; ++i) {
    if (!IsWordChar(line.text[i])) continue;
    std::size_t end = i;
    while (end < line.length && IsWordChar(line.text[end])) ++end;
    if (count == 2) return false;
    words[count++] = {line.text + i, end - i};
    i = end;
  }
  return count == 2;
}

bool HasWord(const ChangedLine& line, const Word& word) {
  for (std::size_t i = 0; i < line.length; ++i) {
    if (!IsWordChar(line.text[i])) continue;
    std::size_t end = i;
    while (end < line.length && IsWordChar(line.text[end])) ++end;
    if (SameWord({line.text + i, end - i}, word)) return true;
    i = end;
  }
  return false;
}

// Whether the text between two words only gives a name (whitespace, `=`, `*`, a comment's
// opening), rather than passing it to a call or reaching into it (`f(x)`, `p->x`).
bool NamesOnly(const char* from, const char* to) {
  for (const char* c = from; c != to; ++c) {
    if (!IsSpace(*c) && *c != '=' && *c != '*' && *c != '/') return false;
  }
  return true;
}

// Whether a block opens after a line's last word (`struct name {`): the line heads the lines
// that follow, and names them as they move together.
bool OpensBlock(const ChangedLine& line, const Word& last) {
  const char* end = line.text + line.length;
  return std::find(last.text + last.length, end, '{') != end;
}

// Whether lines d and a are a word and a name each, the same word and other names (`#ifndef
// A_H` and `#ifndef B_H`, `return len;` and `return size;`, `x = 1;` and `x = 2;`), heading
// no block; *name1 and *name2 get the names.
bool MoveFinder::OtherName(uint32_t d, uint32_t a, Word* name1, Word* name2) const {
  Word words1[2];
  Word words2[2];
  if (!TwoWords(lines_[d], words1) || !TwoWords(lines_[a], words2) ||
      !SameWord(words1[0], words2[0]) || SameWord(words1[1], words2[1]) ||
      !NamesOnly(words1[0].text + words1[0].length, words1[1].text) ||
      !NamesOnly(words2[0].text + words2[0].length, words2[1].text) ||
      OpensBlock(lines_[d], words1[1]) || OpensBlock(lines_[a], words2[1])) {
    return false;
  }
  *name1 = words1[1];
  *name2 = words2[1];
  return true;
}

// The greatest similarity of line with the lines of the other side of its chunk that face
// it: those within reach lines of its place in the chunk.
double MoveFinder::FacingSimilarity(uint32_t line, uint32_t reach) {
  const uint32_t offset = line - runFirst_[line];
  // The other side of the chunk: the run after a deleted line's run, or before an inserted's.
  uint32_t otherFirst = 0;
  uint32_t otherLast = 0;
  if (lines_[line].side == 1) {
    const uint32_t next = runLast_[line] + 1;
    if (next >= lines_.size() || lines_[next].chunk != lines_[line].chunk) return 0;
    otherFirst = next;
    otherLast = runLast_[next];
  } else {
    const uint32_t first = runFirst_[line];
    if (first == 0 || lines_[first - 1].chunk != lines_[line].chunk) return 0;
    otherLast = first - 1;
    otherFirst = runFirst_[otherLast];
  }
  double best = 0;
  const uint32_t low = offset > reach ? offset - reach : 0;
  for (uint32_t k = low; k <= offset + reach && otherFirst + k <= otherLast; ++k) {
    uint32_t common = 0;
    best = std::max(best, LineSimilarity(line < otherFirst ? line : otherFirst + k,
                                         line < otherFirst ? otherFirst + k : line, &common));
  }
  return best;
}

// Adds pairs at one end of *growth until no next pair is found. Returns false when the call
// must stop.
bool MoveFinder::Grow(Growth* growth, bool forward) {
  std::vector<uint32_t> pairs;
  std::vector<uint32_t> common;
  uint32_t d = forward ? growth->pairs[growth->pairs.size() - 2] : growth->pairs[0];
  uint32_t a = forward ? growth->pairs.back() : growth->pairs[1];
  const int step = forward ? 1 : -1;
  // The line k steps from line along the growth's direction, if it is in line's run.
  auto along = [&](uint32_t line, uint32_t k, uint32_t* out) {
    if (forward) {
      if (runLast_[line] - line < k) return false;
      *out = line + k;
    } else {
      if (line - runFirst_[line] < k) return false;
      *out = line - k;
    }
    return true;
  };
  for (;;) {
    if (Spend(1)) return !(options_.guard && options_.guard->stopped());
    bool found = false;
    double best = 0;
    uint32_t bestD = 0;
    uint32_t bestA = 0;
    uint32_t bestCommon = 0;
    uint32_t bestMove = kNoMove;
    for (uint32_t skipped = 0; skipped <= kGapLines && !found; ++skipped) {
      for (uint32_t i = 0; i <= skipped; ++i) {
        const uint32_t j = skipped - i;
        uint32_t nextD = 0;
        uint32_t nextA = 0;
        if (!along(d, i + 1, &nextD) || !along(a, j + 1, &nextA)) continue;
        bool clear = true;
        for (uint32_t k = 1; k <= i && clear; ++k) clear = !claimed_[d + step * static_cast<int>(k)];
        for (uint32_t k = 1; k <= j && clear; ++k) clear = !claimed_[a + step * static_cast<int>(k)];
        if (!clear) continue;
        if (claimed_[nextD] || claimed_[nextA]) {
          const auto& index = forward ? startOf_ : endOf_;
          auto it = index.find(PairKey(nextD, nextA));
          if (it == index.end() || !alive_[it->second]) continue;
          if (std::find(growth->absorbed.begin(), growth->absorbed.end(), it->second) !=
              growth->absorbed.end()) {
            continue;
          }
          if (!found || best < 1) {
            found = true;
            best = 1;
            bestD = nextD;
            bestA = nextA;
            bestMove = it->second;
          }
          continue;
        }
        uint32_t same = 0;
        const double similarity = LineSimilarity(nextD, nextA, &same);
        if (similarity >= kMinLineSimilarity && (!found || similarity > best)) {
          found = true;
          best = similarity;
          bestD = nextD;
          bestA = nextA;
          bestCommon = same;
          bestMove = kNoMove;
        }
      }
    }
    if (!found) break;
    if (bestMove != kNoMove) {
      const Move& move = moves_[bestMove];
      growth->absorbed.push_back(bestMove);
      const std::size_t count = move.pairs.size() / 2;
      for (std::size_t k = 0; k < count; ++k) {
        const std::size_t at = forward ? k : count - 1 - k;
        pairs.push_back(move.pairs[2 * at]);
        pairs.push_back(move.pairs[2 * at + 1]);
        common.push_back(std::min<uint32_t>(Stripped(move.pairs[2 * at]), kSimilarityChars));
      }
      d = pairs[pairs.size() - 2];
      a = pairs.back();
    } else {
      pairs.push_back(bestD);
      pairs.push_back(bestA);
      common.push_back(bestCommon);
      d = bestD;
      a = bestA;
    }
  }
  if (forward) {
    growth->pairs.insert(growth->pairs.end(), pairs.begin(), pairs.end());
    growth->common.insert(growth->common.end(), common.begin(), common.end());
  } else {
    std::vector<uint32_t> before;
    before.reserve(pairs.size() + growth->pairs.size());
    for (std::size_t k = pairs.size(); k >= 2; k -= 2) {
      before.push_back(pairs[k - 2]);
      before.push_back(pairs[k - 1]);
    }
    before.insert(before.end(), growth->pairs.begin(), growth->pairs.end());
    growth->pairs = std::move(before);
    std::reverse(common.begin(), common.end());
    common.insert(common.end(), growth->common.begin(), growth->common.end());
    growth->common = std::move(common);
  }
  return true;
}

// Whether pair k of growth is a word and another name (see OtherName) that no other pair
// within kRenamePairs of it renames the same way: a lone rename is a sibling statement or
// another header's guard, where a renamed variable or type recurs over the copies.
bool MoveFinder::LoneRename(const Growth& growth, std::size_t k) {
  Word name1;
  Word name2;
  if (!OtherName(growth.pairs[2 * k], growth.pairs[2 * k + 1], &name1, &name2)) return false;
  Word other1;
  Word other2;
  const std::size_t from = k > kRenamePairs ? k - kRenamePairs : 0;
  const std::size_t to = std::min(growth.pairs.size() / 2, k + kRenamePairs + 1);
  for (std::size_t j = from; j < to; ++j) {
    const uint32_t d = growth.pairs[2 * j];
    const uint32_t a = growth.pairs[2 * j + 1];
    if (Spend(1 + (lines_[d].length + lines_[a].length) / 64)) return false;
    if (j == k || OtherName(d, a, &other1, &other2)) continue;
    if (HasWord(lines_[d], name1) && HasWord(lines_[a], name2)) return false;
  }
  return true;
}

// Drops the aligned pairs at either end of *growth whose lines are less alike than
// kMinEndSimilarity, or that are a lone rename: growth reaches over the last lines of a
// neighbour of the same shape (the function before, a sibling declaration, another header's
// guard), which are no part of the move.
void MoveFinder::TrimWeakEnds(Growth* growth) {
  auto unlike = [&](std::size_t k) {
    const uint32_t d = growth->pairs[2 * k];
    const uint32_t a = growth->pairs[2 * k + 1];
    if (keys_.id[d] == keys_.id[a]) return false;
    const uint32_t length = std::min<uint32_t>(Stripped(d), kSimilarityChars) +
                            std::min<uint32_t>(Stripped(a), kSimilarityChars);
    return length > 0 && 2.0 * growth->common[k] / length < kMinEndSimilarity;
  };
  auto weak = [&](std::size_t k) {
    return unlike(k) ||
           (keys_.id[growth->pairs[2 * k]] != keys_.id[growth->pairs[2 * k + 1]] &&
            LoneRename(*growth, k));
  };
  auto blank = [&](std::size_t k) {
    return Stripped(growth->pairs[2 * k]) == 0 && Stripped(growth->pairs[2 * k + 1]) == 0;
  };
  std::size_t last = growth->pairs.size() / 2;
  for (;;) {
    if (last > 1 && weak(last - 1)) {
      --last;
      continue;
    }
    // An unlike pair behind the blank lines that end the move goes with them: the blank line
    // after an entry (a po file's) holds in the next one's first line. (A lone rename there
    // stays: renamed fields before a struct's closing blank line are part of it.)
    std::size_t behind = last;
    while (behind > 1 && blank(behind - 1)) --behind;
    if (behind == last || behind <= 1 || !unlike(behind - 1)) break;
    last = behind - 1;
  }
  std::size_t first = 0;
  while (first + 1 < last && weak(first)) ++first;
  const auto kept = static_cast<std::ptrdiff_t>(last);
  const auto dropped = static_cast<std::ptrdiff_t>(first);
  growth->pairs.erase(growth->pairs.begin() + 2 * kept, growth->pairs.end());
  growth->common.erase(growth->common.begin() + kept, growth->common.end());
  growth->pairs.erase(growth->pairs.begin(), growth->pairs.begin() + 2 * dropped);
  growth->common.erase(growth->common.begin(), growth->common.begin() + dropped);
}

// Grows growth (one pair, or the pairs of exact move seedMove) both ways and keeps it as a
// move when it grew, is similar enough and has letters and digits enough. Returns false when
// the call must stop.
bool MoveFinder::TryMove(Growth growth, uint32_t seedMove) {
  const std::size_t seedPairs = growth.pairs.size();
  if (!Grow(&growth, true) || !Grow(&growth, false)) return false;
  if (work_.over) return true;
  TrimWeakEnds(&growth);
  const std::size_t pairCount = growth.pairs.size() / 2;
  if (pairCount < 2 || (growth.pairs.size() == seedPairs && growth.absorbed.empty())) {
    return true;
  }
  const uint32_t first1 = growth.pairs[0];
  const uint32_t first2 = growth.pairs[1];
  const uint32_t last1 = growth.pairs[growth.pairs.size() - 2];
  const uint32_t last2 = growth.pairs.back();
  uint64_t chars = 0;
  uint32_t alnum1 = 0;
  uint32_t alnum2 = 0;
  for (uint32_t line = first1; line <= last1; ++line) {
    chars += IsContent(line) ? std::min<uint32_t>(Stripped(line), kSimilarityChars) : 0;
    alnum1 += CountAlnum(lines_[line].text, lines_[line].length);
  }
  for (uint32_t line = first2; line <= last2; ++line) {
    chars += IsContent(line) ? std::min<uint32_t>(Stripped(line), kSimilarityChars) : 0;
    alnum2 += CountAlnum(lines_[line].text, lines_[line].length);
  }
  uint64_t common = 0;
  std::size_t contentPairs = 0;
  bool uniqueSame = false;
  bool exact = last1 - first1 + 1 == pairCount && last2 - first2 + 1 == pairCount;
  for (std::size_t k = 0; k < pairCount; ++k) {
    exact = exact && keys_.id[growth.pairs[2 * k]] == keys_.id[growth.pairs[2 * k + 1]];
    const uint32_t d = growth.pairs[2 * k];
    const uint32_t a = growth.pairs[2 * k + 1];
    if (IsContent(d) && IsContent(a)) {
      common += growth.common[k];
      // A line that other changed lines of its side repeat (`#, c-format`, `goto out;`,
      // `static inline void`) aligns anywhere: it makes a move no likelier.
      if (copies_[0][keys_.id[d]] <= kMaxCopies && copies_[1][keys_.id[a]] <= kMaxCopies) {
        ++contentPairs;
        uniqueSame = uniqueSame || keys_.id[d] == keys_.id[a];
      }
    }
  }
  const double similarity = chars == 0 ? 1.0 : 2.0 * static_cast<double>(common) / static_cast<double>(chars);
  if (alnum1 < options_.minAlnum || alnum2 < options_.minAlnum) return true;
  if (!exact && (similarity < minSimilarity_ || contentPairs < kMinContentPairs)) return true;
  // A short move needs more than likeness: its lines may be statements of one shape that
  // are all over the code, unless an exact line no other changed line repeats ties it.
  if (!exact && contentPairs < kRareWordExemptPairs && !uniqueSame && !ShortMoveHolds(growth)) {
    return true;
  }

  if (seedMove != kNoMove) alive_[seedMove] = false;
  for (uint32_t index : growth.absorbed) alive_[index] = false;
  for (uint32_t line = first1; line <= last1; ++line) claimed_[line] = true;
  for (uint32_t line = first2; line <= last2; ++line) claimed_[line] = true;
  Move move;
  move.edited = !exact;
  move.first1 = first1;
  move.count1 = last1 - first1 + 1;
  move.first2 = first2;
  move.count2 = last2 - first2 + 1;
  move.similarity = exact ? 1.0 : similarity;
  move.pairs = std::move(growth.pairs);
  moves_.push_back(std::move(move));
  alive_.push_back(true);  // not in startOf_: an edited move is not taken by another
  return true;
}

std::string MoveFinder::Shape(uint32_t line) const {
  std::string shape;
  const ChangedLine& text = lines_[line];
  for (std::size_t i = 0; i < text.length; ++i) {
    const char c = text.text[i];
    if (IsSpace(c)) continue;
    if (IsWordChar(c)) {
      shape.push_back('x');
      while (i + 1 < text.length && IsWordChar(text.text[i + 1])) ++i;
    } else {
      shape.push_back(c);
    }
  }
  return shape;
}

void MoveFinder::CountWords() {
  wordsCounted_ = true;
  std::unordered_map<std::string, uint32_t> ids;
  words_.resize(lines_.size());
  std::string word;
  for (std::size_t n = 0; n < lines_.size(); ++n) {
    const ChangedLine& line = lines_[n];
    std::vector<uint32_t>& words = words_[n];
    for (std::size_t i = 0; i < line.length; ++i) {
      if (!IsWordChar(line.text[i])) continue;
      std::size_t end = i;
      while (end < line.length && IsWordChar(line.text[end])) ++end;
      if (end - i >= kRareWordChars) {
        word.assign(line.text + i, end - i);
        const auto it = ids.emplace(word, static_cast<uint32_t>(ids.size()));
        words.push_back(it.first->second);
      }
      i = end;
    }
    std::sort(words.begin(), words.end());
    words.erase(std::unique(words.begin(), words.end()), words.end());
  }
  for (std::size_t n = 0; n < lines_.size(); ++n) {
    for (uint32_t id : words_[n]) {
      ++wordLines_[lines_[n].side - 1][PairKey(id, lines_[n].comparison)];
    }
  }
}

bool MoveFinder::ShareRareWord(uint32_t d, uint32_t a) {
  // Counted when a move first needs them: most calls never do.
  if (!wordsCounted_) CountWords();
  const std::vector<uint32_t>& words1 = words_[d];
  const std::vector<uint32_t>& words2 = words_[a];
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < words1.size() && j < words2.size()) {
    if (words1[i] < words2[j]) {
      ++i;
    } else if (words2[j] < words1[i]) {
      ++j;
    } else {
      if (wordLines_[0].at(PairKey(words1[i], lines_[d].comparison)) <= kRareWordLines &&
          wordLines_[1].at(PairKey(words1[i], lines_[a].comparison)) <= kRareWordLines) {
        return true;
      }
      ++i;
      ++j;
    }
  }
  return false;
}

// Whether a line next to d or a in its run, that no move holds, is more like the other of the
// two than they are like each other: the pair is a statement beside its counterpart
// (`unlock(&m[t]);` paired with `lock(&m[i]);` above `unlock(&m[i]);`), not one line moved.
bool MoveFinder::NeighbourFitsBetter(uint32_t d, uint32_t a, double similarity) {
  auto better = [&](uint32_t line, uint32_t other, bool lineIsDeleted) {
    for (const uint32_t next : {line - 1, line + 1}) {
      if (next < runFirst_[line] || next > runLast_[line] || claimed_[next]) continue;
      uint32_t same = 0;
      if ((lineIsDeleted ? LineSimilarity(next, other, &same)
                         : LineSimilarity(other, next, &same)) > similarity) {
        return true;
      }
    }
    return false;
  };
  return better(d, a, true) || better(a, d, false);
}

// Whether a short edited move is one: two of its aligned lines that no other changed line
// repeats share a word rare in their files, and no aligned line fits a line beside its partner better (NeighbourFitsBetter) or,
// across files, a line facing it in its own chunk as well (the same edit made in two files).
bool MoveFinder::ShortMoveHolds(const Growth& growth) {
  const std::size_t pairCount = growth.pairs.size() / 2;
  bool rareWord = false;
  for (std::size_t k = 0; k < pairCount && !rareWord; ++k) {
    const uint32_t d = growth.pairs[2 * k];
    const uint32_t a = growth.pairs[2 * k + 1];
    rareWord = IsContent(d) && IsContent(a) && copies_[0][keys_.id[d]] <= kMaxCopies &&
               copies_[1][keys_.id[a]] <= kMaxCopies && ShareRareWord(d, a);
  }
  if (!rareWord) return false;
  for (std::size_t k = 0; k < pairCount; ++k) {
    const uint32_t d = growth.pairs[2 * k];
    const uint32_t a = growth.pairs[2 * k + 1];
    if (!IsContent(d) || !IsContent(a) || keys_.id[d] == keys_.id[a]) continue;
    const uint32_t length = std::min<uint32_t>(Stripped(d), kSimilarityChars) +
                            std::min<uint32_t>(Stripped(a), kSimilarityChars);
    const double similarity = 2.0 * growth.common[k] / length;
    if (NeighbourFitsBetter(d, a, similarity)) return false;
    if (lines_[d].comparison != lines_[a].comparison &&
        (FacingSimilarity(d, kFacingLines) >= similarity ||
         FacingSimilarity(a, kFacingLines) >= similarity)) {
      return false;
    }
  }
  return true;
}

bool MoveFinder::Run(std::vector<Move>* out) {
  if (!ComputeLineKeys(lines_, options_, &keys_)) return false;
  std::vector<GitBlock> blocks;
  if (!FindGitBlocks(lines_, keys_, GitMode::kBlocks, options_, &blocks)) return false;
  const auto count = static_cast<uint32_t>(lines_.size());
  runFirst_.resize(count);
  runLast_.resize(count);
  stripped_.resize(count);
  claimed_.assign(count, false);
  uint32_t idCount = 0;
  for (uint32_t id : keys_.id) idCount = std::max(idCount, id + 1);
  copies_[0].assign(idCount, 0);
  copies_[1].assign(idCount, 0);
  for (uint32_t n = 0; n < count; ++n) ++copies_[lines_[n].side - 1][keys_.id[n]];
  for (uint32_t n = 0; n < count; ++n) {
    runFirst_[n] = n > 0 && lines_[n].run == lines_[n - 1].run ? runFirst_[n - 1] : n;
    uint32_t length = 0;
    for (std::size_t i = 0; i < lines_[n].length; ++i) length += IsSpace(lines_[n].text[i]) ? 0 : 1;
    stripped_[n] = length;
  }
  for (uint32_t n = count; n-- > 0;) {
    runLast_[n] = n + 1 < count && lines_[n].run == lines_[n + 1].run ? runLast_[n + 1] : n;
  }

  // Every block of side 2 is a move from its other end; a block of side 1 adds the part of it
  // that no move has yet taken (git finds both ends of most moves, from either side).
  std::vector<bool> taken1(count, false);
  for (const GitBlock& block : blocks) {
    if (lines_[block.first].side != 2) continue;
    AddExactMove(block.otherFirst, block.first, block.count);
    for (uint32_t k = 0; k < block.count; ++k) taken1[block.otherFirst + k] = true;
  }
  for (const GitBlock& block : blocks) {
    if (lines_[block.first].side != 1) continue;
    uint32_t k = 0;
    while (k < block.count) {
      if (taken1[block.first + k]) {
        ++k;
        continue;
      }
      const uint32_t start = k;
      while (k < block.count && !taken1[block.first + k]) ++k;
      AddExactMove(block.first + start, block.otherFirst + start, k - start);
    }
  }

  if (options_.findEdited) {
    const auto exactCount = static_cast<uint32_t>(moves_.size());
    for (uint32_t index = 0; index < exactCount && !work_.over; ++index) {
      if (!alive_[index]) continue;
      Growth growth;
      growth.pairs = moves_[index].pairs;
      for (std::size_t k = 0; k < growth.pairs.size(); k += 2) {
        growth.common.push_back(std::min<uint32_t>(Stripped(growth.pairs[k]), kSimilarityChars));
      }
      // The seed is its own move, not one to take.
      alive_[index] = false;
      const std::size_t before = moves_.size();
      if (!TryMove(std::move(growth), kNoMove)) return false;
      if (moves_.size() == before) alive_[index] = true;
    }
    // Seeds: pairs of a deleted and an inserted line of the same shape, tried most similar
    // first over the whole stream, so that of two similar blocks (a function and its twin)
    // each finds its own copy before the other's.
    std::unordered_map<std::string, std::vector<uint32_t>> shapes[2];
    for (uint32_t n = 0; n < count && !work_.over; ++n) {
      if (Spend(1)) break;
      if (claimed_[n] || Stripped(n) < kSeedMinChars) continue;
      std::vector<uint32_t>& seen = shapes[lines_[n].side - 1][Shape(n)];
      if (seen.size() <= kSeedFanout) seen.push_back(n);
    }
    struct Seed {
      double similarity;
      uint32_t copies;  // deleted lines equal to the deleted one
      uint32_t deleted;
      uint32_t inserted;
      uint32_t common;
    };
    std::vector<Seed> seeds;
    for (const auto& [shape, inserted] : shapes[1]) {
      auto it = shapes[0].find(shape);
      if (it == shapes[0].end() || it->second.size() > kSeedFanout ||
          inserted.size() > kSeedFanout) {
        continue;
      }
      for (uint32_t a : inserted) {
        for (uint32_t d : it->second) {
          if (work_.over || Spend(1)) break;
          if (lines_[d].chunk == lines_[a].chunk) continue;
          uint32_t common = 0;
          const double similarity = LineSimilarity(d, a, &common);
          if (similarity >= kMinLineSimilarity) {
            seeds.push_back({similarity, copies_[0][keys_.id[d]], d, a, common});
          }
        }
      }
    }
    std::sort(seeds.begin(), seeds.end(), [](const Seed& x, const Seed& y) {
      if (x.similarity != y.similarity) return x.similarity > y.similarity;
      if (x.copies != y.copies) return x.copies < y.copies;
      return x.inserted != y.inserted ? x.inserted < y.inserted : x.deleted < y.deleted;
    });
    for (const Seed& seed : seeds) {
      if (work_.over) break;
      if (claimed_[seed.deleted] || claimed_[seed.inserted]) continue;
      // A line as like a line that faces it in its own chunk was edited in place: its twin
      // elsewhere (a sibling function, the next test case) is no move of it.
      if (FacingSimilarity(seed.deleted, kSeedFacingLines) >= seed.similarity ||
          FacingSimilarity(seed.inserted, kSeedFacingLines) >= seed.similarity) {
        continue;
      }
      Growth growth;
      growth.pairs = {seed.deleted, seed.inserted};
      growth.common = {seed.common};
      if (!TryMove(std::move(growth), kNoMove)) return false;
    }
    if (options_.guard != nullptr && options_.guard->stopped()) return false;
  }

  for (std::size_t index = 0; index < moves_.size(); ++index) {
    if (alive_[index]) out->push_back(std::move(moves_[index]));
  }
  std::sort(out->begin(), out->end(), [](const Move& x, const Move& y) {
    return x.first1 != y.first1 ? x.first1 < y.first1 : x.first2 < y.first2;
  });
  return true;
}

}  // namespace

bool FindMoves(const std::vector<ChangedLine>& lines, const MoveOptions& options,
               std::vector<Move>* moves) {
  try {
    MoveFinder finder(lines, options);
    return finder.Run(moves);
  } catch (const std::bad_alloc&) {
    NoteOutOfMemory(options.guard);
    return false;
  }
}

}  // namespace morvane::moves
