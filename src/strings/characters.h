// Character-level matching with the line engine: every character counts as a line.
#pragma once

#include <cstdint>

#include "package/options.h"
#include "package/tcl.h"

namespace morvane {

// Gives back the J vector over the characters of line1 (n + 1 entries from Tcl_Alloc, owned
// by the caller), n and m. Polls options->guard, which must be set. Returns null with the
// message in the interpreter for a string too long to compare, memory that ran out, or a call
// that the host stopped.
int32_t* MatchCharacters(Tcl_Interp* interp, Tcl_Obj* line1, Tcl_Obj* line2,
                         const CompareOptions* options, uint32_t* n, uint32_t* m);

}  // namespace morvane
