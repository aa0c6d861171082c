// Pieces that the two output commands share: option values, regular expressions over lines
// of bytes, names in header lines, and the byte result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

#include "output/output.h"
#include "package/byte_operand.h"
#include "package/holders.h"
#include "package/tcl.h"

namespace morvane {

// The bytes of a text operand as the writers read them (see ByteOperand).
inline const char* TextBytes(Tcl_Interp* interp, Tcl_Obj* text, std::size_t* length) {
  return reinterpret_cast<const char*>(ByteOperand(interp, text, length));
}

// Sets a fixed message as the interpreter result and returns TCL_ERROR.
int FailWith(Tcl_Interp* interp, const char* message);

// Reads an integer of at least least into *count; a value that is not one fails with message
// (or Tcl's own message when message is empty).
int GetCount(Tcl_Interp* interp, Tcl_Obj* value, int64_t least, const char* message,
             int64_t* count);

// Takes -placement or -search (word, which IsPlacementOption or IsSearchOption accepts) with
// its value (null when the words ran out) into options, as the line commands take them.
int TakePlacementOrSearch(Tcl_Interp* interp, Tcl_Obj* word, Tcl_Obj* value,
                          CompareOptions* options);

// Checks that value is a list of Tcl regular expressions that compile; the message names
// option.
int CheckRegexps(Tcl_Interp* interp, Tcl_Obj* value, const char* option);

// Tells whether a line of bytes (each byte one character, as Tcl reads a binary file)
// matches one of a list of Tcl regular expressions (checked by CheckRegexps).
class RegexpMatcher {
 public:
  RegexpMatcher(Tcl_Interp* interp, Tcl_Obj* res);
  bool Matches(const char* line, std::size_t length) const;

 private:
  Tcl_Interp* interp_;
  ObjRef res_;
};

// Appends the string value in the system encoding, as Tcl hands file names to the system.
void AppendSystemBytes(Tcl_Obj* value, ByteBuffer* out);

// Appends a file name as GNU diff writes it in a header line: as it is when it holds only
// printable ASCII other than space, backslash and double quote; otherwise in double quotes,
// with C escapes for those characters and octal escapes for the other bytes.
void AppendQuotedName(const char* name, std::size_t length, ByteBuffer* out);

// Appends the time in the local time zone, in the strftime format.
void AppendLocalTime(std::time_t when, const char* format, ByteBuffer* out);

// Makes the bytes of out the interpreter result, a byte array.
int SetBytesResult(Tcl_Interp* interp, const ByteBuffer& out);

}  // namespace morvane
