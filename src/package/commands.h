// The object-command procedures of the package, created by Morvane_Init.
#pragma once

#include "package/tcl.h"

namespace morvane {

// Tcl_ObjCmdProc is a function type, so each of these lines declares a function, not a variable.
// Morvane_Init registers only what the kCommands table lists, so a procedure added here also needs
// a row there, before the null row that ends the loop.
Tcl_ObjCmdProc DiffFilesObjCmd;
Tcl_ObjCmdProc DiffListsObjCmd;
Tcl_ObjCmdProc DiffStringsObjCmd;
Tcl_ObjCmdProc DiffStrings2ObjCmd;
Tcl_ObjCmdProc MergeFilesObjCmd;
Tcl_ObjCmdProc MergeListsObjCmd;
Tcl_ObjCmdProc SaveFileObjCmd;
Tcl_ObjCmdProc MovesObjCmd;
Tcl_ObjCmdProc MovesAcrossObjCmd;
Tcl_ObjCmdProc FormatDiffObjCmd;
Tcl_ObjCmdProc FormatMergeObjCmd;
Tcl_ObjCmdProc SameFilesObjCmd;

// Usage texts given to Tcl_WrongNumArgs.
inline constexpr const char kFileUsage[] = "?opts? file1 file2";
inline constexpr const char kListUsage[] = "?opts? list1 list2";
inline constexpr const char kLineUsage[] = "?opts? line1 line2";
inline constexpr const char kMergeFileUsage[] = "?opts? base file1 file2";
inline constexpr const char kMergeListUsage[] = "?opts? base list1 list2";
// Tcl_WrongNumArgs puts the leading command words before this text: with one such word, the
// message reads wrong # args: should be "Morvane::saveFile path data".
inline constexpr const char kSaveFileUsage[] = "path data";
inline constexpr const char kMovesUsage[] = "?opts? lines1 lines2 chunks";
inline constexpr const char kMovesAcrossUsage[] = "?opts? comparisons";
inline constexpr const char kFormatDiffUsage[] = "?options? text1 text2";
inline constexpr const char kFormatMergeUsage[] = "?options? base text1 text2";

}  // namespace morvane
