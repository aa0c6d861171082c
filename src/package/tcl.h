// The one place that includes Tcl's header, so that every file sees the stub table the same way.
#pragma once

#ifndef USE_TCL_STUBS
#error "Morvane is built against Tcl's stub table: define USE_TCL_STUBS"
#endif
#include <tcl.h>
