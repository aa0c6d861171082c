// The readable placement (see placement.h): the matching as two sequences of change marks,
// the slides of the groups of one side with the groups of the other kept in step, and the
// J vector read back from the marks.
//
// A line is changed when it is unmatched. The k-th unchanged line of side 1 is matched with
// the k-th unchanged line of side 2, so a group of changed lines of one side lies between the
// same two unchanged lines as the group of the other side that faces it (which may be empty).
// A group [start, end) slides down by one when its first line may be matched with the line
// that faces the line after it, and up by one when its last line may be matched with the line
// that faces the line before it.
#include "placement/placement.h"

#include <cstring>
#include <memory>
#include <new>

#include "placement/regroup.h"
#include "placement/split_score.h"

namespace morvane {

namespace {

// At most this many positions of one group are scored, the nearest to its lowest position:
// git's bound (INDENT_HEURISTIC_MAX_SLIDING), which keeps runs of thousands of equal lines
// from costing a score per line.
constexpr int64_t kMaxScoredShifts = 100;

// The change marks of one side: lines 1..count, with unchanged sentinels at 0 and count + 1;
// fixed lines (of a matched -align pair) must stay matched.
struct Side {
  std::unique_ptr<uint8_t[]> changed;
  std::unique_ptr<uint8_t[]> fixed;
  uint32_t count = 0;
  int index = 0;  // 0 for side 1, 1 for side 2

  // The marks, and the fixed marks when some lines are fixed.
  bool Allocate(uint32_t lines, int side, bool withFixed) {
    count = lines;
    index = side;
    changed.reset(new (std::nothrow) uint8_t[std::size_t{lines} + 2]);
    if (withFixed) fixed.reset(new (std::nothrow) uint8_t[std::size_t{lines} + 2]());
    return changed && (fixed || !withFixed);
  }
  bool IsFixed(uint32_t line) const { return fixed && fixed[line]; }
};

// A group of changed lines [start, end); when empty, it lies above unchanged line start.
struct Group {
  uint32_t start;
  uint32_t end;
  bool empty() const { return start == end; }
};

Group FirstGroup(const Side& side) {
  Group group{1, 1};
  while (side.changed[group.end]) ++group.end;
  return group;
}

bool NextGroup(const Side& side, Group* group) {
  if (group->end == side.count + 1) return false;
  group->start = group->end + 1;
  group->end = group->start;
  while (side.changed[group->end]) ++group->end;
  return true;
}

bool PreviousGroup(const Side& side, Group* group) {
  if (group->start == 1) return false;
  group->end = group->start - 1;
  group->start = group->end;
  while (side.changed[group->start - 1]) --group->start;
  return true;
}

// The first line at or after line from (up to limit, excluded) whose mark is value, or limit.
uint32_t FindMark(const uint8_t* marks, uint32_t from, uint32_t limit, uint8_t value) {
  if (from >= limit) return limit;
  const void* found = std::memchr(marks + from, value, limit - from);
  return found == nullptr ? limit
                          : static_cast<uint32_t>(static_cast<const uint8_t*>(found) - marks);
}

// Moves the empty group to the next non-empty group of side, and facing along with it;
// false when side has no change left. Runs of unchanged lines are crossed by memchr, so that
// the pass costs little more than one scan of the marks.
bool SkipToChange(const Side& side, const Side& other, Group* group, Group* facing) {
  const uint32_t change = FindMark(side.changed.get(), group->start, side.count + 1, 1);
  if (change > side.count) return false;
  // Unchanged lines group->start .. change - 1 pass; the last of them faces the unchanged line
  // of other that is that many unchanged lines on from facing->end (which faces the first).
  uint32_t remaining = change - group->start;
  uint32_t line = facing->end;
  for (;;) {
    const uint32_t next = FindMark(other.changed.get(), line, other.count + 1, 1);
    if (next - line >= remaining) {
      line += remaining - 1;
      break;
    }
    remaining -= next - line;
    line = FindMark(other.changed.get(), next, other.count + 1, 0);
  }
  group->start = change;
  group->end = change;
  while (side.changed[group->end]) ++group->end;
  facing->start = line + 1;
  facing->end = line + 1;
  while (other.changed[facing->end]) ++facing->end;
  return true;
}

// The slides of one side's groups, with the facing group of the other side kept in step.
class Slider {
 public:
  Slider(Side* side, const Side& other, const PlacementLines& lines)
      : side_(*side), other_(other), lines_(lines) {}

  // Slides group down by one (joining the group below when they meet); false when it cannot.
  bool Down(Group* group, Group* facing) {
    if (group->end > side_.count || side_.IsFixed(group->end) ||
        !Equal(group->start, facing->end)) {
      return false;
    }
    side_.changed[group->start++] = 0;
    side_.changed[group->end++] = 1;
    while (side_.changed[group->end]) ++group->end;
    NextGroup(other_, facing);
    return true;
  }

  // Slides group up by one (joining the group above when they meet); false when it cannot.
  bool Up(Group* group, Group* facing) {
    if (group->start == 1 || side_.IsFixed(group->start - 1) ||
        !Equal(group->end - 1, facing->start - 1)) {
      return false;
    }
    side_.changed[--group->start] = 1;
    side_.changed[--group->end] = 0;
    while (side_.changed[group->start - 1]) --group->start;
    PreviousGroup(other_, facing);
    return true;
  }

 private:
  // Whether line of this side may be matched with line otherLine of the other side.
  bool Equal(uint32_t line, uint32_t otherLine) const {
    return side_.index == 0 ? lines_.equal(lines_.context, line, otherLine)
                            : lines_.equal(lines_.context, otherLine, line);
  }

  Side& side_;
  const Side& other_;
  const PlacementLines& lines_;
};

// Places every non-empty group of side. False when the call must stop.
bool PlaceGroups(Side* side, const Side& other, const PlacementLines& lines) {
  Slider slider(side, other, lines);
  SideText text(lines, side->index, side->count);
  Group group = FirstGroup(*side);
  Group facing = FirstGroup(other);
  for (;;) {
    if (group.empty() && !SkipToChange(*side, other, &group, &facing)) return true;
    {
      if (lines.stop != nullptr && lines.stop(lines.context)) return false;
      uint32_t size = 0;
      uint32_t earliestEnd = 0;
      int64_t lastFacingEnd = -1;  // the last end at which the group faced a change
      // Up as far as it goes, then down as far as it goes; again while the group grows by
      // joining a neighbour.
      do {
        size = group.end - group.start;
        lastFacingEnd = -1;
        while (slider.Up(&group, &facing)) {
        }
        earliestEnd = group.end;
        if (!facing.empty()) lastFacingEnd = group.end;
        while (slider.Down(&group, &facing)) {
          if (!facing.empty()) lastFacingEnd = group.end;
        }
      } while (size != group.end - group.start);

      if (group.end == earliestEnd) {
        // It cannot slide.
      } else if (lastFacingEnd != -1) {
        // Back to the last place where it faced a change of the other side, so that the two
        // make one change group.
        while (facing.empty()) slider.Up(&group, &facing);
      } else {
        // Now at its lowest position: score the positions up from there and take the best,
        // the lowest among equals.
        int64_t first = earliestEnd;
        if (static_cast<int64_t>(group.end) - size - 1 > first) first = group.end - size - 1;
        if (static_cast<int64_t>(group.end) - kMaxScoredShifts > first) {
          first = group.end - kMaxScoredShifts;
        }
        int64_t bestEnd = -1;
        SplitScore best;
        for (int64_t end = first; end <= group.end; ++end) {
          // Lines of the group at this end, as indices from 0: [end - size - 1, end - 1).
          SplitScore score = ScoreGroupPosition(text, static_cast<uint32_t>(end - size - 1),
                                                static_cast<uint32_t>(end - 1));
          if (bestEnd == -1 || CompareScores(score, best) <= 0) {
            best = score;
            bestEnd = end;
          }
        }
        while (group.end > bestEnd) slider.Up(&group, &facing);
      }
    }
    if (!NextGroup(*side, &group)) return true;
    NextGroup(other, &facing);
  }
}

// The change marks of both sides from the J vector j.
void MarkChanges(uint32_t n, uint32_t m, const int32_t* j, Side* side1, Side* side2) {
  side1->changed[0] = side1->changed[n + 1] = 0;
  side2->changed[0] = side2->changed[m + 1] = 0;
  std::memset(side2->changed.get() + 1, 1, m);
  for (uint32_t k = 1; k <= n; ++k) {
    side1->changed[k] = j[k] == 0;
    if (j[k] != 0) side2->changed[j[k]] = 0;
  }
}

// The J vector of the marks: the k-th unchanged line of side 1 is matched with the k-th of
// side 2.
void ReadMatching(const Side& side1, const Side& side2, int32_t* j) {
  j[0] = 0;
  uint32_t next = 0;
  for (uint32_t k = 1; k <= side1.count; ++k) {
    if (side1.changed[k]) {
      j[k] = 0;
      continue;
    }
    do {
      ++next;
    } while (side2.changed[next]);
    j[k] = static_cast<int32_t>(next);
  }
}

}  // namespace

PlacementOutcome PlaceReadably(uint32_t n, uint32_t m, int32_t* j, const PlacementLines& lines,
                               const int32_t* fixedPairs, int32_t fixedCount) {
  Side side1;
  Side side2;
  if (!side1.Allocate(n, 0, fixedCount > 0) || !side2.Allocate(m, 1, fixedCount > 0)) {
    return PlacementOutcome::kOutOfMemory;
  }
  for (int32_t k = 0; k + 1 < fixedCount; k += 2) {
    const int32_t line1 = fixedPairs[k];
    const int32_t line2 = fixedPairs[k + 1];
    if (line1 >= 1 && static_cast<uint32_t>(line1) <= n && line2 >= 1 && j[line1] == line2) {
      side1.fixed[line1] = 1;
      side2.fixed[line2] = 1;
    }
  }
  // The slides; then, where other lines of equal count give fewer groups than the slides
  // reached, those are matched and the groups slid again. The regrouping comes after the
  // slides so that it changes only the matchings the slides cannot mend: a group it needs not
  // join keeps the place the slides chose.
  MarkChanges(n, m, j, &side1, &side2);
  if (!PlaceGroups(&side1, side2, lines) || !PlaceGroups(&side2, side1, lines)) {
    return PlacementOutcome::kStopped;
  }
  ReadMatching(side1, side2, j);
  bool regrouped = false;
  const PlacementOutcome outcome =
      RegroupMatching(n, m, j, lines, side1.fixed.get(), &regrouped);
  if (outcome != PlacementOutcome::kPlaced || !regrouped) return outcome;
  MarkChanges(n, m, j, &side1, &side2);
  if (!PlaceGroups(&side1, side2, lines) || !PlaceGroups(&side2, side1, lines)) {
    return PlacementOutcome::kStopped;
  }
  ReadMatching(side1, side2, j);
  return PlacementOutcome::kPlaced;
}

}  // namespace morvane
