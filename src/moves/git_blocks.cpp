// git's blocks of moved lines (diff.c: add_lines_to_move_detection, mark_color_as_moved),
// step for step, so that a colouring built on them gives git's colours: the same greedy
// extension, the same restart at the second line of a block that has too few letters and
// digits, the same zebra alternation. It also keeps, for each block, the run of the other side
// that it equals.
#include <new>

#include "moves/moves.h"

namespace morvane::moves {

namespace {

constexpr int32_t kNone = -1;

// A candidate of a block being grown (git's struct moved_block): the other side's line that
// faces the current line, and, under allow-indentation-change, the block's indentation change.
struct Candidate {
  int32_t match;
  int32_t indentDelta;
};

// The stream as git walks it: stream lines, with kBreak between two chunks (where git's
// output has context lines or a header).
constexpr int32_t kBreak = -2;

class GitPass {
 public:
  GitPass(const std::vector<ChangedLine>& lines, const LineKeys& keys, GitMode mode,
          const MoveOptions& options, std::vector<GitBlock>* blocks)
      : lines_(lines), keys_(keys), mode_(mode), options_(options), blocks_(blocks),
        byIndent_((options.whitespace & kAllowIndentationChange) != 0),
        work_(lines.size(), options.guard) {}

  bool Run();

 private:
  void Link();
  bool LastBlockHolds(uint32_t end, uint32_t length);
  void Advance(int32_t line);
  void Fill(int32_t firstMatch, int32_t line);
  bool Spend(uint64_t steps) { return work_.Spend(steps); }

  const std::vector<ChangedLine>& lines_;
  const LineKeys& keys_;
  GitMode mode_;
  const MoveOptions& options_;
  std::vector<GitBlock>* blocks_;
  bool byIndent_;

  std::vector<int32_t> symbols_;
  std::vector<int32_t> nextLine_;   // the next line of the same run, or kNone
  std::vector<int32_t> nextMatch_;  // the previous line of the same side with the same id
  std::vector<int32_t> head_[2];    // per id and side: the last such line of the stream
  std::vector<Candidate> candidates_;
  int32_t survivor_ = kNone;  // a candidate that lasted to the current line
  bool blockAlternate_ = false;
  PassWork work_;
};

void GitPass::Link() {
  const std::size_t count = lines_.size();
  nextLine_.assign(count, kNone);
  nextMatch_.assign(count, kNone);
  uint32_t idCount = 0;
  for (uint32_t id : keys_.id) idCount = id + 1 > idCount ? id + 1 : idCount;
  head_[0].assign(idCount, kNone);
  head_[1].assign(idCount, kNone);
  symbols_.reserve(count + count / 4 + 1);
  for (std::size_t n = 0; n < count; ++n) {
    if (n > 0 && lines_[n].chunk != lines_[n - 1].chunk) symbols_.push_back(kBreak);
    symbols_.push_back(static_cast<int32_t>(n));
    if (n > 0 && lines_[n].run == lines_[n - 1].run) nextLine_[n - 1] = static_cast<int32_t>(n);
    int32_t& head = head_[lines_[n].side - 1][keys_.id[n]];
    nextMatch_[n] = head;
    head = static_cast<int32_t>(n);
  }
}

// git's adjust_last_block: whether the block of length lines that ends before symbol end has
// enough letters and digits; a block that has is recorded.
bool GitPass::LastBlockHolds(uint32_t end, uint32_t length) {
  if (length == 0) return false;
  uint32_t alnum = 0;
  for (uint32_t k = end - length; k < end && alnum < options_.minAlnum; ++k) {
    const ChangedLine& line = lines_[symbols_[k]];
    alnum += CountAlnumBeforeNul(line.text, line.length);
  }
  if (alnum < options_.minAlnum) return false;
  GitBlock block;
  block.first = static_cast<uint32_t>(symbols_[end - length]);
  block.count = length;
  block.otherFirst = static_cast<uint32_t>(survivor_) - (length - 1);
  block.alternate = blockAlternate_;
  blocks_->push_back(block);
  return true;
}

// git's pmb_advance_or_null: keeps the candidates whose next line equals line.
void GitPass::Advance(int32_t line) {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < candidates_.size(); ++i) {
    Candidate candidate = candidates_[i];
    const int32_t next = candidate.match == kNone ? kNone : nextLine_[candidate.match];
    bool same = next != kNone && keys_.id[next] == keys_.id[line];
    if (same && byIndent_) {
      const int32_t width = keys_.indent[next];
      if (width != kBlankIndent) {
        const int32_t delta = keys_.indent[line] - width;
        if (candidate.indentDelta == kBlankIndent) candidate.indentDelta = delta;
        same = delta == candidate.indentDelta;
      }
    }
    if (same) {
      candidate.match = next;
      candidates_[kept++] = candidate;
    }
  }
  candidates_.resize(kept);
  if (kept != 0) survivor_ = candidates_[0].match;
}

// git's fill_potential_moved_blocks: every line of the other side equal to line starts a
// candidate.
void GitPass::Fill(int32_t firstMatch, int32_t line) {
  for (int32_t match = firstMatch; match != kNone; match = nextMatch_[match]) {
    Candidate candidate{match, 0};
    if (byIndent_) {
      const int32_t a = keys_.indent[line];
      const int32_t b = keys_.indent[match];
      candidate.indentDelta = a == kBlankIndent && b == kBlankIndent ? kBlankIndent : a - b;
    }
    candidates_.push_back(candidate);
  }
  if (!candidates_.empty()) survivor_ = candidates_[0].match;
}

// git's mark_color_as_moved over the symbols.
bool GitPass::Run() {
  Link();
  uint32_t blockLength = 0;
  bool flipped = false;
  int movedSide = 0;  // side of the block being grown, 0 for none
  const auto count = static_cast<int64_t>(symbols_.size());
  int64_t n = 0;
  for (; n < count; ++n) {
    if (Spend(1 + candidates_.size())) return work_.over;
    const int32_t line = symbols_[n];
    int32_t match = kNone;
    int side = 0;
    if (line == kBreak) {
      flipped = false;
    } else {
      side = lines_[line].side;
      match = head_[2 - side][keys_.id[line]];
    }
    if (!candidates_.empty() && (match == kNone || side != movedSide)) {
      // The block ends at a break, a line of the other side or one without an equal line.
      if (!LastBlockHolds(static_cast<uint32_t>(n), blockLength) && blockLength > 1) {
        match = kNone;
        n -= blockLength;  // retry from the block's second line
      }
      candidates_.clear();
      blockLength = 0;
      flipped = false;
    }
    if (match == kNone) {
      movedSide = 0;
      continue;
    }
    if (mode_ == GitMode::kPlain) {
      blocks_->push_back(GitBlock{static_cast<uint32_t>(line), 1, static_cast<uint32_t>(match),
                                  false});
      continue;
    }
    Advance(line);
    if (candidates_.empty()) {
      const bool contiguous = LastBlockHolds(static_cast<uint32_t>(n), blockLength);
      if (!contiguous && blockLength > 1) {
        n -= blockLength;  // retry from the block's second line
      } else {
        Fill(match, line);
      }
      flipped = contiguous && !candidates_.empty() && movedSide == side ? !flipped : false;
      blockAlternate_ = flipped && mode_ == GitMode::kZebra;
      movedSide = candidates_.empty() ? 0 : side;
      blockLength = 0;
    }
    if (!candidates_.empty()) ++blockLength;
  }
  LastBlockHolds(static_cast<uint32_t>(n), blockLength);
  return true;
}

}  // namespace

bool FindGitBlocks(const std::vector<ChangedLine>& lines, const LineKeys& keys, GitMode mode,
                   const MoveOptions& options, std::vector<GitBlock>* blocks) {
  try {
    GitPass pass(lines, keys, mode, options, blocks);
    return pass.Run();
  } catch (const std::bad_alloc&) {
    NoteOutOfMemory(options.guard);
    return false;
  }
}

}  // namespace morvane::moves
