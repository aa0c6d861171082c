// A joinable thread that does one piece of work for a command while the calling thread waits
// for it, or does other work first.
//
// The work reads stop_flag() and ends early once it holds true. Wait asks the call's guard
// every few milliseconds whether the call must stop and, when it must, raises the flag. Whatever
// way the call ends, the destructor raises the flag and joins the thread, so the thread never
// outlives what it works on; what the work wrote may be read once Wait or Join has returned.
#pragma once

#include <atomic>

#include "package/call_guard.h"
#include "package/tcl.h"

namespace morvane {

class WorkerThread {
 public:
  using Work = void (*)(void* data, const std::atomic<bool>& stop);

  WorkerThread() = default;
  ~WorkerThread();
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;

  // Starts work(data, stop_flag()) on a thread of its own; false when Tcl cannot create one.
  bool Start(Work work, void* data);

  // Waits for the end of the work, asking guard meanwhile whether the call must stop; when it
  // must, raises the stop flag. Returns after joining the thread: false when the flag was
  // raised here.
  bool Wait(CallGuard* guard);

  // Raises the stop flag and waits for the thread's end.
  void Join();

  const std::atomic<bool>* stop_flag() const { return &stop_; }

 private:
  static Tcl_ThreadCreateType Run(ClientData data);

  Work work_ = nullptr;
  void* data_ = nullptr;
  std::atomic<bool> stop_{false};
  Tcl_ThreadId id_ = nullptr;
  bool started_ = false;
  Tcl_Mutex mutex_ = nullptr;
  Tcl_Condition done_ = nullptr;
  bool finished_ = false;  // under mutex_
};

}  // namespace morvane
