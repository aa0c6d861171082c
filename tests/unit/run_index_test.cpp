// The suffix sort, the LCP array and the index that the long-string search of diffStrings
// queries, each against the plainest computation of the same answer.
#include "strings/run_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "strings/suffix_array.h"

namespace {

using Ints = std::vector<int32_t>;
using UString = std::basic_string<Tcl_UniChar>;

// Texts of the shapes that stress a suffix sort: random over small and large alphabets, one
// repeated character, short periods, and Fibonacci words (maximally repetitive).
std::vector<Ints> SortTexts() {
  // The engine's sequence for a fixed seed is set by the standard, so a failing text comes back on
  // each run.
  std::mt19937 random(31);
  std::vector<Ints> texts;
  // Characters run from 1 to alphabet, which leaves 0 free for the terminator added at the end. An
  // alphabet of 1 gives one repeated character.
  for (int32_t alphabet : {1, 2, 3, 4, 26, 300}) {
    for (int n = 0; n < 40; ++n) {
      Ints text;
      // A length of 0 is possible; that text then consists of the terminator alone.
      int length = static_cast<int>(random() % 400);
      for (int i = 0; i < length; ++i)
        text.push_back(1 + static_cast<int32_t>(random() % alphabet));
      texts.push_back(text);
    }
  }
  // Period 3 gives 1 2 3 1 2 3 and so on. 500 is no multiple of 3 or 7, so those texts break off
  // inside a period.
  for (int period : {1, 2, 3, 7}) {
    Ints text;
    for (int i = 0; i < 500; ++i) text.push_back(1 + i % period);
    texts.push_back(text);
  }
  Ints previous = {1};
  Ints fibonacci = {1, 2};
  // Each word is the last one followed by the one before it: 1 2, then 1 2 1, then 1 2 1 1 2.
  // Lengths go 2, 3, 5, 8 up to 4181, the first that is not below 3000.
  while (fibonacci.size() < 3000) {
    Ints next = fibonacci;
    next.insert(next.end(), previous.begin(), previous.end());
    previous = fibonacci;
    fibonacci = next;
  }
  texts.push_back(fibonacci);
  // The closing 0 is the smallest character and occurs once, so no suffix is a prefix of another.
  // The plain LCP scan also relies on it to stop.
  for (Ints& text : texts) text.push_back(0);
  return texts;
}

TEST(SuffixArray, SortsLikeComparingEverySuffix) {
  for (const Ints& text : SortTexts()) {
    auto length = static_cast<int32_t>(text.size());
    // One more than the largest character, so that every character lies in [0, alphabet). The
    // terminator alone gives 1.
    int32_t alphabet = *std::max_element(text.begin(), text.end()) + 1;
    Ints sa(text.size());
    ASSERT_TRUE(morvane::BuildSuffixArray(text.data(), length, alphabet, sa.data(), nullptr));
    Ints expected(text.size());
    for (int32_t i = 0; i < length; ++i) expected[static_cast<std::size_t>(i)] = i;
    // The unique terminator makes all suffixes differ within their length, so exactly one order is
    // right and the arrays can be compared whole.
    std::sort(expected.begin(), expected.end(), [&](int32_t x, int32_t y) {
      return std::lexicographical_compare(text.begin() + x, text.end(), text.begin() + y,
                                          text.end());
    });
    ASSERT_EQ(sa, expected) << "length " << length;

    Ints rank(text.size());
    Ints lcp(text.size());
    ASSERT_TRUE(
        morvane::BuildLcpArray(text.data(), length, sa.data(), rank.data(), lcp.data(), nullptr));
    // The first suffix in order has no predecessor to share a prefix with, which is marked by -1
    // rather than 0.
    EXPECT_EQ(lcp[0], -1);
    for (int32_t r = 1; r < length; ++r) {
      auto x = static_cast<std::size_t>(sa[static_cast<std::size_t>(r - 1)]);
      auto y = static_cast<std::size_t>(sa[static_cast<std::size_t>(r)]);
      int32_t common = 0;
      // No bounds check is needed: the suffixes start at different places, so they reach the
      // single 0 at different offsets and differ there at the latest. For 1 1 0 the order is 2, 1,
      // 0 and the LCP values are -1, 0, 1.
      while (text[x + static_cast<std::size_t>(common)] ==
             text[y + static_cast<std::size_t>(common)])
        ++common;
      ASSERT_EQ(lcp[static_cast<std::size_t>(r)], common);
      // rank is the inverse of the suffix array: the suffix listed at r has rank r.
      ASSERT_EQ(rank[y], r);
    }
  }
}

TEST(SegmentTree, NearestLeafBeyondThreshold) {
  std::mt19937 random(5);
  for (int n = 0; n < 200; ++n) {
    auto count = static_cast<int32_t>(1 + random() % 70);
    Ints values(static_cast<std::size_t>(count));
    // Values stay in 0 to 9 while thresholds run from 0 to 10, so both "none below" and "all
    // below" occur.
    for (int32_t& v : values) v = static_cast<int32_t>(random() % 10);
    morvane::SegmentTree minimum;
    morvane::SegmentTree maximum;
    // INT32_MAX cannot lower a minimum and INT32_MIN cannot raise a maximum, so each is neutral
    // for its tree.
    ASSERT_TRUE(minimum.Reserve(count, INT32_MAX));
    ASSERT_TRUE(maximum.Reserve(count, INT32_MIN));
    std::copy(values.begin(), values.end(), minimum.Leaves());
    std::copy(values.begin(), values.end(), maximum.Leaves());
    // The leaves are filled first; Finish, told whether the tree holds minima, comes before any
    // Set or query.
    minimum.Finish(true);
    maximum.Finish(false);
    // Changed leaves must show in the inner nodes.
    for (int change = 0; change < 5; ++change) {
      auto x = static_cast<int32_t>(random() % static_cast<uint32_t>(count));
      values[static_cast<std::size_t>(x)] = static_cast<int32_t>(random() % 10);
      minimum.Set(x, values[static_cast<std::size_t>(x)]);
      maximum.Set(x, values[static_cast<std::size_t>(x)]);
    }
    for (int32_t at = 0; at < count; ++at) {
      for (int32_t threshold = 0; threshold <= 10; ++threshold) {
        // -1 stands for no such leaf. All three searches include the leaf at itself: for 5 2 7 1,
        // at 2 and threshold 3 they give 1, 3 and 2.
        int32_t last = -1, first = -1, atLeast = -1;
        for (int32_t x = 0; x <= at; ++x) {
          if (values[static_cast<std::size_t>(x)] < threshold) last = x;
        }
        // Walking down towards at, the last assignment is the nearest match on the right.
        for (int32_t x = count - 1; x >= at; --x) {
          if (values[static_cast<std::size_t>(x)] < threshold) first = x;
          if (values[static_cast<std::size_t>(x)] >= threshold) atLeast = x;
        }
        ASSERT_EQ(minimum.LastBelow(at, threshold), last);
        ASSERT_EQ(minimum.FirstBelow(at, threshold), first);
        ASSERT_EQ(maximum.FirstAtLeast(at, threshold), atLeast);
      }
      for (int32_t end = at; end < count; ++end) {
        // RangeMin takes both ends as inclusive, hence the + 1 for the iterator.
        ASSERT_EQ(minimum.RangeMin(at, end),
                  *std::min_element(values.begin() + at, values.begin() + end + 1));
      }
    }
  }
}

TEST(WaveletMatrix, NextValueInRange) {
  std::mt19937 random(17);
  for (int n = 0; n < 60; ++n) {
    auto count = static_cast<int32_t>(1 + random() % 150);
    // Even rounds use at most 8 distinct values and so repeat many; odd rounds spread over up to
    // 5000.
    auto largest = static_cast<uint32_t>(1 + random() % (n % 2 == 0 ? 8 : 5000));
    Ints values(static_cast<std::size_t>(count));
    for (int32_t& v : values) v = static_cast<int32_t>(random() % largest);
    morvane::WaveletMatrix matrix;
    ASSERT_TRUE(matrix.Build(values.data(), count, nullptr));
    for (int q = 0; q < 300; ++q) {
      auto first = static_cast<int32_t>(random() % static_cast<uint32_t>(count));
      auto last = first + static_cast<int32_t>(random() % static_cast<uint32_t>(count - first));
      // The floor can reach largest + 1, above every value, so that the answer -1 is asked for
      // too.
      auto floor = static_cast<int32_t>(random() % (largest + 2));
      int32_t expected = -1;
      for (int32_t x = first; x <= last; ++x) {
        int32_t v = values[static_cast<std::size_t>(x)];
        // The smallest value not below the floor: among 4 9 6, floor 5 gives 6 and floor 10 gives
        // -1. Values are never negative, so a negative expected means none yet.
        if (v >= floor && (expected < 0 || v < expected)) expected = v;
      }
      ASSERT_EQ(matrix.NextValue(first, last, floor), expected);
    }
  }
}

// Leftmost k in [start, end - width] with needle[from, from + width) == hay[k, k + width).
int32_t PlainFind(const UString& needle, int32_t from, int32_t width, const UString& hay,
                  int32_t start, int32_t end) {
  // The whole window must fit before end: with start 2, end 5 and width 3 only k = 2 is tried, and
  // a range shorter than width gives -1.
  for (int32_t k = start; k + width <= end; ++k) {
    if (needle.compare(static_cast<std::size_t>(from), static_cast<std::size_t>(width), hay,
                       static_cast<std::size_t>(k), static_cast<std::size_t>(width)) == 0) {
      return k;
    }
  }
  return -1;
}

// The look-ups of the index against a scan: every block read in the suffix array (a limit no
// block exceeds), and the blocks of more than a few ranks walked in the wavelet matrix (a
// limit of 0; a binary alphabet makes such blocks).
TEST(RunIndex, LookupsMatchScan) {
  std::mt19937 random(23);
  // The last alphabet has 0 as an ordinary character, so a text may contain it anywhere, and two
  // surrogate values that can occur unpaired.
  const UString alphabets[] = {{'a', 'b'}, {'a', 'b', 'c', 'd'}, {'x', 0, 0xE9, 0xD83D, 0xDE00}};
  for (const UString& alphabet : alphabets) {
    for (int n = 0; n < 20; ++n) {
      UString a, b;
      auto lengthA = static_cast<int32_t>(random() % 400);
      auto lengthB = static_cast<int32_t>(random() % 400);
      for (int32_t i = 0; i < lengthA; ++i) a.push_back(alphabet[random() % alphabet.size()]);
      for (int32_t i = 0; i < lengthB; ++i) b.push_back(alphabet[random() % alphabet.size()]);
      // Read throughout, the matrix from the start, and read until the first large block
      // builds the matrix in the middle of the look-ups.
      const std::pair<int32_t, int64_t> modes[] = {{1 << 20, INT32_MAX}, {0, INT32_MAX}, {1 << 20, 0}};
      // The same two strings are indexed anew for each mode, so every way of looking up must give
      // the same answers. They hold at most 798 characters together, far below 1 << 20.
      for (const auto& [limit, readRanks] : modes) {
        morvane::RunIndex index;
        ASSERT_TRUE(index.Build(a.data(), lengthA, b.data(), lengthB, nullptr, nullptr, limit,
                                readRanks));
        // An empty side has no position to draw, and the modulo would divide by zero.
        for (int q = 0; q < 200 && lengthA > 0 && lengthB > 0; ++q) {
          auto p1 = static_cast<int32_t>(random() % static_cast<uint32_t>(lengthA));
          auto p2 = static_cast<int32_t>(random() % static_cast<uint32_t>(lengthB));
          auto width = static_cast<int32_t>(3 + random() % 6);
          auto start2 = static_cast<int32_t>(random() % static_cast<uint32_t>(lengthB));
          // The range is half-open and may be empty or shorter than width, in which case -1 is
          // expected.
          auto end2 =
              start2 + static_cast<int32_t>(random() % static_cast<uint32_t>(lengthB - start2 + 1));
          auto start1 = static_cast<int32_t>(random() % static_cast<uint32_t>(lengthA));
          auto end1 =
              start1 + static_cast<int32_t>(random() % static_cast<uint32_t>(lengthA - start1 + 1));
          // The needle must lie wholly inside its own string; draws that overrun the end are
          // skipped.
          if (p1 + width <= lengthA) {
            ASSERT_EQ(index.FindInB(p1, width, start2, end2),
                      PlainFind(a, p1, width, b, start2, end2));
          }
          if (p2 + width <= lengthB) {
            ASSERT_EQ(index.FindInA(p2, width, start1, end1),
                      PlainFind(b, p2, width, a, start1, end1));
          }
          int32_t common = 0;
          // Both ends are checked because 0 may be a real character here and cannot serve as a
          // stop.
          while (p1 + common < lengthA && p2 + common < lengthB &&
                 a[static_cast<std::size_t>(p1 + common)] ==
                     b[static_cast<std::size_t>(p2 + common)]) {
            ++common;
          }
          ASSERT_EQ(index.CommonLength(p1, p2), common);
        }
        // Two letters make only 8 strings of width 3, so over 100 characters on each side repeat
        // them often enough for large blocks.
        if (readRanks == 0 && alphabet.size() == 2 && lengthA > 100 && lengthB > 100) {
          EXPECT_FALSE(index.ReadsBlocks()) << "large blocks read, yet no matrix was built";
        }
        // First bounds: the longest prefix of each side-1 suffix found in side 2.
        for (int32_t p = 0; p < lengthA; ++p) {
          int32_t longest = 0;
          // If a prefix occurs in side 2, so do all shorter ones, so growing by one until the
          // first miss finds the longest. For abb against ba the bound at 0 is 1: a occurs, ab
          // does not.
          while (p + longest < lengthA && PlainFind(a, p, longest + 1, b, 0, lengthB) >= 0)
            ++longest;
          ASSERT_EQ(index.Bound(p), longest);
        }
      }
    }
  }
}

}  // namespace
