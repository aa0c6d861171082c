// The budget of the candidate search: the work count, the exact search up to the budget, and
// the guarded search beyond it (valid, honours -align and -noempty, never below what the rarer
// lines alone allow, bounded on inputs of many equal lines).
#include "engine/budget.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine_tables.h"

namespace morvane::testing {
namespace {

using Lines = std::vector<std::string>;
using JVector = std::vector<int32_t>;

// Options with skipEmpty and the given align pairs.
void SetOptions(CompareOptions* options, bool skipEmpty, const std::vector<int32_t>& pairs) {
  options->skipEmpty = skipEmpty ? 1 : 0;
  options->alignCount = static_cast<int32_t>(pairs.size());
  for (std::size_t t = 0; t < pairs.size(); ++t) options->alignRoom[t] = pairs[t];
}

// BuildJVectorWithin on the tables, entry 0 included.
JVector RunWithin(uint64_t budget, const SideTables& t, const CompareOptions& options) {
  TclBlock<int32_t> j = TclBlock<int32_t>::Adopt(
      BuildJVectorWithin(budget, t.n, t.m, t.p.get(), t.e.get(), &options));
  return JVector(j.get(), j.get() + t.n + 1);
}

// The exact search (BuildJVectorCounted) on the tables.
JVector RunExact(const SideTables& t, const CompareOptions& options, EngineStats* stats = nullptr) {
  return RunEngine(t, options, stats);
}

// The hash of each side-2 line, by line number.
std::vector<uint32_t> Side2Hashes(const SideTables& t) {
  std::vector<uint32_t> hash2(t.m + 1);
  for (uint32_t x = 1; x <= t.m; ++x) hash2[t.e[x].serial] = t.e[x].hash;
  return hash2;
}

// Number of matches; fails the test unless they increase on both sides and pair equal hashes.
uint32_t CheckCommonSubsequence(const SideTables& t, const JVector& j, const std::string& where) {
  const std::vector<uint32_t> hash2 = Side2Hashes(t);
  int32_t last = 0;
  uint32_t matches = 0;
  for (uint32_t i = 1; i <= t.n; ++i) {
    if (j[i] == 0) continue;
    EXPECT_GT(j[i], last) << where << " line " << i;
    EXPECT_LE(j[i], static_cast<int32_t>(t.m)) << where;
    if (j[i] <= static_cast<int32_t>(t.m)) {
      EXPECT_EQ(t.p[i].hash, hash2[j[i]]) << where;
    }
    last = j[i];
    ++matches;
  }
  return matches;
}

// Length of a longest common subsequence of the hashes of the side-1 lines for which keep is
// true and all side-2 lines.
template <typename Keep>
uint32_t LongestCommonLength(const SideTables& t, Keep keep) {
  const std::vector<uint32_t> hash2 = Side2Hashes(t);
  std::vector<uint32_t> row(t.m + 1, 0);
  std::vector<uint32_t> next(t.m + 1, 0);
  for (uint32_t i = 1; i <= t.n; ++i) {
    const bool kept = keep(i);
    for (uint32_t j = 1; j <= t.m; ++j) {
      next[j] = kept && t.p[i].hash == hash2[j] ? row[j - 1] + 1 : std::max(next[j - 1], row[j]);
    }
    std::swap(row, next);
  }
  return row[t.m];
}

// The side-1 lines of classes that remain when classes leave in the order of their work
// (side-1 lines times class size; ties to the lower hash) until the rest fits allowance.
std::vector<bool> LinesWithin(const SideTables& t, uint64_t allowance, bool skipEmpty) {
  std::map<uint32_t, uint64_t> lines1;  // class index -> side-1 lines taking part
  for (uint32_t i = 1; i <= t.n; ++i) {
    if (t.p[i].serial != 0 && !(skipEmpty && t.p[i].hash == 0)) ++lines1[t.p[i].serial];
  }
  std::vector<std::pair<uint64_t, uint32_t>> order;  // work, class index
  uint64_t work = 0;
  for (auto [first, count] : lines1) {
    order.emplace_back(count * t.e[first].size, first);
    work += count * t.e[first].size;
  }
  std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first > b.first : a.second < b.second;
  });
  std::map<uint32_t, bool> leftOut;
  for (std::size_t c = 0; c < order.size() && work > allowance; ++c) {
    work -= order[c].first;
    leftOut[order[c].second] = true;
  }
  std::vector<bool> kept(t.n + 1, false);
  for (uint32_t i = 1; i <= t.n; ++i) {
    kept[i] = t.p[i].serial != 0 && !(skipEmpty && t.p[i].hash == 0) && !leftOut[t.p[i].serial];
  }
  return kept;
}

// The side-1 lines the first search of the guarded path keeps: those within kAnchorWorkPerLine
// visits per line (and the budget), or, when that keeps none, within an eighth of the budget.
std::vector<bool> RarerLines(const SideTables& t, uint64_t budget, bool skipEmpty) {
  const uint64_t anchor = std::min<uint64_t>(budget, kAnchorWorkPerLine * (t.n + t.m));
  std::vector<bool> kept = LinesWithin(t, anchor, skipEmpty);
  if (std::find(kept.begin(), kept.end(), true) == kept.end()) {
    kept = LinesWithin(t, std::max(anchor, budget / 8), skipEmpty);
  }
  return kept;
}

// Two random sides over a small alphabet with empty and "}" lines, and random align pairs.
struct RandomCase {
  Lines side1;
  Lines side2;
  bool foldCase;
  bool skipEmpty;
  std::vector<int32_t> pairs;
};

// One random case of the given round: option mix by round, align pairs when withPairs.
RandomCase DrawCase(std::mt19937& random, int round, bool withPairs) {
  static const Lines alphabet = {"", "", "}", "a", "b", "c", "A", "d", "e", "f", "g"};
  RandomCase c;
  c.side1.resize(Draw(random, 50));
  c.side2.resize(Draw(random, 50));
  const uint32_t letters = 3 + Draw(random, static_cast<uint32_t>(alphabet.size()) - 2);
  for (std::string& line : c.side1) line = alphabet[Draw(random, letters)];
  for (std::string& line : c.side2) line = alphabet[Draw(random, letters)];
  c.foldCase = round % 2 == 1;
  c.skipEmpty = round % 3 == 1;
  if (withPairs && !c.side1.empty() && !c.side2.empty()) {
    uint32_t a1 = 0;
    uint32_t a2 = 0;
    for (uint32_t count = 1 + Draw(random, 3); count > 0; --count) {
      a1 += 1 + Draw(random, 12);
      a2 += 1 + Draw(random, 12);
      if (a1 > c.side1.size() || a2 > c.side2.size()) break;
      c.pairs.push_back(static_cast<int32_t>(a1));
      c.pairs.push_back(static_cast<int32_t>(a2));
    }
  }
  return c;
}

TEST(SearchBudget, WorkIsTheNumberOfClassMembersTheSearchVisits) {
  std::mt19937 random(8);
  for (int round = 0; round < 200; ++round) {
    RandomCase c = DrawCase(random, round, false);
    SideTables tables(c.side1, c.side2, c.foldCase);
    CompareOptions options;
    SetOptions(&options, c.skipEmpty, {});
    EngineStats stats;
    RunExact(tables, options, &stats);
    EXPECT_EQ(CountSearchWork(tables.n, tables.p.get(), tables.e.get(), c.skipEmpty),
              stats.equalPairs)
        << "round " << round;
  }
}

TEST(SearchBudget, WithinTheBudgetTheSearchIsExact) {
  std::mt19937 random(9);
  for (int round = 0; round < 300; ++round) {
    RandomCase c = DrawCase(random, round, round % 2 == 0);
    SideTables tables(c.side1, c.side2, c.foldCase);
    CompareOptions options;
    SetOptions(&options, c.skipEmpty, c.pairs);
    const uint64_t work = CountSearchWork(tables.n, tables.p.get(), tables.e.get(), c.skipEmpty);
    const JVector exact = RunExact(tables, options);
    // Scoring adds at most kLongListSteps walk steps per candidate, and the search makes at
    // most one candidate per visit.
    const uint64_t withScoring = work * (1 + kLongListSteps / kWalkStepsPerVisit);
    EXPECT_EQ(RunWithin(withScoring, tables, options), exact) << "round " << round;
    if (withScoring <= kSearchBudget) {
      EXPECT_EQ(RunWithin(kSearchBudget, tables, options), exact) << "round " << round;
    }
  }
}

TEST(SearchBudget, BeyondTheBudgetAValidSubsequenceHonouringAlignAndNoEmpty) {
  std::mt19937 random(10);
  for (int round = 0; round < 600; ++round) {
    RandomCase c = DrawCase(random, round, round % 2 == 0);
    SideTables tables(c.side1, c.side2, c.foldCase);
    CompareOptions options;
    SetOptions(&options, c.skipEmpty, c.pairs);
    const uint64_t work = CountSearchWork(tables.n, tables.p.get(), tables.e.get(), c.skipEmpty);
    if (work == 0) continue;
    for (uint64_t budget : {work - 1, work / 2, work / 5, uint64_t{1}, uint64_t{0}}) {
      const std::string where = "round " + std::to_string(round) + " budget " +
                                std::to_string(budget) + " of " + std::to_string(work);
      const JVector j = RunWithin(budget, tables, options);
      const uint32_t matches = CheckCommonSubsequence(tables, j, where);
      for (uint32_t i = 1; i <= tables.n; ++i) {
        if (j[i] != 0) {
          EXPECT_TRUE(PassesAlignByWalk(i, static_cast<uint32_t>(j[i]), c.pairs))
              << where << " line " << i;
        }
      }
      if (c.skipEmpty && c.pairs.empty()) {
        // Empty side-1 lines are matched exactly where the refill matches them, given the rest.
        JVector rest = j;
        for (uint32_t i = 1; i <= tables.n; ++i) {
          if (tables.p[i].hash == 0) rest[i] = 0;
        }
        EXPECT_TRUE(MatchEmptyLines(tables.n, tables.m, tables.p.get(), tables.e.get(),
                                    rest.data(), nullptr, nullptr));
        EXPECT_EQ(rest, j) << where;
      }
      if (c.pairs.empty()) {
        const std::vector<bool> kept = RarerLines(tables, budget, c.skipEmpty);
        EXPECT_GE(matches, LongestCommonLength(tables, [&](uint32_t i) { return kept[i]; }))
            << where;
      }
    }
  }
}

// Length of a longest common subsequence of the hashes whose matches the align pairs allow,
// leaving out empty side-1 lines when skipEmpty.
uint32_t LongestAllowedLength(const SideTables& t, bool skipEmpty,
                              const std::vector<int32_t>& pairs) {
  const std::vector<uint32_t> hash2 = Side2Hashes(t);
  std::vector<std::vector<uint32_t>> length(t.n + 1, std::vector<uint32_t>(t.m + 1, 0));
  for (uint32_t i = 1; i <= t.n; ++i) {
    for (uint32_t j = 1; j <= t.m; ++j) {
      length[i][j] = std::max(length[i - 1][j], length[i][j - 1]);
      const bool kept = t.p[i].serial != 0 && !(skipEmpty && t.p[i].hash == 0);
      if (kept && t.p[i].hash == hash2[j] && PassesAlignByWalk(i, j, pairs)) {
        length[i][j] = std::max(length[i][j], length[i - 1][j - 1] + 1);
      }
    }
  }
  return length[t.n][t.m];
}

TEST(SearchBudget, BeyondTheBudgetFewDistinctLinesGiveALongestCommonSubsequence) {
  // Two to five distinct lines, where no line is rare: the guarded search is a shortest edit
  // script, so its matches (empty lines under -noempty aside, which only the refill pairs)
  // are as many as the longest common subsequence allowed.
  static const Lines alphabet = {"a", "b", "", "}", "A"};
  std::mt19937 random(12);
  for (int round = 0; round < 800; ++round) {
    const uint32_t letters = 2 + Draw(random, 4);
    RandomCase c;
    c.side1.resize(Draw(random, 60));
    c.side2.resize(Draw(random, 60));
    for (std::string& line : c.side1) line = alphabet[Draw(random, letters)];
    for (std::string& line : c.side2) line = alphabet[Draw(random, letters)];
    c.foldCase = round % 4 == 3;
    c.skipEmpty = round % 3 == 1;
    if (round % 2 == 0) {
      uint32_t a1 = 0;
      uint32_t a2 = 0;
      for (uint32_t count = 1 + Draw(random, 3); count > 0; --count) {
        a1 += 1 + Draw(random, 20);
        a2 += 1 + Draw(random, 20);
        if (a1 > c.side1.size() || a2 > c.side2.size()) break;
        c.pairs.push_back(static_cast<int32_t>(a1));
        c.pairs.push_back(static_cast<int32_t>(a2));
      }
    }
    SideTables tables(c.side1, c.side2, c.foldCase);
    CompareOptions options;
    SetOptions(&options, c.skipEmpty, c.pairs);
    const uint64_t work = CountSearchWork(tables.n, tables.p.get(), tables.e.get(), c.skipEmpty);
    if (work == 0) continue;
    const uint32_t longest = LongestAllowedLength(tables, c.skipEmpty, c.pairs);
    for (uint64_t budget : {uint64_t{0}, uint64_t{1}, work / 3, work - 1}) {
      const std::string where = "round " + std::to_string(round) + " budget " +
                                std::to_string(budget) + " of " + std::to_string(work);
      const JVector j = RunWithin(budget, tables, options);
      CheckCommonSubsequence(tables, j, where);
      uint32_t matches = 0;
      for (uint32_t i = 1; i <= tables.n; ++i) {
        if (j[i] == 0) continue;
        EXPECT_TRUE(PassesAlignByWalk(i, static_cast<uint32_t>(j[i]), c.pairs)) << where;
        if (!(c.skipEmpty && tables.p[i].hash == 0)) ++matches;
      }
      EXPECT_EQ(matches, longest) << where;
    }
  }
}

TEST(SearchBudget, AlignPairIsMatchedBeyondTheBudget) {
  // Side-1 line 2 ("a") is aligned with side-2 line 5 ("a"): matched, with nothing crossing.
  SideTables tables({"a", "a", "b", "a"}, {"a", "b", "a", "b", "a", "a"});
  CompareOptions options;
  SetOptions(&options, false, {2, 5});
  const JVector j = RunWithin(0, tables, options);
  EXPECT_EQ(j[2], 5);
  for (uint32_t i = 1; i <= tables.n; ++i) {
    if (j[i] != 0) {
      EXPECT_TRUE(PassesAlignByWalk(i, static_cast<uint32_t>(j[i]), {2, 5})) << i;
    }
  }
}

// Lines of a file-like text: 20% blank, 5% "}", 5% from a few repeated lines, the rest
// distinct; side 2 replaces, inserts or drops about one line in fifty.
void MakeFileLike(std::mt19937& random, std::size_t count, Lines* side1, Lines* side2) {
  static const Lines common = {"{", "    return 0;", "else", "end", "    break;"};
  for (std::size_t t = 0; t < count; ++t) {
    const uint32_t r = Draw(random, 100);
    side1->push_back(r < 20   ? ""
                     : r < 25 ? "}"
                     : r < 30 ? common[Draw(random, 5)]
                              : "line " + std::to_string(t));
  }
  for (std::size_t t = 0; t < count; ++t) {
    const uint32_t r = Draw(random, 150);
    if (r == 0) side2->push_back("new " + std::to_string(t));
    if (r == 1) continue;
    side2->push_back(r == 2 ? "changed " + std::to_string(t) : (*side1)[t]);
  }
}

TEST(SearchBudget, FileLikePairStaysWithinAFractionOfAPercentOfTheLongest) {
  std::mt19937 random(11);
  Lines side1;
  Lines side2;
  MakeFileLike(random, 3000, &side1, &side2);
  SideTables tables(side1, side2);
  CompareOptions options;
  const uint64_t work = CountSearchWork(tables.n, tables.p.get(), tables.e.get(), false);
  const uint32_t longest = CheckCommonSubsequence(tables, RunExact(tables, options), "exact");
  for (uint64_t budget : {work / 2, work / 10, work / 100}) {
    const uint32_t matches =
        CheckCommonSubsequence(tables, RunWithin(budget, tables, options), "guarded");
    EXPECT_GE(matches * 1000.0, longest * 995.0) << "budget " << budget << " of " << work;
  }
}

TEST(SearchBudget, RunsOfRarerLinesStillGiveNearlyTheLongest) {
  // Each of 1,000 lines is followed by a run of 16 copies of its own partner line, and side 2
  // starts a hunk of edits at about one line in five. The runs are rare enough to anchor on
  // but make long peer lists, so the first anchor search passes its scoring limit: it must
  // then anchor on fewer lines, not leave the whole pair to a shortest-script search too
  // short of work for it (which kept 88% of the longest).
  std::mt19937 random(5);
  Lines side1;
  for (int g = 0; g < 1000; ++g) {
    side1.push_back("unique " + std::to_string(g));
    for (int k = 0; k < 16; ++k) side1.push_back("run " + std::to_string(g));
  }
  Lines side2;
  int serial = 0;
  for (std::size_t t = 0; t < side1.size();) {
    if (Draw(random, 300) >= 60) {
      side2.push_back(side1[t++]);
      continue;
    }
    const uint32_t hunk = 1 + Draw(random, 5);
    const uint32_t kind = Draw(random, 3);
    for (uint32_t k = 0; k < hunk; ++k) {
      if (kind == 0 && t < side1.size()) side2.push_back(side1[t++] + " edited");
      if (kind == 1) ++t;
      if (kind == 2) side2.push_back("inserted " + std::to_string(++serial));
    }
  }
  SideTables tables(side1, side2);
  CompareOptions options;
  const uint64_t work = CountSearchWork(tables.n, tables.p.get(), tables.e.get(), false);
  const uint32_t longest = CheckCommonSubsequence(tables, RunExact(tables, options), "exact");
  for (uint64_t budget : {work / 10, work / 30}) {
    const uint32_t matches =
        CheckCommonSubsequence(tables, RunWithin(budget, tables, options), "guarded");
    EXPECT_GE(matches * 1000.0, longest * 995.0) << "budget " << budget << " of " << work;
  }
}

struct LargeCase {
  const char* name;
  Lines side1;
  Lines side2;
  uint32_t expectedMatches;
};

TEST(SearchBudget, ManyEqualLinesFinishWithinTheDefaultBudget) {
  // Far beyond the budget (up to 4 * 10^8 equal pairs): every case ends quickly, with bounded
  // memory, and pairs the equal lines in order.
  Lines alternating1;
  Lines alternating2;
  for (int t = 0; t < 20000; ++t) {
    alternating1.push_back(t % 2 == 0 ? "a" : "b");
    alternating2.push_back(t % 2 == 0 ? "b" : "a");
  }
  const std::vector<LargeCase> cases = {
      {"identical lines", Lines(20000, "x"), Lines(20000, "x"), 20000},
      {"ten lines against many", Lines(10, "x"), Lines(2000000, "x"), 10},
      {"many lines against a few", Lines(500000, "x"), Lines(40, "x"), 40},
      {"alternating lines, shifted", alternating1, alternating2, 19999},
  };
  for (const LargeCase& c : cases) {
    SideTables tables(c.side1, c.side2);
    CompareOptions options;
    ASSERT_GT(CountSearchWork(tables.n, tables.p.get(), tables.e.get(), false), kSearchBudget)
        << c.name;
    const JVector j = RunWithin(kSearchBudget, tables, options);
    EXPECT_EQ(CheckCommonSubsequence(tables, j, c.name), c.expectedMatches) << c.name;
  }
}

}  // namespace
}  // namespace morvane::testing
