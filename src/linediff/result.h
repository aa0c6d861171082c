// Result lists of the line commands, in "diff" and "match" style.
#pragma once

#include <cstdint>

#include "package/options.h"
#include "package/tcl.h"

namespace morvane {

// Each returns a new list object on which no reference is held, or null, with the lack of
// memory noted in options->guard, when the room for the result cannot be had. The caller
// frees its scratch first: the result's objects come from allocators that cannot fail.
Tcl_Obj* BuildResult(const CompareOptions* options, uint32_t size1, uint32_t size2,
                     const int32_t* j);
// The result when size1 or size2 is 0 (the engine is not run).
Tcl_Obj* BuildEmptySideResult(const CompareOptions* options, uint32_t size1, uint32_t size2);

}  // namespace morvane
