// Suffix array and LCP array of an integer text, for the long-string search of diffStrings.
#pragma once

#include <cstdint>

namespace morvane {

// Sorts the suffixes of text (length characters, values in [0, alphabetSize)) into order:
// suffixArray[r] is the start of the suffix of rank r. The last character must be 0 and the
// only 0 (a sentinel smaller than every other character). Induced sorting (Nong, Zhang and
// Chan, 2009): linear time, with work memory of about length / 2 integers and one byte per
// character at each of at most log2(length) levels. Returns false, with nothing sorted, when
// that memory cannot be had.
bool BuildSuffixArray(const int32_t* text, int32_t length, int32_t alphabetSize,
                      int32_t* suffixArray);

// Fills rank (rank[suffixArray[r]] = r) and lcp: lcp[r] is the length of the longest common
// prefix of the suffixes of ranks r - 1 and r, and lcp[0] is -1. Kasai's linear method; the
// text ends with its unique sentinel as above.
void BuildLcpArray(const int32_t* text, int32_t length, const int32_t* suffixArray,
                   int32_t* rank, int32_t* lcp);

}  // namespace morvane
