// The three-way merge stage: stable and unstable chunks from two J vectors (see regions.h).
#include "merge/regions.h"

namespace morvane {

namespace {

// First number of regions a list holds; it then grows by half.
constexpr uint32_t kFirstRegionRoom = 64;

// True when count lines from first on and from second on are pairwise equal.
bool RangesEqual(const LineEquality& equal, LinePair pair, uint32_t first, uint32_t second,
                 uint32_t count) {
  for (uint32_t k = 0; k < count; ++k) {
    if (!equal(pair, first + k, second + k)) return false;
  }
  return true;
}

// Appends a conflict shrunk by the lines that both sides share at its start and its end; those
// become "both" regions without base lines, before and after it. False when the list is full.
bool AppendConflict(const MergeRegion& chunk, const LineEquality& equal, RegionList* list) {
  uint32_t shorter = chunk.count1 < chunk.count2 ? chunk.count1 : chunk.count2;
  uint32_t head = 0;
  while (head < shorter && equal(LinePair::kSide1Side2, chunk.start1 + head, chunk.start2 + head)) {
    ++head;
  }
  uint32_t tail = 0;
  while (head + tail < shorter &&
         equal(LinePair::kSide1Side2, chunk.start1 + chunk.count1 - 1 - tail,
               chunk.start2 + chunk.count2 - 1 - tail)) {
    ++tail;
  }
  if (head != 0 &&
      !list->Append({RegionKind::kBoth, chunk.baseStart, 0, chunk.start1, head, chunk.start2,
                     head})) {
    return false;
  }
  if (!list->Append({RegionKind::kConflict, chunk.baseStart, chunk.baseCount,
                     chunk.start1 + head, chunk.count1 - head - tail, chunk.start2 + head,
                     chunk.count2 - head - tail})) {
    return false;
  }
  return tail == 0 ||
         list->Append({RegionKind::kBoth, chunk.baseStart + chunk.baseCount, 0,
                       chunk.start1 + chunk.count1 - tail, tail,
                       chunk.start2 + chunk.count2 - tail, tail});
}

// Classifies an unstable chunk by its content and appends its regions. False when the list is
// full.
bool AppendChunk(MergeRegion chunk, const LineEquality& equal, RegionList* list) {
  bool side1AsBase = chunk.count1 == chunk.baseCount &&
                     RangesEqual(equal, LinePair::kBaseSide1, chunk.baseStart, chunk.start1,
                                 chunk.baseCount);
  bool side2AsBase = chunk.count2 == chunk.baseCount &&
                     RangesEqual(equal, LinePair::kBaseSide2, chunk.baseStart, chunk.start2,
                                 chunk.baseCount);
  if (side1AsBase && side2AsBase) {
    // Only matchings that are not minimal leave such a chunk.
    chunk.kind = RegionKind::kSame;
  } else if (side1AsBase) {
    chunk.kind = RegionKind::kRight;
  } else if (side2AsBase) {
    chunk.kind = RegionKind::kLeft;
  } else if (chunk.count1 == chunk.count2 &&
             RangesEqual(equal, LinePair::kSide1Side2, chunk.start1, chunk.start2,
                         chunk.count1)) {
    chunk.kind = RegionKind::kBoth;
  } else {
    return AppendConflict(chunk, equal, list);
  }
  return list->Append(chunk);
}

}  // namespace

bool RegionList::Append(const MergeRegion& region) {
  if (count != 0 && region.kind == RegionKind::kSame &&
      regions[count - 1].kind == RegionKind::kSame) {
    MergeRegion& last = regions[count - 1];
    last.baseCount += region.baseCount;
    last.count1 += region.count1;
    last.count2 += region.count2;
    return true;
  }
  if (count == capacity) {
    uint64_t room = capacity == 0 ? kFirstRegionRoom : uint64_t{capacity} + capacity / 2;
    if (room > UINT32_MAX || !regions.TryResize(room)) return false;
    capacity = static_cast<uint32_t>(room);
  }
  regions[count++] = region;
  return true;
}

bool BuildMergeRegions(const MatchPair& matches, const LineEquality& equal, RegionList* list,
                       CallGuard* guard) {
  const uint32_t n = matches.n;
  const int32_t* match1 = matches.match1;
  const int32_t* match2 = matches.match2;
  // Lines consumed so far on the base and on each side.
  uint32_t base = 0;
  uint32_t side1 = 0;
  uint32_t side2 = 0;
  for (;;) {
    if (guard->Poll()) return false;
    uint32_t stableStart = base;
    uint32_t stable1 = side1;
    uint32_t stable2 = side2;
    while (base < n && static_cast<uint32_t>(match1[base + 1]) == side1 + 1 &&
           static_cast<uint32_t>(match2[base + 1]) == side2 + 1) {
      ++base;
      ++side1;
      ++side2;
    }
    uint32_t stableCount = base - stableStart;
    if (stableCount != 0 &&
        !list->Append({RegionKind::kSame, stableStart, stableCount, stable1, stableCount,
                       stable2, stableCount})) {
      guard->NoteOutOfMemory();
      return false;
    }
    if (base == n && side1 == matches.count1 && side2 == matches.count2) return true;

    // The next base line matched on both sides starts the next stable chunk; the ends of all
    // three sequences stand in when there is none.
    uint32_t next = base + 1;
    while (next <= n && (match1[next] == 0 || match2[next] == 0)) ++next;
    uint32_t end1 = next <= n ? static_cast<uint32_t>(match1[next]) - 1 : matches.count1;
    uint32_t end2 = next <= n ? static_cast<uint32_t>(match2[next]) - 1 : matches.count2;
    if (!AppendChunk({RegionKind::kConflict, base, next - 1 - base, side1, end1 - side1, side2,
                      end2 - side2},
                     equal, list)) {
      guard->NoteOutOfMemory();
      return false;
    }
    base = next - 1;
    side1 = end1;
    side2 = end2;
  }
}

}  // namespace morvane
