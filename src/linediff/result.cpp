// Result lists of the line commands: the J vector turned into changed chunks ("diff") or into
// the two lists of matched line numbers ("match"). The matches are counted first, so that the
// room of every object of the result is asked for before the first is made.
#include "linediff/result.h"

#include <cstddef>

#include "package/holders.h"
#include "package/large_block.h"
#include "package/positions.h"
#include "package/tcl_room.h"

namespace morvane {

namespace {

// Walks the J vector of size1 side-1 and size2 side-2 positions and calls onMatch(i, j) for
// every matched pair in increasing order.
template <typename OnMatch>
void WalkMatches(uint32_t size1, uint32_t size2, const int32_t* j, OnMatch onMatch) {
  uint32_t i = 0;
  uint32_t k = 0;  // side-2 position reached
  // Advances k to the side-2 line matched with side-1 line i, or to size2.
  auto advanceSide2 = [&] {
    ++k;
    while (k != static_cast<uint32_t>(j[i]) && k < size2) ++k;
  };
  for (;;) {
    if (i < size1) {
      ++i;
      while (j[i] == 0 && i < size1) ++i;
      if (k < size2) advanceSide2();
    } else {
      if (k >= size2) return;
      advanceSide2();
    }
    if (static_cast<uint32_t>(j[i]) == k) onMatch(i, k);
  }
}

// Calls onChunk(line1, count1, line2, count2) for every changed chunk, positions from 1.
template <typename OnChunk>
void WalkChunks(uint32_t size1, uint32_t size2, const int32_t* j, OnChunk onChunk) {
  uint32_t start1 = 1;
  uint32_t start2 = 1;
  WalkMatches(size1, size2, j, [&](uint32_t i, uint32_t k) {
    if (i != start1 || k != start2) onChunk(start1, i - start1, start2, k - start2);
    start1 = i + 1;
    start2 = k + 1;
  });
  if (start1 != size1 + 1 || start2 != size2 + 1) {
    onChunk(start1, size1 + 1 - start1, start2, size2 + 1 - start2);
  }
}

// What one chunk {line1 count1 line2 count2} takes, with its slot in the outer list.
std::size_t ChunkBytes() { return 4 * kIntegerObjBytes + ListObjBytes(4) + sizeof(Tcl_Obj*); }

Tcl_Obj* NewChunk(const CompareOptions* options, uint32_t line1, uint32_t count1, uint32_t line2,
                  uint32_t count2) {
  Tcl_Obj* words[4] = {
      NewPositionObj(line1, int64_t{options->firstLine1} - 1),
      NewCountObj(count1),
      NewPositionObj(line2, int64_t{options->firstLine2} - 1),
      NewCountObj(count2),
  };
  return Tcl_NewListObj(4, words);
}

// Whether the room for a result of bytes (and the block of count slots it is made from, when
// given) can be had; false, with the lack noted in the guard, when not.
bool HaveRoom(const CompareOptions* options, std::size_t bytes, TclBlock<Tcl_Obj*>* slots = nullptr,
              std::size_t count = 0) {
  if ((slots == nullptr || slots->TryResize(count)) && HasRoomFor(ResultRoom(bytes))) return true;
  NoteOutOfMemory(options->guard);
  return false;
}

Tcl_Obj* BuildDiffResult(const CompareOptions* options, uint32_t size1, uint32_t size2,
                         const int32_t* j) {
  std::size_t count = 0;
  WalkChunks(size1, size2, j, [&](uint32_t, uint32_t, uint32_t, uint32_t) { ++count; });
  TclBlock<Tcl_Obj*> chunks;
  if (!HaveRoom(options, count * ChunkBytes() + ListObjBytes(count), &chunks, count)) {
    return nullptr;
  }
  std::size_t made = 0;
  WalkChunks(size1, size2, j, [&](uint32_t line1, uint32_t count1, uint32_t line2,
                                  uint32_t count2) {
    chunks[made++] = NewChunk(options, line1, count1, line2, count2);
  });
  return Tcl_NewListObj(static_cast<Tcl_Size>(count), chunks.get());
}

Tcl_Obj* BuildMatchResult(const CompareOptions* options, uint32_t size1, uint32_t size2,
                          const int32_t* j) {
  std::size_t count = 0;
  WalkMatches(size1, size2, j, [&](uint32_t, uint32_t) { ++count; });
  TclBlock<Tcl_Obj*> lines;
  if (!HaveRoom(options, 2 * (count * kIntegerObjBytes + ListObjBytes(count)) + ListObjBytes(2),
                &lines, count)) {
    return nullptr;
  }
  // Side 1's numbers, then side 2's in the same block.
  Tcl_Obj* sides[2];
  for (int side = 0; side < 2; ++side) {
    std::size_t made = 0;
    const int64_t offset = int64_t{side == 0 ? options->firstLine1 : options->firstLine2} - 1;
    WalkMatches(size1, size2, j, [&](uint32_t i, uint32_t k) {
      lines[made++] = NewPositionObj(side == 0 ? i : k, offset);
    });
    sides[side] = Tcl_NewListObj(static_cast<Tcl_Size>(count), lines.get());
  }
  return Tcl_NewListObj(2, sides);
}

}  // namespace

Tcl_Obj* BuildResult(const CompareOptions* options, uint32_t size1, uint32_t size2,
                     const int32_t* j) {
  if (options->resultForm == kResultDiff) return BuildDiffResult(options, size1, size2, j);
  return BuildMatchResult(options, size1, size2, j);
}

Tcl_Obj* BuildEmptySideResult(const CompareOptions* options, uint32_t size1, uint32_t size2) {
  if (!HaveRoom(options, ChunkBytes() + 3 * ListObjBytes(2))) return nullptr;
  if (options->resultForm == kResultDiff) {
    if (size1 == 0 && size2 == 0) return Tcl_NewListObj(0, nullptr);
    Tcl_Obj* chunk = NewChunk(options, 1, size1, 1, size2);
    return Tcl_NewListObj(1, &chunk);
  }
  Tcl_Obj* sides[2] = {Tcl_NewListObj(0, nullptr), Tcl_NewListObj(0, nullptr)};
  return Tcl_NewListObj(2, sides);
}

}  // namespace morvane
