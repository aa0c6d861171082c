// The engine against the reference copy of the engine as it was before its rework for speed
// (reference/): on random inputs of every kind the J vectors and the work figures must be the
// same, on the exact path and on the guarded path (forced by small budgets).
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine/budget.h"
#include "engine_tables.h"
#include "reference/reference_engine.h"

namespace morvane::testing {
namespace {

using Lines = std::vector<std::string>;
using JVector = std::vector<int32_t>;

struct Case {
  Lines side1;
  Lines side2;
  bool foldCase = false;
  bool skipEmpty = false;
  std::vector<int32_t> pairs;
};

// Side 1 from one of several shapes; side 2 an edited copy of it (or, for shape 0, drawn
// independently): small alphabets with empty lines, "}" lines and case variants, runs of one
// line, mostly distinct lines with a few repeated ones (long chains), blocks repeated.
Case DrawCase(std::mt19937& random, int round) {
  static const Lines alphabet = {"", "", "}", "a", "b", "c", "A", "d", "e", "f", "g"};
  Case c;
  const uint32_t shape = Draw(random, 4);
  // Long sides now and then (long chains, many slots); few letters make many pairs, so
  // those stay shorter.
  const uint32_t longest = shape < 2 ? 600 : 3000;
  const uint32_t size = Draw(random, 8) == 0 ? Draw(random, longest) : Draw(random, 200);
  const uint32_t letters = 2 + Draw(random, static_cast<uint32_t>(alphabet.size()) - 1);
  for (uint32_t t = 0; t < size; ++t) {
    switch (shape) {
      case 0:
      case 1:
        c.side1.push_back(alphabet[Draw(random, letters)]);
        break;
      case 2: {
        const uint32_t r = Draw(random, 100);
        c.side1.push_back(r < 15   ? ""
                          : r < 20 ? "}"
                          : r < 25 ? alphabet[Draw(random, letters)]
                                   : "line " + std::to_string(t));
        break;
      }
      default:
        c.side1.push_back("block " + std::to_string(t % (1 + size / 8)));
        break;
    }
  }
  if (shape == 0) {
    const uint32_t size2 = Draw(random, 8) == 0 ? Draw(random, longest) : Draw(random, 200);
    for (uint32_t t = 0; t < size2; ++t) c.side2.push_back(alphabet[Draw(random, letters)]);
  } else {
    // Edits at one line in editRate: replace, insert, drop, or a run of one line.
    const uint32_t editRate = 2 + Draw(random, 60);
    for (std::size_t t = 0; t < c.side1.size(); ++t) {
      if (Draw(random, editRate) != 0) {
        c.side2.push_back(c.side1[t]);
        continue;
      }
      switch (Draw(random, 4)) {
        case 0:
          c.side2.push_back("changed " + std::to_string(t));
          break;
        case 1:
          c.side2.push_back(c.side1[t]);
          c.side2.push_back(alphabet[Draw(random, letters)]);
          break;
        case 2:
          break;
        default:
          for (uint32_t k = Draw(random, 20); k > 0; --k) c.side2.push_back(c.side1[t]);
          break;
      }
    }
  }
  c.foldCase = round % 2 == 1;
  c.skipEmpty = round % 3 == 1;
  if (round % 4 == 2 && !c.side1.empty() && !c.side2.empty()) {
    uint32_t a1 = 0;
    uint32_t a2 = 0;
    for (uint32_t count = 1 + Draw(random, 4); count > 0; --count) {
      a1 += 1 + Draw(random, 1 + static_cast<uint32_t>(c.side1.size()) / 3);
      a2 += 1 + Draw(random, 1 + static_cast<uint32_t>(c.side2.size()) / 3);
      if (a1 > c.side1.size() || a2 > c.side2.size()) break;
      c.pairs.push_back(static_cast<int32_t>(a1));
      c.pairs.push_back(static_cast<int32_t>(a2));
    }
  }
  return c;
}

void SetOptions(CompareOptions* options, const Case& c) {
  options->skipEmpty = c.skipEmpty ? 1 : 0;
  options->alignCount = static_cast<int32_t>(c.pairs.size());
  for (std::size_t t = 0; t < c.pairs.size(); ++t) options->alignRoom[t] = c.pairs[t];
}

JVector Adopt(int32_t* j, uint32_t n) {
  TclBlock<int32_t> block = TclBlock<int32_t>::Adopt(j);
  if (!block) return JVector();
  return JVector(block.get(), block.get() + n + 1);
}

TEST(EngineAgainstReference, ExactSearchSameJVectorAndFigures) {
  std::mt19937 random(1301);
  for (int round = 0; round < 800; ++round) {
    const Case c = DrawCase(random, round);
    const SideTables t(c.side1, c.side2, c.foldCase);
    CompareOptions options;
    SetOptions(&options, c);
    EngineStats stats;
    reference::EngineStats expected;
    const JVector j = Adopt(
        BuildJVectorCounted(t.n, t.m, t.p.get(), t.e.get(), &options, &stats), t.n);
    const JVector want = Adopt(
        reference::BuildJVectorCounted(t.n, t.m, t.p.get(), t.e.get(), &options, &expected),
        t.n);
    ASSERT_EQ(j, want) << "round " << round;
    EXPECT_EQ(stats.equalPairs, expected.equalPairs) << "round " << round;
    EXPECT_EQ(stats.candidates, expected.candidates) << "round " << round;
    EXPECT_EQ(stats.longest, expected.longest) << "round " << round;
    EXPECT_EQ(stats.scoringStackLimit, expected.scoringStackLimit) << "round " << round;
    EXPECT_EQ(stats.scoringWork, expected.scoringWork) << "round " << round;
  }
}

TEST(EngineAgainstReference, GuardedSearchSameJVector) {
  std::mt19937 random(1302);
  for (int round = 0; round < 800; ++round) {
    const Case c = DrawCase(random, round);
    const SideTables t(c.side1, c.side2, c.foldCase);
    CompareOptions options;
    SetOptions(&options, c);
    const uint64_t work = CountSearchWork(t.n, t.p.get(), t.e.get(), c.skipEmpty);
    // The default budget, budgets that force the guarded path with more or less room for the
    // gaps, and none at all.
    for (uint64_t budget : {kSearchBudget, work, work / 2, work / 8, work / 64, uint64_t{3},
                            uint64_t{0}}) {
      const JVector j =
          Adopt(BuildJVectorWithin(budget, t.n, t.m, t.p.get(), t.e.get(), &options), t.n);
      const JVector want = Adopt(
          reference::BuildJVectorWithin(budget, t.n, t.m, t.p.get(), t.e.get(), &options), t.n);
      ASSERT_EQ(j, want) << "round " << round << " budget " << budget << " of " << work;
    }
  }
}

}  // namespace
}  // namespace morvane::testing

namespace morvane::testing {
namespace {

TEST(EngineAgainstReference, ManyCandidatesSpanLargeBlocks) {
  // Enough candidates to fill the small blocks and go on into large ones.
  std::mt19937 random(1303);
  Lines side1;
  Lines side2;
  for (int t = 0; t < 1200; ++t) side1.push_back(random() % 2 == 0 ? "a" : "b");
  for (int t = 0; t < 1200; ++t) side2.push_back(random() % 2 == 0 ? "a" : "b");
  const SideTables t(side1, side2);
  CompareOptions options;
  EngineStats stats;
  reference::EngineStats expected;
  const JVector j =
      Adopt(BuildJVectorCounted(t.n, t.m, t.p.get(), t.e.get(), &options, &stats), t.n);
  const JVector want = Adopt(
      reference::BuildJVectorCounted(t.n, t.m, t.p.get(), t.e.get(), &options, &expected), t.n);
  ASSERT_GT(stats.candidates, uint64_t{kSmallCandidateBlocks} * kCandidatesPerBlock);
  EXPECT_EQ(j, want);
  EXPECT_EQ(stats.candidates, expected.candidates);
  EXPECT_EQ(stats.scoringWork, expected.scoringWork);
}

}  // namespace
}  // namespace morvane::testing
