// The -align pairs: the sort gives the order of exchanging neighbours until none stand the
// wrong way round, and the bisecting align check and the stretch of allowed side-2 lines of a
// side-1 line decide as the walk over every pair does.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "engine/candidates.h"
#include "engine_tables.h"
#include "linediff/options.h"
#include "test_interp.h"

namespace morvane {
namespace {

// The pairs sorted the way the rule states it: passes over the whole array, exchanging
// neighbouring pairs that stand in the wrong order, until a pass exchanges nothing.
std::vector<int32_t> BubbleSorted(std::vector<int32_t> pairs) {
  for (bool exchanged = true; exchanged;) {
    exchanged = false;
    for (std::size_t k = 0; k + 3 < pairs.size(); k += 2) {
      if (pairs[k] > pairs[k + 2] || (pairs[k] == pairs[k + 2] && pairs[k + 1] > pairs[k + 3])) {
        std::swap(pairs[k], pairs[k + 2]);
        std::swap(pairs[k + 1], pairs[k + 3]);
        exchanged = true;
      }
    }
  }
  return pairs;
}

// A Tcl list of the integers.
Tcl_Obj* IntegerList(const std::vector<int32_t>& values) {
  Tcl_Obj* list = Tcl_NewListObj(0, nullptr);
  for (int32_t v : values) Tcl_ListObjAppendElement(nullptr, list, Tcl_NewLongObj(v));
  return list;
}

// Random pairs with many repeated lines on either side, some pairs equal.
std::vector<int32_t> RandomPairs(std::mt19937& random) {
  std::vector<int32_t> pairs(2 * (random() % 40));
  const uint32_t span = 1 + static_cast<uint32_t>(random() % 30);
  for (int32_t& v : pairs) v = 1 + static_cast<int32_t>(random() % span);
  return pairs;
}

TEST(AlignPairs, SortGivesTheOrderOfExchangingNeighbours) {
  std::mt19937 random(41);
  for (int round = 0; round < 2000; ++round) {
    const std::vector<int32_t> pairs = RandomPairs(random);
    CompareOptions options;
    ObjRef value(IntegerList(pairs));
    ASSERT_EQ(ParseAlignOption(TestInterp(), value.get(), 1, &options), TCL_OK);
    ASSERT_EQ(options.alignCount, static_cast<int32_t>(pairs.size()));
    const std::vector<int32_t> got(options.alignPairs, options.alignPairs + options.alignCount);
    ASSERT_EQ(got, BubbleSorted(pairs)) << "round " << round;
  }
}

TEST(AlignPairs, BisectingCheckAndAllowedLinesDecideAsTheWalk) {
  std::mt19937 random(43);
  for (int round = 0; round < 2000; ++round) {
    CompareOptions options;
    ObjRef value(IntegerList(RandomPairs(random)));
    ASSERT_EQ(ParseAlignOption(TestInterp(), value.get(), 1, &options), TCL_OK);
    // Ranges that start past line 1 turn lines before them into 0.
    options.firstLine1 = 1 + static_cast<int32_t>(random() % 4);
    options.firstLine2 = 1 + static_cast<int32_t>(random() % 4);
    NormalizeAlignPairs(&options);
    const std::vector<int32_t> pairs(options.alignPairs, options.alignPairs + options.alignCount);
    for (uint32_t i = 1; i <= 35; ++i) {
      uint32_t low = 0;
      uint32_t high = 0;
      AllowedSide2Lines(i, &options, &low, &high);
      for (uint32_t j = 1; j <= 35; ++j) {
        const bool walk = testing::PassesAlignByWalk(i, j, pairs);
        ASSERT_EQ(PassesAlignPairs(i, j, &options), walk)
            << "round " << round << " (" << i << ", " << j << ")";
        ASSERT_EQ(low <= j && j <= high, walk)
            << "round " << round << " (" << i << ", " << j << ") in " << low << ".." << high;
      }
    }
  }
}

}  // namespace
}  // namespace morvane
