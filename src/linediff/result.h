// Result lists of the line commands, in "diff" and "match" style.
#pragma once

#include <cstdint>

#include "package/options.h"
#include "package/tcl.h"

namespace morvane {

// Each returns a new list object on which no reference is held.
Tcl_Obj* BuildResult(Tcl_Interp* interp, const CompareOptions* options, uint32_t size1,
                     uint32_t size2, const int32_t* j);
Tcl_Obj* BuildDiffResult(Tcl_Interp* interp, const CompareOptions* options, uint32_t size1,
                         uint32_t size2, const int32_t* j);
Tcl_Obj* BuildMatchResult(Tcl_Interp* interp, const CompareOptions* options, uint32_t size1,
                          uint32_t size2, const int32_t* j);
// The result when size1 or size2 is 0 (the engine is not run).
Tcl_Obj* BuildEmptySideResult(Tcl_Interp* interp, const CompareOptions* options,
                              uint32_t size1, uint32_t size2);
void AppendChunk(Tcl_Interp* interp, Tcl_Obj* result, const CompareOptions* options,
                 int32_t line1, int32_t count1, int32_t line2, int32_t count2);

}  // namespace morvane
