// Morvane::diffLists: the line comparison applied to the elements of two Tcl lists, reporting
// element positions counted from 0.
#include <cstdio>

#include "engine/engine.h"
#include "linediff/line_tables.h"
#include "linediff/options.h"
#include "linediff/result.h"
#include "lines/lines.h"
#include "package/commands.h"
#include "package/large_block.h"
#include "package/positions.h"
#include "placement/placement.h"

namespace morvane {

namespace {

// What the message names when memory runs out.
constexpr char kListSubject[] = "lists";

// The error for a table of the lists that memory cannot hold.
int FailOutOfMemory(CallGuard* guard) {
  guard->NoteOutOfMemory();
  return guard->Fail(kListSubject);
}

// Refuses a list whose tables would not fit the engine's 32-bit counts.
int RefuseLongList(Tcl_Interp* interp, uint32_t maxLines) {
  char message[96];
  std::snprintf(message, sizeof message, "list too long to compare: more than %u elements",
                maxLines);
  Tcl_SetObjResult(interp, Tcl_NewStringObj(message, -1));
  return TCL_ERROR;
}

// Builds the P and E vectors of list1 (side 1) and list2 (side 2) into *tables. Returns
// TCL_ERROR with Tcl's message when an operand is not a list (list1 is tested first), or with
// the guard's when the call was stopped or memory ran out.
int ReadListTables(Tcl_Interp* interp, Tcl_Obj* list1, Tcl_Obj* list2,
                   const CompareOptions* options, LineTables* tables) {
  Tcl_Size count1 = 0;
  Tcl_Size count2 = 0;
  Tcl_Obj** elements1 = nullptr;
  Tcl_Obj** elements2 = nullptr;
  if (Tcl_ListObjGetElements(interp, list1, &count1, &elements1) != TCL_OK) return TCL_ERROR;
  if (Tcl_ListObjGetElements(interp, list2, &count2, &elements2) != TCL_OK) return TCL_ERROR;
  uint32_t maxLines = MaxSideLines(options->firstLine1 < options->firstLine2
                                       ? options->firstLine2
                                       : options->firstLine1);
  // Compared before narrowing: a Tcl 9 list can hold more than 4G elements.
  if (ExceedsEngine(count1, maxLines) || ExceedsEngine(count2, maxLines)) {
    return RefuseLongList(interp, maxLines);
  }
  auto n = static_cast<uint32_t>(count1);
  auto m = static_cast<uint32_t>(count2);

  CallGuard* guard = options->guard;
  LargeBlock<LineEntry> v;
  if (!v.TryResize(std::size_t{m} + 1)) return FailOutOfMemory(guard);
  for (uint32_t j = 1; j <= m; ++j) {
    if (guard->Poll()) return guard->Fail(kListSubject);
    v[j].serial = j;
    HashLine(elements2[j - 1], options, 0, &v[j].hash, &v[j].exactHash);
  }
  LargeBlock<ClassEntry> e;
  SortLineEntries(v.get(), m);
  const bool built = BuildClassTable(v.get(), m, &e);
  v.reset();
  if (!built) return FailOutOfMemory(guard);

  LargeBlock<LineEntry> p;
  if (!p.TryResize(std::size_t{n} + 1)) return FailOutOfMemory(guard);
  for (uint32_t k = 1; k <= n; ++k) {
    if (guard->Poll()) return guard->Fail(kListSubject);
    LineEntry& entry = p[k];
    entry.serial = 0;
    HashLine(elements1[k - 1], options, 1, &entry.hash, &entry.exactHash);
  }
  FindLineClasses(e.get(), m, p.get(), n);
  tables->n = n;
  tables->m = m;
  tables->p = std::move(p);
  tables->e = std::move(e);
  return TCL_OK;
}

// The elements of the two lists as the readable placement reads them.
struct ListPlacementLines {
  Tcl_Obj* const* elements[2];
  const CompareOptions* options;

  static const char* Text(void* context, int side, uint32_t line, std::size_t* length) {
    Tcl_Size size = 0;
    const char* text =
        Tcl_GetStringFromObj(static_cast<ListPlacementLines*>(context)->elements[side][line - 1],
                             &size);
    *length = static_cast<std::size_t>(size);
    return text;
  }
  static bool Equal(void* context, uint32_t line1, uint32_t line2) {
    const auto* lists = static_cast<ListPlacementLines*>(context);
    return CompareLines(lists->elements[0][line1 - 1], lists->elements[1][line2 - 1],
                        lists->options) == 0;
  }
  static bool Stop(void* context) {
    return static_cast<ListPlacementLines*>(context)->options->guard->Poll();
  }
};

// Compares the elements of list1 and list2 and stores the new result list (no reference
// held) in *result. Returns TCL_ERROR when an operand is not a list.
int CompareLists(Tcl_Interp* interp, Tcl_Obj* list1, Tcl_Obj* list2,
                 const CompareOptions* options, Tcl_Obj** result) {
  LineTables tables;
  if (ReadListTables(interp, list1, list2, options, &tables) != TCL_OK) return TCL_ERROR;
  uint32_t n = tables.n;
  uint32_t m = tables.m;
  if (n == 0 || m == 0) {
    tables.p.reset();
    tables.e.reset();
    *result = BuildEmptySideResult(options, n, m);
    return *result != nullptr ? TCL_OK : options->guard->Fail(kListSubject);
  }
  TclBlock<int32_t> j = TclBlock<int32_t>::Adopt(
      BuildJVector(n, m, tables.p.get(), tables.e.get(), options));
  if (!j) return options->guard->Fail(kListSubject);
  tables.p.reset();
  tables.e.reset();

  // Both operands were read as lists above, so these calls succeed.
  Tcl_Size count1 = 0;
  Tcl_Size count2 = 0;
  Tcl_Obj** elements1 = nullptr;
  Tcl_Obj** elements2 = nullptr;
  Tcl_ListObjGetElements(interp, list1, &count1, &elements1);
  Tcl_ListObjGetElements(interp, list2, &count2, &elements2);

  // Confirm every matched pair in full; a pair that differs is unmatched.
  for (uint32_t k = 1; k <= n; ++k) {
    if (options->guard->Poll()) return options->guard->Fail(kListSubject);
    if (j[k] != 0 && CompareLines(elements1[k - 1], elements2[j[k] - 1], options) != 0) {
      j[k] = 0;
    }
  }
  if (options->placement == kPlacementReadable) {
    ListPlacementLines lists{{elements1, elements2}, options};
    PlacementLines lines{&lists, ListPlacementLines::Text, ListPlacementLines::Equal,
                         ListPlacementLines::Stop};
    lines.slowEqual = options->substLeft || options->substRight;
    PlacementOutcome placed =
        PlaceReadably(n, m, j.get(), lines, options->alignPairs, options->alignCount);
    if (placed == PlacementOutcome::kOutOfMemory) return FailOutOfMemory(options->guard);
    if (placed != PlacementOutcome::kPlaced) return options->guard->Fail(kListSubject);
  }
  *result = BuildResult(options, n, m, j.get());
  return *result != nullptr ? TCL_OK : options->guard->Fail(kListSubject);
}

}  // namespace

// Morvane::diffLists ?opts? list1 list2
int DiffListsObjCmd(ClientData /*clientData*/, Tcl_Interp* interp, int objc,
                    Tcl_Obj* const objv[]) {
  if (objc < 3) {
    Tcl_WrongNumArgs(interp, 1, objv, kListUsage);
    return TCL_ERROR;
  }
  LargeBlockReuse reuse;  // first, so that it goes last, after every block of the call
  CompareOptions options;
  CallGuard guard(interp);
  options.guard = &guard;
  if (ParseLineOptions(interp, objc, objv, LineCommand::kLists, &options, nullptr) != TCL_OK) {
    return TCL_ERROR;
  }
  NormalizeAlignPairs(&options);
  options.firstLine1 = 0;
  options.firstLine2 = 0;
  Tcl_Obj* result = nullptr;
  if (CompareLists(interp, objv[objc - 2], objv[objc - 1], &options, &result) != TCL_OK) {
    return TCL_ERROR;
  }
  Tcl_SetObjResult(interp, result);
  return TCL_OK;
}

}  // namespace morvane
