// Suffix array and LCP array of an integer text, for the long-string search of diffStrings.
#pragma once

#include <cstdint>

#include "package/call_guard.h"

namespace morvane {

// Sorts the suffixes of text (length characters, values in [0, alphabetSize)) into order:
// suffixArray[r] is the start of the suffix of rank r. The last character must be 0 and the
// only 0 (a sentinel smaller than every other character). Induced sorting (Nong, Zhang and
// Chan, 2009): linear time, with work memory of one byte per character and a bucket per
// character value at each of at most log2(length) levels. Polls guard (which may be null)
// once per level. Returns false when guard stops the call or the work memory cannot be had
// (then noted on guard).
bool BuildSuffixArray(const int32_t* text, int32_t length, int32_t alphabetSize,
                      int32_t* suffixArray, CallGuard* guard);

// Fills rank (rank[suffixArray[r]] = r) and lcp: lcp[r] is the length of the longest common
// prefix of the suffixes of ranks r - 1 and r, and lcp[0] is -1. Kasai's linear method; the
// text ends with its unique sentinel as above. Polls guard (which may be null) as it goes;
// false when it stops the call.
bool BuildLcpArray(const int32_t* text, int32_t length, const int32_t* suffixArray, int32_t* rank,
                   int32_t* lcp, CallGuard* guard);

}  // namespace morvane
