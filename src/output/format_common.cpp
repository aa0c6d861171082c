// Pieces that the two output commands share.
#include "output/format_common.h"

#include <climits>
#include <cstdio>

#include "linediff/options.h"

namespace morvane {

// Checks option values and moves data between Tcl values and raw bytes for the output commands.
// The checking functions return TCL_OK, or leave a message as the interpreter result and return
// TCL_ERROR. Appending functions write to the caller's ByteBuffer, which SetBytesResult finally
// turns into the result. A regular expression list should pass CheckRegexps before a RegexpMatcher
// holds it, because matching reports no bad expression and just treats it as not matching.
int FailWith(Tcl_Interp* interp, const char* message) {
  Tcl_SetObjResult(interp, Tcl_NewStringObj(message, -1));
  return TCL_ERROR;
}

// Any word that is not a placement option is parsed as a search option, so the caller must have
// recognised word beforehand.
int TakePlacementOrSearch(Tcl_Interp* interp, Tcl_Obj* word, Tcl_Obj* value,
                          CompareOptions* options) {
  if (value == nullptr) {
    Tcl_SetObjResult(interp, Tcl_ObjPrintf("missing value for %s", Tcl_GetString(word)));
    return TCL_ERROR;
  }
  return IsPlacementOption(word) ? ParsePlacementOption(interp, value, options)
                                 : ParseSearchOption(interp, value, options);
}

int GetCount(Tcl_Interp* interp, Tcl_Obj* value, int64_t least, const char* message,
             int64_t* count) {
  Tcl_WideInt number = 0;
  // The upper limit is INT32_MAX whatever least is: 2147483648 parses as a wide integer but is
  // still refused. *count is written only on success.
  if (Tcl_GetWideIntFromObj(message[0] == '\0' ? interp : nullptr, value, &number) != TCL_OK ||
      number < least || number > INT32_MAX) {
    if (message[0] != '\0') return FailWith(interp, message);
    if (number < least || number > INT32_MAX) return FailWith(interp, "number out of range");
    return TCL_ERROR;
  }
  *count = number;
  return TCL_OK;
}

int CheckRegexps(Tcl_Interp* interp, Tcl_Obj* value, const char* option) {
  Tcl_Size count = 0;
  Tcl_Obj** elements = nullptr;
  if (Tcl_ListObjGetElements(interp, value, &count, &elements) != TCL_OK) return TCL_ERROR;
  for (Tcl_Size k = 0; k < count; ++k) {
    if (Tcl_GetRegExpFromObj(interp, elements[k], TCL_REG_ADVANCED) == nullptr) {
      // The compile error is still the interpreter result here; it is formatted into the new
      // message before that message replaces it.
      Tcl_SetObjResult(interp, Tcl_ObjPrintf("bad %s expression \"%s\": %s", option,
                                             Tcl_GetString(elements[k]),
                                             Tcl_GetString(Tcl_GetObjResult(interp))));
      return TCL_ERROR;
    }
  }
  return TCL_OK;
}

RegexpMatcher::RegexpMatcher(Tcl_Interp* interp, Tcl_Obj* res) : interp_(interp), res_(res) {}

bool RegexpMatcher::Matches(const char* line, std::size_t length) const {
  if (!res_) return false;
  Tcl_Size count = 0;
  Tcl_Obj** elements = nullptr;
  if (Tcl_ListObjGetElements(nullptr, res_.get(), &count, &elements) != TCL_OK || count == 0) {
    return false;
  }
  // One byte-array object serves all the expressions, and the ObjRef releases it on either return.
  ObjRef text(Tcl_NewByteArrayObj(reinterpret_cast<const unsigned char*>(line),
                                  static_cast<Tcl_Size>(length)));
  for (Tcl_Size k = 0; k < count; ++k) {
    Tcl_RegExp re = Tcl_GetRegExpFromObj(interp_, elements[k], TCL_REG_ADVANCED);
    // Tcl_RegExpExecObj gives 1 for a match, 0 for none and -1 for an error, so an error counts as
    // no match.
    if (re != nullptr && Tcl_RegExpExecObj(interp_, re, text.get(), 0, 0, 0) > 0) return true;
  }
  return false;
}

void AppendSystemBytes(Tcl_Obj* value, ByteBuffer* out) {
  Tcl_Size length = 0;
  const char* text = Tcl_GetStringFromObj(value, &length);
  Tcl_DString bytes;
  Tcl_UtfToExternalDString(nullptr, text, length, &bytes);
  out->Append(Tcl_DStringValue(&bytes), static_cast<std::size_t>(Tcl_DStringLength(&bytes)));
  Tcl_DStringFree(&bytes);
}

void AppendQuotedName(const char* name, std::size_t length, ByteBuffer* out) {
  bool plain = true;
  for (std::size_t i = 0; i < length && plain; ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    // Space lies just below '!', so a name with a space is quoted. An empty name stays plain and
    // adds nothing.
    plain = c >= '!' && c <= '~' && c != '"' && c != '\\';
  }
  if (plain) {
    out->Append(name, length);
    return;
  }
  out->AppendByte('"');
  for (std::size_t i = 0; i < length; ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    const char* escape = nullptr;
    switch (c) {
      case '\a': escape = "\\a"; break;
      case '\b': escape = "\\b"; break;
      case '\f': escape = "\\f"; break;
      case '\n': escape = "\\n"; break;
      case '\r': escape = "\\r"; break;
      case '\t': escape = "\\t"; break;
      case '\v': escape = "\\v"; break;
      case '\\': escape = "\\\\"; break;
      case '"': escape = "\\\""; break;
      default: break;
    }
    if (escape != nullptr) {
      out->Append(escape);
    } else if (c >= 32 && c < 127) {
      out->AppendByte(static_cast<char>(c));
    } else {
      char octal[8];
      // Three digits keep a following digit out of the escape: byte 0xC3 then '7' gives \3037. The
      // unsigned c keeps high bytes from printing as negative values.
      std::snprintf(octal, sizeof octal, "\\%03o", c);
      out->Append(octal);
    }
  }
  out->AppendByte('"');
}

void AppendLocalTime(std::time_t when, const char* format, ByteBuffer* out) {
  struct tm local {};
  char text[96];
  if (localtime_r(&when, &local) == nullptr) return;
  // strftime returns 0 when the text does not fit in the array, and then nothing is appended.
  std::size_t length = std::strftime(text, sizeof text, format, &local);
  out->Append(text, length);
}

int SetBytesResult(Tcl_Interp* interp, const ByteBuffer& out) {
  // Tested before the cast below, since Tcl_Size is a plain int in Tcl 8 and a larger size would
  // not survive it.
  if (out.size() > static_cast<std::size_t>(INT_MAX)) {
    return FailWith(interp, "output too large: more than 2147483647 bytes");
  }
  Tcl_SetObjResult(interp, Tcl_NewByteArrayObj(reinterpret_cast<const unsigned char*>(out.data()),
                                               static_cast<Tcl_Size>(out.size())));
  return TCL_OK;
}

}  // namespace morvane
