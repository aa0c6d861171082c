// The readable placement on plain arrays: on random matchings it keeps their length, gives a
// valid matching (equal lines, increasing on both sides) with no more change groups, keeps the
// fixed pairs, and leaves the J vector alone when told to stop.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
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
