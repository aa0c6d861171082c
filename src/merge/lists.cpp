// Morvane::mergeLists: the three-way merge of the elements of three Tcl lists, reporting
// element positions counted from 0.
#include <cstdio>

#include "linediff/line_tables.h"
#include "lines/lines.h"
#include "merge/merge.h"
#include "package/commands.h"
#include "package/large_block.h"

namespace morvane {

namespace {

// What the message names when memory runs out.
constexpr char kListSubject[] = "lists";

// Fills *lines with the elements of one operand, whose texts stay in the list's elements.
// Returns false, with the reason noted in the guard, when the call was stopped or memory ran
// out.
bool ReadListLines(Tcl_Obj* const* elements, uint32_t count, const CompareOptions& options,
                   MergeLines* lines) {
  if (!lines->lines.TryResize(std::size_t{count} + 1)) {
    options.guard->NoteOutOfMemory();
    return false;
  }
  lines->count = count;
  for (uint32_t k = 0; k < count; ++k) {
    if (options.guard->Poll()) return false;
    Tcl_Size length = 0;
    MergeLine& line = lines->lines[k];
    line.text = Tcl_GetStringFromObj(elements[k], &length);
    line.length = static_cast<uint32_t>(length);
    HashText(line.text, line.length, options.ignoreFlags, &line.hash, &line.exactHash);
  }
  return true;
}

}  // namespace

// Morvane::mergeLists ?opts? base list1 list2
int MergeListsObjCmd(ClientData /*clientData*/, Tcl_Interp* interp, int objc,
                     Tcl_Obj* const objv[]) {
  if (objc < 4) {
    Tcl_WrongNumArgs(interp, 1, objv, kMergeListUsage);
    return TCL_ERROR;
  }
  LargeBlockReuse reuse;  // first, so that it goes last, after every block of the call
  MergeOptions options;
  CallGuard guard(interp);
  options.compare.guard = &guard;
  if (ParseMergeOptions(interp, objc, objv, MergeCommand::kLists, &options) != TCL_OK) {
    return TCL_ERROR;
  }
  // All three operands are read as lists before any element's text is taken, so that no
  // later conversion can touch an element array already taken.
  Tcl_Size counts[kMergeInputs] = {};
  Tcl_Obj** elements[kMergeInputs] = {};
  for (int input = 0; input < kMergeInputs; ++input) {
    if (Tcl_ListObjGetElements(interp, objv[objc - 3 + input], &counts[input],
                               &elements[input]) != TCL_OK) {
      return TCL_ERROR;
    }
  }
  const uint32_t maxLines = MaxSideLines(1);
  MergeLines inputs[kMergeInputs];
  for (int input = 0; input < kMergeInputs; ++input) {
    // Compared before narrowing: a Tcl 9 list can hold more than 4G elements.
    if (counts[input] > static_cast<Tcl_Size>(maxLines)) {
      char message[96];
      std::snprintf(message, sizeof message, "list too long to merge: more than %u elements",
                    maxLines);
      Tcl_SetObjResult(interp, Tcl_NewStringObj(message, -1));
      return TCL_ERROR;
    }
    if (!ReadListLines(elements[input], static_cast<uint32_t>(counts[input]), options.compare,
                       &inputs[input])) {
      return guard.Fail(kListSubject);
    }
  }
  RegionList regions;
  if (MergeInputs(inputs, &options.compare, kListSubject, &regions, options.followMoves) !=
      TCL_OK) {
    return TCL_ERROR;
  }
  for (MergeLines& input : inputs) input.lines.reset();
  Tcl_Obj* result = BuildMergeResult(interp, regions, 0, &guard, kListSubject);
  if (result == nullptr) return TCL_ERROR;
  Tcl_SetObjResult(interp, result);
  return TCL_OK;
}

}  // namespace morvane
