// git's --color-moved-ws words as a Tcl list, for the commands that look for moves.
#pragma once

#include <cstdint>

#include "package/tcl.h"

namespace morvane {

// Reads the words into moves::WhitespaceRule bits; a Tcl error for a bad word or a bad mix.
int ParseMovesWhitespace(Tcl_Interp* interp, Tcl_Obj* value, uint32_t* whitespace);

}  // namespace morvane
