// One interpreter for the unit tests, with the library initialised in it, so that the code
// under test reaches Tcl through the stub table as it does when loaded.
#pragma once

#include <tcl.h>

Tcl_Interp* TestInterp();
