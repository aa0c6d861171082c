// Option parsing of the two line commands, diffFiles and diffLists.
#pragma once

#include "linediff/file_reader.h"
#include "package/holders.h"
#include "package/options.h"
#include "package/tcl.h"

namespace morvane {

// The channel options of diffFiles; each set field holds one reference to its value.
struct ChannelOptions {
  ObjRef encoding;     // -encoding, applied to both channels
  ObjRef translation;  // -translation, applied to both channels
  DecodeProfile profile = DecodeProfile::kLenient;  // -profile
};

// Which command's option table the option loop uses.
enum class LineCommand { kFiles, kLists };

// Reads the option words objv[1] .. objv[objc - 3] into options and, for diffFiles, into
// channels (which may be null for diffLists). Returns TCL_OK, or TCL_ERROR with the message in
// the interpreter; what the records took is released by their owners.
int ParseLineOptions(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[], LineCommand command,
                     CompareOptions* options, ChannelOptions* channels);

// True for the word -placement. It is taken before the option tables are looked up, and only
// in full, so that the message for a bad option word stays the one it was before the option
// came (scripts match on it).
bool IsPlacementOption(Tcl_Obj* word);

// Parses a -placement value, standard or readable (or an unambiguous abbreviation), into
// options->placement.
int ParsePlacementOption(Tcl_Interp* interp, Tcl_Obj* value, CompareOptions* options);

// True for the word -search, taken like -placement (in full, before the option tables).
bool IsSearchOption(Tcl_Obj* word);

// Parses a -search value, standard or minimal (or an unambiguous abbreviation), into
// options->search.
int ParseSearchOption(Tcl_Interp* interp, Tcl_Obj* value, CompareOptions* options);

// True for the word -profile of the file commands, taken like -placement (in full, before
// the option tables).
bool IsProfileOption(Tcl_Obj* word);

// Parses a -profile value, tcl8, strict or replace (or an unambiguous abbreviation), into
// channels->profile.
int ParseProfileOption(Tcl_Interp* interp, Tcl_Obj* value, ChannelOptions* channels);

// Parses a -range value {first1 last1 first2 last2} or {} into the range fields, taking each
// number as v - base + 1; the record changes only when the whole value is valid.
int ParseRangeOption(Tcl_Interp* interp, Tcl_Obj* value, int32_t base, CompareOptions* options);

// Parses an -align value {l1 l2 ...} into alignCount and alignPairs and sorts the pairs by
// side-1 line, then side-2 line.
int ParseAlignOption(Tcl_Interp* interp, Tcl_Obj* value, int32_t base, CompareOptions* options);

// Turns the align pairs into range-relative line numbers and overwrites every pair that does
// not follow the one before it on both sides with that pair.
void NormalizeAlignPairs(CompareOptions* options);

}  // namespace morvane
