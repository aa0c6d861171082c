// Entry points that Tcl's load command calls, and the creation of the package's commands.
#include "package/commands.h"
#include "package/tcl.h"

#define MORVANE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr const char kPackageName[] = "Morvane";
constexpr const char kPackageVersion[] = MORVANE_VERSION;
// Every Tcl from 8.6 on, Tcl 9 included: the library calls functions that came with 8.6
// (Tcl_Canceled, Tcl_AttemptAlloc of large blocks, ...). On an older Tcl the stub check fails
// with Tcl's message before any of them is reached.
constexpr const char kTclVersion[] = "8.6-";

struct CommandEntry {
  const char* name;
  Tcl_ObjCmdProc* proc;
};

// Created in this order: diffFiles, diffLists, diffStrings, diffStrings2, mergeFiles,
// mergeLists, saveFile, moves, movesAcross, formatDiff, formatMerge, sameFiles.
constexpr CommandEntry kCommands[] = {
    {"Morvane::diffFiles", morvane::DiffFilesObjCmd},
    {"Morvane::diffLists", morvane::DiffListsObjCmd},
    {"Morvane::diffStrings", morvane::DiffStringsObjCmd},
    {"Morvane::diffStrings2", morvane::DiffStrings2ObjCmd},
    {"Morvane::mergeFiles", morvane::MergeFilesObjCmd},
    {"Morvane::mergeLists", morvane::MergeListsObjCmd},
    {"Morvane::saveFile", morvane::SaveFileObjCmd},
    {"Morvane::moves", morvane::MovesObjCmd},
    {"Morvane::movesAcross", morvane::MovesAcrossObjCmd},
    {"Morvane::formatDiff", morvane::FormatDiffObjCmd},
    {"Morvane::formatMerge", morvane::FormatMergeObjCmd},
    {"Morvane::sameFiles", morvane::SameFilesObjCmd},
    {nullptr, nullptr},
};

}  // namespace

// Connects to the interpreter's stub table, provides the package and creates its commands
// and version variable. The first failure returns TCL_ERROR with Tcl's own message.
MORVANE_EXPORT int Morvane_Init(Tcl_Interp* interp) {
  if (Tcl_InitStubs(interp, kTclVersion, 0) == nullptr) return TCL_ERROR;
  if (Tcl_PkgRequire(interp, "Tcl", kTclVersion, 0) == nullptr) return TCL_ERROR;
  if (Tcl_PkgProvide(interp, kPackageName, kPackageVersion) != TCL_OK) return TCL_ERROR;
  for (const CommandEntry* command = kCommands; command->name != nullptr; ++command) {
    Tcl_CreateObjCommand(interp, command->name, command->proc, nullptr, nullptr);
  }
  Tcl_SetVar2(interp, "Morvane::version", nullptr, kPackageVersion, TCL_GLOBAL_ONLY);
  return TCL_OK;
}

// A safe interpreter gets nothing: the commands read files.
MORVANE_EXPORT int Morvane_SafeInit(Tcl_Interp* /*interp*/) { return TCL_OK; }
