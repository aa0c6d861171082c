// The line-matching engine: from the P and E vectors of two sides to the J vector.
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
