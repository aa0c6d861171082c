// The candidate search seen from inside: peer lists, the candidate blocks and the align pairs,
// which a script sees only through the J vector.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine_tables.h"

namespace morvane::testing {
namespace {

using Lines = std::vector<std::string>;
using Pairs = std::vector<std::pair<uint32_t, uint32_t>>;

TEST(MergeLine, PeerListsOfTheWorkedExamples) {
  CompareOptions options;
  {
    SearchRun run({"a", "b", "d"}, {"a", "b", "x", "a", "b", "d"}, options);
    ASSERT_EQ(run.k(), 3u);
    EXPECT_EQ(run.PeerList(1), Pairs({{1, 1}, {1, 4}}));
    EXPECT_EQ(run.PeerList(2), Pairs({{2, 2}, {2, 5}}));
    EXPECT_EQ(run.PeerList(3), Pairs({{3, 6}}));
    // The search links each candidate to the classic predecessor; scoring re-links later.
    EXPECT_EQ(run.slot(2)->nextPeer->previous, run.slot(1));
    EXPECT_EQ(run.slot(3)->previous, run.slot(2));
    EXPECT_EQ(run.slot(4)->line2, 7u) << "the fence sits just above the longest slot";
  }
  {
    SearchRun run({"a"}, {"a", "a", "a"}, options);
    ASSERT_EQ(run.k(), 1u);
    EXPECT_EQ(run.PeerList(1), Pairs({{1, 1}, {1, 2}, {1, 3}}));
  }
}

TEST(MergeLine, IdenticalSidesKeepAboutThreeQuartersOfThePairs) {
  // Two sides of N identical lines give about 3/4 N^2 candidates; the K vector never grows
  // past min(n, m) slots.
  CompareOptions options;
  SearchRun run(Lines(60, "x"), Lines(60, "x"), options);
  EXPECT_EQ(run.k(), 60u);
  const double made = static_cast<double>(run.AllCandidates().size());
  EXPECT_GT(made, 0.6 * 60 * 60);
  EXPECT_LE(made, 60.0 * 60);
}

TEST(MergeLine, SecondBlockStartsWithThe1639thCandidate) {
  // 1,637 distinct lines matched one to one, plus the start and fence candidates.
  Lines lines;
  for (int t = 0; t < 1637; ++t) lines.push_back("line " + std::to_string(t));
  CompareOptions options;
  {
    SearchRun run(lines, lines, options);
    ASSERT_NE(run.newest()->older, nullptr);
    EXPECT_EQ(run.newest()->older->used, kCandidatesPerBlock);
    EXPECT_EQ(run.newest()->older->older, nullptr);
    EXPECT_EQ(run.newest()->used, 1u);
    EXPECT_EQ(run.newest()->Room()[0].line1, 1637u);
  }
  lines.pop_back();
  {
    SearchRun run(lines, lines, options);
    EXPECT_EQ(run.newest()->older, nullptr);
    EXPECT_EQ(run.newest()->used, kCandidatesPerBlock);
  }
  lines.push_back("line 1636");
  SideTables tables(lines, lines);
  EngineStats stats;
  std::vector<int32_t> j = RunEngine(tables, options, &stats);
  EXPECT_EQ(stats.candidates, 1639u);
  EXPECT_EQ(stats.blocks, 2u);
  EXPECT_EQ(stats.equalPairs, 1637u);
  EXPECT_EQ(j[1637], 1637);
}

// Options with the given align pairs (range-relative, increasing on both sides).
void SetAlignPairs(CompareOptions* options, const std::vector<int32_t>& pairs) {
  options->alignCount = static_cast<int32_t>(pairs.size());
  for (std::size_t t = 0; t < pairs.size(); ++t) options->alignRoom[t] = pairs[t];
}

TEST(MergeLine, AlignPairForbidsOtherMatchesOfItsLinesAndCrossings) {
  CompareOptions options;
  SetAlignPairs(&options, {2, 5});
  SearchRun run(Lines(4, "a"), Lines(7, "a"), options);
  bool madePair = false;
  for (auto [i, j] : run.AllCandidates()) {
    if (i == 2 && j == 5) madePair = true;
    EXPECT_FALSE(i == 2 && j != 5) << i << "," << j;
    EXPECT_FALSE(i != 2 && j == 5) << i << "," << j;
    EXPECT_FALSE(i < 2 && j > 5) << i << "," << j;
    EXPECT_FALSE(i > 2 && j < 5) << i << "," << j;
  }
  EXPECT_TRUE(madePair);
  EXPECT_EQ(run.k(), 4u);
}

struct AlignCase {
  const char* name;
  std::vector<int32_t> pairs;
  Lines side1;
  Lines side2;
  std::vector<int32_t> expected;
};

TEST(BuildJVector, AlignPairs) {
  const std::vector<AlignCase> cases = {
      {"pair matched, crossing match refused",
       {2, 5},
       {"a", "b", "c"},
       {"a", "c", "x", "y", "b"},
       {0, 1, 5, 0}},
      {"unequal pair forces nothing, forbids crossings",
       {2, 5},
       {"a", "b", "c"},
       {"c", "x", "y", "z", "w", "a"},
       {0, 0, 0, 0}},
      {"unequal pair leaves the sides of it free",
       {2, 5},
       {"a", "b", "c"},
       {"a", "x", "y", "z", "q", "c"},
       {0, 1, 0, 6}},
      {"lines beyond the last pair are free",
       {1, 1, 2, 2},
       {"a", "b", "c", "d"},
       {"a", "b", "d", "c"},
       {0, 1, 2, 0, 3}},
      {"second pair forbids what the first allows",
       {1, 2, 3, 3},
       {"a", "b", "c"},
       {"b", "a", "c"},
       {0, 2, 0, 3}},
  };
  for (const AlignCase& c : cases) {
    CompareOptions options;
    SetAlignPairs(&options, c.pairs);
    SideTables tables(c.side1, c.side2);
    EXPECT_EQ(RunEngine(tables, options), c.expected) << c.name;
  }
}

// Under -noempty the refill pairs empty lines inside a gap; an align pair inside that gap
// still holds: side-1 line 2 may match side-2 line 2 or nothing, never the empty line 3.
TEST(BuildJVector, EmptyLineRefillKeepsToAlignPairs) {
  const Lines side1 = {"x", "", "y"};
  const Lines side2 = {"x", "q", "", "y"};
  CompareOptions options;
  options.skipEmpty = 1;
  SideTables tables(side1, side2);
  EXPECT_EQ(RunEngine(tables, options), (std::vector<int32_t>{0, 1, 3, 4}));
  SetAlignPairs(&options, {2, 2});
  EXPECT_EQ(RunEngine(tables, options), (std::vector<int32_t>{0, 1, 0, 4}));
  SetAlignPairs(&options, {2, 3});
  EXPECT_EQ(RunEngine(tables, options), (std::vector<int32_t>{0, 1, 3, 4}));
}

}  // namespace
}  // namespace morvane::testing
