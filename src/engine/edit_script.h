// A shortest edit script between two sequences of line keys, in linear space: the
// divide-and-conquer form of the O(ND) difference search, which finds the middle snake of
// each box from both ends and recurses on the two halves.
#pragma once

#include <cstdint>

#include "package/call_guard.h"

namespace morvane {

// Work of the searches of one call: every diagonal examined and every pair of lines compared
// counts one. A search stops when workLeft reaches 0.
struct ScriptWork {
  uint64_t workLeft;
};

// Lines to compare: side-1 line t (0-based) matches side-2 line u when a[t] == b[u]. Callers
// give lines that may match nothing a key that no side-2 line has.
struct ScriptSides {
  const uint64_t* a;
  uint32_t n;
  const uint64_t* b;
  uint32_t m;
};

enum class ScriptOutcome {
  kDone,     // the matches are entered
  kGaveUp,   // a minimal search ran out of work; nothing is entered
  kStopped,  // the guard stopped the call or memory ran out (the guard says which)
};

// Matches the lines of sides along a shortest edit script, setting j[t + 1] = offset2 + u + 1
// for every matched pair (t, u); j holds n + 1 entries, 0 for lines 1..n on entry (the other
// entries are never touched).
//
// minimal: the script is a shortest one, or the search gives up when work runs out (kGaveUp,
// with j[1..n] 0 again). Otherwise a difference count past maxCost in one box splits it at the
// furthest point reached, so the result is a common subsequence that may be shorter than the
// longest; once work runs out, the boxes left keep only their common first and last lines.
// Polls guard (may be null); on kStopped j[1..n] are 0 again.
ScriptOutcome MatchAlongShortestScript(const ScriptSides& sides, bool minimal, uint32_t maxCost,
                                       ScriptWork* work, int32_t* j, uint32_t offset2,
                                       CallGuard* guard);

// The cost bound of a box in the bounded search: about the square root of its diagonals, and
// at least kMinScriptCost.
uint32_t ScriptCostBound(uint32_t n, uint32_t m);

}  // namespace morvane
