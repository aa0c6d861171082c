// The readable placement on plain arrays: on random matchings it keeps their length, gives a
// valid matching (equal lines, increasing on both sides) with no more change groups, keeps the
// fixed pairs, and leaves the J vector alone when told to stop during the first slides.
// Against a reference it reaches the fewest change groups of a longest matching where no long
// run of matched lines bounds the regrouping.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "placement/placement.h"

namespace morvane {
namespace {

struct TwoSides {
  std::vector<std::string> lines[2];
  int stopAfter = -1;  // polls before the stop; -1 never stops

  static const char* Text(void* context, int side, uint32_t line, std::size_t* length) {
    const std::string& text = static_cast<TwoSides*>(context)->lines[side][line - 1];
    *length = text.size();
    return text.data();
  }
  static bool Equal(void* context, uint32_t line1, uint32_t line2) {
    auto* sides = static_cast<TwoSides*>(context);
    return sides->lines[0][line1 - 1] == sides->lines[1][line2 - 1];
  }
  static bool Stop(void* context) {
    auto* sides = static_cast<TwoSides*>(context);
    return sides->stopAfter >= 0 && sides->stopAfter-- == 0;
  }
  PlacementLines View() { return {this, Text, Equal, Stop}; }
};

// Lines drawn from a few values that make slidable groups: blanks, braces, openers, closers.
std::vector<std::string> RandomLines(std::mt19937* random, int count) {
  static const char* const kValues[] = {"", "a", "b", "}", "{", "#if X", "#endif", "  a", "<li>",
                                        "</li>"};
  std::uniform_int_distribution<int> value(0, 9);
  std::vector<std::string> lines;
  for (int k = 0; k < count; ++k) lines.emplace_back(kValues[value(*random)]);
  return lines;
}

// A J vector of a longest common subsequence, taking the first of equal choices.
std::vector<int32_t> LongestMatching(const TwoSides& sides) {
  const auto& a = sides.lines[0];
  const auto& b = sides.lines[1];
  const std::size_t n = a.size();
  const std::size_t m = b.size();
  std::vector<std::vector<int>> length(n + 1, std::vector<int>(m + 1, 0));
  for (std::size_t i = n; i-- > 0;) {
    for (std::size_t k = m; k-- > 0;) {
      length[i][k] = a[i] == b[k] ? length[i + 1][k + 1] + 1
                                  : std::max(length[i + 1][k], length[i][k + 1]);
    }
  }
  std::vector<int32_t> j(n + 1, 0);
  for (std::size_t i = 0, k = 0; i < n && k < m;) {
    if (a[i] == b[k]) {
      j[i + 1] = static_cast<int32_t>(k + 1);
      ++i;
      ++k;
    } else if (length[i + 1][k] >= length[i][k + 1]) {
      ++i;
    } else {
      ++k;
    }
  }
  return j;
}

int Matched(const std::vector<int32_t>& j) {
  int count = 0;
  for (std::size_t i = 1; i < j.size(); ++i) count += j[i] != 0;
  return count;
}

// The change groups: gaps between consecutive matches (and at the ends) holding a change.
int ChangeGroups(const std::vector<int32_t>& j, uint32_t m) {
  int groups = 0;
  int32_t previous1 = 0;
  int32_t previous2 = 0;
  for (std::size_t i = 1; i < j.size(); ++i) {
    if (j[i] == 0) continue;
    if (static_cast<int32_t>(i) - previous1 > 1 || j[i] - previous2 > 1) ++groups;
    previous1 = static_cast<int32_t>(i);
    previous2 = j[i];
  }
  if (static_cast<int32_t>(j.size() - 1) > previous1 || static_cast<int32_t>(m) > previous2) {
    ++groups;
  }
  return groups;
}

TEST(Placement, RandomMatchingsKeepLengthValidityAndGroups) {
  std::mt19937 random(28);
  std::uniform_int_distribution<int> size(0, 40);
  for (int round = 0; round < 2000; ++round) {
    TwoSides sides;
    sides.lines[0] = RandomLines(&random, size(random));
    sides.lines[1] = RandomLines(&random, size(random));
    std::vector<int32_t> j = LongestMatching(sides);
    const std::vector<int32_t> before = j;
    const auto n = static_cast<uint32_t>(sides.lines[0].size());
    const auto m = static_cast<uint32_t>(sides.lines[1].size());
    ASSERT_EQ(PlaceReadably(n, m, j.data(), sides.View(), nullptr, 0), PlacementOutcome::kPlaced);
    ASSERT_EQ(Matched(j), Matched(before)) << "round " << round;
    ASSERT_LE(ChangeGroups(j, m), ChangeGroups(before, m)) << "round " << round;
    int32_t previous = 0;
    for (uint32_t i = 1; i <= n; ++i) {
      if (j[i] == 0) continue;
      ASSERT_GT(j[i], previous) << "round " << round;
      ASSERT_LE(static_cast<uint32_t>(j[i]), m);
      ASSERT_EQ(sides.lines[0][i - 1], sides.lines[1][j[i] - 1]) << "round " << round;
      previous = j[i];
    }
  }
}

// A common subsequence drawn at random, mostly shorter than the longest: each pair of equal
// lines found in turn is taken or passed over by a coin.
std::vector<int32_t> RandomMatching(const TwoSides& sides, std::mt19937* random) {
  std::vector<int32_t> j(sides.lines[0].size() + 1, 0);
  std::size_t k = 0;
  for (std::size_t i = 0; i < sides.lines[0].size(); ++i) {
    for (std::size_t next = k; next < sides.lines[1].size(); ++next) {
      if (sides.lines[0][i] == sides.lines[1][next] && (*random)() % 4 != 0) {
        j[i + 1] = static_cast<int32_t>(next + 1);
        k = next + 1;
        break;
      }
    }
  }
  return j;
}

// The fewest change groups of a matching of the most pairs, by a search over suffixes: the
// best {pairs, -groups} from lines i, k on when the step before was a pair (1) or not (0).
int FewestGroupsOfLongest(const TwoSides& sides) {
  const auto& a = sides.lines[0];
  const auto& b = sides.lines[1];
  const std::size_t n = a.size();
  const std::size_t m = b.size();
  using Score = std::pair<int, int>;  // {pairs, -groups}
  std::vector<Score> best[2];
  for (auto& table : best) table.assign((n + 1) * (m + 1), Score{0, 0});
  auto at = [&](int afterPair, std::size_t i, std::size_t k) -> Score& {
    return best[afterPair][i * (m + 1) + k];
  };
  for (std::size_t i = n + 1; i-- > 0;) {
    for (std::size_t k = m + 1; k-- > 0;) {
      for (int afterPair = 0; afterPair < 2; ++afterPair) {
        if (i == n && k == m) {
          at(afterPair, i, k) = {0, 0};
          continue;
        }
        Score score{-1, 0};
        const int opens = afterPair;  // a change right after a pair opens a group
        if (i < n) {
          const Score& next = at(0, i + 1, k);
          score = std::max(score, Score{next.first, next.second - opens});
        }
        if (k < m) {
          const Score& next = at(0, i, k + 1);
          score = std::max(score, Score{next.first, next.second - opens});
        }
        if (i < n && k < m && a[i] == b[k]) {
          const Score& next = at(1, i + 1, k + 1);
          score = std::max(score, Score{next.first + 1, next.second});
        }
        at(afterPair, i, k) = score;
      }
    }
  }
  return -at(1, 0, 0).second;
}

// Whether run lines in a row of side 1 equal run lines in a row of side 2 somewhere, so that
// a matching can have a run of that many pairs.
bool HaveCommonRun(const TwoSides& sides, std::size_t run) {
  const auto& a = sides.lines[0];
  const auto& b = sides.lines[1];
  for (std::size_t i = 0; i + run <= a.size(); ++i) {
    for (std::size_t k = 0; k + run <= b.size(); ++k) {
      if (std::equal(a.begin() + i, a.begin() + i + run, b.begin() + k)) return true;
    }
  }
  return false;
}

// Whether some line occurs exactly once on each side.
bool HaveUniquePair(const TwoSides& sides) {
  for (const std::string& line : sides.lines[0]) {
    if (std::count(sides.lines[0].begin(), sides.lines[0].end(), line) == 1 &&
        std::count(sides.lines[1].begin(), sides.lines[1].end(), line) == 1) {
      return true;
    }
  }
  return false;
}

TEST(Placement, RandomShorterMatchingsKeepTheirLength) {
  std::mt19937 random(1028);
  std::uniform_int_distribution<int> size(0, 40);
  for (int round = 0; round < 2000; ++round) {
    TwoSides sides;
    sides.lines[0] = RandomLines(&random, size(random));
    sides.lines[1] = RandomLines(&random, size(random));
    std::vector<int32_t> j = RandomMatching(sides, &random);
    const std::vector<int32_t> before = j;
    const auto n = static_cast<uint32_t>(sides.lines[0].size());
    const auto m = static_cast<uint32_t>(sides.lines[1].size());
    ASSERT_EQ(PlaceReadably(n, m, j.data(), sides.View(), nullptr, 0), PlacementOutcome::kPlaced);
    ASSERT_EQ(Matched(j), Matched(before)) << "round " << round;
    ASSERT_LE(ChangeGroups(j, m), ChangeGroups(before, m)) << "round " << round;
    int32_t previous = 0;
    for (uint32_t i = 1; i <= n; ++i) {
      if (j[i] == 0) continue;
      ASSERT_GT(j[i], previous) << "round " << round;
      ASSERT_EQ(sides.lines[0][i - 1], sides.lines[1][j[i] - 1]) << "round " << round;
      previous = j[i];
    }
  }
}

// Short pairs over a few values. Where no four lines in a row are common to both sides (no run
// of matched lines bounds the regrouping) and no line occurs once on each side (a pair the
// regrouping keeps), the result has the fewest groups any longest matching has.
TEST(Placement, RegroupingReachesTheFewestGroups) {
  std::mt19937 random(2801);
  std::uniform_int_distribution<int> size(0, 12);
  static const char* const kValues[] = {"", "}", "{", "*/"};
  int regrouped = 0;
  for (int round = 0; round < 3000; ++round) {
    TwoSides sides;
    for (auto& side : sides.lines) {
      const int count = size(random);
      for (int k = 0; k < count; ++k) side.emplace_back(kValues[random() % 4]);
    }
    std::vector<int32_t> j = LongestMatching(sides);
    const int before = ChangeGroups(j, static_cast<uint32_t>(sides.lines[1].size()));
    ASSERT_EQ(PlaceReadably(static_cast<uint32_t>(sides.lines[0].size()),
                            static_cast<uint32_t>(sides.lines[1].size()), j.data(),
                            sides.View(), nullptr, 0),
              PlacementOutcome::kPlaced);
    const int after = ChangeGroups(j, static_cast<uint32_t>(sides.lines[1].size()));
    const int fewest = FewestGroupsOfLongest(sides);
    ASSERT_GE(after, fewest) << "round " << round;
    if (!HaveCommonRun(sides, 4) && !HaveUniquePair(sides)) {
      ASSERT_EQ(after, fewest) << "round " << round;
    }
    regrouped += after < before;
  }
  // The pairs do exercise the regrouping.
  EXPECT_GT(regrouped, 0);
}

// Three change groups where the longest matching pairs the `}` and blank lines otherwise:
// slides cannot join them, matching the `}` and the first blank line with the lines below them
// leaves an inserted blank line and the deleted end.
TEST(Placement, RegroupingJoinsTwoGroups) {
  TwoSides sides;
  sides.lines[0] = {"}", "", "", "b"};
  sides.lines[1] = {"", "}", ""};
  std::vector<int32_t> j = LongestMatching(sides);
  ASSERT_EQ(ChangeGroups(j, 3), 3);
  const std::vector<int32_t> joined = {0, 2, 3, 0, 0};
  ASSERT_EQ(PlaceReadably(4, 3, j.data(), sides.View(), nullptr, 0), PlacementOutcome::kPlaced);
  EXPECT_EQ(j, joined);
  // A stop at any poll, in the first slides, the regrouping or the slides after it, leaves a
  // matching of the same length: the one that came, until the first slides are done.
  const std::vector<int32_t> seed = LongestMatching(sides);
  for (int polls = 0; polls < 12; ++polls) {
    j = seed;
    sides.stopAfter = polls;
    const PlacementOutcome outcome = PlaceReadably(4, 3, j.data(), sides.View(), nullptr, 0);
    if (outcome == PlacementOutcome::kPlaced) {
      EXPECT_EQ(j, joined) << "stop after " << polls << " polls";
      continue;
    }
    EXPECT_EQ(Matched(j), Matched(seed)) << "stop after " << polls << " polls";
    for (uint32_t i = 1; i <= 4; ++i) {
      if (j[i] != 0) {
        EXPECT_EQ(sides.lines[0][i - 1], sides.lines[1][j[i] - 1]);
      }
    }
  }
}

// The same two groups to join, with lines of their own deleted and inserted after them: the
// stretch grows past the small stretches (4,096 cells) to a long one (a file mostly rewritten),
// which is joined as well.
TEST(Placement, RegroupingJoinsTwoGroupsInALongStretch) {
  for (const int padding : {20, 100, 400}) {
    TwoSides sides;
    sides.lines[0] = {"}", "", "", "b"};
    sides.lines[1] = {"", "}", ""};
    for (int k = 0; k < padding; ++k) {
      sides.lines[0].push_back("deleted " + std::to_string(k));
      sides.lines[1].push_back("inserted " + std::to_string(k));
    }
    const auto n = static_cast<uint32_t>(sides.lines[0].size());
    const auto m = static_cast<uint32_t>(sides.lines[1].size());
    std::vector<int32_t> j = LongestMatching(sides);
    ASSERT_EQ(ChangeGroups(j, m), 3) << "padding " << padding;
    ASSERT_EQ(PlaceReadably(n, m, j.data(), sides.View(), nullptr, 0), PlacementOutcome::kPlaced);
    std::vector<int32_t> joined(n + 1, 0);
    joined[1] = 2;
    joined[2] = 3;
    EXPECT_EQ(j, joined) << "padding " << padding;
  }
}

TEST(Placement, FixedPairsStayMatched) {
  std::mt19937 random(2028);
  std::uniform_int_distribution<int> size(1, 40);
  for (int round = 0; round < 1000; ++round) {
    TwoSides sides;
    sides.lines[0] = RandomLines(&random, size(random));
    sides.lines[1] = RandomLines(&random, size(random));
    std::vector<int32_t> j = LongestMatching(sides);
    std::vector<int32_t> fixed;
    for (std::size_t i = 1; i < j.size(); ++i) {
      if (j[i] != 0 && random() % 3 == 0) {
        fixed.push_back(static_cast<int32_t>(i));
        fixed.push_back(j[i]);
      }
    }
    ASSERT_EQ(PlaceReadably(static_cast<uint32_t>(sides.lines[0].size()),
                            static_cast<uint32_t>(sides.lines[1].size()), j.data(),
                            sides.View(), fixed.data(), static_cast<int32_t>(fixed.size())),
              PlacementOutcome::kPlaced);
    for (std::size_t k = 0; k < fixed.size(); k += 2) {
      ASSERT_EQ(j[fixed[k]], fixed[k + 1]) << "round " << round;
    }
  }
}

TEST(Placement, StopLeavesTheMatchingAsItWas) {
  TwoSides sides;
  sides.lines[0] = {"a", "", "b"};
  sides.lines[1] = {"a", "x", "", "y", "", "b"};
  std::vector<int32_t> j = {0, 1, 3, 6};
  sides.stopAfter = 1;
  EXPECT_EQ(PlaceReadably(3, 6, j.data(), sides.View(), nullptr, 0), PlacementOutcome::kStopped);
  EXPECT_EQ(j, (std::vector<int32_t>{0, 1, 3, 6}));
  sides.stopAfter = -1;
  EXPECT_EQ(PlaceReadably(3, 6, j.data(), sides.View(), nullptr, 0), PlacementOutcome::kPlaced);
  EXPECT_EQ(j, (std::vector<int32_t>{0, 1, 5, 6}));
}

}  // namespace
}  // namespace morvane
