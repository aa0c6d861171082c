// The one place that includes Tcl's header, so that every file sees the stub table the same way.
#pragma once

#ifndef USE_TCL_STUBS
#error "Morvane is built against Tcl's stub table: define USE_TCL_STUBS"
#endif
// Tcl's mutex and condition calls are macros that vanish unless TCL_THREADS is defined; the
// library uses them around its reading thread, and in a Tcl built without threads
// Tcl_CreateThread fails and the files are read on the calling thread.
#ifndef TCL_THREADS
#define TCL_THREADS 1
#endif
#include <tcl.h>

// Lengths, indices and counts that cross Tcl's interface: 64 bits on Tcl 9, int on Tcl 8.6,
// whose headers before 8.6.14 do not name the type.
#ifndef TCL_SIZE_MAX
#include <climits>
typedef int Tcl_Size;
#define TCL_SIZE_MAX INT_MAX
#endif

namespace morvane {

// Invalid bytes in the input decode as Tcl 8.6 decodes them on both majors (a byte that is not
// part of a valid sequence becomes the character of its value), so that a file reads the same
// everywhere. Tcl 9's channels and conversions default to the strict profile, which fails the
// read instead: the library asks for its tcl8 profile there.
#if TCL_MAJOR_VERSION >= 9
inline constexpr const char* kChannelProfile = "tcl8";
inline constexpr int kDecodeProfileFlags = TCL_ENCODING_PROFILE_TCL8;
#else
inline constexpr const char* kChannelProfile = nullptr;  // 8.6 has no profiles: always lenient
inline constexpr int kDecodeProfileFlags = 0;
#endif

// The flags under which Tcl_ExternalToUtf stops at the first byte that is not valid in the
// encoding, and says so: Tcl 9's strict profile (its default, flag value 0), Tcl 8.6's
// TCL_ENCODING_STOPONERROR. The reader's -profile strict and replace decode through them.
#if TCL_MAJOR_VERSION >= 9
inline constexpr int kStopOnErrorFlags = TCL_ENCODING_PROFILE_STRICT;
#else
inline constexpr int kStopOnErrorFlags = TCL_ENCODING_STOPONERROR;
#endif

// The encoding a channel gets for the name given with -encoding. Tcl 8.6 takes the empty name
// for its identity encoding, each byte as it is; Tcl 9 refuses that name, and iso8859-1 gives
// the same lines there, one character for each byte.
inline const char* ChannelEncoding(const char* name) {
#if TCL_MAJOR_VERSION >= 9
  if (name != nullptr && *name == '\0') return "iso8859-1";
#endif
  return name;
}

// Tcl_UniCharNcmp and Tcl_UniCharNcasecmp, which Tcl 9 no longer offers: compare the first
// count characters of a and b, as code units (the sign of the first difference), the second
// after folding both to lower case.
inline int UniCharNcmp(const Tcl_UniChar* a, const Tcl_UniChar* b, unsigned long count) {
  for (unsigned long i = 0; i < count; ++i) {
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  }
  return 0;
}
inline int UniCharNcasecmp(const Tcl_UniChar* a, const Tcl_UniChar* b, unsigned long count) {
  for (unsigned long i = 0; i < count; ++i) {
    const int lowerA = Tcl_UniCharToLower(a[i]);
    const int lowerB = Tcl_UniCharToLower(b[i]);
    if (lowerA != lowerB) return lowerA < lowerB ? -1 : 1;
  }
  return 0;
}

}  // namespace morvane
