// The readable placement of change groups: after the matching, every group of changed lines
// is slid within the room equal lines give it to where a reader expects it, and groups that
// can be joined are joined. Only which equal lines face each other changes: the matching keeps
// its length, so the number of changed lines stays the same.
//
// The method follows the compaction of git's xdiff (xdl_change_compact): each group of one
// side is slid up as far as it goes and then down as far as it goes, joining the groups it
// meets; if on the way it came to face a group of the other side, it goes back to the last
// such place, so that a change is not split into a deletion and a separate insertion (which
// also gives the fewest change groups the slides can reach). Otherwise the position is chosen
// by a score of the two places where the group meets its context (split_score.h): indentation,
// blank lines, comment blocks and paired openers and closers.
//
// Cost: one pass over both sides plus, for each group that can slide, the scores of its
// positions (at most kMaxScoredShifts of them, each reading a few lines around two places).
// Works on the J vector and on the callbacks below only; it never sees a Tcl value.
#pragma once

#include <cstddef>
#include <cstdint>

namespace morvane {

// What the placement reads of the two sides, through the caller's functions. Lines count
// from 1; side 0 is side 1 (the J vector's index), side 1 is side 2.
struct PlacementLines {
  void* context;
  // The bytes of a line, *length set to their count.
  const char* (*text)(void* context, int side, uint32_t line, std::size_t* length);
  // True when side-1 line line1 and side-2 line line2 are equal under the comparison options,
  // so that they may be matched.
  bool (*equal)(void* context, uint32_t line1, uint32_t line2);
  // True when the call must stop; polled once per change group. Null never stops.
  bool (*stop)(void* context);
  // True when equal costs far more than comparing bytes (it rewrites both lines by
  // substitution rules first, microseconds a call): the regrouping then keeps to short stretches.
  bool slowEqual = false;
};

enum class PlacementOutcome { kPlaced, kStopped, kOutOfMemory };

// Places the change groups of the J vector j (n + 1 entries, entry i the side-2 line matched
// with side-1 line i or 0, the non-zero entries increasing) of n side-1 and m side-2 lines.
// fixedPairs holds fixedCount integers, pairs l1 l2 (the -align pairs): a pair that j matches
// stays matched. On kStopped or kOutOfMemory j is left as it was, or, when the stop comes after
// the slides (in the regrouping or the slides after it), holds a matching of the same length.
PlacementOutcome PlaceReadably(uint32_t n, uint32_t m, int32_t* j, const PlacementLines& lines,
                               const int32_t* fixedPairs, int32_t fixedCount);

}  // namespace morvane
