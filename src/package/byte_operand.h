// The bytes of a Tcl value that a command takes as bytes: the text to save, the texts to write
// as a diff or a merge.
#pragma once

#include <cstddef>

#include "package/tcl.h"

namespace morvane {

// The bytes of text: a byte array, or a string whose characters are all bytes. Fails, as Tcl 9
// does, for a character above U+00FF, which a byte array would silently cut to its low byte:
// null, with the message and errorCode {TCL VALUE BYTES}.
const unsigned char* ByteOperand(Tcl_Interp* interp, Tcl_Obj* text, std::size_t* length);

}  // namespace morvane
