// The worker thread of the file commands: its work runs, and it leaves the CPUs the thread
// may run on as they were after moving off the CPU it started on.
#include "package/worker_thread.h"

#include <gtest/gtest.h>

#ifdef __linux__
#include <sched.h>
#endif

#include <atomic>

#include "test_interp.h"

namespace morvane {
namespace {

struct Seen {
  bool ran = false;
#ifdef __linux__
  bool sameCpus = false;
  cpu_set_t starter;
#endif
};

void Record(void* data, const std::atomic<bool>& /*stop*/) {
  auto* seen = static_cast<Seen*>(data);
  seen->ran = true;
#ifdef __linux__
  cpu_set_t mine;
  seen->sameCpus =
      sched_getaffinity(0, sizeof mine, &mine) == 0 && CPU_EQUAL(&mine, &seen->starter);
#endif
}

TEST(WorkerThread, WorkRunsWithTheCpusOfItsStarter) {
  ASSERT_NE(TestInterp(), nullptr);
  for (int round = 0; round < 20; ++round) {
    Seen seen;
#ifdef __linux__
    ASSERT_EQ(sched_getaffinity(0, sizeof seen.starter, &seen.starter), 0);
#endif
    {
      WorkerThread thread;
      ASSERT_TRUE(thread.Start(Record, &seen));
      CallGuard guard(nullptr);
      EXPECT_TRUE(thread.Wait(&guard));
    }
    EXPECT_TRUE(seen.ran);
#ifdef __linux__
    EXPECT_TRUE(seen.sameCpus) << "round " << round;
#endif
  }
}

}  // namespace
}  // namespace morvane
