// The index is a suffix array of the two middles joined by a separator, with a segment tree
// over its LCP array, a wavelet matrix of its positions, and a segment tree over the side-1
// positions (the bounds). The suffixes that share a range's first width characters form one
// block of ranks around the range's own rank, found in the LCP tree; the smallest position
// in that block from the piece's start on is the leftmost occurrence in the piece.
#include "strings/run_index.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "strings/suffix_array.h"

namespace morvane {

namespace {

// Set bits of a word. Written out because without a popcount instruction in the target the
// compiler's builtin becomes a library call, several times slower than this.
inline int32_t CountBits(uint64_t x) {
  x = x - ((x >> 1) & 0x5555555555555555ull);
  x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
  return static_cast<int32_t>((x * 0x0101010101010101ull) >> 56);
}

}  // namespace

// The largest character value: Tcl's characters are 16 bits wide unless it was built for
// wider ones.
constexpr uint32_t kLargestCharacter = sizeof(Tcl_UniChar) == 2 ? 0xFFFF : 0x10FFFF;

// Blocks of ranks up to this size are read even where the wavelet matrix is built: long
// windows have blocks of one or two ranks, where reading them saves the matrix's walk over
// all its levels (a cache miss at most levels on long lines).
constexpr int32_t kReadBlockLimit = 32;

bool SegmentTree::Reserve(int32_t count, int32_t fill) {
  leafCount_ = 1;
  while (leafCount_ < count) leafCount_ *= 2;
  if (!nodes_.TryResize(2 * static_cast<std::size_t>(leafCount_))) return false;
  std::fill(nodes_.get() + leafCount_, nodes_.get() + 2 * leafCount_, fill);
  return true;
}

void SegmentTree::Finish(bool minimum) {
  minimum_ = minimum;
  int32_t* n = nodes_.get();
  for (int32_t v = leafCount_ - 1; v >= 1; --v) {
    n[v] = minimum ? std::min(n[2 * v], n[2 * v + 1]) : std::max(n[2 * v], n[2 * v + 1]);
  }
}

void SegmentTree::Set(int32_t x, int32_t value) {
  int32_t* n = nodes_.get();
  int32_t v = x + leafCount_;
  n[v] = value;
  for (v >>= 1; v >= 1; v >>= 1) {
    int32_t next = minimum_ ? std::min(n[2 * v], n[2 * v + 1]) : std::max(n[2 * v], n[2 * v + 1]);
    if (n[v] == next) break;
    n[v] = next;
  }
}

int32_t SegmentTree::RangeMin(int32_t first, int32_t last) const {
  const int32_t* n = nodes_.get();
  int32_t result = INT32_MAX;
  for (int32_t l = first + leafCount_, r = last + leafCount_ + 1; l < r; l >>= 1, r >>= 1) {
    if ((l & 1) != 0) result = std::min(result, n[l++]);
    if ((r & 1) != 0) result = std::min(result, n[--r]);
  }
  return result;
}

int32_t SegmentTree::LastBelow(int32_t last, int32_t value) const {
  const int32_t* n = nodes_.get();
  const int32_t* leaves = n + leafCount_;
  if (leafCount_ < kLeafGroup) {
    for (int32_t x = last; x >= 0; --x) {
      if (leaves[x] < value) return x;
    }
    return -1;
  }
  // The leaves of last's group are read in place; the climb starts at the group's node.
  for (int32_t x = last; x >= (last & ~(kLeafGroup - 1)); --x) {
    if (leaves[x] < value) return x;
  }
  // Every leaf from the start of node v's range to last is known not to be below value.
  const int32_t groupNodes = leafCount_ / kLeafGroup;  // the first node that covers one group
  for (int32_t v = (last + leafCount_) / kLeafGroup; v > 1; v >>= 1) {
    if ((v & 1) != 0 && n[v - 1] < value) {
      for (v = v - 1; v < groupNodes;) {
        v = 2 * v + 1;
        if (n[v] >= value) --v;
      }
      for (int32_t x = (v - groupNodes + 1) * kLeafGroup - 1;; --x) {
        if (leaves[x] < value) return x;
      }
    }
  }
  return -1;
}

int32_t SegmentTree::FirstBelow(int32_t first, int32_t value) const {
  if (first >= leafCount_) return -1;
  const int32_t* n = nodes_.get();
  const int32_t* leaves = n + leafCount_;
  if (leafCount_ < kLeafGroup) {
    for (int32_t x = first; x < leafCount_; ++x) {
      if (leaves[x] < value) return x;
    }
    return -1;
  }
  for (int32_t x = first; x <= (first | (kLeafGroup - 1)); ++x) {
    if (leaves[x] < value) return x;
  }
  // Every leaf from first to the end of node v's range is known not to be below value.
  const int32_t groupNodes = leafCount_ / kLeafGroup;
  for (int32_t v = (first + leafCount_) / kLeafGroup; v > 1; v >>= 1) {
    if ((v & 1) == 0 && n[v + 1] < value) {
      for (v = v + 1; v < groupNodes;) {
        v = 2 * v;
        if (n[v] >= value) ++v;
      }
      for (int32_t x = (v - groupNodes) * kLeafGroup;; ++x) {
        if (leaves[x] < value) return x;
      }
    }
  }
  return -1;
}

int32_t SegmentTree::FirstAtLeast(int32_t first, int32_t value) const {
  if (first >= leafCount_) return -1;
  const int32_t* n = nodes_.get();
  int32_t v = first + leafCount_;
  if (n[v] >= value) return first;
  for (; v > 1; v >>= 1) {
    if ((v & 1) == 0 && n[v + 1] >= value) {
      for (v = v + 1; v < leafCount_;) {
        v = 2 * v;
        if (n[v] < value) ++v;
      }
      return v - leafCount_;
    }
  }
  return -1;
}

bool WaveletMatrix::Build(const int32_t* values, int32_t count, CallGuard* guard) {
  int32_t largest = 0;
  for (int32_t i = 0; i < count; ++i) largest = std::max(largest, values[i]);
  levels_ = 1;
  while (levels_ < 31 && (largest >> levels_) != 0) ++levels_;
  words_ = count / 64 + 1;
  const std::size_t bitWords = static_cast<std::size_t>(levels_) * static_cast<std::size_t>(words_);
  TclBlock<int32_t> order;
  TclBlock<int32_t> next;
  if (!bits_.TryResize(bitWords) || !onesBefore_.TryResize(bitWords) ||
      !order.TryResize(static_cast<std::size_t>(count)) ||
      !next.TryResize(static_cast<std::size_t>(count))) {
    NoteOutOfMemory(guard);
    return false;
  }
  std::copy(values, values + count, order.get());
  // Level l holds bit levels_ - 1 - l of every value, in the order that the levels above
  // left: a stable partition by that bit, zeros first.
  for (int32_t l = 0; l < levels_; ++l) {
    if (ShouldStop(guard, static_cast<uint32_t>(count))) return false;
    const int32_t shift = levels_ - 1 - l;
    uint64_t* bits = bits_.get() + static_cast<std::size_t>(l) * words_;
    int32_t* ones = onesBefore_.get() + static_cast<std::size_t>(l) * words_;
    // Branch-free: the bits are as good as random, so branches would mostly mispredict.
    for (int32_t w = 0, i = 0; w < words_; ++w) {
      uint64_t word = 0;
      for (int32_t j = 0; j < 64 && i < count; ++j, ++i) {
        word |= static_cast<uint64_t>((order[i] >> shift) & 1) << j;
      }
      bits[w] = word;
    }
    int32_t sum = 0;
    for (int32_t w = 0; w < words_; ++w) {
      ones[w] = sum;
      sum += CountBits(bits[w]);
    }
    const int32_t zeros = count - sum;
    zeros_[l] = zeros;
    int32_t z = 0;
    int32_t o = zeros;
    for (int32_t i = 0; i < count; ++i) {
      int32_t bit = (order[i] >> shift) & 1;
      next[bit != 0 ? o : z] = order[i];
      o += bit;
      z += 1 - bit;
    }
    std::swap(order, next);
  }
  return true;
}

int32_t WaveletMatrix::Ones(int32_t l, int32_t i) const {
  const std::size_t w = static_cast<std::size_t>(l) * words_ + static_cast<std::size_t>(i / 64);
  uint64_t below = (uint64_t{1} << (i % 64)) - 1;
  return onesBefore_[w] + CountBits(bits_[w] & below);
}

// Follows floor's bits down the levels. Where floor has a 0 and some value in the range a 1,
// those values are all larger than floor; the deepest such branch holds the smallest of them,
// in case no value equal to floor's leading bits goes on.
int32_t WaveletMatrix::NextValue(int32_t first, int32_t last, int32_t floor) const {
  if (floor >> levels_ != 0) return -1;
  int32_t begin = first;
  int32_t end = last + 1;
  int32_t prefix = 0;
  int32_t spareLevel = -1;
  int32_t spareBegin = 0;
  int32_t spareEnd = 0;
  int32_t sparePrefix = 0;
  int32_t l = 0;
  for (; l < levels_; ++l) {
    const int32_t bit = 1 << (levels_ - 1 - l);
    int32_t onesBegin = Ones(l, begin);
    int32_t onesEnd = Ones(l, end);
    int32_t zeroBegin = begin - onesBegin;
    int32_t zeroEnd = end - onesEnd;
    if ((floor & bit) == 0) {
      if (onesEnd > onesBegin) {
        spareLevel = l + 1;
        spareBegin = zeros_[l] + onesBegin;
        spareEnd = zeros_[l] + onesEnd;
        sparePrefix = prefix | bit;
      }
      if (zeroEnd == zeroBegin) break;
      begin = zeroBegin;
      end = zeroEnd;
    } else {
      if (onesEnd == onesBegin) break;
      begin = zeros_[l] + onesBegin;
      end = zeros_[l] + onesEnd;
      prefix |= bit;
    }
  }
  if (l == levels_) return floor;
  if (spareLevel < 0) return -1;
  // The smallest value of the spare branch: zeros wherever the range has any.
  begin = spareBegin;
  end = spareEnd;
  prefix = sparePrefix;
  for (l = spareLevel; l < levels_; ++l) {
    int32_t onesBegin = Ones(l, begin);
    int32_t onesEnd = Ones(l, end);
    int32_t zeroBegin = begin - onesBegin;
    int32_t zeroEnd = end - onesEnd;
    if (zeroEnd > zeroBegin) {
      begin = zeroBegin;
      end = zeroEnd;
    } else {
      begin = zeros_[l] + onesBegin;
      end = zeros_[l] + onesEnd;
      prefix |= 1 << (levels_ - 1 - l);
    }
  }
  return prefix;
}

bool RunIndex::Build(const Tcl_UniChar* keysA, int32_t lengthA, const Tcl_UniChar* keysB,
                     int32_t lengthB, const Tcl_UniChar* wordCharacters, CallGuard* guard,
                     int32_t scannedBlockLimit, int64_t readRanksPerCharacter) {
  auto noMemory = [guard]() {
    NoteOutOfMemory(guard);
    return false;
  };
  lengthA_ = lengthA;
  lengthB_ = lengthB;
  startB_ = lengthA + 1;
  // The joined text: side 1, a separator, side 2, the sentinel. The separator and the
  // sentinel occur once, so no common prefix runs from one side into the other.
  if (static_cast<int64_t>(lengthA) + lengthB + 2 > INT32_MAX / 2) return noMemory();
  const int32_t length = lengthA + lengthB + 2;
  const auto steps = static_cast<uint32_t>(length);
  TclBlock<int32_t> text;
  if (!text.TryResize(static_cast<std::size_t>(length))) return noMemory();

  // Number the characters that occur from 2 up, keeping their order: a bit for each possible
  // character, and the number of a character is the count of set bits below its own.
  constexpr std::size_t kBitWords = kLargestCharacter / 64 + 1;
  // 12 KB for 16-bit characters, kept on the stack: short lines feel the allocation.
  constexpr std::size_t kStackWords = sizeof(Tcl_UniChar) == 2 ? kBitWords : 1;
  uint64_t presentOnStack[kStackWords];
  int32_t beforeOnStack[kStackWords];
  TclBlock<uint64_t> presentBlock;
  TclBlock<int32_t> beforeBlock;
  uint64_t* present = presentOnStack;
  int32_t* before = beforeOnStack;
  if (kStackWords < kBitWords) {
    if (!presentBlock.TryResize(kBitWords) || !beforeBlock.TryResize(kBitWords)) {
      return noMemory();
    }
    present = presentBlock.get();
    before = beforeBlock.get();
  }
  std::memset(present, 0, kBitWords * sizeof(uint64_t));
  auto bitOf = [](Tcl_UniChar c) { return std::min(static_cast<uint32_t>(c), kLargestCharacter); };
  for (int32_t i = 0; i < lengthA; ++i) {
    uint32_t c = bitOf(keysA[i]);
    present[c / 64] |= uint64_t{1} << (c % 64);
  }
  for (int32_t i = 0; i < lengthB; ++i) {
    uint32_t c = bitOf(keysB[i]);
    present[c / 64] |= uint64_t{1} << (c % 64);
  }
  int32_t alphabetSize = 2;
  for (std::size_t w = 0; w < kBitWords; ++w) {
    before[w] = alphabetSize;
    if (present[w] != 0) alphabetSize += CountBits(present[w]);  // most words are empty
  }
  auto number = [&](Tcl_UniChar character) {
    uint32_t c = bitOf(character);
    return before[c / 64] + CountBits(present[c / 64] & ((uint64_t{1} << (c % 64)) - 1));
  };
  for (int32_t i = 0; i < lengthA; ++i) text[i] = number(keysA[i]);
  for (int32_t i = 0; i < lengthB; ++i) text[startB_ + i] = number(keysB[i]);
  text[lengthA] = 1;
  text[length - 1] = 0;

  TclBlock<int32_t> suffixArray;
  if (!suffixArray.TryResize(static_cast<std::size_t>(length))) return noMemory();
  if (!BuildSuffixArray(text.get(), length, alphabetSize, suffixArray.get(), guard)) return false;
  if (!rank_.TryResize(static_cast<std::size_t>(length)) || !lcp_.Reserve(length + 1, -1)) {
    return noMemory();
  }
  // The leaf past the last rank stays -1, so every block of ranks ends before it.
  int32_t* lcp = lcp_.Leaves();
  if (!BuildLcpArray(text.get(), length, suffixArray.get(), rank_.get(), lcp, guard)) {
    return false;
  }
  text.reset();

  // The largest block of ranks that share their first three characters bounds every block
  // read: the search never asks for fewer.
  int32_t largestBlock = 1;
  for (int32_t r = 1, block = 1; r < length; ++r) {
    block = lcp[r] >= kShortestWidth ? block + 1 : 1;
    largestBlock = std::max(largestBlock, block);
  }
  scanned_ = largestBlock <= scannedBlockLimit;
  readAllowance_ = readRanksPerCharacter * length;
  guard_ = guard;
  if (!scanned_ && !positions_.Build(suffixArray.get(), length, guard)) return false;
  if (!bound_.TryResize(static_cast<std::size_t>(lengthA)) ||
      !wordShift_.TryResize(static_cast<std::size_t>(lengthA)) ||
      !candidates_.Reserve(lengthA, INT32_MIN)) {
    return noMemory();
  }
  if (ShouldStop(guard, steps)) return false;

  // First bounds: the longest prefix of each side-1 suffix found anywhere in side 2, the
  // larger of its common prefixes with the nearest side-2 suffixes before and after it.
  std::fill(bound_.get(), bound_.get() + lengthA, 0);
  for (int32_t r = 0, run = 0; r < length; ++r) {
    if (r > 0) run = std::min(run, lcp[r]);
    int32_t p = suffixArray[r];
    if (p >= startB_ && p < startB_ + lengthB) {
      run = INT32_MAX;
    } else if (p < lengthA) {
      bound_[p] = std::max(bound_[p], run);
    }
  }
  for (int32_t r = length - 1, run = 0; r >= 0; --r) {
    int32_t p = suffixArray[r];
    if (p >= startB_ && p < startB_ + lengthB) {
      run = INT32_MAX;
    } else if (p < lengthA) {
      bound_[p] = std::max(bound_[p], run);
    }
    run = std::min(run, lcp[r]);
  }
  suffixArray_ = std::move(suffixArray);
  lcp_.Finish(true);
  if (ShouldStop(guard, steps)) return false;

  // Under -words a run from inside a word keeps only what follows the word's end.
  int32_t nextNonWord = lengthA;
  for (int32_t p = lengthA - 1; p >= 0; --p) {
    bool insideWord =
        wordCharacters != nullptr && p > 0 && Tcl_UniCharIsWordChar(wordCharacters[p - 1]) != 0;
    if (wordCharacters != nullptr && Tcl_UniCharIsWordChar(wordCharacters[p]) == 0) {
      nextNonWord = p;
    }
    wordShift_[p] = insideWord ? nextNonWord - p : 0;
    candidates_.Leaves()[p] = bound_[p] - wordShift_[p];
  }
  candidates_.Finish(false);
  return true;
}

// Leftmost text position in [start, end - width] of the width characters that begin the
// suffix of this rank, or -1.
int32_t RunIndex::Find(int32_t rank, int32_t width, int32_t start, int32_t end) {
  int32_t last = lcp_.FirstBelow(rank + 1, width) - 1;
  int32_t first = lcp_.LastBelow(rank, width);
  int32_t k = -1;
  if (scanned_ && last - first >= kReadBlockLimit && readAllowance_ >= 0) {
    readAllowance_ -= last - first + 1;
    // Built once: a failed build leaves the allowance below 0 and the blocks read.
    if (readAllowance_ < 0 &&
        positions_.Build(suffixArray_.get(), lengthA_ + lengthB_ + 2, guard_)) {
      scanned_ = false;
    }
  }
  if (scanned_ || last - first < kReadBlockLimit) {
    for (int32_t r = first; r <= last; ++r) {
      int32_t p = suffixArray_[r];
      if (p >= start && (k < 0 || p < k)) k = p;
    }
  } else {
    k = positions_.NextValue(first, last, start);
  }
  return k >= 0 && k + width <= end ? k : -1;
}

int32_t RunIndex::FindInB(int32_t position1, int32_t width, int32_t start2, int32_t end2) {
  int32_t k = Find(rank_[position1], width, startB_ + start2, startB_ + end2);
  return k < 0 ? -1 : k - startB_;
}

int32_t RunIndex::FindInA(int32_t position2, int32_t width, int32_t start1, int32_t end1) {
  return Find(rank_[startB_ + position2], width, start1, end1);
}

int32_t RunIndex::CommonLength(int32_t position1, int32_t position2) const {
  int32_t r1 = rank_[position1];
  int32_t r2 = rank_[startB_ + position2];
  return lcp_.RangeMin(std::min(r1, r2) + 1, std::max(r1, r2));
}

void RunIndex::LowerBound(int32_t position1, int32_t bound) {
  bound_[position1] = bound;
  candidates_.Set(position1, bound - wordShift_[position1]);
}

int32_t RunIndex::NextCandidate(int32_t first, int32_t last, int32_t width) const {
  if (first > last) return -1;
  int32_t p = candidates_.FirstAtLeast(first, width);
  return p >= 0 && p <= last ? p : -1;
}

}  // namespace morvane
