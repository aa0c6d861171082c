// Positions that results report are computed in 64 bits: a part the 32-bit engine numbered
// may lie beyond 2^31 items of a Tcl 9 input, and counts from Tcl are compared with the
// engine's limit before they are narrowed.
#include <gtest/gtest.h>

#include <cstdint>

#include "package/holders.h"
#include "package/positions.h"
#include "test_interp.h"

namespace morvane {
namespace {

constexpr int64_t kTwo31 = int64_t{1} << 31;
constexpr int64_t kTwo32 = int64_t{1} << 32;

TEST(WholePosition, AddsInSixtyFourBits) {
  struct Case {
    uint32_t part;
    int64_t before;
    Tcl_WideInt whole;
  };
  const Case cases[] = {
      {1, 0, 1},
      {1, kTwo31 - 1, kTwo31},                      // the first position past int
      {UINT32_MAX, 0, kTwo32 - 1},                  // the engine's largest number alone
      {UINT32_MAX, kTwo31, kTwo32 - 1 + kTwo31},    // and after 2^31 items set aside
      {5, 3 * kTwo32, 3 * kTwo32 + 5},
      {kTwo31 + 7, kTwo31, kTwo32 + 7},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WholePosition(c.part, c.before), c.whole) << c.part << " + " << c.before;
  }
}

TEST(WholePosition, ReachesTclAsTheWholeNumber) {
  Tcl_Interp* interp = TestInterp();
  const uint32_t part = UINT32_MAX - 2;
  ObjRef position(NewPositionObj(part, kTwo32));
  Tcl_WideInt value = 0;
  ASSERT_EQ(Tcl_GetWideIntFromObj(interp, position.get(), &value), TCL_OK);
  EXPECT_EQ(value, kTwo32 + UINT32_MAX - 2);
  ObjRef count(NewCountObj(uint64_t{UINT32_MAX}));
  ASSERT_EQ(Tcl_GetWideIntFromObj(interp, count.get(), &value), TCL_OK);
  EXPECT_EQ(value, kTwo32 - 1);
}

TEST(ExceedsEngine, ComparesBeforeNarrowing) {
  const uint32_t limit = INT32_MAX;
  EXPECT_FALSE(ExceedsEngine(0, limit));
  EXPECT_FALSE(ExceedsEngine(static_cast<Tcl_Size>(limit), limit));
#if TCL_MAJOR_VERSION >= 9
  // Counts that a 32-bit narrowing would wrap to small or negative numbers.
  EXPECT_TRUE(ExceedsEngine(static_cast<Tcl_Size>(limit) + 1, limit));
  EXPECT_TRUE(ExceedsEngine(static_cast<Tcl_Size>(kTwo32), limit));
  EXPECT_TRUE(ExceedsEngine(static_cast<Tcl_Size>(kTwo32 + 5), limit));
  EXPECT_TRUE(ExceedsEngine(static_cast<Tcl_Size>(kTwo32 + 5), UINT32_MAX));
#endif
}

}  // namespace
}  // namespace morvane
