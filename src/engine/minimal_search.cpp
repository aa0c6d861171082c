// The search of -search minimal beyond the work budget (see minimal_search.h).
//
// Why the guarded search loses on repetitive files: it anchors on the rarer lines and leaves
// the frequent ones out, so on a file of records whose every record changed (one changed line
// and three frequent ones per record) it has nothing to anchor on and its shortest-script
// searches split the whole at guesses; its caps on total work then leave the last gaps only
// their common first and last lines, and the result collapses as the input grows. Here the
// lines that can match nothing (their hash is missing on the other side) are set aside first:
// that never shortens a longest common subsequence, and on such files it leaves two sides that
// differ little or not at all. The shortest-script search runs on what is left, and where its
// differences are too many, the search keeps a fixed cost bound per box whatever the input's
// size, so the result's quality does not depend on how large the input is; in place of the
// guarded search's total caps, its work is linear in the input's size by construction.
#include "engine/minimal_search.h"

#include <algorithm>
#include <cstring>

#include "engine/candidates.h"
#include "engine/edit_script.h"
#include "package/holders.h"
#include "package/large_block.h"

namespace morvane {

namespace {

// A shortest-script try may take this many steps (diagonals examined and line pairs compared,
// some 2-5 ns each) per line of both sides, and never fewer than kMinimalStepsFloor: a script
// of d differences takes some d^2 / 2 steps, so with 1,000,000 lines a side scripts of up to
// some 32,000 differences are tried (about a second), and on any input those of up to 11,000.
constexpr uint64_t kMinimalStepsPerLine = 256;
constexpr uint64_t kMinimalStepsFloor = uint64_t{1} << 26;
// Beyond those, once the bounded search has guessed, the shortest script may take this many
// times its steps. Measured: git's catalogs po/*.po at v2.20.0 against today's (about 33,000
// lines left of 60,000 per pair, some 16,000 differences) need 1.6 times the bounded search's
// steps and come out exact in 0.5 s (GNU diff --minimal 1.0 s); random lines over four values
// need 1.1 times at 20,000 lines, 4.5 at 100,000, more as they grow, so from some 50,000 lines
// on they keep the bounded result, and GNU diff's time.
constexpr uint64_t kMinimalShareOfBounded = 2;
// But not when the kept side-1 lines are more than this many per distinct line on average:
// then a longest common subsequence has little structure for a shortest script to find, and
// the bounded search comes within a fraction of a percent of it in GNU diff's time (random
// lines over four values: 0.1% above minimal at 20,000 lines, 0.2% at 100,000), while the
// script would take three times that. The catalogs above keep about 2 lines per distinct line,
// random lines thousands.
constexpr uint64_t kCrowdedLinesPerClass = 64;

// The cost bound of a box in the bounded search, whatever its size: the least bound GNU diff
// gives its boxes (4,096), whose results its users accept as near minimal. Measured on random
// lines over four values (bench/beyond.tcl): 65.4% of lines matched from 100,000 to 4,000,000
// lines, the longest common subsequence holding 65.4%.
constexpr uint64_t kBoundedCost = 4096;
// All bounded searches of a call together may take this many steps per line of both sides
// times the cost bound; past it the boxes left get the bound kLeastCost, so adversarial inputs
// stay within time linear in their size. Random lines over four values take about two thirds
// of a cost bound of steps per line.
constexpr uint64_t kBoundedStepsPerCostLine = 4;
// A box of more than this many lines per unit of the cost bound is divided at both its
// furthest points at once (FurthestPoints). Measured on random lines over four values with
// the bound of 4,096, against dividing at one point: at 8 lines per unit 0.1-0.7% more changed
// lines at 50,000 lines; at 16 the same or fewer changed lines than GNU diff at 20,000 to
// 100,000 lines (seeds 1-3) in 85% of its time at 50,000 lines and 78% at 100,000; at 32 the
// same changed lines in 91% of its time at 100,000 lines.
constexpr uint64_t kThreeWayLinesPerCost = 16;
// The least bound of a box once the bounded work is spent.
constexpr uint64_t kLeastCost = 8;

// GCC's partial redundancy elimination at -O3 makes the loops of FindSplit some 40% slower
// (measured with g++ 12 on random lines over four values: 3.0 s against 2.15 s at 100,000
// lines), so it is turned off there.
#if defined(__GNUC__) && !defined(__clang__)
#define MORVANE_NO_PARTIAL_PRE __attribute__((optimize("no-tree-partial-pre")))
#else
#define MORVANE_NO_PARTIAL_PRE
#endif

// How many lines ahead the passes over the tables ask for a class entry.
constexpr uint32_t kPrefetchLines = 16;

inline bool TakesPart(const LineEntry& line, bool skipEmpty) {
  return line.serial != 0 && !(skipEmpty && line.hash == 0);
}

// A box: lines [begin1, end1) of side 1 against [begin2, end2) of side 2, and whether it is
// searched without a cost bound: its differences are known to be at most the bound of the box
// it came from, so that costs no more than that box did.
struct Box {
  int64_t begin1;
  int64_t end1;
  int64_t begin2;
  int64_t end2;
  bool minimal;
};

enum class Outcome { kDone, kGaveUp, kStopped };

// The parts a box is divided into, in order: two at a middle snake, two or three at a guess.
struct Parts {
  Box box[3];
  std::size_t count = 0;
};

// The shortest-script search on class keys, in linear space, in the form that splits boxes past
// a cost bound at the furthest point reached and searches the crossed part exactly.
class BoxSearch {
 public:
  // crowded: the side-1 lines are many per distinct line (kCrowdedLinesPerClass).
  BoxSearch(const uint32_t* a, int64_t n, const uint32_t* b, int64_t m, uint64_t minimalSteps,
            uint64_t boundedCost, bool crowded, CallGuard* guard)
      : a_(a),
        b_(b),
        n_(n),
        m_(m),
        minimalSteps_(minimalSteps),
        boundedCost_(boundedCost),
        crowded_(crowded),
        boundedLeft_(kBoundedStepsPerCostLine * boundedCost * static_cast<uint64_t>(n + m)),
        guard_(guard) {}

  bool Prepare() {
    const std::size_t diagonals = static_cast<std::size_t>(n_ + m_ + 3);
    return forward_.TryResize(diagonals) && backward_.TryResize(diagonals);
  }

  // Matches the lines of box (0-based, end exclusive) into j (j[t + 1] = u + 1 for a matched
  // pair (t, u); the box's entries are 0 on entry): first by the bounded search, which is
  // exact when no box passes the cost bound; when some did, and a shortest script with the
  // differences it left (some d^2 / 2 steps for d differences) fits the minimal steps plus
  // kMinimalShareOfBounded times the steps the bounded search took, by that script instead.
  // Sets *exact when the matches are those of a shortest script.
  Outcome Solve(const Box& box, int32_t* j, bool* exact) {
    const uint64_t lines = static_cast<uint64_t>((box.end1 - box.begin1) + (box.end2 - box.begin2));
    const uint64_t takenBefore = taken_;
    Outcome outcome = Run(box, false, j, 0);
    *exact = !guessed_;
    if (outcome != Outcome::kDone || !guessed_) return outcome;
    uint64_t matches = 0;
    for (int64_t t = box.begin1; t < box.end1; ++t) matches += j[t + 1] != 0;
    const uint64_t half = (lines - 2 * matches) / 2;
    const uint64_t share = crowded_ ? 0 : kMinimalShareOfBounded * (taken_ - takenBefore);
    const uint64_t allowed = share + minimalSteps_;
    if (half > UINT32_MAX / 2 || 2 * half * half > allowed) return outcome;
    // The bounded result is kept aside, to come back when the script is out of reach after all.
    const std::size_t count = static_cast<std::size_t>(box.end1 - box.begin1);
    if (!saved_.TryResize(count)) return OutOfMemory();
    std::memcpy(saved_.get(), j + box.begin1 + 1, count * sizeof(int32_t));
    Clear(box, j);
    outcome = Run(box, true, j, allowed);
    *exact = outcome == Outcome::kDone;
    if (outcome != Outcome::kGaveUp) return outcome;
    std::memcpy(j + box.begin1 + 1, saved_.get(), count * sizeof(int32_t));
    return Outcome::kDone;
  }

  uint64_t StepsTaken() const { return taken_; }

 private:
  static void Clear(const Box& box, int32_t* j) {
    for (int64_t t = box.begin1; t < box.end1; ++t) j[t + 1] = 0;
  }

  // minimal: every box exact, giving up when the minimal steps run out. Otherwise boxes past
  // the cost bound are split at a guess (guessed_ tells whether one was).
  MORVANE_NO_PARTIAL_PRE Outcome Run(const Box& top, bool minimal, int32_t* j,
                                     uint64_t minimalSteps) {
    j_ = j;
    guessed_ = false;
    minimalLeft_ = minimalSteps;
    LargeStack<Box> boxes;
    if (!boxes.Push(Box{top.begin1, top.end1, top.begin2, top.end2, minimal})) {
      return OutOfMemory();
    }
    while (boxes.Count() > 0) {
      if (ShouldStop(guard_)) return Outcome::kStopped;
      Box box = boxes.Pop();
      while (box.begin1 < box.end1 && box.begin2 < box.end2 && a_[box.begin1] == b_[box.begin2]) {
        Match(box.begin1++, box.begin2++);
      }
      while (box.begin1 < box.end1 && box.begin2 < box.end2 &&
             a_[box.end1 - 1] == b_[box.end2 - 1]) {
        Match(--box.end1, --box.end2);
      }
      if (box.begin1 == box.end1 || box.begin2 == box.end2) continue;
      const uint64_t bound = box.minimal ? UINT64_MAX : CostBound();
      Parts parts;
      const Outcome found = FindSplit(box, bound, minimal, &parts);
      if (found != Outcome::kDone) return found;
      for (std::size_t t = parts.count; t-- > 0;) {
        if (!boxes.Push(parts.box[t])) return OutOfMemory();
      }
    }
    return Outcome::kDone;
  }

  Outcome OutOfMemory() {
    NoteOutOfMemory(guard_);
    return Outcome::kStopped;
  }

  // The cost bound while the bounded work lasts, kLeastCost after.
  uint64_t CostBound() const {
    return boundedLeft_ > 0 ? boundedCost_ : std::min(boundedCost_, kLeastCost);
  }

  void Match(int64_t line1, int64_t line2) {
    j_[line1 + 1] = static_cast<int32_t>(line2 + 1);
  }

  int32_t& Forward(int64_t d) { return forward_[static_cast<std::size_t>(d + m_ + 1)]; }
  int32_t& Backward(int64_t d) { return backward_[static_cast<std::size_t>(d + m_ + 1)]; }

  // Counts steps; false when a minimal search has run out of them.
  bool Spend(uint64_t steps, bool minimal) {
    taken_ += steps;
    uint64_t& left = minimal ? minimalLeft_ : boundedLeft_;
    if (left >= steps) {
      left -= steps;
      return true;
    }
    left = 0;
    return !minimal;
  }

  // Divides box at the middle snake of a shortest script through it, or, past bound, at the
  // furthest point reached from either end; low and high are the two parts, each marked
  // minimal when its differences are known to be within what this box already spent.
  MORVANE_NO_PARTIAL_PRE Outcome FindSplit(const Box& box, uint64_t bound, bool minimal,
                                           Parts* parts) {
    const int64_t lowest = box.begin1 - box.end2;
    const int64_t highest = box.end1 - box.begin2;
    const int64_t forwardMid = box.begin1 - box.begin2;
    const int64_t backwardMid = box.end1 - box.end2;
    const bool odd = ((forwardMid - backwardMid) & 1) != 0;
    int64_t fmin = forwardMid;
    int64_t fmax = forwardMid;
    int64_t bmin = backwardMid;
    int64_t bmax = backwardMid;
    Forward(forwardMid) = static_cast<int32_t>(box.begin1);
    Backward(backwardMid) = static_cast<int32_t>(box.end1);
    for (uint64_t cost = 1;; ++cost) {
      if (ShouldStop(guard_, static_cast<uint32_t>(std::min<uint64_t>(2 * cost, UINT32_MAX)))) {
        return Outcome::kStopped;
      }
      uint64_t steps = 0;
      if (fmin > lowest) {
        Forward(--fmin - 1) = -1;
      } else {
        ++fmin;
      }
      if (fmax < highest) {
        Forward(++fmax + 1) = -1;
      } else {
        --fmax;
      }
      for (int64_t d = fmax; d >= fmin; d -= 2) {
        int64_t x = Forward(d - 1) >= Forward(d + 1) ? Forward(d - 1) + 1 : Forward(d + 1);
        const int64_t start = x;
        int64_t y = x - d;
        while (x < box.end1 && y < box.end2 && a_[x] == b_[y]) {
          ++x;
          ++y;
        }
        steps += 1 + static_cast<uint64_t>(x - start);
        Forward(d) = static_cast<int32_t>(x);
        if (odd && bmin <= d && d <= bmax && Backward(d) <= x) {
          SplitAt(box, x, y, true, true, parts);
          return Spend(steps, minimal) ? Outcome::kDone : Outcome::kGaveUp;
        }
      }
      if (bmin > lowest) {
        Backward(--bmin - 1) = INT32_MAX;
      } else {
        ++bmin;
      }
      if (bmax < highest) {
        Backward(++bmax + 1) = INT32_MAX;
      } else {
        --bmax;
      }
      for (int64_t d = bmax; d >= bmin; d -= 2) {
        int64_t x = Backward(d - 1) < Backward(d + 1) ? Backward(d - 1) : Backward(d + 1) - 1;
        const int64_t start = x;
        int64_t y = x - d;
        while (x > box.begin1 && y > box.begin2 && a_[x - 1] == b_[y - 1]) {
          --x;
          --y;
        }
        steps += 1 + static_cast<uint64_t>(start - x);
        Backward(d) = static_cast<int32_t>(x);
        if (!odd && fmin <= d && d <= fmax && x <= Forward(d)) {
          SplitAt(box, x, y, true, true, parts);
          return Spend(steps, minimal) ? Outcome::kDone : Outcome::kGaveUp;
        }
      }
      if (!Spend(steps, minimal)) return Outcome::kGaveUp;
      if (cost >= bound) {
        FurthestPoints(box, fmin, fmax, bmin, bmax, parts);
        return Outcome::kDone;
      }
    }
  }

  static void SplitAt(const Box& box, int64_t line1, int64_t line2, bool lowMinimal,
                      bool highMinimal, Parts* parts) {
    parts->box[0] = Box{box.begin1, line1, box.begin2, line2, lowMinimal};
    parts->box[1] = Box{line1, box.end1, line2, box.end2, highMinimal};
    parts->count = 2;
  }

  // The points reached furthest into the box (side-1 plus side-2 lines) forwards and
  // backwards. The part between such a point and the end it was reached from has a script
  // within the bound, so it is searched exactly. In a large box (kThreeWayLinesPerCost) whose
  // forward point lies before the backward one on both sides, the box is divided at both, the
  // middle part keeping the bound: the work of both directions is used, where dividing at the
  // further point alone (as the classic implementations do, and as is done here in smaller
  // boxes) throws the other direction's away and does much of it again on the part left.
  void FurthestPoints(const Box& box, int64_t fmin, int64_t fmax, int64_t bmin, int64_t bmax,
                      Parts* parts) {
    guessed_ = true;
    int64_t forwardBest = -1;
    int64_t forwardLine1 = -1;
    for (int64_t d = fmax; d >= fmin; d -= 2) {
      int64_t x = std::min<int64_t>(Forward(d), box.end1);
      int64_t y = x - d;
      if (box.end2 < y) {
        x = box.end2 + d;
        y = box.end2;
      }
      if (forwardBest < x + y) {
        forwardBest = x + y;
        forwardLine1 = x;
      }
    }
    int64_t backwardBest = INT64_MAX;
    int64_t backwardLine1 = INT64_MAX;
    for (int64_t d = bmax; d >= bmin; d -= 2) {
      int64_t x = std::max<int64_t>(Backward(d), box.begin1);
      int64_t y = x - d;
      if (y < box.begin2) {
        x = box.begin2 + d;
        y = box.begin2;
      }
      if (x + y < backwardBest) {
        backwardBest = x + y;
        backwardLine1 = x;
      }
    }
    const int64_t forwardLine2 = forwardBest - forwardLine1;
    const int64_t backwardLine2 = backwardBest - backwardLine1;
    const int64_t lines = (box.end1 - box.begin1) + (box.end2 - box.begin2);
    if (forwardLine1 <= backwardLine1 && forwardLine2 <= backwardLine2 &&
        static_cast<uint64_t>(lines) > kThreeWayLinesPerCost * boundedCost_) {
      parts->box[0] = Box{box.begin1, forwardLine1, box.begin2, forwardLine2, true};
      parts->box[1] = Box{forwardLine1, backwardLine1, forwardLine2, backwardLine2, false};
      parts->box[2] = Box{backwardLine1, box.end1, backwardLine2, box.end2, true};
      parts->count = 3;
    } else if ((box.end1 + box.end2) - backwardBest < forwardBest - (box.begin1 + box.begin2)) {
      SplitAt(box, forwardLine1, forwardLine2, true, false, parts);
    } else {
      SplitAt(box, backwardLine1, backwardLine2, false, true, parts);
    }
  }

  const uint32_t* const a_;
  const uint32_t* const b_;
  const int64_t n_;
  const int64_t m_;
  const uint64_t minimalSteps_;
  const uint64_t boundedCost_;
  const bool crowded_;
  uint64_t boundedLeft_;   // steps all bounded searches may still take at the full bound
  uint64_t minimalLeft_ = 0;
  int32_t* j_ = nullptr;
  bool guessed_ = false;   // a box of the current run was split at a guess
  CallGuard* const guard_;
  uint64_t taken_ = 0;
  LargeBlock<int32_t> forward_;
  LargeBlock<int32_t> backward_;
  LargeBlock<int32_t> saved_;  // a bounded result while a shortest script is tried
};


// Matches in a J vector of count side-1 lines.
uint64_t Matches(const int32_t* j, uint32_t count) {
  uint64_t matches = 0;
  for (uint32_t t = 1; t <= count; ++t) matches += j[t] != 0;
  return matches;
}

// The matches of the kept lines (keys a and b: E indexes of their classes, below classes)
// anchored on the lines that occur once on each side, as many of them as keep both sides'
// order (a longest increasing subsequence), each gap between two anchors solved on its own.
// count1 and count2 hold the lines of each class on each side. Fills *j (n + 1 entries); 1 when done, 0 when
// there is no anchor, -1 when the call stopped or memory ran out.
int SolveAnchored(BoxSearch* search, const uint32_t* a, uint32_t n, const uint32_t* b, uint32_t m,
                  uint32_t classes, const uint32_t* count1, const uint32_t* count2,
                  TclBlock<int32_t>* j, CallGuard* guard) {
  auto unique = [&](uint32_t key) { return count1[key] == 1 && count2[key] == 1; };
  LargeBlock<uint32_t> position2;  // by E index: the side-2 position of a unique class
  LargeBlock<uint32_t> pair1;      // unique lines in side-1 order: side-1 position
  LargeBlock<uint32_t> pair2;      // and side-2 position
  LargeBlock<uint32_t> tails;      // longest increasing subsequence: pair ending each length
  LargeBlock<uint32_t> before;     // per pair: the pair before it in its subsequence
  if (!position2.TryResize(static_cast<std::size_t>(classes) + 1) ||
      !pair1.TryResize(n) || !pair2.TryResize(n) || !tails.TryResize(n) ||
      !before.TryResize(n) || !j->TryResize(static_cast<std::size_t>(n) + 1)) {
    NoteOutOfMemory(guard);
    return -1;
  }
  for (uint32_t u = 0; u < m; ++u) {
    if (unique(b[u])) position2[b[u]] = u;
  }
  uint32_t pairs = 0;
  for (uint32_t t = 0; t < n; ++t) {
    if (!unique(a[t])) continue;
    pair1[pairs] = t;
    pair2[pairs++] = position2[a[t]];
  }
  uint32_t length = 0;
  for (uint32_t k = 0; k < pairs; ++k) {
    uint32_t low = 0;
    uint32_t high = length;
    while (low < high) {
      const uint32_t mid = low + (high - low) / 2;
      if (pair2[tails[mid]] < pair2[k]) {
        low = mid + 1;
      } else {
        high = mid;
      }
    }
    before[k] = low > 0 ? tails[low - 1] : UINT32_MAX;
    tails[low] = k;
    if (low == length) ++length;
  }
  if (length == 0) return 0;
  // The anchors in order, into tails.
  for (uint32_t k = tails[length - 1], slot = length; slot-- > 0; k = before[k]) tails[slot] = k;
  int32_t* const matches = j->get();
  std::memset(matches, 0, (static_cast<std::size_t>(n) + 1) * sizeof(int32_t));
  int64_t after1 = 0;
  int64_t after2 = 0;
  bool exact = false;
  for (uint32_t slot = 0; slot <= length; ++slot) {
    const int64_t line1 = slot < length ? pair1[tails[slot]] : n;
    const int64_t line2 = slot < length ? pair2[tails[slot]] : m;
    if (search->Solve(Box{after1, line1, after2, line2, false}, matches, &exact) !=
        Outcome::kDone) {
      return -1;
    }
    if (slot < length) matches[line1 + 1] = static_cast<int32_t>(line2 + 1);
    after1 = line1 + 1;
    after2 = line2 + 1;
  }
  return 1;
}

}  // namespace

uint64_t MinimalSearchCostBound() { return kBoundedCost; }

uint64_t MinimalTrySteps(uint32_t n, uint32_t m) {
  return std::max(kMinimalStepsFloor, kMinimalStepsPerLine * (static_cast<uint64_t>(n) + m));
}

int32_t* BuildJVectorMinimal(uint32_t n, uint32_t m, const LineEntry* p, const ClassEntry* e,
                             const CompareOptions* options) {
  return BuildJVectorMinimalWith(MinimalTrySteps(n, m), kBoundedCost, n, m, p, e, options,
                                 nullptr);
}

ShortestTry TryShortestScript(uint64_t steps, uint32_t n, uint32_t m, const LineEntry* p,
                              const ClassEntry* e, const CompareOptions* options, int32_t** j) {
  if (options->skipEmpty != 0 || options->alignCount >= 2) return ShortestTry::kOutOfReach;
  CallGuard* const guard = options->guard;
  // The E index of every side-2 line's class, as P gives side-1 lines theirs.
  LargeBlock<uint32_t> classOf2;
  TclBlock<int32_t> matches;
  if (!classOf2.TryResize(static_cast<std::size_t>(m) + 1) ||
      !matches.TryResize(static_cast<std::size_t>(n) + 1)) {
    NoteOutOfMemory(guard);
    return ShortestTry::kStopped;
  }
  uint32_t first = 1;
  for (uint32_t t = 1; t <= m; ++t) {
    if (t > 1 && e[t - 1].last == 1) first = t;
    classOf2[e[t].serial] = first;
  }
  std::memset(matches.get(), 0, (static_cast<std::size_t>(n) + 1) * sizeof(int32_t));
  auto equal = [&](uint32_t line1, uint32_t line2) {
    return p[line1].serial != 0 && p[line1].serial == classOf2[line2];
  };
  uint32_t prefix = 0;
  while (prefix < n && prefix < m && equal(prefix + 1, prefix + 1)) {
    ++prefix;
    matches[prefix] = static_cast<int32_t>(prefix);
  }
  uint32_t suffix = 0;
  while (suffix < n - prefix && suffix < m - prefix && equal(n - suffix, m - suffix)) {
    matches[n - suffix] = static_cast<int32_t>(m - suffix);
    ++suffix;
  }
  const uint32_t middle1 = n - prefix - suffix;
  const uint32_t middle2 = m - prefix - suffix;
  if (middle1 > 0 && middle2 > 0) {
    // The lines of the middles whose class the other middle lacks are changed in any script,
    // and an edited line's old text is mostly changed too (its class may still be on the
    // other side), so some 2c differences for c such lines; the first division of a box with
    // d differences alone examines some d^2 / 4 diagonals. When c^2 passes the steps the try
    // is not made: measured on 100,000 lines of 2,000 values that repeat, 10% of the lines
    // replaced, a try that ran out of steps took 140 ms more than the exact search's 60.
    LargeBlock<uint8_t> inMiddle1;
    if (!inMiddle1.TryResize(static_cast<std::size_t>(m) + 1)) {
      NoteOutOfMemory(guard);
      return ShortestTry::kStopped;
    }
    std::memset(inMiddle1.get(), 0, static_cast<std::size_t>(m) + 1);
    uint64_t changed = 0;
    for (uint32_t i = prefix + 1; i <= n - suffix; ++i) {
      inMiddle1[p[i].serial] = 1;
      changed += p[i].serial == 0;
    }
    for (uint32_t u = prefix + 1; u <= m - suffix; ++u) changed += inMiddle1[classOf2[u]] == 0;
    if (changed * changed > steps) return ShortestTry::kOutOfReach;
    // Keys of the middle lines: the class, and for a side-1 line without one a key above every
    // E index, so that it matches nothing.
    LargeBlock<uint64_t> key1;
    LargeBlock<uint64_t> key2;
    if (!key1.TryResize(middle1) || !key2.TryResize(middle2)) {
      NoteOutOfMemory(guard);
      return ShortestTry::kStopped;
    }
    for (uint32_t t = 0; t < middle1; ++t) {
      const uint32_t serial = p[prefix + 1 + t].serial;
      key1[t] = serial != 0 ? serial : uint64_t{1} << 32;
    }
    for (uint32_t u = 0; u < middle2; ++u) key2[u] = classOf2[prefix + 1 + u];
    ScriptWork work{steps};
    const ScriptOutcome outcome =
        MatchAlongShortestScript(ScriptSides{key1.get(), middle1, key2.get(), middle2}, true, 0,
                                 &work, matches.get() + prefix, prefix, guard);
    if (outcome == ScriptOutcome::kGaveUp) return ShortestTry::kOutOfReach;
    if (outcome == ScriptOutcome::kStopped) return ShortestTry::kStopped;
  }
  *j = matches.release();
  return ShortestTry::kFound;
}

namespace {

// Lines after1 + 1 .. after1 + count1 of side 1 against after2 + 1 .. after2 + count2 of
// side 2, searched apart from the rest (the rectangles between -align pairs).
struct Rectangle {
  uint32_t after1;
  uint32_t count1;
  uint32_t after2;
  uint32_t count2;
};

// The search of one call: the class of every side-2 line, the lines of each class per side
// within the rectangle being searched (zero between rectangles), and the J vector filled.
class MinimalSearch {
 public:
  MinimalSearch(uint64_t minimalSteps, uint64_t boundedCost, uint32_t n, uint32_t m,
                const LineEntry* p, const ClassEntry* e, const CompareOptions* options,
                int32_t* j, MinimalSearchStats* stats)
      : minimalSteps_(minimalSteps),
        boundedCost_(std::max<uint64_t>(boundedCost, 1)),
        n_(n),
        m_(m),
        p_(p),
        e_(e),
        skipEmpty_(options->skipEmpty != 0),
        guard_(options->guard),
        j_(j),
        stats_(stats) {}

  // Searches every rectangle between the align pairs (the whole when there are none),
  // matching each pair whose lines are equal. False when the guard stopped the call or memory
  // ran out.
  bool Run(const CompareOptions* options) {
    if (!classOf2_.TryResize(static_cast<std::size_t>(m_) + 1) ||
        !count1_.TryResize(static_cast<std::size_t>(m_) + 1) ||
        !count2_.TryResize(static_cast<std::size_t>(m_) + 1)) {
      return OutOfMemory();
    }
    std::memset(count1_.get(), 0, (static_cast<std::size_t>(m_) + 1) * sizeof(uint32_t));
    std::memset(count2_.get(), 0, (static_cast<std::size_t>(m_) + 1) * sizeof(uint32_t));
    uint32_t first = 1;
    for (uint32_t t = 1; t <= m_; ++t) {
      if (t > 1 && e_[t - 1].last == 1) first = t;
      classOf2_[e_[t].serial] = first;
    }
    if (stats_ != nullptr) stats_->shortest = true;
    if (options->alignCount < 2) return SolveRectangle(Rectangle{0, n_, 0, m_});
    // As in the guarded search: an allowed match lies before both lines of every pair, after
    // both, or on the pair.
    int64_t done1 = 0;
    int64_t done2 = 0;
    for (int32_t t = 0; t + 1 < options->alignCount; t += 2) {
      const int64_t a1 = options->alignPairs[t];
      const int64_t a2 = options->alignPairs[t + 1];
      if (!SolveBetween(done1, std::min<int64_t>(a1 - 1, n_), done2,
                        std::min<int64_t>(a2 - 1, m_))) {
        return false;
      }
      if (a1 >= 1 && a1 <= n_ && a2 >= 1 && a2 <= m_ && TakesPart(p_[a1], skipEmpty_) &&
          p_[a1].serial == classOf2_[a2]) {
        j_[a1] = static_cast<int32_t>(a2);
      }
      done1 = std::max(done1, a1);
      done2 = std::max(done2, a2);
    }
    return SolveBetween(done1, n_, done2, m_);
  }

 private:
  bool OutOfMemory() {
    NoteOutOfMemory(guard_);
    return false;
  }

  // Solves side-1 lines after1 + 1 .. last1 against side-2 lines after2 + 1 .. last2 when both
  // sides hold lines.
  bool SolveBetween(int64_t after1, int64_t last1, int64_t after2, int64_t last2) {
    after1 = std::max<int64_t>(after1, 0);
    after2 = std::max<int64_t>(after2, 0);
    if (last1 <= after1 || last2 <= after2) return true;
    return SolveRectangle(Rectangle{static_cast<uint32_t>(after1),
                                    static_cast<uint32_t>(last1 - after1),
                                    static_cast<uint32_t>(after2),
                                    static_cast<uint32_t>(last2 - after2)});
  }

  // Sets aside the lines of the rectangle whose class the other side of it lacks, searches the
  // rest and enters the matches; leaves count1_ and count2_ zero.
  bool SolveRectangle(const Rectangle& r) {
    uint32_t classes1 = 0;
    for (uint32_t i = r.after1 + 1; i <= r.after1 + r.count1; ++i) {
      if (i + kPrefetchLines <= n_) __builtin_prefetch(&count1_[p_[i + kPrefetchLines].serial]);
      if (TakesPart(p_[i], skipEmpty_) && count1_[p_[i].serial]++ == 0) ++classes1;
    }
    for (uint32_t u = r.after2 + 1; u <= r.after2 + r.count2; ++u) ++count2_[classOf2_[u]];
    const bool solved = SolveKept(r, classes1);
    for (uint32_t i = r.after1 + 1; i <= r.after1 + r.count1; ++i) count1_[p_[i].serial] = 0;
    for (uint32_t u = r.after2 + 1; u <= r.after2 + r.count2; ++u) count2_[classOf2_[u]] = 0;
    return solved;
  }

  bool SolveKept(const Rectangle& r, uint32_t classes1) {
    uint32_t kept1 = 0;
    for (uint32_t i = r.after1 + 1; i <= r.after1 + r.count1; ++i) {
      kept1 += TakesPart(p_[i], skipEmpty_) && count2_[p_[i].serial] != 0;
    }
    uint32_t kept2 = 0;
    for (uint32_t u = r.after2 + 1; u <= r.after2 + r.count2; ++u) {
      kept2 += count1_[classOf2_[u]] != 0;
    }
    if (stats_ != nullptr) {
      stats_->kept1 += kept1;
      stats_->kept2 += kept2;
    }
    if (kept1 == 0 || kept2 == 0) return true;
    // The kept lines of both sides, as class keys, and their line numbers.
    LargeBlock<uint32_t> key1;
    LargeBlock<uint32_t> key2;
    LargeBlock<uint32_t> line1;
    LargeBlock<uint32_t> line2;
    TclBlock<int32_t> plain;
    if (!key1.TryResize(kept1) || !key2.TryResize(kept2) || !line1.TryResize(kept1) ||
        !line2.TryResize(kept2) || !plain.TryResize(static_cast<std::size_t>(kept1) + 1)) {
      return OutOfMemory();
    }
    uint32_t t1 = 0;
    for (uint32_t i = r.after1 + 1; i <= r.after1 + r.count1; ++i) {
      if (!TakesPart(p_[i], skipEmpty_) || count2_[p_[i].serial] == 0) continue;
      key1[t1] = p_[i].serial;
      line1[t1++] = i;
    }
    uint32_t t2 = 0;
    for (uint32_t u = r.after2 + 1; u <= r.after2 + r.count2; ++u) {
      if (count1_[classOf2_[u]] == 0) continue;
      key2[t2] = classOf2_[u];
      line2[t2++] = u;
    }
    BoxSearch search(key1.get(), kept1, key2.get(), kept2, minimalSteps_, boundedCost_,
                     kept1 > kCrowdedLinesPerClass * classes1, guard_);
    if (!search.Prepare()) return OutOfMemory();
    std::memset(plain.get(), 0, (static_cast<std::size_t>(kept1) + 1) * sizeof(int32_t));
    bool exact = false;
    if (search.Solve(Box{0, kept1, 0, kept2, false}, plain.get(), &exact) != Outcome::kDone) {
      return false;
    }
    const int32_t* chosen = plain.get();
    TclBlock<int32_t> anchored;
    if (!exact) {
      // The plain search guessed: try again anchored on the lines that occur once on each
      // side, and keep whichever matches more lines.
      const int anchoredOutcome = SolveAnchored(&search, key1.get(), kept1, key2.get(), kept2,
                                                m_, count1_.get(), count2_.get(), &anchored,
                                                guard_);
      if (anchoredOutcome < 0) return false;
      if (anchoredOutcome > 0 && Matches(anchored.get(), kept1) > Matches(plain.get(), kept1)) {
        chosen = anchored.get();
      }
    }
    if (stats_ != nullptr) {
      stats_->shortest = stats_->shortest && exact;
      stats_->steps += search.StepsTaken();
    }
    for (uint32_t t = 0; t < kept1; ++t) {
      if (chosen[t + 1] != 0) j_[line1[t]] = static_cast<int32_t>(line2[chosen[t + 1] - 1]);
    }
    return true;
  }

  const uint64_t minimalSteps_;
  const uint64_t boundedCost_;
  const uint32_t n_;
  const uint32_t m_;
  const LineEntry* const p_;
  const ClassEntry* const e_;
  const bool skipEmpty_;
  CallGuard* const guard_;
  int32_t* const j_;
  MinimalSearchStats* const stats_;
  LargeBlock<uint32_t> classOf2_;  // per side-2 line: the E index of its class
  LargeBlock<uint32_t> count1_;    // per class: side-1 lines in the rectangle that take part
  LargeBlock<uint32_t> count2_;    // per class: side-2 lines in the rectangle
};

}  // namespace

int32_t* BuildJVectorMinimalWith(uint64_t minimalSteps, uint64_t boundedCost, uint32_t n,
                                 uint32_t m, const LineEntry* p, const ClassEntry* e,
                                 const CompareOptions* options, MinimalSearchStats* stats) {
  CallGuard* const guard = options->guard;
  TclBlock<int32_t> j;
  if (!j.TryResize(static_cast<std::size_t>(n) + 1)) {
    NoteOutOfMemory(guard);
    return nullptr;
  }
  std::memset(j.get(), 0, (static_cast<std::size_t>(n) + 1) * sizeof(int32_t));
  if (stats != nullptr) *stats = MinimalSearchStats{};
  {
    MinimalSearch search(minimalSteps, boundedCost, n, m, p, e, options, j.get(), stats);
    if (!search.Run(options)) return nullptr;
  }
  // Under -noempty the refill, which never crosses an align pair.
  if (options->skipEmpty != 0 &&
      !MatchEmptyLines(n, m, p, e, j.get(), options->alignCount >= 2 ? options : nullptr, guard)) {
    return nullptr;
  }
  return j.release();
}

}  // namespace morvane
