// The slot search against the rule it implements: the last slot from the floor up whose line2
// is not above j.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "engine/slot_search.h"

namespace morvane::testing {
namespace {

// The answer by walking up from the floor.
SlotOutcome WalkForSlot(const std::vector<uint32_t>& line2, uint32_t floor, uint32_t j,
                        uint32_t* s) {
  if (line2[floor] > j) return SlotOutcome::kNone;
  uint32_t t = floor;
  while (line2[t + 1] <= j) ++t;
  *s = t;
  return line2[t] == j ? SlotOutcome::kEqual : SlotOutcome::kBetween;
}

TEST(FindSlot, AgreesWithAWalkOverTheSlots) {
  std::mt19937 random(20261222u);
  auto draw = [&random](uint32_t limit) { return static_cast<uint32_t>(random() % limit); };
  for (int round = 0; round < 3000; ++round) {
    // Heads of k + 2 slots: 0 for the start, strictly increasing, the fence above every line.
    // Small steps keep near a diagonal, where the guess is good; a few large jumps put it off.
    const uint32_t k = draw(round % 3 == 0 ? 8 : round % 3 == 1 ? 100 : 2000);
    const uint32_t stepLimit = 1 + draw(6);
    std::vector<uint32_t> line2(k + 2);
    line2[0] = 0;
    for (uint32_t t = 1; t <= k; ++t) {
      line2[t] = line2[t - 1] + 1 + (draw(50) == 0 ? draw(5000) : draw(stepLimit));
    }
    const uint32_t m = std::max<uint32_t>(1, line2[k] + draw(4));
    line2[k + 1] = m + 1;
    for (int query = 0; query < 40; ++query) {
      const uint32_t floor = draw(k + 1);
      const uint32_t j = 1 + draw(m);
      uint32_t expected = 0;
      const SlotOutcome want = WalkForSlot(line2, floor, j, &expected);
      // Every start the search may be given: none, one below the answer, the answer itself.
      const bool none = want == SlotOutcome::kNone;
      // And every slot said to have held j last: the answer, any other (also beyond the
      // fence, as a stale entry may be), none.
      for (uint32_t start : {0u, none ? 0u : floor + (expected - floor) / 2, none ? 0u : expected}) {
        for (uint32_t held : {expected, draw(k + 8), UINT32_MAX}) {
          uint32_t found = UINT32_MAX;
          ASSERT_EQ(FindSlot(line2.data(), floor, start, held, k, j, &found), want)
              << "round " << round << " j " << j << " floor " << floor << " start " << start
              << " held " << held;
          if (!none) {
            ASSERT_EQ(found, expected) << "round " << round << " j " << j << " start " << start
                                       << " held " << held;
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace morvane::testing
