// The slide of change groups of one matching (see CompactMatching in regions.h).
//
// A matching is seen as two sequences of change marks, one per input: a line is changed when
// it is unmatched. The k-th unchanged line of one input is matched with the k-th of the other,
// so a group of changed lines lies between the same two unchanged lines on both inputs, and the
// groups of the two inputs go in step (a group may be empty). A group [start, end) slides down
// by one when its first line equals the line after it, and up by one when its last line equals
// the line before it; either keeps the matching as long, and may join the group with its
// neighbour.
#include "merge/regions.h"

namespace morvane {

namespace {

// The change marks of one input, with an unchanged line before the first and after the last.
struct ChangeMarks {
  TclBlock<uint8_t> marks;  // entry i + 1 for line i
  uint32_t count = 0;
  LinePair self;
  bool changed(int64_t line) const { return marks[static_cast<std::size_t>(line + 1)] != 0; }
  void set(int64_t line, bool value) { marks[static_cast<std::size_t>(line + 1)] = value; }
};

// A group of changed lines [start, end).
struct Group {
  uint32_t start;
  uint32_t end;
  bool empty() const { return start == end; }
};

Group FirstGroup(const ChangeMarks& input) {
  Group group{0, 0};
  while (input.changed(group.end)) ++group.end;
  return group;
}

// Moves to the next group; false at the last one.
bool NextGroup(const ChangeMarks& input, Group* group) {
  if (group->end == input.count) return false;
  group->start = group->end + 1;
  group->end = group->start;
  while (input.changed(group->end)) ++group->end;
  return true;
}

// Moves to the previous group; false at the first one.
bool PreviousGroup(const ChangeMarks& input, Group* group) {
  if (group->start == 0) return false;
  group->end = group->start - 1;
  group->start = group->end;
  while (input.changed(static_cast<int64_t>(group->start) - 1)) --group->start;
  return true;
}

bool SlideDown(ChangeMarks* input, Group* group, const LineEquality& equal) {
  if (group->end >= input->count || !equal(input->self, group->start, group->end)) return false;
  input->set(group->start++, false);
  input->set(group->end++, true);
  while (input->changed(group->end)) ++group->end;
  return true;
}

bool SlideUp(ChangeMarks* input, Group* group, const LineEquality& equal) {
  if (group->start == 0 || !equal(input->self, group->start - 1, group->end - 1)) return false;
  input->set(--group->start, true);
  input->set(--group->end, false);
  while (input->changed(static_cast<int64_t>(group->start) - 1)) --group->start;
  return true;
}

// Slides every non-empty group of input, keeping other's group in step. False when the call
// must stop.
bool CompactGroups(ChangeMarks* input, const ChangeMarks& other, const LineEquality& equal,
                   CallGuard* guard) {
  Group group = FirstGroup(*input);
  Group facing = FirstGroup(other);
  for (;;) {
    if (guard->Poll()) return false;
    if (!group.empty()) {
      uint32_t size = 0;
      uint32_t earliestEnd = 0;
      bool facesChange = false;
      uint32_t lastFacingEnd = 0;
      // Up as far as it goes, then down as far as it goes; again while the group grows by
      // joining a neighbour.
      do {
        size = group.end - group.start;
        facesChange = false;
        while (SlideUp(input, &group, equal)) PreviousGroup(other, &facing);
        earliestEnd = group.end;
        if (!facing.empty()) {
          facesChange = true;
          lastFacingEnd = group.end;
        }
        while (SlideDown(input, &group, equal)) {
          NextGroup(other, &facing);
          if (!facing.empty()) {
            facesChange = true;
            lastFacingEnd = group.end;
          }
        }
      } while (size != group.end - group.start);
      // Back to the last place where it faced a change of the other input.
      if (group.end != earliestEnd && facesChange) {
        while (facing.empty() && group.end > lastFacingEnd) {
          SlideUp(input, &group, equal);
          PreviousGroup(other, &facing);
        }
      }
    }
    if (!NextGroup(*input, &group)) return true;
    NextGroup(other, &facing);
  }
}

}  // namespace

bool CompactMatching(uint32_t n, uint32_t m, int32_t* j, const LineEquality& equal,
                     LinePair side, CallGuard* guard) {
  ChangeMarks base;
  ChangeMarks sideMarks;
  if (!base.marks.TryResize(std::size_t{n} + 2) || !sideMarks.marks.TryResize(std::size_t{m} + 2)) {
    guard->NoteOutOfMemory();
    return false;
  }
  base.count = n;
  base.self = LinePair::kBaseBase;
  sideMarks.count = m;
  sideMarks.self = side;
  for (uint32_t k = 0; k < n + 2; ++k) base.marks[k] = 0;
  for (uint32_t k = 0; k < m + 2; ++k) sideMarks.marks[k] = 1;
  sideMarks.marks[0] = 0;
  sideMarks.marks[m + 1] = 0;
  for (uint32_t k = 1; k <= n; ++k) {
    base.marks[k] = j[k] == 0;
    if (j[k] != 0) sideMarks.marks[j[k]] = 0;
  }
  if (!CompactGroups(&base, sideMarks, equal, guard) ||
      !CompactGroups(&sideMarks, base, equal, guard)) {
    return false;
  }
  // The k-th unchanged line of the base is matched with the k-th of the side.
  uint32_t next = 0;
  for (uint32_t k = 0; k < n; ++k) {
    if (base.changed(k)) {
      j[k + 1] = 0;
      continue;
    }
    while (sideMarks.changed(next)) ++next;
    j[k + 1] = static_cast<int32_t>(++next);
  }
  return true;
}

}  // namespace morvane
