// Option parsing of diffFiles and diffLists: the option tables, the option loop, the -range
// and -align parsers and the normalisation of the align pairs.
#include "linediff/options.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "lines/lines.h"
#include "package/commands.h"

namespace morvane {

namespace {

// The options of diffFiles, in the order of diffOptionTable.
enum DiffOption {
  kOptionB,
  kOptionW,
  kOptionI,
  kOptionNocase,
  kOptionAlign,
  kOptionEncoding,
  kOptionRange,
  kOptionNoempty,
  kOptionNodigit,
  kOptionRegsub,
  kOptionRegsubleft,
  kOptionRegsubright,
  kOptionResult,
  kOptionTranslation,
  kOptionPlacement,  // not in the tables: see ParseLineOptions
  kOptionSearch,     // nor this one
  kOptionProfile,    // nor this one, of diffFiles only
};

const char* const diffOptionTable[] = {
    "-b",      "-w",       "-i",      "-nocase",      "-align",       "-encoding",
    "-range",  "-noempty", "-nodigit", "-regsub",     "-regsubleft",  "-regsubright",
    "-result", "-translation", nullptr,
};

// The options of diffLists, each a word of diffOptionTable with the same effect.
const char* const listOptionTable[] = {
    "-b", "-w", "-i", "-nocase", "-noempty", "-nodigit", "-result", nullptr,
};
constexpr DiffOption kListOptionEffect[] = {
    kOptionB, kOptionW, kOptionI, kOptionNocase, kOptionNoempty, kOptionNodigit, kOptionResult,
};

const char* const resultStyleTable[] = {"diff", "match", nullptr};
// The -placement values, in the order of Placement.
const char* const placementTable[] = {"standard", "readable", nullptr};
// The -search values, in the order of SearchMode.
const char* const searchTable[] = {"standard", "minimal", nullptr};
// The -profile values, in the order of DecodeProfile: Tcl 9's words for its encoding profiles.
const char* const profileTable[] = {"tcl8", "strict", "replace", nullptr};

constexpr char kMissingValue[] = "missing value";
constexpr char kBadRange[] = "bad range";
constexpr char kBadAlign[] = "bad align";
constexpr char kAlignMemory[] = "not enough memory for the -align pairs";
constexpr char kOddSubstitution[] = "bad substitution list: pattern without substitution";

// Sets a fixed message as the interpreter result and returns TCL_ERROR.
int Fail(Tcl_Interp* interp, const char* message) {
  Tcl_SetResult(interp, const_cast<char*>(message), TCL_STATIC);
  return TCL_ERROR;
}

// Reads element as a line number counted from base and stores it counted from 1 in *line.
// Returns TCL_ERROR with Tcl's message for a non-integer, or with badValue for a number that is
// below 1 after the conversion or does not fit 32 bits.
int GetLineNumber(Tcl_Interp* interp, Tcl_Obj* element, int32_t base, const char* badValue,
                  int32_t* line) {
  long value = 0;
  if (Tcl_GetLongFromObj(interp, element, &value) != TCL_OK) return TCL_ERROR;
  if (value < INT32_MIN || value > INT32_MAX) return Fail(interp, badValue);
  int64_t converted = static_cast<int64_t>(value) - base + 1;
  if (converted < 1 || converted > INT32_MAX) return Fail(interp, badValue);
  *line = static_cast<int32_t>(converted);
  return TCL_OK;
}

// Appends the rules of value to *rules, creating the list on first use. A value with an odd
// number of elements is refused: its last pattern would have no substitution; so is a pattern
// that does not compile, with Tcl's message.
int AppendSubstitutions(Tcl_Interp* interp, Tcl_Obj* value, ObjRef* rules) {
  Tcl_Size count = 0;
  if (Tcl_ListObjLength(interp, value, &count) != TCL_OK) return TCL_ERROR;
  if (count % 2 != 0) return Fail(interp, kOddSubstitution);
  if (CheckSubstitutionRules(interp, value) != TCL_OK) return TCL_ERROR;
  if (!*rules) rules->reset(Tcl_NewListObj(0, nullptr));
  return Tcl_ListObjAppendList(interp, rules->get(), value);
}

// Takes the effect of option with its value (null for options without one).
int ApplyOption(Tcl_Interp* interp, DiffOption option, Tcl_Obj* value, CompareOptions* options,
                ChannelOptions* channels) {
  switch (option) {
    case kOptionB:
      options->ignoreFlags |= kIgnoreSpaceChange;
      return TCL_OK;
    case kOptionW:
      options->ignoreFlags |= kIgnoreAllSpace;
      return TCL_OK;
    case kOptionI:
    case kOptionNocase:
      options->ignoreFlags |= kIgnoreCase;
      return TCL_OK;
    case kOptionNodigit:
      options->ignoreFlags |= kIgnoreDigits;
      return TCL_OK;
    case kOptionNoempty:
      options->skipEmpty = 1;
      return TCL_OK;
    case kOptionAlign:
      return ParseAlignOption(interp, value, 1, options);
    case kOptionRange:
      return ParseRangeOption(interp, value, 1, options);
    case kOptionEncoding:
      channels->encoding.reset(value);
      return TCL_OK;
    case kOptionTranslation:
      channels->translation.reset(value);
      return TCL_OK;
    case kOptionRegsub:
      if (AppendSubstitutions(interp, value, &options->substLeft) != TCL_OK) return TCL_ERROR;
      return AppendSubstitutions(interp, value, &options->substRight);
    case kOptionRegsubleft:
      return AppendSubstitutions(interp, value, &options->substLeft);
    case kOptionRegsubright:
      return AppendSubstitutions(interp, value, &options->substRight);
    case kOptionResult: {
      int style = 0;
      if (Tcl_GetIndexFromObjStruct(interp, value, resultStyleTable, sizeof(char*),
                                    "result style", 0, &style) != TCL_OK) {
        return TCL_ERROR;
      }
      options->resultForm = style;
      return TCL_OK;
    }
    case kOptionPlacement:
      return ParsePlacementOption(interp, value, options);
    case kOptionSearch:
      return ParseSearchOption(interp, value, options);
    case kOptionProfile:
      return ParseProfileOption(interp, value, channels);
  }
  return TCL_OK;
}

// True for the options that take a value.
bool TakesValue(DiffOption option) {
  switch (option) {
    case kOptionAlign:
    case kOptionEncoding:
    case kOptionRange:
    case kOptionRegsub:
    case kOptionRegsubleft:
    case kOptionRegsubright:
    case kOptionResult:
    case kOptionTranslation:
    case kOptionPlacement:
    case kOptionSearch:
    case kOptionProfile:
      return true;
    default:
      return false;
  }
}

// True for the options whose missing value is reported with the command's usage text rather
// than with "missing value".
bool MissingValueIsWrongArgs(DiffOption option) {
  return option == kOptionEncoding || option == kOptionTranslation || option == kOptionResult ||
         option == kOptionPlacement || option == kOptionSearch || option == kOptionProfile;
}

// The error for -align pairs that memory cannot hold.
int FailOutOfMemory(Tcl_Interp* interp) {
  Tcl_SetResult(interp, const_cast<char*>(kAlignMemory), TCL_STATIC);
  Tcl_SetErrorCode(interp, "MORVANE", "MEMORY", nullptr);
  return TCL_ERROR;
}

// Sorts count pairs of lines in place, in ascending order of their side-1 line and, for the
// same side-1 line, of their side-2 line: the order that exchanging neighbours until no two
// stand the wrong way round gives. Both lines are at least 1 and at most INT32_MAX, so a pair
// is one 64-bit key, side-1 line above; two pairs with equal keys are the same pair, so any
// sort of the keys gives exactly that order, here in O(count log count).
int SortAlignPairs(Tcl_Interp* interp, int32_t* pairs, int count) {
  TclBlock<uint64_t> keys;
  if (!keys.TryResize(static_cast<std::size_t>(count))) return FailOutOfMemory(interp);
  for (int t = 0; t < count; ++t) {
    keys[t] = static_cast<uint64_t>(pairs[2 * t]) << 32 | static_cast<uint32_t>(pairs[2 * t + 1]);
  }
  std::sort(keys.get(), keys.get() + count);
  for (int t = 0; t < count; ++t) {
    pairs[2 * t] = static_cast<int32_t>(keys[t] >> 32);
    pairs[2 * t + 1] = static_cast<int32_t>(keys[t] & 0xFFFFFFFFu);
  }
  return TCL_OK;
}

}  // namespace

int ParseLineOptions(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[], LineCommand command,
                     CompareOptions* options, ChannelOptions* channels) {
  bool files = command == LineCommand::kFiles;
  const char* const* table = files ? diffOptionTable : listOptionTable;
  const char* usage = files ? kFileUsage : kListUsage;
  int i = 1;
  while (i < objc - 2) {
    int index = 0;
    DiffOption option = kOptionPlacement;
    if (IsSearchOption(objv[i])) {
      option = kOptionSearch;
    } else if (files && IsProfileOption(objv[i])) {
      option = kOptionProfile;
    } else if (!IsPlacementOption(objv[i])) {
      if (Tcl_GetIndexFromObjStruct(interp, objv[i], table, sizeof(char*), "option", 0,
                                    &index) != TCL_OK) {
        return TCL_ERROR;
      }
      option = files ? static_cast<DiffOption>(index) : kListOptionEffect[index];
    }
    Tcl_Obj* value = nullptr;
    if (TakesValue(option)) {
      ++i;
      if (i >= objc - 2) {
        if (MissingValueIsWrongArgs(option)) {
          Tcl_WrongNumArgs(interp, 1, objv, usage);
          return TCL_ERROR;
        }
        return Fail(interp, kMissingValue);
      }
      value = objv[i];
    }
    if (ApplyOption(interp, option, value, options, channels) != TCL_OK) return TCL_ERROR;
    ++i;
  }
  return TCL_OK;
}

bool IsPlacementOption(Tcl_Obj* word) { return std::strcmp(Tcl_GetString(word), "-placement") == 0; }

int ParsePlacementOption(Tcl_Interp* interp, Tcl_Obj* value, CompareOptions* options) {
  int placement = 0;
  if (Tcl_GetIndexFromObjStruct(interp, value, placementTable, sizeof(char*), "placement", 0,
                                &placement) != TCL_OK) {
    return TCL_ERROR;
  }
  options->placement = placement;
  return TCL_OK;
}

bool IsSearchOption(Tcl_Obj* word) { return std::strcmp(Tcl_GetString(word), "-search") == 0; }

int ParseSearchOption(Tcl_Interp* interp, Tcl_Obj* value, CompareOptions* options) {
  int search = 0;
  if (Tcl_GetIndexFromObjStruct(interp, value, searchTable, sizeof(char*), "search", 0,
                                &search) != TCL_OK) {
    return TCL_ERROR;
  }
  options->search = search;
  return TCL_OK;
}

bool IsProfileOption(Tcl_Obj* word) { return std::strcmp(Tcl_GetString(word), "-profile") == 0; }

int ParseProfileOption(Tcl_Interp* interp, Tcl_Obj* value, ChannelOptions* channels) {
  int profile = 0;
  if (Tcl_GetIndexFromObjStruct(interp, value, profileTable, sizeof(char*), "profile", 0,
                                &profile) != TCL_OK) {
    return TCL_ERROR;
  }
  channels->profile = static_cast<DecodeProfile>(profile);
  return TCL_OK;
}

int ParseRangeOption(Tcl_Interp* interp, Tcl_Obj* value, int32_t base, CompareOptions* options) {
  Tcl_Size count = 0;
  Tcl_Obj** elements = nullptr;
  if (Tcl_ListObjGetElements(interp, value, &count, &elements) != TCL_OK) return TCL_ERROR;
  if (count == 0) {
    options->firstLine1 = 1;
    options->lastLine1 = 0;
    options->firstLine2 = 1;
    options->lastLine2 = 0;
    return TCL_OK;
  }
  if (count != 4) return Fail(interp, kBadRange);
  int32_t lines[4];
  for (int k = 0; k < 4; ++k) {
    if (GetLineNumber(interp, elements[k], base, kBadRange, &lines[k]) != TCL_OK) {
      return TCL_ERROR;
    }
  }
  options->firstLine1 = lines[0];
  options->lastLine1 = lines[1];
  options->firstLine2 = lines[2];
  options->lastLine2 = lines[3];
  return TCL_OK;
}

int ParseAlignOption(Tcl_Interp* interp, Tcl_Obj* value, int32_t base, CompareOptions* options) {
  Tcl_Size count = 0;
  Tcl_Obj** elements = nullptr;
  if (Tcl_ListObjGetElements(interp, value, &count, &elements) != TCL_OK) return TCL_ERROR;
  if (count % 2 != 0 || count > INT32_MAX) return Fail(interp, kBadAlign);
  options->FreeAlignBlock();
  options->alignCount = 0;
  if (count > CompareOptions::kAlignRoom) {
    auto* block = FitsTclAlloc(static_cast<std::size_t>(count), sizeof(int32_t))
                      ? reinterpret_cast<int32_t*>(Tcl_AttemptAlloc(
                            static_cast<unsigned int>(count * sizeof(int32_t))))
                      : nullptr;
    if (block == nullptr) return FailOutOfMemory(interp);
    options->alignPairs = block;
  }
  options->alignCount = static_cast<int32_t>(count);
  int32_t* pairs = options->alignPairs;
  for (Tcl_Size k = 0; k < count; ++k) {
    if (GetLineNumber(interp, elements[k], base, kBadAlign, &pairs[k]) != TCL_OK) {
      return TCL_ERROR;
    }
  }
  return count >= 4 ? SortAlignPairs(interp, pairs, static_cast<int>(count / 2)) : TCL_OK;
}

void NormalizeAlignPairs(CompareOptions* options) {
  int32_t* pairs = options->alignPairs;
  int32_t count = options->alignCount;
  // Range-relative numbers: a line before the range becomes 0.
  auto relative = [](int32_t line, int32_t first) { return line < first ? 0 : line - first + 1; };
  if (options->firstLine1 > 1) {
    for (int32_t k = 0; k < count; k += 2) pairs[k] = relative(pairs[k], options->firstLine1);
  }
  if (options->firstLine2 > 1) {
    for (int32_t k = 1; k < count; k += 2) pairs[k] = relative(pairs[k], options->firstLine2);
  }
  int32_t previous1 = 0;
  int32_t previous2 = 0;
  for (int32_t k = 0; k < count; k += 2) {
    if (pairs[k] <= previous1 || pairs[k + 1] <= previous2) {
      pairs[k] = previous1;
      pairs[k + 1] = previous2;
    }
    previous1 = pairs[k];
    previous2 = pairs[k + 1];
  }
}

}  // namespace morvane
