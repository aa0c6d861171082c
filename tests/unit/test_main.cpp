// GoogleTest entry: creates the interpreter (a direct call into libtcl, not through the stub
// table) and initialises the library in it, which connects the stub table.
#include <gtest/gtest.h>

#undef USE_TCL_STUBS
#include <tcl.h>

#include "test_interp.h"

extern "C" int Morvane_Init(Tcl_Interp* interp);

namespace {
Tcl_Interp* interpreter = nullptr;
}

Tcl_Interp* TestInterp() { return interpreter; }

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  Tcl_FindExecutable(argv[0]);
  interpreter = Tcl_CreateInterp();
  if (Morvane_Init(interpreter) != TCL_OK) {
    fprintf(stderr, "Morvane_Init failed: %s\n", Tcl_GetStringResult(interpreter));
    return 2;
  }
  int status = RUN_ALL_TESTS();
  Tcl_DeleteInterp(interpreter);
  return status;
}
