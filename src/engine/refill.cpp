// The empty-line refill of -noempty: empty lines, left out of the search, are paired inside the
// gaps between matches where one side of the gap holds nothing but empty lines.
#include <algorithm>
#include <cstring>

#include "engine/candidates.h"
#include "package/holders.h"

namespace morvane {

namespace {

// Empty lines of one side of a gap, ascending. The first 25 live inside the list itself, so
// gaps with few empty lines cost no allocation; beyond that the list moves to a block of 50
// and then doubles.
class EmptyLineList {
 public:
  static constexpr uint32_t kInnerRoom = 25;

  EmptyLineList() = default;
  EmptyLineList(const EmptyLineList&) = delete;
  EmptyLineList& operator=(const EmptyLineList&) = delete;

  // False when the list is full and memory to grow it runs out.
  [[nodiscard]] bool Append(uint32_t line) {
    if (count_ == room_ && !Grow()) return false;
    lines_[count_++] = line;
    return true;
  }
  // Empties the list and gives back its block, returning to the inner room.
  void Clear() {
    block_.reset();
    lines_ = inner_;
    room_ = kInnerRoom;
    count_ = 0;
  }
  uint32_t Count() const { return count_; }
  uint32_t operator[](uint32_t t) const { return lines_[t]; }

 private:
  bool Grow() {
    const bool first = !block_;
    if (!block_.TryResize(std::size_t{room_} * 2)) return false;
    if (first) std::memcpy(block_.get(), inner_, sizeof inner_);
    room_ *= 2;
    lines_ = block_.get();
    return true;
  }

  uint32_t inner_[kInnerRoom] = {};
  TclBlock<uint32_t> block_;
  uint32_t* lines_ = inner_;
  uint32_t room_ = kInnerRoom;
  uint32_t count_ = 0;
};

// Appends to list2 the empty side-2 lines from..to (inclusive). The class of hash 0, when
// there is one, comes first in E (entries 1 .. e[1].size) and in line order, so a binary search
// finds the first line of the range and the walk stops at the first line beyond it. False when
// memory for the list runs out.
bool CollectEmptyLines(const ClassEntry* e, uint32_t m, uint32_t from, uint32_t to,
                       EmptyLineList* list2) {
  if (m == 0 || e[1].hash != 0) return true;
  const ClassEntry* first = e + 1;
  const ClassEntry* end = first + e[1].size;
  first = std::lower_bound(
      first, end, from, [](const ClassEntry& entry, uint32_t line) { return entry.serial < line; });
  for (; first != end && first->serial <= to; ++first) {
    if (!list2->Append(first->serial)) return false;
  }
  return true;
}

// Notes that memory ran out; returns false.
bool OutOfMemory(CallGuard* guard) {
  NoteOutOfMemory(guard);
  return false;
}

}  // namespace

// Walks the gaps of j in order; in a gap with empty side-1 lines where one side holds only
// empty lines, pairs the empty lines of both sides in order, leaving out the pairs that the
// align pairs forbid. Updates j in place. Returns false when memory ran out or the guard
// stopped the call.
bool MatchEmptyLines(uint32_t n, uint32_t m, const LineEntry* p, const ClassEntry* e, int32_t* j,
                     const CompareOptions* options, CallGuard* guard) {
  const bool aligned = options != nullptr && options->alignCount > 0;
  EmptyLineList list1;
  EmptyLineList list2;
  uint32_t d = 0;  // last matched pair before the gap (0, 0 before the first)
  uint32_t matched2 = 0;
  for (uint32_t i = 1; i <= n + 1; ++i) {
    if (ShouldStop(guard)) return false;
    if (i <= n && j[i] == 0) {
      if (p[i].hash == 0 && !list1.Append(i)) return OutOfMemory(guard);
      continue;
    }
    // Line i closes the gap: side-1 lines d + 1 .. i - 1, side-2 lines matched2 + 1 .. end2.
    const uint32_t end2 = i <= n ? static_cast<uint32_t>(j[i]) - 1 : m;
    if (list1.Count() > 0) {
      if (!CollectEmptyLines(e, m, matched2 + 1, end2, &list2)) return OutOfMemory(guard);
      const uint32_t gap1 = i - d - 1;
      const uint32_t gap2 = end2 - matched2;
      if (list2.Count() > 0 && (list1.Count() == gap1 || list2.Count() == gap2)) {
        const uint32_t pairs = list1.Count() < list2.Count() ? list1.Count() : list2.Count();
        for (uint32_t t = 0; t < pairs; ++t) {
          if (!aligned || PassesAlignPairs(list1[t], list2[t], options)) {
            j[list1[t]] = static_cast<int32_t>(list2[t]);
          }
        }
      }
    }
    if (i <= n) {
      matched2 = static_cast<uint32_t>(j[i]);
      d = i;
    }
    list1.Clear();
    list2.Clear();
  }
  return true;
}

}  // namespace morvane
