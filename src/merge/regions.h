// The three-way merge of two matchings: from base-to-side-1 and base-to-side-2 J vectors to the
// list of merge regions.
//
// The method is the classic diff3 merge as Khanna, Kunal and Pierce describe it ("A Formal
// Investigation of Diff3"): a base line matched on both sides, with the lines before it on all
// three sequences already consumed, continues a stable chunk; between two stable chunks lies an
// unstable chunk, which is classified by its content: side 1 as the base (only side 2 changed),
// side 2 as the base (only side 1 changed), both sides alike (the same change), or a conflict.
// A conflict is then shrunk by the lines that both sides share at its start and at its end;
// those lines become regions of kind "both" with no base lines, so the regions still cover each
// of the three sequences exactly, in order.
//
// Cost: one pass over the base (O(n)), plus the line comparisons of the unstable chunks, at
// most count1 + count2 + 2 min(count1, count2) per chunk. Works on plain arrays only.
#pragma once

#include <cstdint>

#include "package/call_guard.h"
#include "package/holders.h"

namespace morvane {

// kMoved comes only from FollowMoves (merge.h): a region whose merge is the fromCount lines
// of input fromInput from fromStart, which may lie outside the region.
enum class RegionKind : uint8_t { kSame, kLeft, kRight, kBoth, kConflict, kMoved };

// One region, all positions counted from 0: base lines [baseStart, baseStart + baseCount),
// side-1 lines [start1, start1 + count1), side-2 lines [start2, start2 + count2).
struct MergeRegion {
  RegionKind kind;
  uint32_t baseStart;
  uint32_t baseCount;
  uint32_t start1;
  uint32_t count1;
  uint32_t start2;
  uint32_t count2;
  uint8_t fromInput = 0;  // the merge's lines of a kMoved region
  uint32_t fromStart = 0;
  uint32_t fromCount = 0;
};

// Which two sequences a line comparison looks at: two inputs, or one input with itself.
enum class LinePair { kBaseSide1, kBaseSide2, kSide1Side2, kBaseBase, kSide1Side1, kSide2Side2 };

// Tells whether line first (0-based, of the pair's first sequence) and line second (of its
// second sequence) are equal under the comparison options.
struct LineEquality {
  bool (*equal)(void* context, LinePair pair, uint32_t first, uint32_t second);
  void* context;
  bool operator()(LinePair pair, uint32_t first, uint32_t second) const {
    return equal(context, pair, first, second);
  }
};

// The regions of one merge, in order, in a block that grows by half.
struct RegionList {
  TclBlock<MergeRegion> regions;
  uint32_t count = 0;
  uint32_t capacity = 0;

  // Appends region, or joins it with the last one when both are "same". False when the block
  // cannot grow.
  [[nodiscard]] bool Append(const MergeRegion& region);
};

// What the merge stage reads: the base has n lines, side 1 count1 and side 2 count2; match1
// and match2 are J vectors of n + 1 entries (entry i, 1..n, is the 1-based side line matched
// with base line i, or 0; non-zero entries increase strictly). Either may be null when n is 0.
struct MatchPair {
  uint32_t n;
  uint32_t count1;
  uint32_t count2;
  const int32_t* match1;
  const int32_t* match2;
};

// Moves every group of unmatched lines of a J vector (base of n lines against a side of m) as
// far down as equal lines allow, on the base and then on the side, unless on the way it comes
// to face a group of the other sequence, in which case it stays at the last such place. The
// matching keeps its length; only where its changes sit moves, to the place diff tools (git's
// xdiff among them) give them, so that the two sides' changes meet where those tools see them.
// side selects the side's equality (kSide1Side1 or kSide2Side2). Returns false, with the
// reason noted in guard, when the call must stop or its work space cannot be had; j is then
// left as it was.
bool CompactMatching(uint32_t n, uint32_t m, int32_t* j, const LineEquality& equal,
                     LinePair side, CallGuard* guard);

// Appends the regions of the merge to *list: stable chunks as "same", unstable ones classified
// and conflicts shrunk as the header comment says. Returns false, with the reason noted in
// guard, when the call must stop or the list cannot grow.
bool BuildMergeRegions(const MatchPair& matches, const LineEquality& equal, RegionList* list,
                       CallGuard* guard);

}  // namespace morvane
