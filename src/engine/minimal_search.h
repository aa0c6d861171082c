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
// first, as they can match nothing; the rest gets a shortest edit script when its differences
// allow one within the work of kMinimalStepsPerLine steps per line, else a search that splits
// its boxes at the furthest point reached past a fixed cost bound and searches the part it has
// already crossed exactly. Honours skipEmpty (with the empty-line refill at the end); the
// caller keeps align pairs to the guarded search. Null when the guard stopped the call or
// memory ran out (the guard says which).
int32_t* BuildJVectorMinimal(uint32_t n, uint32_t m, const LineEntry* p, const ClassEntry* e,
                             const CompareOptions* options);

// What BuildJVectorMinimal did, for tests and benchmarks.
struct MinimalSearchStats {
  uint32_t kept1 = 0;       // side-1 lines left after setting aside those without partner
  uint32_t kept2 = 0;       // and side-2 lines
  bool shortest = false;    // a shortest edit script was found
  uint64_t steps = 0;       // steps taken by all searches
};

// BuildJVectorMinimal with its statistics in *stats (may be null), and the work of its first,
// minimal try given explicitly (minimalSteps) so that tests can send small inputs down the
// bounded search.
int32_t* BuildJVectorMinimalWith(uint64_t minimalSteps, uint32_t n, uint32_t m,
                                 const LineEntry* p, const ClassEntry* e,
                                 const CompareOptions* options, MinimalSearchStats* stats);

// The steps the minimal try of BuildJVectorMinimal may take for sides of n and m lines.
uint64_t MinimalTrySteps(uint32_t n, uint32_t m);

}  // namespace morvane
