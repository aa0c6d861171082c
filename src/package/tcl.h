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
