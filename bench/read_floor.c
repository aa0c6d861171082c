/* The floor of the file benchmark: reading files through Tcl channels and doing nothing
 * else, once with a plain Tcl_GetsObj loop and once with large Tcl_ReadChars blocks split at
 * newlines. Built by bench/files.tcl as a small loadable library of its own. */
#include <string.h>
#include <tcl.h>

/* readFloor gets|blocks path ?path ...?: reads every file and returns the number of lines. */
static int ReadFloorObjCmd(ClientData clientData, Tcl_Interp *interp, int objc,
                           Tcl_Obj *const objv[]) {
  long lines = 0;
  int blocks;
  (void)clientData;
  if (objc < 3) {
    Tcl_WrongNumArgs(interp, 1, objv, "gets|blocks path ?path ...?");
    return TCL_ERROR;
  }
  blocks = strcmp(Tcl_GetString(objv[1]), "blocks") == 0;
  for (int k = 2; k < objc; ++k) {
    Tcl_Channel channel = Tcl_FSOpenFileChannel(interp, objv[k], "r", 0);
    Tcl_Obj *buffer = Tcl_NewObj();
    if (channel == NULL) return TCL_ERROR;
    Tcl_IncrRefCount(buffer);
    if (blocks) {
      Tcl_SetChannelBufferSize(channel, 1 << 16);
      while (Tcl_ReadChars(channel, buffer, 1 << 18, 0) > 0) {
        int length;
        const char *text = Tcl_GetStringFromObj(buffer, &length);
        const char *end = text + length;
        const char *newline;
        while ((newline = memchr(text, '\n', (size_t)(end - text))) != NULL) {
          ++lines;
          text = newline + 1;
        }
      }
    } else {
      Tcl_SetObjLength(buffer, 1000);
      Tcl_SetObjLength(buffer, 0);
      while (Tcl_GetsObj(channel, buffer) >= 0) {
        ++lines;
        Tcl_SetObjLength(buffer, 0);
      }
    }
    Tcl_DecrRefCount(buffer);
    Tcl_Close(NULL, channel);
  }
  Tcl_SetObjResult(interp, Tcl_NewLongObj(lines));
  return TCL_OK;
}

int Readfloor_Init(Tcl_Interp *interp) {
  if (Tcl_InitStubs(interp, "8.6", 0) == NULL) return TCL_ERROR;
  Tcl_CreateObjCommand(interp, "readFloor", ReadFloorObjCmd, NULL, NULL);
  return TCL_OK;
}
