// The O(ND) search for a shortest edit script in linear space (see edit_script.h). Boxes wait
// on an explicit stack, so the depth of the division costs no call stack.
#include "engine/edit_script.h"

#include <cstring>

#include "package/holders.h"
#include "package/large_block.h"

namespace morvane {

namespace {

// The least cost bound of a box in the bounded search. The square root alone gives boxes of
// a few thousand lines a bound of a few dozen steps, after which the split is a guess; 256
// steps keep boxes with that many differences exact at a cost of 256 * 256 * 2 diagonals.
constexpr uint32_t kMinScriptCost = 256;

// The least cost bound of a box once the work left is shared out among the boxes still to
// divide: a box of the bounded search always gets this many differences before its guess.
constexpr uint64_t kLeastShareCost = 8;
// Steps a box's share must hold per square of its cost bound. Measured on 100,000 against
// 100,000 random lines of two values with 28.8 million steps and a bound of 512: 8 left
// 13,518 matches (the work ran out half way), 16 gave 77,009, 32 77,401, 64 77,560 (in 24
// million steps) and 128 77,611, of 81,108 in a longest common subsequence.
constexpr long double kShareSteps = 64;

// A box: side-1 lines [begin1, end1) against side-2 lines [begin2, end2).
struct Box {
  int64_t begin1;
  int64_t end1;
  int64_t begin2;
  int64_t end2;
};

// Where a box is divided.
struct Split {
  int64_t line1;
  int64_t line2;
};

class ScriptSearch {
 public:
  ScriptSearch(const ScriptSides& sides, bool minimal, uint32_t maxCost, ScriptWork* work,
               int32_t* j, uint32_t offset2, CallGuard* guard)
      : a_(sides.a),
        b_(sides.b),
        n_(sides.n),
        m_(sides.m),
        minimal_(minimal),
        maxCost_(maxCost),
        work_(work),
        j_(j),
        offset2_(offset2),
        guard_(guard) {}

  ScriptOutcome Run() {
    const std::size_t diagonals = static_cast<std::size_t>(n_ + m_ + 3);
    LargeStack<Box> boxes;
    if (!forward_.TryResize(diagonals) || !backward_.TryResize(diagonals) ||
        !boxes.Push(Box{0, n_, 0, m_})) {
      NoteOutOfMemory(guard_);
      return ScriptOutcome::kStopped;
    }
    // Lines of the boxes on the stack, for sharing out the work left.
    uint64_t pendingLines = static_cast<uint64_t>(n_ + m_);
    while (boxes.Count() > 0) {
      if (ShouldStop(guard_)) return ScriptOutcome::kStopped;
      Box box = boxes.Pop();
      pendingLines -= static_cast<uint64_t>((box.end1 - box.begin1) + (box.end2 - box.begin2));
      // The common first and last lines of the box are matched and leave it.
      while (box.begin1 < box.end1 && box.begin2 < box.end2 &&
             a_[box.begin1] == b_[box.begin2]) {
        Match(box.begin1++, box.begin2++);
      }
      while (box.begin1 < box.end1 && box.begin2 < box.end2 &&
             a_[box.end1 - 1] == b_[box.end2 - 1]) {
        Match(--box.end1, --box.end2);
      }
      if (box.begin1 == box.end1 || box.begin2 == box.end2) continue;
      if (work_->workLeft == 0) {
        if (minimal_) return ScriptOutcome::kGaveUp;
        continue;
      }
      Split split{0, 0};
      const uint64_t lines = static_cast<uint64_t>((box.end1 - box.begin1) + (box.end2 - box.begin2));
      const ScriptOutcome found = FindSplit(box, CostBound(lines, pendingLines), &split);
      if (found != ScriptOutcome::kDone) return found;
      if (!boxes.Push(Box{split.line1, box.end1, split.line2, box.end2}) ||
          !boxes.Push(Box{box.begin1, split.line1, box.begin2, split.line2})) {
        NoteOutOfMemory(guard_);
        return ScriptOutcome::kStopped;
      }
      pendingLines += lines;
    }
    return ScriptOutcome::kDone;
  }

 private:
  // The cost bound of a box of lines lines while pendingLines more wait: the bounded search
  // gives each box a share of the work left by its size, and a split of cost c takes some
  // 8c^2 steps, both directions and their snakes, while the parts it leaves need as much again
  // and more; so the bound is the largest power of two c with kShareSteps c^2 within the share,
  // and within kLeastShareCost .. maxCost. Deep in the division, where boxes are many, the
  // guesses come sooner instead of the work running out on the first boxes.
  uint64_t CostBound(uint64_t lines, uint64_t pendingLines) const {
    if (minimal_) return UINT64_MAX;
    const long double share =
        static_cast<long double>(work_->workLeft) * lines / static_cast<long double>(lines + pendingLines);
    uint64_t bound = kLeastShareCost;
    while (bound < maxCost_ && kShareSteps * (bound * 2) * (bound * 2) <= share) bound *= 2;
    return bound < maxCost_ ? bound : maxCost_;
  }

  void Match(int64_t line1, int64_t line2) {
    j_[line1 + 1] = static_cast<int32_t>(offset2_ + static_cast<uint32_t>(line2) + 1);
  }

  // Takes cost from the work left; false when there was not that much.
  bool Spend(uint64_t cost) {
    if (work_->workLeft < cost) {
      work_->workLeft = 0;
      return false;
    }
    work_->workLeft -= cost;
    return true;
  }

  // The furthest side-1 line reached on diagonal d (side-1 line minus side-2 line). Line
  // numbers fit 32 bits (the J vector holds them), so the arrays take 4 bytes a diagonal.
  int32_t& Forward(int64_t d) { return forward_[static_cast<std::size_t>(d + m_ + 1)]; }
  int32_t& Backward(int64_t d) { return backward_[static_cast<std::size_t>(d + m_ + 1)]; }

  // Finds where the box divides: the middle snake of a shortest script through it, or, past
  // the cost bound of a bounded search, the furthest point reached from either end. kGaveUp
  // when a minimal search runs out of work, kStopped when the guard stops the call.
  ScriptOutcome FindSplit(const Box& box, uint64_t maxCost, Split* split) {
    const int64_t lowest = box.begin1 - box.end2;   // lowest diagonal of the box
    const int64_t highest = box.end1 - box.begin2;  // highest diagonal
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
      if (ShouldStop(guard_, static_cast<uint32_t>(2 * cost < UINT32_MAX ? 2 * cost : UINT32_MAX))) {
        return ScriptOutcome::kStopped;
      }
      uint64_t steps = 0;
      // One more difference forwards: extend every reachable diagonal by its snake.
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
          *split = Split{x, y};
          return Spend(steps) || !minimal_ ? ScriptOutcome::kDone : ScriptOutcome::kGaveUp;
        }
      }
      // And backwards.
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
          *split = Split{x, y};
          return Spend(steps) || !minimal_ ? ScriptOutcome::kDone : ScriptOutcome::kGaveUp;
        }
      }
      if (!Spend(steps)) {
        if (minimal_) return ScriptOutcome::kGaveUp;
        FurthestPoint(box, fmin, fmax, bmin, bmax, split);
        return ScriptOutcome::kDone;
      }
      if (!minimal_ && cost >= maxCost) {
        FurthestPoint(box, fmin, fmax, bmin, bmax, split);
        return ScriptOutcome::kDone;
      }
    }
  }

  // The point reached furthest into the box, by side-1 plus side-2 lines, forwards from its
  // start or backwards from its end: the box is divided there, a guess that keeps both parts
  // smaller than the box.
  void FurthestPoint(const Box& box, int64_t fmin, int64_t fmax, int64_t bmin, int64_t bmax,
                     Split* split) {
    int64_t forwardBest = -1;
    int64_t forwardLine1 = -1;
    for (int64_t d = fmax; d >= fmin; d -= 2) {
      int64_t x = Forward(d) < box.end1 ? Forward(d) : box.end1;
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
      int64_t x = Backward(d) > box.begin1 ? Backward(d) : box.begin1;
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
    if ((box.end1 + box.end2) - backwardBest < forwardBest - (box.begin1 + box.begin2)) {
      *split = Split{forwardLine1, forwardBest - forwardLine1};
    } else {
      *split = Split{backwardLine1, backwardBest - backwardLine1};
    }
  }

  const uint64_t* const a_;
  const uint64_t* const b_;
  const int64_t n_;
  const int64_t m_;
  const bool minimal_;
  const uint64_t maxCost_;
  ScriptWork* const work_;
  int32_t* const j_;
  const uint32_t offset2_;
  CallGuard* const guard_;
  LargeBlock<int32_t> forward_;   // by diagonal + m + 1: furthest side-1 line reached forwards
  LargeBlock<int32_t> backward_;  // the same backwards
};

}  // namespace

ScriptOutcome MatchAlongShortestScript(const ScriptSides& sides, bool minimal, uint32_t maxCost,
                                       ScriptWork* work, int32_t* j, uint32_t offset2,
                                       CallGuard* guard) {
  if (sides.n == 0 || sides.m == 0) return ScriptOutcome::kDone;
  ScriptSearch search(sides, minimal, maxCost, work, j, offset2, guard);
  const ScriptOutcome outcome = search.Run();
  if (outcome != ScriptOutcome::kDone) {
    for (uint32_t t = 1; t <= sides.n; ++t) j[t] = 0;
  }
  return outcome;
}

uint32_t ScriptCostBound(uint32_t n, uint32_t m) {
  const uint64_t diagonals = static_cast<uint64_t>(n) + m + 3;
  uint32_t root = 1;
  while (static_cast<uint64_t>(root) * root < diagonals) root *= 2;
  return root < kMinScriptCost ? kMinScriptCost : root;
}

}  // namespace morvane
