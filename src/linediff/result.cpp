// Result lists of the line commands: the J vector turned into changed chunks ("diff") or into
// the two lists of matched line numbers ("match").
#include "linediff/result.h"

namespace morvane {

namespace {

// Appends the integer value to list (a new, unshared list, so this cannot fail).
void AppendInteger(Tcl_Interp* interp, Tcl_Obj* list, int32_t value) {
  Tcl_ListObjAppendElement(interp, list, Tcl_NewLongObj(value));
}

// Walks the J vector of size1 side-1 and size2 side-2 positions and calls onMatch(i, j) for
// every matched pair in increasing order.
template <typename OnMatch>
void WalkMatches(uint32_t size1, uint32_t size2, const int32_t* j, OnMatch onMatch) {
  uint32_t i = 0;
  uint32_t k = 0;  // side-2 position reached
  // Advances k to the side-2 line matched with side-1 line i, or to size2.
  auto advanceSide2 = [&] {
    ++k;
    while (k != static_cast<uint32_t>(j[i]) && k < size2) ++k;
  };
  for (;;) {
    if (i < size1) {
      ++i;
      while (j[i] == 0 && i < size1) ++i;
      if (k < size2) advanceSide2();
    } else {
      if (k >= size2) return;
      advanceSide2();
    }
    if (static_cast<uint32_t>(j[i]) == k) onMatch(i, k);
  }
}

}  // namespace

Tcl_Obj* BuildResult(Tcl_Interp* interp, const CompareOptions* options, uint32_t size1,
                     uint32_t size2, const int32_t* j) {
  if (options->resultForm == kResultDiff) {
    return BuildDiffResult(interp, options, size1, size2, j);
  }
  return BuildMatchResult(interp, options, size1, size2, j);
}

Tcl_Obj* BuildDiffResult(Tcl_Interp* interp, const CompareOptions* options, uint32_t size1,
                         uint32_t size2, const int32_t* j) {
  Tcl_Obj* result = Tcl_NewListObj(0, nullptr);
  uint32_t start1 = 1;
  uint32_t start2 = 1;
  WalkMatches(size1, size2, j, [&](uint32_t i, uint32_t k) {
    uint32_t count1 = i - start1;
    uint32_t count2 = k - start2;
    if (count1 != 0 || count2 != 0) {
      AppendChunk(interp, result, options, static_cast<int32_t>(start1),
                  static_cast<int32_t>(count1), static_cast<int32_t>(start2),
                  static_cast<int32_t>(count2));
    }
    start1 = i + 1;
    start2 = k + 1;
  });
  uint32_t count1 = size1 - start1 + 1;
  uint32_t count2 = size2 - start2 + 1;
  if (count1 != 0 || count2 != 0) {
    AppendChunk(interp, result, options, static_cast<int32_t>(start1),
                static_cast<int32_t>(count1), static_cast<int32_t>(start2),
                static_cast<int32_t>(count2));
  }
  return result;
}

Tcl_Obj* BuildMatchResult(Tcl_Interp* interp, const CompareOptions* options, uint32_t size1,
                          uint32_t size2, const int32_t* j) {
  Tcl_Obj* result = Tcl_NewListObj(0, nullptr);
  Tcl_Obj* lines1 = Tcl_NewListObj(0, nullptr);
  Tcl_Obj* lines2 = Tcl_NewListObj(0, nullptr);
  Tcl_ListObjAppendElement(interp, result, lines1);
  Tcl_ListObjAppendElement(interp, result, lines2);
  WalkMatches(size1, size2, j, [&](uint32_t i, uint32_t k) {
    AppendInteger(interp, lines1, static_cast<int32_t>(i) + (options->firstLine1 - 1));
    AppendInteger(interp, lines2, static_cast<int32_t>(k) + (options->firstLine2 - 1));
  });
  return result;
}

Tcl_Obj* BuildEmptySideResult(Tcl_Interp* interp, const CompareOptions* options,
                              uint32_t size1, uint32_t size2) {
  Tcl_Obj* result = Tcl_NewListObj(0, nullptr);
  if (options->resultForm == kResultDiff) {
    if (size1 != 0 || size2 != 0) {
      AppendChunk(interp, result, options, 1, static_cast<int32_t>(size1), 1,
                  static_cast<int32_t>(size2));
    }
  } else {
    Tcl_ListObjAppendElement(interp, result, Tcl_NewListObj(0, nullptr));
    Tcl_ListObjAppendElement(interp, result, Tcl_NewListObj(0, nullptr));
  }
  return result;
}

void AppendChunk(Tcl_Interp* interp, Tcl_Obj* result, const CompareOptions* options,
                 int32_t line1, int32_t count1, int32_t line2, int32_t count2) {
  Tcl_Obj* chunk = Tcl_NewListObj(0, nullptr);
  AppendInteger(interp, chunk, line1 + (options->firstLine1 - 1));
  AppendInteger(interp, chunk, count1);
  AppendInteger(interp, chunk, line2 + (options->firstLine2 - 1));
  AppendInteger(interp, chunk, count2);
  Tcl_ListObjAppendElement(interp, result, chunk);
}

}  // namespace morvane
