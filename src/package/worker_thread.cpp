#include "package/worker_thread.h"

namespace morvane {

namespace {

// How often the calling thread asks its guard while it waits for the worker.
constexpr int kWaitPollMicroseconds = 10000;

}  // namespace

WorkerThread::~WorkerThread() { Join(); }

bool WorkerThread::Start(Work work, void* data) {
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
  self->work_(self->data_, self->stop_);
  Tcl_MutexLock(&self->mutex_);
  self->finished_ = true;
  Tcl_ConditionNotify(&self->done_);
  Tcl_MutexUnlock(&self->mutex_);
  Tcl_ExitThread(0);
  TCL_THREAD_CREATE_RETURN;
}

}  // namespace morvane
