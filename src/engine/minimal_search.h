// The search of -search minimal beyond the work budget: a longest common subsequence wherever a
// shortest edit script is within reach, and close to one where it is not, with quality that
// falls gradually with the size of the input instead of collapsing.
#pragma once

#include <cstdint>

#include "engine/tables.h"
#include "package/options.h"

namespace morvane {

// The J vector (n + 1 entries from Tcl_Alloc, the caller frees it) of a common subsequence of
// equal hashes, increasing on both sides. Lines whose hash the other side lacks are set aside
// first, as they can match nothing; the rest gets a search that splits its boxes, past a fixed
// cost bound, at the furthest point reached and searches the part already crossed exactly (a
// shortest script when no box passes the bound). When some box did, a shortest script is tried
// where its cost (from the differences left) is within reach, and a search anchored on the
// lines that occur once on each side is tried; the longer result is kept. With align pairs
// each rectangle between two pairs is searched on its own and a pair of equal lines is
// matched, as in the guarded search. Honours skipEmpty (with the empty-line refill at the end,
// which never crosses a pair). Null when the guard stopped the call or memory ran out (the
// guard says which).
int32_t* BuildJVectorMinimal(uint32_t n, uint32_t m, const LineEntry* p, const ClassEntry* e,
                             const CompareOptions* options);

// What BuildJVectorMinimal did, for tests and benchmarks.
struct MinimalSearchStats {
  uint32_t kept1 = 0;       // side-1 lines left after setting aside those without partner
  uint32_t kept2 = 0;       // and side-2 lines
  bool shortest = false;    // a shortest edit script was found
  uint64_t steps = 0;       // steps taken by all its searches
};

// BuildJVectorMinimal with its statistics in *stats (may be null), the least steps of a
// shortest-script try (minimalSteps) and the cost bound of a box (boundedCost) given, so that
// tests can send small inputs down every path.
int32_t* BuildJVectorMinimalWith(uint64_t minimalSteps, uint64_t boundedCost, uint32_t n,
                                 uint32_t m, const LineEntry* p, const ClassEntry* e,
                                 const CompareOptions* options, MinimalSearchStats* stats);

// How a shortest-script try within the work budget ended.
enum class ShortestTry {
  kFound,       // *j holds a longest common subsequence
  kOutOfReach,  // not tried, or its steps ran out: the caller searches otherwise
  kStopped,     // the guard stopped the call or memory ran out (the guard says which)
};

// Under -search minimal within the work budget, before the exact search: the common first and
// last lines set aside, a shortest edit script on the class keys of the lines between, in at
// most steps steps. A shortest script matches a longest common subsequence, so the changed
// lines are as many as the exact search's, at a cost that grows with the differences instead
// of the equal pairs. Not tried under -noempty or with align pairs (the exact search's rules
// for those decide which lines a longest subsequence may use). *j receives the J vector (n + 1
// entries from Tcl_Alloc, the caller frees it) on kFound only.
ShortestTry TryShortestScript(uint64_t steps, uint32_t n, uint32_t m, const LineEntry* p,
                              const ClassEntry* e, const CompareOptions* options, int32_t** j);

// The cost bound of a box in BuildJVectorMinimal.
uint64_t MinimalSearchCostBound();

// The steps the minimal try of BuildJVectorMinimal may take for sides of n and m lines.
uint64_t MinimalTrySteps(uint32_t n, uint32_t m);

}  // namespace morvane
