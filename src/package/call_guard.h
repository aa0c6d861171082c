// Why a long comparison stops before its end: the host's limits, a cancel, or memory.
//
// A command makes one CallGuard for its interpreter and lends it to every long loop of the
// call (the engine reaches it through CompareOptions::guard; a null guard never stops).
//   - A loop calls Poll(steps) as it works. Poll is a countdown: only every kPollSteps steps does
//     it ask the interpreter whether its time limit has passed or the call was canceled
//     (interp limit, interp cancel, thread::cancel). Once it returns true it keeps returning
//     true, and the loop ends at once, releasing what it holds.
//   - A block whose size comes from the input is requested with TclBlock::TryResize (or
//     Tcl_AttemptAlloc); when it fails, the code calls NoteOutOfMemory() and ends likewise.
//   - Engine entry points then return null; readers return TCL_ERROR. Only the command layer
//     turns the stop into the interpreter result, with Fail(): Tcl's own limit or cancel
//     error, or "not enough memory to compare SUBJECT" with errorCode {MORVANE MEMORY}.
// Nothing is written to the interpreter between the stop and Fail() but what Tcl itself put
// there when it reported the limit or the cancel; Fail() sets it again, so code on the way out
// may use the interpreter result freely.
#pragma once

#include <atomic>
#include <cstdint>

#include "package/holders.h"
#include "package/tcl.h"

namespace morvane {

enum class StopReason { kNone, kLimit, kCanceled, kMemory };

class CallGuard {
 public:
  // Steps between two questions to the interpreter. A step is a unit of work of a few to a
  // hundred nanoseconds (a class member visited, a candidate scored, a line read), so the
  // interpreter is asked every 20-400 us: a stop comes long before a person notices. Measured
  // (g++ 12, -O3): a question costs 18 ns, 44 ns under a time limit (the clock is read), a
  // step 0.7 ns; on 4,000 equal lines, random letters and 300,000 distinct lines the calls
  // took the same time with and without the polls, within the noise of a shared machine.
  static constexpr int64_t kPollSteps = 4096;

  // interp may be null (unit tests): the guard then stops only when NoteOutOfMemory is called.
  explicit CallGuard(Tcl_Interp* interp);
  CallGuard(const CallGuard&) = delete;
  CallGuard& operator=(const CallGuard&) = delete;

  // Counts steps of work; true when the call must stop. Asks the interpreter when the
  // countdown runs out.
  bool Poll(uint32_t steps = 1) {
    if (reason_ != StopReason::kNone) return true;
    countdown_ -= steps;
    if (countdown_ > 0) return false;
    countdown_ = kPollSteps;
    return AskInterpreter();
  }

  // Asks the interpreter now, whatever the countdown: true when the call must stop.
  bool CheckNow();

  // Makes the guard stop, as canceled, once *request holds true (checked when it would ask the
  // interpreter): a guard without an interpreter, on a thread that works for the call, stops
  // this way when the call's own guard stops.
  void FollowStopRequest(const std::atomic<bool>* request) { stopRequest_ = request; }

  // Records that a block the input asked for could not be obtained.
  void NoteOutOfMemory() {
    if (reason_ == StopReason::kNone) reason_ = StopReason::kMemory;
  }

  bool stopped() const { return reason_ != StopReason::kNone; }
  StopReason reason() const { return reason_; }
  // How many times the interpreter was asked (for tests of the polling).
  uint64_t questions() const { return questions_; }

  // Sets the interpreter result and errorCode for the stop and returns TCL_ERROR. subject
  // names what was compared in the memory message: a quoted path, "lists", "strings".
  int Fail(const char* subject);
  // Fail with the path quoted: not enough memory to compare "PATH".
  int FailForPath(Tcl_Obj* path);
  // Fail with both paths quoted: not enough memory to compare "PATH1" with "PATH2".
  int FailForPaths(Tcl_Obj* path1, Tcl_Obj* path2);

 private:
  bool AskInterpreter();
  // Records a limit or cancel that Tcl has just reported; returns true.
  bool Stop(StopReason reason);

  Tcl_Interp* interp_;
  const std::atomic<bool>* stopRequest_ = nullptr;
  StopReason reason_ = StopReason::kNone;
  int64_t countdown_ = kPollSteps;
  uint64_t questions_ = 0;
  bool hasLimits_ = false;  // the running Tcl has resource limits (8.5 on)
  bool hasCancel_ = false;  // and script cancellation (8.6 on)
  ObjRef message_;          // Tcl's message for a limit or cancel
  ObjRef errorCode_;        // and its errorCode
};

// Poll for code whose guard may be null (a null guard never stops).
inline bool ShouldStop(CallGuard* guard, uint32_t steps = 1) {
  return guard != nullptr && guard->Poll(steps);
}

// NoteOutOfMemory for code whose guard may be null.
inline void NoteOutOfMemory(CallGuard* guard) {
  if (guard != nullptr) guard->NoteOutOfMemory();
}

}  // namespace morvane
