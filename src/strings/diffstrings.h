// Internals of Morvane::diffStrings that the unit tests reach directly.
#pragma once

#include "package/tcl.h"

namespace morvane {

// Position in haystack of the leftmost occurrence of needle, or -1 (also for an empty needle).
// A negative length means "up to the first null character". Caseless compares lowered
// characters. This is the plain scan; the command uses an index for long pieces.
int FindSubstring(const Tcl_UniChar* needle, int needleLength, const Tcl_UniChar* haystack,
                  int haystackLength, bool caseless);

}  // namespace morvane
