// The line-matching engine: from the P and E vectors of two sides to the J vector.
//
// The method is the Hunt–McIlroy candidate search over equivalence classes of line hashes,
// with peer lists: each slot of the K vector keeps every candidate that ends a common
// subsequence of its length, not just the classic one, and a scoring pass then chooses among
// the longest chains the one whose matches are exact and adjacent. Stages, one file each:
// tables.cpp (sorting, classes, lookup), search.cpp (the search and BuildJVector), scoring.cpp
// (scores and the final choice), refill.cpp (empty lines under -noempty).
//
// Cost: the search visits every equal pair (a side-1 line and a side-2 line of its class)
// once, so for P equal pairs it takes O(P log k) time and up to P candidates of memory (about
// 3/4 P when both sides repeat one line); for sides of mostly distinct lines P is about n and
// the search is near linear. Scoring visits each candidate of the longest chains once, plus
// the peers it compares.
#pragma once

#include <cstdint>

#include "engine/tables.h"
#include "package/options.h"

namespace morvane {

// Returns the J vector: n + 1 integers from Tcl_Alloc (the caller frees them with Tcl_Free);
// entry i (1..n) is the side-2 line matched with side-1 line i, or 0. Reads skipEmpty,
// alignCount and alignPairs of the options. P and E stay the caller's and are not changed.
int32_t* BuildJVector(uint32_t n, uint32_t m, const LineEntry* p, const ClassEntry* e,
                      const CompareOptions* options);

}  // namespace morvane
