// Option parsing of mergeFiles and mergeLists: the comparison options of diffFiles and
// diffLists, less those that name lines of two sides (-range, -align) and the result style.
#include <cstdint>

#include "merge/merge.h"
#include "package/commands.h"

namespace morvane {

namespace {

// The options of mergeFiles, in the order of mergeFileOptionTable.
enum MergeOption {
  kOptionB,
  kOptionW,
  kOptionI,
  kOptionNocase,
  kOptionEncoding,
  kOptionNoempty,
  kOptionNodigit,
  kOptionRegsub,
  kOptionRegsubleft,
  kOptionRegsubright,
  kOptionTranslation,
  kOptionPlacement,  // not in the tables: see IsPlacementOption
  kOptionSearch,     // nor this one: see IsSearchOption
  kOptionProfile,    // nor this one, of mergeFiles only: see IsProfileOption
};

const char* const mergeFileOptionTable[] = {
    "-b",       "-w",      "-i",          "-nocase",      "-encoding",    "-noempty",
    "-nodigit", "-regsub", "-regsubleft", "-regsubright", "-translation", nullptr,
};

// The options of mergeLists, each a word of mergeFileOptionTable with the same effect.
const char* const mergeListOptionTable[] = {
    "-b", "-w", "-i", "-nocase", "-noempty", "-nodigit", nullptr,
};
constexpr MergeOption kListOptionEffect[] = {
    kOptionB, kOptionW, kOptionI, kOptionNocase, kOptionNoempty, kOptionNodigit,
};

constexpr char kMissingValue[] = "missing value";
constexpr char kOddSubstitution[] = "bad substitution list: pattern without substitution";

// Appends the rules of value to *rules, creating the list on first use; a value with an odd
// number of elements is refused, as its last pattern would have no substitution.
int AppendRules(Tcl_Interp* interp, Tcl_Obj* value, ObjRef* rules) {
  Tcl_Size count = 0;
  if (Tcl_ListObjLength(interp, value, &count) != TCL_OK) return TCL_ERROR;
  if (count % 2 != 0) {
    Tcl_SetResult(interp, const_cast<char*>(kOddSubstitution), TCL_STATIC);
    return TCL_ERROR;
  }
  if (!*rules) rules->reset(Tcl_NewListObj(0, nullptr));
  return Tcl_ListObjAppendList(interp, rules->get(), value);
}

// Takes the effect of option with its value (null for options without one).
int ApplyOption(Tcl_Interp* interp, MergeOption option, Tcl_Obj* value, MergeOptions* options) {
  CompareOptions& compare = options->compare;
  switch (option) {
    case kOptionB:
      compare.ignoreFlags |= kIgnoreSpaceChange;
      return TCL_OK;
    case kOptionW:
      compare.ignoreFlags |= kIgnoreAllSpace;
      return TCL_OK;
    case kOptionI:
    case kOptionNocase:
      compare.ignoreFlags |= kIgnoreCase;
      return TCL_OK;
    case kOptionNodigit:
      compare.ignoreFlags |= kIgnoreDigits;
      return TCL_OK;
    case kOptionNoempty:
      compare.skipEmpty = 1;
      return TCL_OK;
    case kOptionEncoding:
      options->channels.encoding.reset(value);
      return TCL_OK;
    case kOptionTranslation:
      options->channels.translation.reset(value);
      return TCL_OK;
    case kOptionRegsub:
      for (ObjRef& rules : options->rules) {
        if (AppendRules(interp, value, &rules) != TCL_OK) return TCL_ERROR;
      }
      return TCL_OK;
    case kOptionRegsubleft:
      return AppendRules(interp, value, &options->rules[kInput1]);
    case kOptionRegsubright:
      return AppendRules(interp, value, &options->rules[kInput2]);
    case kOptionPlacement:
      return ParsePlacementOption(interp, value, &compare);
    case kOptionSearch:
      return ParseSearchOption(interp, value, &compare);
    case kOptionProfile:
      return ParseProfileOption(interp, value, &options->channels);
  }
  return TCL_OK;
}

}  // namespace

int ParseMergeOptions(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[], MergeCommand command,
                      MergeOptions* options) {
  bool files = command == MergeCommand::kFiles;
  const char* const* table = files ? mergeFileOptionTable : mergeListOptionTable;
  int i = 1;
  while (i < objc - 3) {
    int index = 0;
    MergeOption option = kOptionPlacement;
    if (IsSearchOption(objv[i])) {
      option = kOptionSearch;
    } else if (files && IsProfileOption(objv[i])) {
      option = kOptionProfile;
    } else if (!IsPlacementOption(objv[i])) {
      if (Tcl_GetIndexFromObjStruct(interp, objv[i], table, sizeof(char*), "option", 0,
                                    &index) != TCL_OK) {
        return TCL_ERROR;
      }
      option = files ? static_cast<MergeOption>(index) : kListOptionEffect[index];
    }
    Tcl_Obj* value = nullptr;
    if (option == kOptionEncoding || option == kOptionTranslation ||
        option == kOptionPlacement || option == kOptionSearch || option == kOptionProfile) {
      if (++i >= objc - 3) {
        Tcl_WrongNumArgs(interp, 1, objv, files ? kMergeFileUsage : kMergeListUsage);
        return TCL_ERROR;
      }
      value = objv[i];
    } else if (option == kOptionRegsub || option == kOptionRegsubleft ||
               option == kOptionRegsubright) {
      if (++i >= objc - 3) {
        Tcl_SetResult(interp, const_cast<char*>(kMissingValue), TCL_STATIC);
        return TCL_ERROR;
      }
      value = objv[i];
    }
    if (ApplyOption(interp, option, value, options) != TCL_OK) return TCL_ERROR;
    ++i;
  }
  return TCL_OK;
}

}  // namespace morvane
