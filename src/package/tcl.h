// The one place that includes Tcl's header, so that every file sees the stub table the same way.
#pragma once

#ifndef USE_TCL_STUBS
#error "Morvane is built against Tcl's stub table: define USE_TCL_STUBS"
#endif
// Tcl's mutex and condition calls are macros that vanish unless TCL_THREADS is defined; the
// library uses them around its reading thread, and in a Tcl built without threads
// Tcl_CreateThread fails and the files are read on the calling thread.
#ifndef TCL_THREADS
#define TCL_THREADS 1
#endif
#include <tcl.h>
