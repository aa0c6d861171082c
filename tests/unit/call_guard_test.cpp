// The stop of a long call: the guard asks the interpreter only every kPollSteps steps, keeps a
// stop once it has one, and the engine gives back everything and returns null when stopped.
#include <gtest/gtest.h>

#include "engine/budget.h"
#include "engine_tables.h"
#include "package/call_guard.h"
#include "test_interp.h"

namespace morvane {
namespace {

using testing::SideTables;

// The loop takes kPollSteps - 1 steps, one short of a question, so the plain Poll after it must be
// the one that asks. CheckNow asks at once, whatever the step count.
TEST(CallGuard, AsksTheInterpreterOnlyEveryPollSteps) {
  CallGuard guard(TestInterp());
  for (int64_t t = 1; t < CallGuard::kPollSteps; ++t) ASSERT_FALSE(guard.Poll());
  EXPECT_EQ(guard.questions(), 0u);
  EXPECT_FALSE(guard.Poll());
  EXPECT_EQ(guard.questions(), 1u);
  // Weighted steps count as many.
  EXPECT_FALSE(guard.Poll(static_cast<uint32_t>(3 * CallGuard::kPollSteps)));
  // One call worth three intervals still puts a single question, so the count goes from 1 to 2.
  EXPECT_EQ(guard.questions(), 2u);
  EXPECT_FALSE(guard.CheckNow());
  EXPECT_EQ(guard.questions(), 3u);
  EXPECT_FALSE(guard.stopped());
}

// With no interpreter to ask, even ten intervals of steps put no question. Fail must cope with the
// null interpreter too and still return TCL_ERROR.
TEST(CallGuard, WithoutInterpreterStopsOnlyForMemory) {
  CallGuard guard(nullptr);
  EXPECT_FALSE(guard.Poll(static_cast<uint32_t>(10 * CallGuard::kPollSteps)));
  EXPECT_EQ(guard.questions(), 0u);
  guard.NoteOutOfMemory();
  EXPECT_TRUE(guard.Poll());
  EXPECT_EQ(guard.reason(), StopReason::kMemory);
  EXPECT_EQ(guard.Fail("lists"), TCL_ERROR);
}

TEST(CallGuard, MemoryMessageAndErrorCode) {
  Tcl_Interp* interp = TestInterp();
  CallGuard guard(interp);
  guard.NoteOutOfMemory();
  ObjRef path(Tcl_NewStringObj("dir/a file.txt", -1));
  EXPECT_EQ(guard.FailForPath(path.get()), TCL_ERROR);
  EXPECT_STREQ(Tcl_GetStringResult(interp), "not enough memory to compare \"dir/a file.txt\"");
  // The dictionary owns the value that Tcl_DictObjGet hands out in code, so options has to stay
  // held until the last use of code.
  ObjRef options(Tcl_GetReturnOptions(interp, TCL_ERROR));
  ObjRef key(Tcl_NewStringObj("-errorcode", -1));
  Tcl_Obj* code = nullptr;
  ASSERT_EQ(Tcl_DictObjGet(nullptr, options.get(), key.get(), &code), TCL_OK);
  ASSERT_NE(code, nullptr);
  EXPECT_STREQ(Tcl_GetString(code), "MORVANE MEMORY");
  Tcl_ResetResult(interp);
}

TEST(CallGuard, TimeLimitOfAChildStopsWithTclsError) {
  Tcl_Interp* child = Tcl_CreateSlave(TestInterp(), "guardChild", 0);
  ASSERT_NE(child, nullptr);
  Tcl_Time past;
  Tcl_GetTime(&past);
  // A deadline one second in the past makes the limit already exceeded, so the test needs no
  // waiting.
  past.sec -= 1;
  Tcl_LimitSetTime(child, &past);
  Tcl_LimitTypeSet(child, TCL_LIMIT_TIME);
  const int granularity = Tcl_LimitGetGranularity(child, TCL_LIMIT_TIME);
  {
    CallGuard guard(child);
    EXPECT_TRUE(guard.CheckNow());
    EXPECT_EQ(guard.reason(), StopReason::kLimit);
    EXPECT_TRUE(guard.Poll());  // a stop stays
    // Plays the part of a result set between the stop and Fail; Fail must put the limit's own
    // message back.
    Tcl_SetObjResult(child, Tcl_NewStringObj("overwritten on the way out", -1));
    EXPECT_EQ(guard.Fail("lists"), TCL_ERROR);
    EXPECT_STREQ(Tcl_GetStringResult(child), "time limit exceeded");
    EXPECT_TRUE(Tcl_LimitExceeded(child));
  }
  // The guard gives the host's granularity back.
  EXPECT_EQ(Tcl_LimitGetGranularity(child, TCL_LIMIT_TIME), granularity);
  Tcl_DeleteInterp(child);
}

TEST(CallGuard, StoppedGuardMakesTheEngineReturnNull) {
  // Exact search, and the guarded search beyond a tiny budget; under -noempty the refill too.
  SideTables tables(std::vector<std::string>(50, "a"), std::vector<std::string>(60, "a"));
  // 50 side-1 lines times a class of 60 make 3,000 visits, far above the budget of 10. The guard
  // is stopped beforehand, so each search has to notice it and return null.
  for (uint64_t budget : {kSearchBudget, uint64_t{10}}) {
    for (int skipEmpty : {0, 1}) {
      CallGuard guard(nullptr);
      guard.NoteOutOfMemory();
      CompareOptions options;
      options.skipEmpty = skipEmpty;
      options.guard = &guard;
      EXPECT_EQ(BuildJVectorWithin(budget, tables.n, tables.m, tables.p.get(), tables.e.get(),
                                   &options),
                nullptr)
          << budget << " " << skipEmpty;
    }
  }
}

TEST(TclBlock, TryResizeRefusesWhatTheAllocatorCannotTake) {
  TclBlock<uint64_t> block;
  ASSERT_TRUE(block.TryResize(4));
  block[3] = 42;
  // 2^40 elements of 8 bytes are 2^43 bytes, a size that would become 0 if cut to 32 bits. The
  // refusal must leave the old memory and contents in place.
  EXPECT_FALSE(block.TryResize(std::size_t{1} << 40));
  ASSERT_TRUE(block);
  EXPECT_EQ(block[3], 42u);
  ASSERT_TRUE(block.TryResize(1000));
  EXPECT_EQ(block[3], 42u);
}

}  // namespace
}  // namespace morvane
