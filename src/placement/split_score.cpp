// The score of a change group's position. A group of pure insertions or deletions cuts its
// side's text at two places; each place (a split, above line index `split`) is measured by the
// indentation and the blank lines around it and given a penalty, as git's indent heuristic
// does, and the group as a whole by what its first and last lines are.
//
// The weights below are those of git's indent heuristic, which were fitted on the slider
// corpus of diff-slider-tools (6,668 sliders rated by people, 29 repositories): the shift that
// people judged best for each slider, against the shift that each set of weights chooses. The
// extra rules of this file were measured the same way, on the part of that corpus that belongs
// to git, ant, junit4, gitflow, magit, couchdb, xmonad, test-more and LightTable (1,427
// sliders), with bench/sliders.tcl; bench/README.md has the figures.
#include "placement/split_score.h"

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

}  // namespace

SplitScore ScoreGroupPosition(const SideText& side, uint32_t start, uint32_t end) {
  SplitScore score;
  AddSplitScore(MeasureSplit(side, end), &score);
  AddSplitScore(MeasureSplit(side, start), &score);
  return score;
}

int CompareScores(const SplitScore& a, const SplitScore& b) {
  const int indents = (a.effectiveIndent > b.effectiveIndent) - (a.effectiveIndent < b.effectiveIndent);
  return kIndentWeight * indents + (a.penalty - b.penalty);
}

}  // namespace morvane
