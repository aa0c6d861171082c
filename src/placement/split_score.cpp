// The score of a change group's position. A group of pure insertions or deletions cuts its
// side's text at two places; each place (a split, above line index `split`) is measured by the
// indentation and the blank lines around it and given a penalty, as git's indent heuristic
// does, and the group as a whole by what its first and last lines are.
//
// The split weights below are those of git's indent heuristic, which were fitted there on the
// slider corpus of diff-slider-tools (6,668 sliders rated by people, 29 repositories) by
// searching for the weights whose chosen shifts agree with the people's most often. The rule
// of openers and closers (UnpairedLines) was measured the same way, on the part of that corpus
// that belongs to git, ant, junit4, gitflow, magit, couchdb, xmonad, test-more and LightTable
// (1,427 sliders), with bench/sliders.tcl; bench/README.md has the figures. On those, the split
// weights alone place 3.29% of the sliders otherwise than people did, with the pairing rule
// 1.89%.
#include "placement/split_score.h"

#include <strings.h>

#include <cctype>
#include <cstring>

namespace morvane {

namespace {

// A line indented more than this counts as indented this much: bounds the work on lines that
// are not text for people.
constexpr int kMaxIndent = 200;
// At most this many blank lines are counted around a split.
constexpr int kMaxBlanks = 20;

// Git's weights (xdiff/xdiffi.c). A larger value makes a split a worse place.
constexpr int kStartOfFilePenalty = 1;    // no non-blank line above the split
constexpr int kEndOfFilePenalty = 21;     // no non-blank line below the split
constexpr int kTotalBlankWeight = -30;    // per blank line around the split
constexpr int kPostBlankWeight = 6;       // per blank line below the split
constexpr int kRelativeIndentPenalty = -4;            // line indented more than the one above
constexpr int kRelativeIndentWithBlankPenalty = 10;   // the same, with blank lines between
constexpr int kRelativeOutdentPenalty = 24;           // less than above, and than below
constexpr int kRelativeOutdentWithBlankPenalty = 17;
constexpr int kRelativeDedentPenalty = 23;            // less than above, not less than below
constexpr int kRelativeDedentWithBlankPenalty = 17;
// Weight of the comparison of the effective indents of two positions (-1, 0 or 1).
constexpr int kIndentWeight = 60;

// Groups longer than this are not searched for openers and closers: bounds the work of a
// group that slides over a long run.
constexpr uint32_t kMaxNestingLines = 200;

// Penalty for each opener or closer of a group that has no partner inside it (the group
// starts with an #endif, a closing tag or a test's closing quote, or ends with an opener).
// Measured on the 1,427 sliders: with this rule left out (0) 47 are placed otherwise than
// people did, with any weight from 15 to 300 at most 29, and from 20 to 300 27 (1.89%): it
// decides where it applies, the indentation rules decide the rest.
constexpr int kUnpairedWeight = 30;

// HTML's elements that have no closing tag.
bool IsEmptyElement(const char* name, std::size_t length) {
  static const char* const kNames[] = {"br", "hr", "img", "input", "meta", "link", "area",
                                       "base", "col", "param", "source", "wbr", "p", nullptr};
  std::size_t nameLength = 0;
  while (nameLength < length && std::isalnum(static_cast<unsigned char>(name[nameLength]))) {
    ++nameLength;
  }
  for (const char* const* k = kNames; *k != nullptr; ++k) {
    if (std::strlen(*k) == nameLength && strncasecmp(*k, name, nameLength) == 0) return true;
  }
  return false;
}

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// The indentation of a line, a tab reaching the next multiple of 8 columns; -1 for a line of
// whitespace only.
int Indent(const SideText& side, uint32_t index) {
  std::size_t length = 0;
  const char* text = side.Text(index, &length);
  int indent = 0;
  for (std::size_t k = 0; k < length; ++k) {
    char c = text[k];
    if (!IsSpace(c)) return indent;
    if (c == ' ') {
      indent += 1;
    } else if (c == '\t') {
      indent += 8 - indent % 8;
    }
    if (indent >= kMaxIndent) return kMaxIndent;
  }
  return -1;
}

// What is measured around a split above line index split.
struct SplitMeasure {
  bool endOfFile;
  int indent;      // of the line below the split, -1 when blank
  int preBlank;    // blank lines just above the split
  int preIndent;   // of the nearest non-blank line above, -1 when none
  int postBlank;   // blank lines after the line below the split
  int postIndent;  // of the nearest non-blank line after that, -1 when none
};

SplitMeasure MeasureSplit(const SideText& side, int64_t split) {
  const auto count = static_cast<int64_t>(side.count());
  SplitMeasure m{};
  if (split >= count) {
    m.endOfFile = true;
    m.indent = -1;
  } else {
    m.endOfFile = false;
    m.indent = Indent(side, static_cast<uint32_t>(split));
  }
  m.preIndent = -1;
  for (int64_t i = split - 1; i >= 0; --i) {
    m.preIndent = Indent(side, static_cast<uint32_t>(i));
    if (m.preIndent != -1) break;
    if (++m.preBlank == kMaxBlanks) {
      m.preIndent = 0;
      break;
    }
  }
  m.postIndent = -1;
  for (int64_t i = split + 1; i < count; ++i) {
    m.postIndent = Indent(side, static_cast<uint32_t>(i));
    if (m.postIndent != -1) break;
    if (++m.postBlank == kMaxBlanks) {
      m.postIndent = 0;
      break;
    }
  }
  return m;
}

void AddSplitScore(const SplitMeasure& m, SplitScore* score) {
  if (m.preIndent == -1 && m.preBlank == 0) score->penalty += kStartOfFilePenalty;
  if (m.endOfFile) score->penalty += kEndOfFilePenalty;
  const int postBlank = m.indent == -1 ? 1 + m.postBlank : 0;
  const int totalBlank = m.preBlank + postBlank;
  score->penalty += kTotalBlankWeight * totalBlank + kPostBlankWeight * postBlank;
  const int indent = m.indent != -1 ? m.indent : m.postIndent;
  const bool anyBlanks = totalBlank != 0;
  score->effectiveIndent += indent;
  if (indent == -1 || m.preIndent == -1 || indent == m.preIndent) return;
  if (indent > m.preIndent) {
    score->penalty += anyBlanks ? kRelativeIndentWithBlankPenalty : kRelativeIndentPenalty;
  } else if (m.postIndent != -1 && m.postIndent > indent) {
    // Less indented than the line above and more below: likely the start of a block.
    score->penalty += anyBlanks ? kRelativeOutdentWithBlankPenalty : kRelativeOutdentPenalty;
  } else {
    // Likely the end of a block.
    score->penalty += anyBlanks ? kRelativeDedentWithBlankPenalty : kRelativeDedentPenalty;
  }
}

// What a line does to the nesting of blocks: closes closes blocks opened before it, then opens
// opens blocks that lines after it close.
struct Nesting {
  int closes = 0;
  int opens = 0;
  void Open() { ++opens; }
  void Close() {
    if (opens > 0) {
      --opens;
    } else {
      ++closes;
    }
  }
};

bool StartsWithWord(const char* text, std::size_t length, const char* word) {
  std::size_t k = 0;
  for (; word[k] != '\0'; ++k) {
    if (k >= length || text[k] != word[k]) return false;
  }
  return k == length || !(std::isalnum(static_cast<unsigned char>(text[k])) || text[k] == '_');
}

// The openers and closers of a line: brackets ({, (, [ and their closers), markup tags
// (<name ...> and </name>), preprocessor and make conditionals (#if... #else #endif, ifdef...
// endif), begin/end words, and a quote left open by the line or a line that is only a quote
// (the shell's test bodies, multi-line strings).
Nesting LineNesting(const SideText& side, uint32_t index) {
  std::size_t length = 0;
  const char* text = side.Text(index, &length);
  std::size_t k = 0;
  while (k < length && IsSpace(text[k])) ++k;
  text += k;
  length -= k;
  while (length > 0 && IsSpace(text[length - 1])) --length;
  Nesting nesting;
  if (length == 0) return nesting;
  // Words at the start of the line.
  const char* word = text;
  std::size_t wordLength = length;
  if (word[0] == '#') {
    ++word;
    --wordLength;
    while (wordLength > 0 && (*word == ' ' || *word == '\t')) {
      ++word;
      --wordLength;
    }
    if (StartsWithWord(word, wordLength, "if") || StartsWithWord(word, wordLength, "ifdef") ||
        StartsWithWord(word, wordLength, "ifndef")) {
      nesting.Open();
      return nesting;
    }
    if (StartsWithWord(word, wordLength, "else") || StartsWithWord(word, wordLength, "elif")) {
      nesting.Close();
      nesting.Open();
      return nesting;
    }
    if (StartsWithWord(word, wordLength, "endif")) {
      nesting.Close();
      return nesting;
    }
    return nesting;  // a comment or another directive
  }
  if (StartsWithWord(word, wordLength, "ifdef") || StartsWithWord(word, wordLength, "ifndef") ||
      StartsWithWord(word, wordLength, "ifeq") || StartsWithWord(word, wordLength, "ifneq") ||
      StartsWithWord(word, wordLength, "begin")) {
    nesting.Open();
  } else if (StartsWithWord(word, wordLength, "endif") ||
             StartsWithWord(word, wordLength, "end")) {
    nesting.Close();
  }
  if (length == 1 && (text[0] == '\'' || text[0] == '"')) {
    nesting.Close();
    return nesting;
  }
  int singleQuotes = 0;
  int doubleQuotes = 0;
  for (std::size_t i = 0; i < length; ++i) {
    const char c = text[i];
    if (c == '{' || c == '(' || c == '[') {
      nesting.Open();
    } else if (c == '}' || c == ')' || c == ']') {
      nesting.Close();
    } else if (c == '\'') {
      ++singleQuotes;
    } else if (c == '"') {
      ++doubleQuotes;
    } else if (c == '<' && i + 1 < length) {
      const char next = text[i + 1];
      if (next == '/') {
        nesting.Close();
      } else if (std::isalpha(static_cast<unsigned char>(next))) {
        // An opening tag, unless it closes itself (<br/>) or is one of HTML's empty elements.
        std::size_t end = i + 1;
        while (end < length && text[end] != '>') ++end;
        const bool selfClosing = end < length && text[end - 1] == '/';
        if (!selfClosing && !IsEmptyElement(text + i + 1, end - i - 1)) nesting.Open();
      }
    }
  }
  if (singleQuotes % 2 == 1 || doubleQuotes % 2 == 1) nesting.Open();
  return nesting;
}

// Openers and closers of the group [start, end) that find no partner inside it; groups longer
// than kMaxNestingLines are not measured.
int UnpairedLines(const SideText& side, uint32_t start, uint32_t end) {
  if (end - start > kMaxNestingLines) return 0;
  int depth = 0;
  int unpaired = 0;
  for (uint32_t index = start; index < end; ++index) {
    const Nesting nesting = LineNesting(side, index);
    if (depth >= nesting.closes) {
      depth -= nesting.closes;
    } else {
      unpaired += nesting.closes - depth;
      depth = 0;
    }
    depth += nesting.opens;
  }
  return unpaired + depth;
}

}  // namespace

SplitScore ScoreGroupPosition(const SideText& side, uint32_t start, uint32_t end) {
  SplitScore score;
  AddSplitScore(MeasureSplit(side, end), &score);
  AddSplitScore(MeasureSplit(side, start), &score);
  score.penalty += kUnpairedWeight * UnpairedLines(side, start, end);
  return score;
}

int CompareScores(const SplitScore& a, const SplitScore& b) {
  const int indents = (a.effectiveIndent > b.effectiveIndent) - (a.effectiveIndent < b.effectiveIndent);
  return kIndentWeight * indents + (a.penalty - b.penalty);
}

}  // namespace morvane
