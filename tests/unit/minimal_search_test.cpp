// The search of -search minimal beyond the work budget: a valid common subsequence on every
// path (exact, bounded with guesses, anchored, under -noempty), the longest wherever no box
// passes its cost bound, never shorter than the guarded search's there, the same result as
// the standard search within the budget, and work linear in the input.
#include "engine/minimal_search.h"

#include <gtest/gtest.h>

#include <algorithm>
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

JVector Adopt(int32_t* raw, uint32_t n) {
  TclBlock<int32_t> j = TclBlock<int32_t>::Adopt(raw);
  EXPECT_TRUE(j) << "the search failed";
  if (!j) return JVector(n + 1, 0);
  return JVector(j.get(), j.get() + n + 1);
}

// Matches of j; fails the test unless they increase on both sides and pair equal hashes.
uint32_t CheckMatching(const SideTables& t, const JVector& j, const std::string& where) {
  std::vector<uint32_t> hash2(t.m + 1);
  for (uint32_t x = 1; x <= t.m; ++x) hash2[t.e[x].serial] = t.e[x].hash;
  int32_t last = 0;
  uint32_t matches = 0;
  for (uint32_t i = 1; i <= t.n; ++i) {
    if (j[i] == 0) continue;
    EXPECT_GT(j[i], last) << where << " line " << i;
    EXPECT_LE(j[i], static_cast<int32_t>(t.m)) << where;
    if (j[i] > 0 && j[i] <= static_cast<int32_t>(t.m)) {
      EXPECT_EQ(t.p[i].hash, hash2[j[i]]) << where;
    }
    last = j[i];
    ++matches;
  }
  return matches;
}

// Length of a longest common subsequence of the hashes whose matches the align pairs allow
// (side-1 empty lines left out under skipEmpty).
uint32_t Longest(const SideTables& t, bool skipEmpty, const std::vector<int32_t>& pairs = {}) {
  std::vector<uint32_t> hash2(t.m + 1);
  for (uint32_t x = 1; x <= t.m; ++x) hash2[t.e[x].serial] = t.e[x].hash;
  std::vector<uint32_t> row(t.m + 1, 0);
  std::vector<uint32_t> next(t.m + 1, 0);
  for (uint32_t i = 1; i <= t.n; ++i) {
    const bool kept = !(skipEmpty && t.p[i].hash == 0);
    for (uint32_t x = 1; x <= t.m; ++x) {
      next[x] = std::max(next[x - 1], row[x]);
      if (kept && t.p[i].hash == hash2[x] && PassesAlignByWalk(i, x, pairs)) {
        next[x] = std::max(next[x], row[x - 1] + 1);
      }
    }
    std::swap(row, next);
  }
  return row[t.m];
}

// Up to three align pairs, increasing on both sides, into options and pairs.
void DrawPairs(std::mt19937& random, const SideTables& t, CompareOptions* options,
               std::vector<int32_t>* pairs) {
  uint32_t a1 = 0;
  uint32_t a2 = 0;
  for (uint32_t count = 1 + Draw(random, 3); count > 0; --count) {
    a1 += 1 + Draw(random, 40);
    a2 += 1 + Draw(random, 40);
    if (a1 > t.n || a2 > t.m) break;
    pairs->push_back(static_cast<int32_t>(a1));
    pairs->push_back(static_cast<int32_t>(a2));
  }
  options->alignCount = static_cast<int32_t>(pairs->size());
  for (std::size_t k = 0; k < pairs->size(); ++k) options->alignRoom[k] = (*pairs)[k];
}

// Matches of j, side-1 empty lines left out under skipEmpty (those only the refill pairs).
uint32_t SearchedMatches(const SideTables& t, const JVector& j, bool skipEmpty) {
  uint32_t matches = 0;
  for (uint32_t i = 1; i <= t.n; ++i) matches += j[i] != 0 && !(skipEmpty && t.p[i].hash == 0);
  return matches;
}

// Random sides over the first letters of a small alphabet, with edits that leave some lines
// without partner: the repetitive shapes the guarded search struggles with.
void DrawSides(std::mt19937& random, uint32_t most, Lines* side1, Lines* side2) {
  static const Lines alphabet = {"", "}", "a", "b", "c", "d", "e", "f"};
  const uint32_t letters = 2 + Draw(random, static_cast<uint32_t>(alphabet.size()) - 1);
  side1->assign(Draw(random, most), "");
  side2->assign(Draw(random, most), "");
  uint32_t serial = 0;
  for (std::string& line : *side1) {
    line = Draw(random, 8) == 0 ? "one " + std::to_string(serial++) : alphabet[Draw(random, letters)];
  }
  for (std::string& line : *side2) {
    line = Draw(random, 8) == 0 ? "two " + std::to_string(serial++) : alphabet[Draw(random, letters)];
  }
  // A few lines unique on both sides, for the anchors.
  for (uint32_t k = Draw(random, 4); k > 0 && !side1->empty() && !side2->empty(); --k) {
    const std::string line = "both " + std::to_string(serial++);
    (*side1)[Draw(random, static_cast<uint32_t>(side1->size()))] = line;
    (*side2)[Draw(random, static_cast<uint32_t>(side2->size()))] = line;
  }
}

TEST(MinimalSearch, EveryPathGivesAValidMatching) {
  // Cost bounds 1 to 8 make the bounded search guess on these small inputs, with and without
  // the shortest-script try (minimal steps 0 or plenty), under -noempty and with align pairs.
  std::mt19937 random(28);
  for (int round = 0; round < 600; ++round) {
    Lines side1;
    Lines side2;
    DrawSides(random, 120, &side1, &side2);
    SideTables t(side1, side2);
    CompareOptions options;
    options.skipEmpty = round % 3 == 1 ? 1 : 0;
    const uint64_t cost = 1 + Draw(random, 8);
    const uint64_t minimalSteps = round % 2 == 0 ? 0 : uint64_t{1} << 20;
    std::vector<int32_t> pairs;
    if (round % 4 == 3) DrawPairs(random, t, &options, &pairs);
    const std::string where = "round " + std::to_string(round) + " cost " + std::to_string(cost);
    MinimalSearchStats stats;
    const JVector j = Adopt(BuildJVectorMinimalWith(minimalSteps, cost, t.n, t.m, t.p.get(),
                                                    t.e.get(), &options, &stats),
                            t.n);
    CheckMatching(t, j, where);
    for (uint32_t i = 1; i <= t.n; ++i) {
      if (j[i] != 0) {
        EXPECT_TRUE(PassesAlignByWalk(i, static_cast<uint32_t>(j[i]), pairs)) << where;
      }
    }
    const uint32_t longest = Longest(t, options.skipEmpty != 0, pairs);
    EXPECT_LE(SearchedMatches(t, j, options.skipEmpty != 0), longest) << where;
    if (stats.shortest) {
      EXPECT_EQ(SearchedMatches(t, j, options.skipEmpty != 0), longest) << where;
    }
  }
}

TEST(MinimalSearch, BeyondTheBudgetLongestAndNeverShorterThanTheGuardedSearch) {
  // At the real cost bound no box of these inputs passes it, so the result is a longest common
  // subsequence that the align pairs allow, while the guarded search (budget 0) may fall short
  // of it.
  std::mt19937 random(29);
  for (int round = 0; round < 300; ++round) {
    Lines side1;
    Lines side2;
    DrawSides(random, 200, &side1, &side2);
    SideTables t(side1, side2);
    const bool skipEmpty = round % 3 == 1;
    CompareOptions guarded;
    guarded.skipEmpty = skipEmpty ? 1 : 0;
    CompareOptions minimal;
    minimal.skipEmpty = guarded.skipEmpty;
    minimal.search = kSearchMinimal;
    std::vector<int32_t> pairs;
    if (round % 2 == 1) {
      std::mt19937 same = random;
      DrawPairs(random, t, &guarded, &pairs);
      pairs.clear();
      DrawPairs(same, t, &minimal, &pairs);
    }
    const std::string where = "round " + std::to_string(round);
    const JVector standard =
        Adopt(BuildJVectorWithin(0, t.n, t.m, t.p.get(), t.e.get(), &guarded), t.n);
    const JVector found =
        Adopt(BuildJVectorWithin(0, t.n, t.m, t.p.get(), t.e.get(), &minimal), t.n);
    CheckMatching(t, found, where);
    for (uint32_t i = 1; i <= t.n; ++i) {
      if (found[i] != 0) {
        EXPECT_TRUE(PassesAlignByWalk(i, static_cast<uint32_t>(found[i]), pairs)) << where;
      }
    }
    EXPECT_EQ(SearchedMatches(t, found, skipEmpty), Longest(t, skipEmpty, pairs)) << where;
    EXPECT_GE(SearchedMatches(t, found, skipEmpty), SearchedMatches(t, standard, skipEmpty))
        << where;
  }
}

// Text-like sides: distinct lines among many blank lines and braces (the equal pairs far
// outnumber the lines), side 2 an edited copy of side 1 with editRate edits per 100 lines, or
// drawn on its own (many differences).
void DrawText(std::mt19937& random, uint32_t most, Lines* side1, Lines* side2) {
  static const Lines common = {"", "", "}", "{", "  return 0;", "end"};
  side1->clear();
  side2->clear();
  const uint32_t size = Draw(random, most);
  const uint32_t commonShare = 20 + Draw(random, 75);
  for (uint32_t t = 0; t < size; ++t) {
    side1->push_back(Draw(random, 100) < commonShare
                         ? common[Draw(random, static_cast<uint32_t>(common.size()))]
                         : "line " + std::to_string(Draw(random, size + 1)));
  }
  if (Draw(random, 6) == 0) {
    for (uint32_t t = Draw(random, most); t > 0; --t) {
      side2->push_back(common[Draw(random, static_cast<uint32_t>(common.size()))]);
    }
    return;
  }
  const uint32_t editRate = 1 + Draw(random, 30);
  for (const std::string& line : *side1) {
    if (Draw(random, 100) >= editRate) {
      side2->push_back(line);
      continue;
    }
    switch (Draw(random, 4)) {
      case 0:
        side2->push_back("changed " + line);
        break;
      case 1:
        side2->push_back(line);
        side2->push_back(common[Draw(random, static_cast<uint32_t>(common.size()))]);
        break;
      case 2:
        break;
      default:
        side2->push_back(common[Draw(random, static_cast<uint32_t>(common.size()))]);
        break;
    }
  }
}

TEST(MinimalSearch, WithinTheBudgetAsManyMatchesAsTheStandardSearch) {
  // The result may place its matches otherwise than the standard search, but never match
  // fewer lines: against the reference engine on text-like sides (where the shortest-script
  // try runs first) and on the small-alphabet ones, with -nocase, -noempty and align pairs.
  std::mt19937 random(30);
  for (int round = 0; round < 600; ++round) {
    Lines side1;
    Lines side2;
    if (round % 2 == 0) {
      DrawText(random, round % 10 == 0 ? 3000 : 300, &side1, &side2);
    } else {
      DrawSides(random, 60, &side1, &side2);
    }
    SideTables t(side1, side2, round % 5 == 1);
    CompareOptions standard;
    standard.skipEmpty = round % 3 == 1 ? 1 : 0;
    std::vector<int32_t> pairs;
    if (round % 7 == 3) DrawPairs(random, t, &standard, &pairs);
    CompareOptions minimal;
    minimal.skipEmpty = standard.skipEmpty;
    minimal.search = kSearchMinimal;
    minimal.alignCount = standard.alignCount;
    for (std::size_t k = 0; k < pairs.size(); ++k) minimal.alignRoom[k] = pairs[k];
    const std::string where = "round " + std::to_string(round);
    const JVector found =
        Adopt(BuildJVectorWithin(kSearchBudget, t.n, t.m, t.p.get(), t.e.get(), &minimal), t.n);
    // Within the budget means within the exact search's limits (its scoring work counts too).
    bool pastLimits = false;
    const TclBlock<int32_t> exact = TclBlock<int32_t>::Adopt(BuildJVectorLimited(
        kSearchBudget, t.n, t.m, t.p.get(), t.e.get(), &standard, nullptr, &pastLimits));
    if (pastLimits) continue;
    reference::EngineStats stats;
    const JVector standardMatches = Adopt(
        reference::BuildJVectorCounted(t.n, t.m, t.p.get(), t.e.get(), &standard, &stats), t.n);
    EXPECT_EQ(CheckMatching(t, found, where), CheckMatching(t, standardMatches, where)) << where;
    for (uint32_t i = 1; i <= t.n; ++i) {
      if (found[i] != 0) {
        EXPECT_TRUE(PassesAlignByWalk(i, static_cast<uint32_t>(found[i]), pairs)) << where;
      }
    }
  }
}

TEST(MinimalSearch, ShortestScriptTryFindsTheLongestOrGivesUp) {
  // With plenty of steps the try gives a longest common subsequence; with too few it gives up
  // and leaves the call to the exact search. Not tried under -noempty or with align pairs.
  std::mt19937 random(32);
  for (int round = 0; round < 300; ++round) {
    Lines side1;
    Lines side2;
    DrawText(random, 400, &side1, &side2);
    SideTables t(side1, side2, round % 2 == 1);
    CompareOptions options;
    options.search = kSearchMinimal;
    const std::string where = "round " + std::to_string(round);
    const uint64_t steps = round % 3 == 2 ? Draw(random, 50) : uint64_t{1} << 30;
    int32_t* raw = nullptr;
    const ShortestTry tried = TryShortestScript(steps, t.n, t.m, t.p.get(), t.e.get(), &options, &raw);
    if (tried == ShortestTry::kFound) {
      EXPECT_EQ(CheckMatching(t, Adopt(raw, t.n), where), Longest(t, false)) << where;
    } else {
      EXPECT_EQ(tried, ShortestTry::kOutOfReach) << where;
      EXPECT_EQ(raw, nullptr) << where;
      EXPECT_NE(steps, uint64_t{1} << 30) << where;
    }
  }
  Lines side1 = {"a", "", "b", "", "c"};
  Lines side2 = {"a", "", "x", "", "c"};
  SideTables t(side1, side2);
  for (const bool skipEmpty : {true, false}) {
    CompareOptions options;
    options.search = kSearchMinimal;
    options.skipEmpty = skipEmpty ? 1 : 0;
    if (!skipEmpty) {
      options.alignCount = 2;
      options.alignRoom[0] = 3;
      options.alignRoom[1] = 3;
    }
    int32_t* raw = nullptr;
    EXPECT_EQ(TryShortestScript(uint64_t{1} << 30, t.n, t.m, t.p.get(), t.e.get(), &options, &raw),
              ShortestTry::kOutOfReach);
    EXPECT_EQ(raw, nullptr);
  }
}

TEST(MinimalSearch, RecordsWhoseEveryStatusChangedAreMinimalInLinearWork) {
  // Four-line records in which every status line changed: the guarded search collapses on
  // these; set aside, the status lines leave two equal sides.
  Lines side1;
  Lines side2;
  for (int record = 0; record < 20000; ++record) {
    for (Lines* side : {&side1, &side2}) {
      side->push_back("<record>");
      side->push_back(side == &side1 ? "  <status>old</status>" : "  <status>new</status>");
      side->push_back("  <flag>1</flag>");
      side->push_back("</record>");
    }
  }
  SideTables t(side1, side2);
  CompareOptions options;
  options.search = kSearchMinimal;
  MinimalSearchStats stats;
  const JVector j = Adopt(BuildJVectorMinimalWith(MinimalTrySteps(t.n, t.m),
                                                  MinimalSearchCostBound(), t.n, t.m, t.p.get(),
                                                  t.e.get(), &options, &stats),
                          t.n);
  EXPECT_EQ(CheckMatching(t, j, "records"), 60000u);
  EXPECT_EQ(stats.kept1, 60000u);
  EXPECT_TRUE(stats.shortest);
  EXPECT_LE(stats.steps, uint64_t{t.n} + t.m);
}

TEST(MinimalSearch, WorkStaysLinearOnLinesOfTwoValues) {
  // No line without partner, no unique line, far more differences than the cost bound: the
  // steps of all searches stay within a constant per line and cost bound, and the result within
  // a few percent of the longest.
  std::mt19937 random(31);
  Lines side1(3000);
  Lines side2(3000);
  for (std::string& line : side1) line = Draw(random, 2) == 0 ? "a" : "b";
  for (std::string& line : side2) line = Draw(random, 2) == 0 ? "a" : "b";
  SideTables t(side1, side2);
  CompareOptions options;
  const uint64_t cost = 16;
  MinimalSearchStats stats;
  const JVector j =
      Adopt(BuildJVectorMinimalWith(0, cost, t.n, t.m, t.p.get(), t.e.get(), &options, &stats), t.n);
  const uint32_t matches = CheckMatching(t, j, "two values");
  EXPECT_FALSE(stats.shortest);
  EXPECT_LE(stats.steps, 32 * cost * (uint64_t{t.n} + t.m));
  EXPECT_GE(matches * 100, Longest(t, false) * 95u);
}

}  // namespace
}  // namespace morvane::testing
