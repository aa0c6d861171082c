// The index that diffStrings builds once per call on two long middles and that every nested
// split of those middles queries: "where does this range of one side first occur in a piece
// of the other", "how far do two positions agree", and "which side-1 position can still start
// a run of this width". Each answer takes O(log n) for n characters in all.
#pragma once

#include <cstdint>

#include "package/call_guard.h"
#include "package/holders.h"
#include "package/tcl.h"

namespace morvane {

// A segment tree of integers over a power-of-two number of leaves, for range minima or
// maxima and for the nearest leaf beyond a threshold.
class SegmentTree {
 public:
  // Room for count leaves, all set to fill. False when the memory cannot be had.
  bool Reserve(int32_t count, int32_t fill);
  // The leaves, to be filled before Finish (leaf x is Leaves()[x]).
  int32_t* Leaves() const { return nodes_.get() + leafCount_; }
  // Computes the inner nodes from the leaves; min or max nodes.
  void Finish(bool minimum);
  // Sets leaf x and the nodes above it.
  void Set(int32_t x, int32_t value);
  // Smallest leaf in [first, last] (a min tree).
  int32_t RangeMin(int32_t first, int32_t last) const;
  // Largest x <= last whose leaf is below value, or -1 (a min tree).
  int32_t LastBelow(int32_t last, int32_t value) const;
  // Smallest x >= first whose leaf is below value, or -1 (a min tree).
  int32_t FirstBelow(int32_t first, int32_t value) const;
  // Smallest x >= first whose leaf is at least value, or -1 (a max tree).
  int32_t FirstAtLeast(int32_t first, int32_t value) const;

 private:
  // The nearest-leaf searches read the leaves of a group in place (one cache line) instead of
  // walking the tree's lowest levels, each a miss of its own in a tree of millions of leaves.
  static constexpr int32_t kLeafGroup = 16;

  TclBlock<int32_t> nodes_;  // node 1 is the root; node v has children 2v and 2v + 1
  int32_t leafCount_ = 0;
  bool minimum_ = true;
};

// The values of a sequence, by levels of bits (a wavelet matrix), answering "the smallest
// value of at least x among the positions [first, last]" in O(log of the largest value).
class WaveletMatrix {
 public:
  // Stores the count values (each in [0, 2^31)). Polls guard (which may be null) at each
  // level. False when guard stops the call or the memory cannot be had (then noted on guard).
  bool Build(const int32_t* values, int32_t count, CallGuard* guard);
  // Smallest value >= floor among positions [first, last], or -1.
  int32_t NextValue(int32_t first, int32_t last, int32_t floor) const;

 private:
  // Ones among the first i bits of level l.
  int32_t Ones(int32_t l, int32_t i) const;

  int32_t levels_ = 0;
  int32_t words_ = 0;             // 64-bit words per level
  TclBlock<uint64_t> bits_;       // level l: words [l * words_, (l + 1) * words_)
  TclBlock<int32_t> onesBefore_;  // per word: ones in the level's earlier words
  int32_t zeros_[32] = {};        // zeros in each level
};

// The index of one call. Side 1 is the middle of line1 (positions 0 to lengthA - 1), side 2
// the middle of line2; both are compared by their key characters (lowered under -nocase).
class RunIndex {
 public:
  // The fewest characters a look-up may ask for.
  static constexpr int32_t kShortestWidth = 3;
  // Where no block of ranks that share their first kShortestWidth characters is larger than
  // this, the index finds the leftmost position in a block by reading the block in the
  // suffix array; otherwise it builds a wavelet matrix for the blocks of more than a few
  // ranks, which costs about as much as the suffix sort. Measured with bench/strings.tcl
  // (long lines of random words, whose largest such block has a few thousand ranks):
  // 1,000,000 characters with an edit every 50 took 0.43 s with a limit of 2,048 and 0.33 s
  // with 8,192; a block read costs at most about 3 us, a matrix walk about 1.
  static constexpr int32_t kScannedBlockLimit = 8192;
  // Where the blocks are read, the ranks read by all look-ups of a call may reach this many
  // per character of the joined text before the wavelet matrix is built after all. Text that
  // repeats with a long period keeps its blocks large at every width (a 4,096-character
  // period: some 2n / 4,096 ranks a block), so reading them grew with the square of the
  // length: 134 ranks read per character at 1,000,000 characters, 316 at 2,000,000. Lines of
  // words read at most 2.5 per character (bench/strings.tcl, every long shape), so they never
  // reach it.
  static constexpr int64_t kReadRanksPerCharacter = 16;

  // Builds the index. wordCharacters is side 1's real characters under -words, else null:
  // then a side-1 position inside a word is only a candidate if a run from there can keep a
  // part of the width that starts after the word. Polls guard (which may be null) between
  // its stages. False when guard stops the call or the memory cannot be had (then noted on
  // guard). scannedBlockLimit and readRanksPerCharacter: see kScannedBlockLimit and
  // kReadRanksPerCharacter (the tests lower them). The guard is kept for the look-ups.
  bool Build(const Tcl_UniChar* keysA, int32_t lengthA, const Tcl_UniChar* keysB, int32_t lengthB,
             const Tcl_UniChar* wordCharacters, CallGuard* guard,
             int32_t scannedBlockLimit = kScannedBlockLimit,
             int64_t readRanksPerCharacter = kReadRanksPerCharacter);
  // Leftmost side-2 position k in [start2, end2 - width] at which the width characters of
  // side 1 from position1 occur, or -1. May build the wavelet matrix (see
  // kReadRanksPerCharacter); when that fails for want of memory or a stop, noted on the
  // guard, the answers still come, by reading.
  int32_t FindInB(int32_t position1, int32_t width, int32_t start2, int32_t end2);
  // The same for side 2's characters from position2, looked for in side 1.
  int32_t FindInA(int32_t position2, int32_t width, int32_t start1, int32_t end1);
  // Whether the look-ups read blocks in the suffix array (no wavelet matrix), for the tests.
  bool ReadsBlocks() const { return scanned_; }
  // Number of characters in which side 1 from position1 and side 2 from position2 agree.
  int32_t CommonLength(int32_t position1, int32_t position2) const;
  // An upper bound of the longest run that side-1 position can start against any piece of
  // side 2 that is still to come.
  int32_t Bound(int32_t position1) const { return bound_[position1]; }
  // Lowers that bound (the position's run in the current piece pair is shorter than width).
  void LowerBound(int32_t position1, int32_t bound);
  // Smallest side-1 position in [first, last] whose bound, less its word shift, is at least
  // width, or -1.
  int32_t NextCandidate(int32_t first, int32_t last, int32_t width) const;

 private:
  int32_t Find(int32_t rank, int32_t width, int32_t start, int32_t end);

  int32_t lengthA_ = 0;
  int32_t lengthB_ = 0;
  int32_t startB_ = 0;       // text position of side 2's first character
  TclBlock<int32_t> rank_;   // rank of every suffix of the joined text
  SegmentTree lcp_;          // leaf r: common prefix of the suffixes of ranks r - 1 and r
  WaveletMatrix positions_;  // the text position of every rank
  bool scanned_ = false;     // every block is read in the suffix array instead
  int64_t readAllowance_ = 0;  // ranks the reads may still take before the matrix is built
  CallGuard* guard_ = nullptr;
  TclBlock<int32_t> suffixArray_;
  TclBlock<int32_t> bound_;      // per side-1 position, see Bound
  TclBlock<int32_t> wordShift_;  // per side-1 position inside a word: distance to its end
  SegmentTree candidates_;       // leaf p: bound less word shift
};

}  // namespace morvane
