/* A plain tclsh, built so that a sanitized library can be loaded into it: the sanitizer's
 * runtime is linked into this executable rather than preloaded into a foreign one. */
#include <tcl.h>

static int AppInit(Tcl_Interp *interp) {
    if (Tcl_Init(interp) != TCL_OK) return TCL_ERROR;
    Tcl_SetVar(interp, "tcl_rcFileName", "~/.tclshrc", TCL_GLOBAL_ONLY);
    return TCL_OK;
}

int main(int argc, char **argv) {
    Tcl_Main(argc, argv, AppInit);
    return 0;
}
