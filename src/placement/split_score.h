// The score of one position of a change group: how well its two splits (the place above its
// first line and the place below its last line) fall where a reader would cut the text.
// Lower is better. The weights and how they were measured are in split_score.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

#include "placement/placement.h"

namespace morvane {

// The lines of one side as the score reads them, indexed from 0.
class SideText {
 public:
  SideText(const PlacementLines& lines, int side, uint32_t count)
      : lines_(lines), side_(side), count_(count) {}
  uint32_t count() const { return count_; }
  const char* Text(uint32_t index, std::size_t* length) const {
    return lines_.text(lines_.context, side_, index + 1, length);
  }

 private:
  const PlacementLines& lines_;
  int side_;
  uint32_t count_;
};

// A score: the effective indentation of the splits (smaller preferred) and a penalty.
struct SplitScore {
  int effectiveIndent = 0;
  int penalty = 0;
};

// The score of the group of side's lines [start, end) (indices from 0, start < end).
SplitScore ScoreGroupPosition(const SideText& side, uint32_t start, uint32_t end);

// Negative, zero or positive as a is better than, as good as or worse than b.
int CompareScores(const SplitScore& a, const SplitScore& b);

}  // namespace morvane
