// The J vectors of BuildJVector: the worked examples of the search, the scoring and the
// empty-line refill, the scoring pass's stack limit, and properties of random inputs.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine_tables.h"

namespace morvane::testing {
namespace {

using Lines = std::vector<std::string>;
using JVector = std::vector<int32_t>;

// n copies of text.
Lines Repeated(const std::string& text, std::size_t n) { return Lines(n, text); }

// Concatenation of line lists or of J vectors.
template <typename T>
std::vector<T> Joined(std::initializer_list<std::vector<T>> parts) {
  std::vector<T> all;
  for (const std::vector<T>& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// 0, 1, 2, ..., n: every line matched with the same line of the other side.
JVector Identity(int32_t n) {
  JVector j;
  for (int32_t i = 0; i <= n; ++i) j.push_back(i);
  return j;
}

struct EngineCase {
  const char* name;
  Lines side1;
  Lines side2;
  JVector expected;
  bool foldCase = false;
  bool skipEmpty = false;
};

// Runs one case with its options; the scoring pass must not end at its stack limit.
JVector RunCase(const EngineCase& c) {
  SideTables tables(c.side1, c.side2, c.foldCase);
  CompareOptions options;
  options.skipEmpty = c.skipEmpty ? 1 : 0;
  EngineStats stats;
  JVector j = RunEngine(tables, options, &stats);
  EXPECT_EQ(stats.scoringStackLimit, 0u) << c.name;
  return j;
}

TEST(BuildJVector, WorkedExamples) {
  const std::vector<EngineCase> cases = {
      {"adjacent block at the end wins",
       {"a", "b", "d"},
       {"a", "b", "x", "a", "b", "d"},
       {0, 4, 5, 6}},
      {"empty predecessor adds no gap", {"}", "", "f"}, {"}", "", "g", "}", "", "f"}, {0, 1, 2, 6}},
      {"exact peers beat inexact ones", {"A", "b"}, {"a", "b", "A", "b"}, {0, 3, 4}, true},
      {"tie on score and distance keeps the head", {"a"}, {"a", "a", "a"}, {0, 1}},
      {"peer on the end diagonal beats the head", {"a"}, {"x", "a", "x", "x", "x", "a"}, {0, 6}},
      {"no line has a class", {"a", "b"}, {"c", "d", "e"}, {0, 0, 0}},
      {"identical sides", Repeated("x", 40), Repeated("x", 40), Identity(40)},
      {"side 1 empty", {}, {"a"}, {0}},
      {"side 2 empty", {"a", "b"}, {}, {0, 0, 0}},
      {"one change in the middle",
       {"a", "b", "c", "d", "e"},
       {"a", "b", "X", "d", "e"},
       {0, 1, 2, 0, 4, 5}},
      {"empty lines take part without -noempty", {"x", "", "y"}, {"x", "", "", "y"}, {0, 1, 2, 4}},
  };
  for (const EngineCase& c : cases) EXPECT_EQ(RunCase(c), c.expected) << c.name;
}

TEST(BuildJVector, EmptyLineRefill) {
  const Lines many = Repeated("", 60);
  const std::vector<EngineCase> cases = {
      {"side 1 gap all empty", {"x", "", "y"}, {"x", "", "", "y"}, {0, 1, 2, 4}},
      {"side 2 gap all empty", {"x", "z", "", "y"}, {"x", "", "", "y"}, {0, 1, 0, 2, 4}},
      {"neither gap all empty", {"x", "z", "", "y"}, {"x", "", "w", "y"}, {0, 1, 0, 0, 4}},
      {"trailing gap, side 2 all empty", {"x", "z", ""}, {"x", "", ""}, {0, 1, 0, 2}},
      {"trailing gap, neither all empty", {"x", "z", ""}, {"x", "", "w"}, {0, 1, 0, 0}},
      {"leading gap", {"", "a"}, {"", "", "a"}, {0, 1, 3}},
      {"surplus empty line stays unmatched", {"a", "", "", "b"}, {"a", "", "b"}, {0, 1, 2, 0, 3}},
      {"no empty side-1 line in the gap", {"a", "b"}, {"a", "", "", "b"}, {0, 1, 4}},
      {"more than 25 empty lines a side", Joined<std::string>({{"a"}, many, {"b"}}),
       Joined<std::string>({{"a"}, Repeated("", 70), {"b"}}),
       Joined<int32_t>({Identity(61), {72}})},
      {"more than 25 empty lines, side 1 only", Joined<std::string>({{"a"}, many, {"q", "b"}}),
       Joined<std::string>({{"a"}, Repeated("", 30), {"b"}}),
       Joined<int32_t>({Identity(31), JVector(31, 0), {32}})},
      {"two long gaps, the lists grow again in the second",
       Joined<std::string>({{"a"}, Repeated("", 30), {"b"}, Repeated("", 120), {"c"}}),
       Joined<std::string>({{"a"}, Repeated("", 30), {"b"}, Repeated("", 120), {"c"}}),
       Identity(153)},
  };
  for (EngineCase c : cases) {
    c.skipEmpty = true;
    EXPECT_EQ(RunCase(c), c.expected) << c.name;
  }
}

TEST(BuildJVector, NoEmptyKeepsEmptyLinesOutOfTheSearch) {
  // Without -noempty the empty lines anchor the match of line 3; with it they do not, and the
  // refill finds no gap where one side is all empty.
  EngineCase c{"", {"", "q", "", "r"}, {"", "r", "", "q"}, {}};
  c.skipEmpty = true;
  EXPECT_EQ(RunCase(c), JVector({0, 1, 0, 0, 2}));
}

struct StackLimitCase {
  const char* name;
  Lines side1;
  Lines side2;
  JVector expected;
};

TEST(BuildJVector, ScoringStopsPastTwiceTheLongestChain) {
  const std::vector<StackLimitCase> cases = {
      // (2,5) pushes its four unscored predecessors: 5 entries on the stack, more than 2k = 4.
      // It keeps its search predecessor (1,1); unlimited scoring would give 0, 4, 5.
      {"predecessors pushed", {"a", "b"}, {"a", "a", "a", "a", "b"}, {0, 1, 5}},
      // k = 1 and four peers on the stack at the start (more than its room of 3): scoring the
      // top one leaves 3 > 2, and the unscored head wins the final choice.
      {"peers beyond the stack room", {"a"}, Repeated("a", 4), {0, 1}},
      {"many peers beyond the stack room", {"a"}, Repeated("a", 3000), {0, 1}},
      // Identical lines, side 2 longer: K[3] has five peers and the top one pulls in five
      // predecessors, 10 entries against 2k = 6.
      {"identical lines, side 2 longer", Repeated("x", 3), Repeated("x", 7), {0, 1, 2, 3}},
  };
  for (const StackLimitCase& c : cases) {
    SideTables tables(c.side1, c.side2);
    CompareOptions options;
    EngineStats stats;
    // The early end is counted, never printed.
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    JVector j = RunEngine(tables, options, &stats);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << c.name;
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << c.name;
    EXPECT_EQ(stats.scoringStackLimit, 1u) << c.name;
    EXPECT_EQ(j, c.expected) << c.name;
  }
}

// Length of a longest common subsequence of the hashes, by dynamic programming.
uint32_t LongestCommonLength(const SideTables& t) {
  std::vector<uint32_t> row(t.m + 1, 0);
  std::vector<uint32_t> next(t.m + 1, 0);
  std::vector<uint32_t> hash2(t.m + 1);
  for (uint32_t x = 1; x <= t.m; ++x) hash2[t.e[x].serial] = t.e[x].hash;
  for (uint32_t i = 1; i <= t.n; ++i) {
    for (uint32_t j = 1; j <= t.m; ++j) {
      next[j] = t.p[i].hash == hash2[j] ? row[j - 1] + 1 : std::max(next[j - 1], row[j]);
    }
    std::swap(row, next);
  }
  return row[t.m];
}

TEST(BuildJVector, RandomInputsGiveLongestIncreasingMatches) {
  std::mt19937 random(20261222);
  const Lines alphabet = {"a", "b", "c", "A", "B", "", "}"};
  for (int round = 0; round < 400; ++round) {
    const bool foldCase = round % 2 == 1;
    Lines side1(Draw(random, 30));
    Lines side2(Draw(random, 30));
    const uint32_t letters = 2 + Draw(random, static_cast<uint32_t>(alphabet.size()) - 1);
    for (std::string& line : side1) line = alphabet[Draw(random, letters)];
    for (std::string& line : side2) line = alphabet[Draw(random, letters)];
    SideTables tables(side1, side2, foldCase);
    CompareOptions options;
    JVector j = RunEngine(tables, options);

    std::vector<uint32_t> hash2(tables.m + 1);
    for (uint32_t x = 1; x <= tables.m; ++x) hash2[tables.e[x].serial] = tables.e[x].hash;
    int32_t last = 0;
    uint32_t matches = 0;
    for (uint32_t i = 1; i <= tables.n; ++i) {
      if (j[i] == 0) continue;
      ASSERT_GT(j[i], last) << "round " << round;
      ASSERT_LE(j[i], static_cast<int32_t>(tables.m));
      ASSERT_EQ(tables.p[i].hash, hash2[j[i]]) << "round " << round;
      last = j[i];
      ++matches;
    }
    EXPECT_EQ(matches, LongestCommonLength(tables)) << "round " << round;
  }
}

}  // namespace
}  // namespace morvane::testing
