// Induced sorting of suffixes. Every suffix is S-type (smaller than the suffix after it) or
// L-type (larger); an S-type suffix right after an L-type one is a leftmost S (LMS) suffix.
// Sorting the LMS substrings and inducing from them orders all suffixes; when two LMS
// substrings are equal the order of the LMS suffixes comes from the same sort applied to the
// shorter text of their names, at most half as long.
#include "strings/suffix_array.h"

#include <cstring>

namespace morvane {

namespace {

// The LCP pass polls the guard once per this many positions (a few hundred microseconds).
constexpr uint32_t kPositionsPerPoll = 65536;

// Start (atEnd false) or end (atEnd true) of every character's bucket in the suffix array.
void FindBuckets(const int32_t* text, int32_t length, int32_t alphabetSize, int32_t* bucket,
                 bool atEnd) {
  std::memset(bucket, 0, static_cast<std::size_t>(alphabetSize) * sizeof(int32_t));
  for (int32_t i = 0; i < length; ++i) ++bucket[text[i]];
  int32_t sum = 0;
  for (int32_t c = 0; c < alphabetSize; ++c) {
    sum += bucket[c];
    bucket[c] = atEnd ? sum : sum - bucket[c];
  }
}

// Places the L-type suffixes from the ones already in order (left to right), then the S-type
// ones (right to left).
// Polls guard after the first pass; false when it stops the call.
bool InduceSort(const int32_t* text, const uint8_t* sType, int32_t length, int32_t alphabetSize,
                int32_t* bucket, int32_t* sa, CallGuard* guard) {
  FindBuckets(text, length, alphabetSize, bucket, false);
  for (int32_t r = 0; r < length; ++r) {
    int32_t j = sa[r] - 1;
    if (sa[r] > 0 && sType[j] == 0) sa[bucket[text[j]]++] = j;
  }
  if (ShouldStop(guard, static_cast<uint32_t>(length))) return false;
  FindBuckets(text, length, alphabetSize, bucket, true);
  for (int32_t r = length - 1; r >= 0; --r) {
    int32_t j = sa[r] - 1;
    if (sa[r] > 0 && sType[j] != 0) sa[--bucket[text[j]]] = j;
  }
  return !ShouldStop(guard, static_cast<uint32_t>(length));
}

bool IsLeftmostS(const uint8_t* sType, int32_t i) {
  return i > 0 && sType[i] != 0 && sType[i - 1] == 0;
}

// The sort of one level. Recurses once per level, on a text at most half as long, so the
// depth stays below 32.
bool SortSuffixes(const int32_t* text, int32_t length, int32_t alphabetSize, int32_t* sa,
                  CallGuard* guard) {
  if (ShouldStop(guard, static_cast<uint32_t>(length))) return false;
  if (length == 1) {
    sa[0] = 0;
    return true;
  }
  TclBlock<uint8_t> sType;
  TclBlock<int32_t> bucket;
  if (!sType.TryResize(static_cast<std::size_t>(length)) ||
      !bucket.TryResize(static_cast<std::size_t>(alphabetSize))) {
    NoteOutOfMemory(guard);
    return false;
  }
  sType[static_cast<std::size_t>(length - 1)] = 1;
  for (int32_t i = length - 2; i >= 0; --i) {
    sType[i] = text[i] < text[i + 1] || (text[i] == text[i + 1] && sType[i + 1] != 0);
  }

  // Sort the LMS substrings: LMS positions at their bucket ends, then induce.
  FindBuckets(text, length, alphabetSize, bucket.get(), true);
  for (int32_t r = 0; r < length; ++r) sa[r] = -1;
  for (int32_t i = 1; i < length; ++i) {
    if (IsLeftmostS(sType.get(), i)) sa[--bucket[text[i]]] = i;
  }
  if (!InduceSort(text, sType.get(), length, alphabetSize, bucket.get(), sa, guard)) {
    return false;
  }

  // Gather the sorted LMS positions at the front and name the substrings in that order.
  int32_t lmsCount = 0;
  for (int32_t r = 0; r < length; ++r) {
    if (IsLeftmostS(sType.get(), sa[r])) sa[lmsCount++] = sa[r];
  }
  for (int32_t r = lmsCount; r < length; ++r) sa[r] = -1;
  int32_t names = 0;
  int32_t previous = -1;
  for (int32_t r = 0; r < lmsCount; ++r) {
    int32_t position = sa[r];
    bool differs = previous < 0;
    // The unique sentinel ends every comparison before it leaves the text.
    for (int32_t d = 0; !differs; ++d) {
      if (text[position + d] != text[previous + d] || sType[position + d] != sType[previous + d]) {
        differs = true;
      } else if (d > 0 && (IsLeftmostS(sType.get(), position + d) ||
                           IsLeftmostS(sType.get(), previous + d))) {
        break;
      }
    }
    if (differs) {
      ++names;
      previous = position;
    }
    // LMS positions are at least two apart, so position / 2 gives each its own slot.
    sa[lmsCount + position / 2] = names - 1;
  }
  for (int32_t r = length - 1, w = length - 1; r >= lmsCount; --r) {
    if (sa[r] >= 0) sa[w--] = sa[r];
  }

  if (ShouldStop(guard, static_cast<uint32_t>(length))) return false;

  // Order the LMS suffixes: by their names directly, or by sorting the text of names.
  int32_t* reduced = sa + length - lmsCount;
  if (names < lmsCount) {
    if (!SortSuffixes(reduced, lmsCount, names, sa, guard)) return false;
  } else {
    for (int32_t r = 0; r < lmsCount; ++r) sa[reduced[r]] = r;
  }

  // Induce the whole order from the LMS suffixes in their order.
  for (int32_t i = 1, w = 0; i < length; ++i) {
    if (IsLeftmostS(sType.get(), i)) reduced[w++] = i;
  }
  for (int32_t r = 0; r < lmsCount; ++r) sa[r] = reduced[sa[r]];
  for (int32_t r = lmsCount; r < length; ++r) sa[r] = -1;
  FindBuckets(text, length, alphabetSize, bucket.get(), true);
  for (int32_t r = lmsCount - 1; r >= 0; --r) {
    int32_t j = sa[r];
    sa[r] = -1;
    sa[--bucket[text[j]]] = j;
  }
  return InduceSort(text, sType.get(), length, alphabetSize, bucket.get(), sa, guard);
}

}  // namespace

bool BuildSuffixArray(const int32_t* text, int32_t length, int32_t alphabetSize,
                      int32_t* suffixArray, CallGuard* guard) {
  return SortSuffixes(text, length, alphabetSize, suffixArray, guard);
}

bool BuildLcpArray(const int32_t* text, int32_t length, const int32_t* suffixArray, int32_t* rank,
                   int32_t* lcp, CallGuard* guard) {
  for (int32_t r = 0; r < length; ++r) rank[suffixArray[r]] = r;
  lcp[0] = -1;
  int32_t common = 0;
  for (int32_t i = 0; i < length; ++i) {
    if (i % kPositionsPerPoll == 0 && ShouldStop(guard, kPositionsPerPoll)) return false;
    int32_t r = rank[i];
    if (r == 0) {
      common = 0;
      continue;
    }
    int32_t j = suffixArray[r - 1];
    while (text[i + common] == text[j + common]) ++common;
    lcp[r] = common;
    if (common > 0) --common;
  }
  return true;
}

}  // namespace morvane
