// The regrouping (see regroup.h): stretches between long runs of matched lines, and in each a
// dynamic program over prefixes of its two sides whose state says whether the last step
// matched a pair, so that it counts the change groups it opens.
#include "placement/regroup.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <memory>
#include <new>
#include <utility>

namespace morvane {

namespace {

// A run of at least this many matched pairs in a row bounds the stretches. Short runs (a blank
// line, a lone `}` or `endif`, a repeated statement) are what splits one change into several
// groups; longer ones are kept. Measured with bench/hunks.tcl on git's history (with a first
// form that regrouped before the slides and kept no pair): runs of 2 bound too early (one of
// the groups the regrouping saves there is lost), 4 and 8 save the same.
constexpr uint32_t kAnchorRun = 4;

// The work of the dynamic program, in cells ((side-1 lines + 1) x (side-2 lines + 1) of a
// stretch). A stretch of at most kSmallStretchCells is always regrouped: such stretches cost
// some sqrt(kSmallStretchCells) / 2 = 32 cells per line of the two sides, whatever the input.
// A larger one, up to kMaxStretchCells, is regrouped while the call's budget of large cells,
// kMaxStretchCells plus kLargeCellsPerLine per line of the two sides, lasts, and only where
// comparing two lines is cheap (PlacementLines::slowEqual false: some microseconds a cell
// otherwise); others keep their matching. A cell costs some 14 ns (a src/redis-trib.rb below:
// 3.3 ms for 236,000 cells), so the large stretches add at most some 30 ms to a call besides
// their share per line. Measured with bench/hunks.tcl -floor on 1,200 file modifications each
// of redis's and libgit2's history, against the fewest groups any longest matching has: at
// 4,096 cells redis's src/replication.c of 7be7834 (a stretch of 7,209 cells) and
// src/redis-trib.rb of d222eda (1,830 against 129 lines, nearly all one stretch of 236,000
// cells) keep one group above it, and libgit2's src/odb_pack.c of 58d06cf (1,208 against
// 1,406 lines, one stretch of 1.7 million cells) 15 groups; all three reach it from 2^21
// cells. On git's sample every file is at the fewest at 4,096 cells already.
constexpr uint64_t kSmallStretchCells = 4096;
constexpr uint64_t kMaxStretchCells = uint64_t{1} << 21;
constexpr uint64_t kLargeCellsPerLine = 16;

constexpr int64_t kUnreachable = std::numeric_limits<int64_t>::min() / 4;

// A matched pair (or one of the virtual pairs 0 0 and n + 1 m + 1 at the ends).
struct Pair {
  uint32_t line1;
  uint32_t line2;
};

// The state of the dynamic program for one cell: the best score of a path to it whose last
// step is a changed line (0) or a matched pair (1), and the step it came by.
enum : uint8_t {
  kFromAbove = 0,    // a side-1 line changed (state 0) / diagonal (state 1)
  kFromLeft = 1,     // a side-2 line changed (state 0)
  kFromMatched = 2,  // the previous state was 1
};

class Regrouper {
 public:
  Regrouper(int32_t* j, const PlacementLines& lines, uint64_t largeCells)
      : j_(j), lines_(lines), largeCells_(largeCells) {}

  bool regrouped() const { return regrouped_; }

  // Regroups the lines strictly between the matched pairs from and to.
  PlacementOutcome Stretch(Pair from, Pair to) {
    const uint32_t length1 = to.line1 - from.line1 - 1;
    const uint32_t length2 = to.line2 - from.line2 - 1;
    if (length1 == 0 || length2 == 0) return PlacementOutcome::kPlaced;
    const uint64_t cells = uint64_t{length1 + 1} * (length2 + 1);
    if (cells > kSmallStretchCells &&
        (lines_.slowEqual || cells > kMaxStretchCells || cells > largeCells_)) {
      return PlacementOutcome::kPlaced;
    }
    // The current matching of the stretch: its matched pairs and change groups.
    uint32_t matched = 0;
    uint32_t groups = 0;
    Pair previous = from;
    for (uint32_t line = from.line1 + 1; line < to.line1; ++line) {
      if (j_[line] == 0) continue;
      const Pair pair{line, static_cast<uint32_t>(j_[line])};
      if (pair.line1 - previous.line1 > 1 || pair.line2 - previous.line2 > 1) ++groups;
      ++matched;
      previous = pair;
    }
    if (to.line1 - previous.line1 > 1 || to.line2 - previous.line2 > 1) ++groups;
    if (matched == 0 || groups <= 1) return PlacementOutcome::kPlaced;
    if (lines_.stop != nullptr && lines_.stop(lines_.context)) return PlacementOutcome::kStopped;
    if (cells > kSmallStretchCells) largeCells_ -= cells;
    if (!Reserve(length1, length2)) {
      // A large stretch that finds no room keeps its matching; the small ones need little.
      return cells > kSmallStretchCells ? PlacementOutcome::kPlaced
                                        : PlacementOutcome::kOutOfMemory;
    }

    // Score: matched pairs first, then fewer groups; a group costs 1, a pair more than all.
    const int64_t pairWeight = int64_t{length1} + length2 + 2;
    const uint32_t width = length2 + 1;
    int64_t* above = rows_.get();
    int64_t* row = rows_.get() + 2 * std::size_t{width};
    uint32_t* partners1 = partners_.get();  // equal lines of the other side, per line
    uint32_t* partners2 = partners_.get() + length1 + 1;
    std::fill(partners1, partners1 + length1 + length2 + 2, 0u);
    for (uint32_t i = 0; i <= length1; ++i) {
      for (uint32_t k = 0; k <= length2; ++k) {
        uint8_t* step = steps_.get() + 2 * (std::size_t{i} * width + k);
        int64_t changed = kUnreachable;
        int64_t paired = kUnreachable;
        if (i == 0 && k == 0) {
          paired = 0;  // the pair from stands before the stretch
        }
        if (i > 0) {
          // A changed side-1 line, after a changed line or opening a group after a pair.
          Consider(above[2 * k], kFromAbove, &changed, &step[0]);
          Consider(above[2 * k + 1] - 1, kFromAbove | kFromMatched, &changed, &step[0]);
        }
        if (k > 0) {
          Consider(row[2 * (k - 1)], kFromLeft, &changed, &step[0]);
          Consider(row[2 * (k - 1) + 1] - 1, kFromLeft | kFromMatched, &changed, &step[0]);
        }
        if (i > 0 && k > 0 &&
            (above[2 * (k - 1)] != kUnreachable || above[2 * (k - 1) + 1] != kUnreachable) &&
            lines_.equal(lines_.context, from.line1 + i, from.line2 + k)) {
          ++partners1[i];
          ++partners2[k];
          Consider(above[2 * (k - 1)] + pairWeight, kFromAbove, &paired, &step[1]);
          Consider(above[2 * (k - 1) + 1] + pairWeight, kFromAbove | kFromMatched, &paired,
                   &step[1]);
        }
        row[2 * k] = changed;
        row[2 * k + 1] = paired;
      }
      std::swap(above, row);
    }
    // above now holds the last row.
    int state = above[2 * length2 + 1] >= above[2 * length2] ? 1 : 0;
    const int64_t best = above[2 * length2 + state];
    const int64_t bestMatched = (best + pairWeight - 1) / pairWeight;
    const int64_t bestGroups = bestMatched * pairWeight - best;
    if (bestMatched != matched || bestGroups >= groups) return PlacementOutcome::kPlaced;

    int32_t* placed = placed_.get();  // the new J entries of lines from.line1 + 1 ...
    std::fill(placed, placed + length1 + 1, 0);
    uint32_t i = length1;
    uint32_t k = length2;
    while (i > 0 || k > 0) {
      const uint8_t step = steps_[2 * (std::size_t{i} * width + k) + state];
      if (state == 1) {
        placed[i] = static_cast<int32_t>(from.line2 + k);
        --i;
        --k;
      } else if ((step & kFromLeft) != 0) {
        --k;
      } else {
        --i;
      }
      state = (step & kFromMatched) != 0 ? 1 : 0;
    }
    // A pair of lines that have no other equal line in the stretch stays matched: it is what
    // the lines say, and matching the stretch around it otherwise reads worse than a group more.
    for (uint32_t line = from.line1 + 1; line < to.line1; ++line) {
      if (j_[line] == 0 || placed[line - from.line1] == j_[line]) continue;
      if (partners1[line - from.line1] == 1 && partners2[j_[line] - from.line2] == 1) {
        return PlacementOutcome::kPlaced;
      }
    }
    regrouped_ = true;
    for (uint32_t line = from.line1 + 1; line < to.line1; ++line) {
      j_[line] = placed[line - from.line1];
    }
    return PlacementOutcome::kPlaced;
  }

 private:
  // Takes score when it beats *best (the first of equals stays).
  static void Consider(int64_t score, uint8_t how, int64_t* best, uint8_t* step) {
    if (score <= kUnreachable / 2) return;
    if (score > *best) {
      *best = score;
      *step = how;
    }
  }

  // The buffers for a stretch of length1 by length2 lines, grown when a stretch needs more.
  bool Reserve(uint32_t length1, uint32_t length2) {
    const std::size_t cells = std::size_t{length1 + 1} * (length2 + 1);
    return Grow(&steps_, &stepsSize_, 2 * cells) &&
           Grow(&rows_, &rowsSize_, 4 * (std::size_t{length2} + 1)) &&
           Grow(&partners_, &partnersSize_, std::size_t{length1} + length2 + 2) &&
           Grow(&placed_, &placedSize_, std::size_t{length1} + 1);
  }

  template <typename T>
  static bool Grow(std::unique_ptr<T[]>* buffer, std::size_t* size, std::size_t needed) {
    if (*size >= needed) return true;
    buffer->reset(new (std::nothrow) T[needed]);
    *size = *buffer ? needed : 0;
    return *size != 0;
  }

  int32_t* j_;
  const PlacementLines& lines_;
  uint64_t largeCells_;  // what is left of the budget for stretches above kSmallStretchCells
  bool regrouped_ = false;
  std::unique_ptr<uint8_t[]> steps_;
  std::unique_ptr<int64_t[]> rows_;
  std::unique_ptr<uint32_t[]> partners_;
  std::unique_ptr<int32_t[]> placed_;
  std::size_t stepsSize_ = 0;
  std::size_t rowsSize_ = 0;
  std::size_t partnersSize_ = 0;
  std::size_t placedSize_ = 0;
};

}  // namespace

PlacementOutcome RegroupMatching(uint32_t n, uint32_t m, int32_t* j, const PlacementLines& lines,
                                 const uint8_t* fixed1, bool* regrouped) {
  Regrouper regrouper(j, lines, kMaxStretchCells + kLargeCellsPerLine * (uint64_t{n} + m));
  Pair anchorEnd{0, 0};
  for (uint32_t line = 1; line <= n; ++line) {
    if (j[line] == 0) continue;
    const uint32_t start = line;
    bool fixed = fixed1 != nullptr && fixed1[line] != 0;
    while (line < n && j[line + 1] == j[line] + 1) {
      ++line;
      fixed = fixed || (fixed1 != nullptr && fixed1[line] != 0);
    }
    if (line - start + 1 >= kAnchorRun || fixed) {
      const PlacementOutcome outcome =
          regrouper.Stretch(anchorEnd, Pair{start, static_cast<uint32_t>(j[start])});
      *regrouped = regrouper.regrouped();
      if (outcome != PlacementOutcome::kPlaced) return outcome;
      anchorEnd = Pair{line, static_cast<uint32_t>(j[line])};
    }
  }
  const PlacementOutcome outcome = regrouper.Stretch(anchorEnd, Pair{n + 1, m + 1});
  *regrouped = regrouper.regrouped();
  return outcome;
}

}  // namespace morvane
