#include "package/worker_thread.h"

#include "package/large_block.h"

#ifdef __linux__
#include <sched.h>
#endif

namespace morvane {

namespace {

// How often the calling thread asks its guard while it waits for the worker.
constexpr int kWaitPollMicroseconds = 10000;

// The room a new thread needs: its stack (8 MB, the usual default that
// TCL_THREAD_STACK_DEFAULT gives) and as much again for what Tcl allocates for the thread and,
// for a reading thread, its interpreter and first blocks. Measured with Tcl 8.6.13: a thread
// with an interpreter adds 82 MB of address space, of which 64 MB is the C library's arena
// for the thread, which it does without (sharing the main one) when that cannot be had.
constexpr std::size_t kThreadRoomBytes = std::size_t{16} << 20;

// Moves the new thread off the CPU it started on, which Linux often gives it: the thread that
// started it (the call's) runs there, and the two would share that CPU, each stopped for a
// 4 ms time slice at a time, until the scheduler's balancing moves one of them. Narrowing
// the thread's CPUs to all but that one moves it at once; the set is then widened again.
// Measured on this 15-CPU machine (shared, load 3 to 6): the calling thread of a
// 100,000-line comparison lost 4 to 5 ms once or twice while file1's thread started; a
// spinning thread lost 0.4 to 3.6 ms on average at each start, 0.02 ms with the move.
void LeaveStartingCpu() {
#ifdef __linux__
  const int current = sched_getcpu();
  cpu_set_t allowed;
  if (current < 0 || current >= CPU_SETSIZE ||
      sched_getaffinity(0, sizeof allowed, &allowed) != 0) {
    return;
  }
  cpu_set_t others = allowed;
  CPU_CLR(current, &others);
  if (CPU_COUNT(&others) == 0 || sched_setaffinity(0, sizeof others, &others) != 0) return;
  sched_setaffinity(0, sizeof allowed, &allowed);
#endif
}

}  // namespace

WorkerThread::~WorkerThread() { Join(); }

bool WorkerThread::Start(Work work, void* data) {
  // The thread's stack and Tcl's first blocks for it come from allocators that end the
  // process when memory runs out; without that room the caller works on its own thread.
  if (!HasRoomFor(kThreadRoomBytes)) return false;
  work_ = work;
  data_ = data;
  started_ = Tcl_CreateThread(&id_, Run, this, TCL_THREAD_STACK_DEFAULT,
                              TCL_THREAD_JOINABLE) == TCL_OK;
  return started_;
}

bool WorkerThread::Wait(CallGuard* guard) {
  bool stopped = false;
  Tcl_MutexLock(&mutex_);
  while (!finished_) {
    Tcl_Time timeout{0, kWaitPollMicroseconds};
    Tcl_ConditionWait(&done_, &mutex_, &timeout);
    if (!finished_ && guard->CheckNow()) {
      stop_.store(true, std::memory_order_relaxed);
      stopped = true;
    }
  }
  Tcl_MutexUnlock(&mutex_);
  Join();
  return !stopped;
}

void WorkerThread::Join() {
  if (!started_) return;
  stop_.store(true, std::memory_order_relaxed);
  int code = 0;
  Tcl_JoinThread(id_, &code);
  started_ = false;
  Tcl_MutexFinalize(&mutex_);
  Tcl_ConditionFinalize(&done_);
}

Tcl_ThreadCreateType WorkerThread::Run(ClientData data) {
  auto* self = static_cast<WorkerThread*>(data);
  LeaveStartingCpu();
  self->work_(self->data_, self->stop_);
  Tcl_MutexLock(&self->mutex_);
  self->finished_ = true;
  Tcl_ConditionNotify(&self->done_);
  Tcl_MutexUnlock(&self->mutex_);
  Tcl_ExitThread(0);
  TCL_THREAD_CREATE_RETURN;
}

}  // namespace morvane
