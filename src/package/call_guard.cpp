// The stop of a long call: the host's time limit, a cancel, or memory that ran out.
#include "package/call_guard.h"

namespace morvane {

CallGuard::CallGuard(Tcl_Interp* interp) : interp_(interp) {
  if (interp_ == nullptr) return;
  // The library loads into any Tcl from 8.4 on, whose stub tables lack the later calls.
  int major = 0;
  int minor = 0;
  Tcl_GetVersion(&major, &minor, nullptr, nullptr);
  hasLimits_ = major > 8 || (major == 8 && minor >= 5);
  hasCancel_ = major > 8 || (major == 8 && minor >= 6);
}

bool CallGuard::CheckNow() {
  if (reason_ != StopReason::kNone) return true;
  countdown_ = kPollSteps;
  return AskInterpreter();
}

// Asks whether the call was canceled or its time limit has passed. Tcl checks both only
// between commands, so a call that runs for seconds must ask itself:
//  - a cancel from another thread (Tcl_CancelEval) arrives as an asynchronous event that
//    marks the interpreter only when its handlers run; a long loop is a safe point to run them;
//  - Tcl_LimitCheck compares the clock only on every granularity-th command, counted by Tcl,
//    so the clock is read here and, once the limit has passed, Tcl_LimitCheck runs with
//    granularity 1: it calls the host's limit handlers (which may extend the limit) and, when
//    the limit stands, leaves Tcl's own error and marks the interpreter as over its limit.
bool CallGuard::AskInterpreter() {
  if (stopRequest_ != nullptr && stopRequest_->load(std::memory_order_relaxed)) {
    reason_ = StopReason::kCanceled;
    return true;
  }
  if (interp_ == nullptr) return false;
  ++questions_;
  if (hasCancel_) {
    if (Tcl_AsyncReady() && Tcl_AsyncInvoke(interp_, TCL_OK) == TCL_ERROR) {
      return Stop(StopReason::kCanceled);
    }
    if (Tcl_Canceled(interp_, TCL_LEAVE_ERR_MSG) == TCL_ERROR) return Stop(StopReason::kCanceled);
  }
  if (hasLimits_ && Tcl_LimitTypeEnabled(interp_, TCL_LIMIT_TIME)) {
    Tcl_Time limit;
    Tcl_Time now;
    Tcl_LimitGetTime(interp_, &limit);
    Tcl_GetTime(&now);
    if (now.sec > limit.sec || (now.sec == limit.sec && now.usec > limit.usec)) {
      const int granularity = Tcl_LimitGetGranularity(interp_, TCL_LIMIT_TIME);
      Tcl_LimitSetGranularity(interp_, TCL_LIMIT_TIME, 1);
      const int code = Tcl_LimitCheck(interp_);
      Tcl_LimitSetGranularity(interp_, TCL_LIMIT_TIME, granularity);
      if (code == TCL_ERROR) return Stop(StopReason::kLimit);
    }
  }
  return false;
}

// Keeps the message and errorCode that Tcl left for the stop, so that Fail can set them again.
bool CallGuard::Stop(StopReason reason) {
  reason_ = reason;
  message_.reset(Tcl_GetObjResult(interp_));
  ObjRef options(Tcl_GetReturnOptions(interp_, TCL_ERROR));
  ObjRef key(Tcl_NewStringObj("-errorcode", -1));
  Tcl_Obj* code = nullptr;
  if (Tcl_DictObjGet(nullptr, options.get(), key.get(), &code) == TCL_OK && code != nullptr) {
    errorCode_.reset(code);
  }
  return true;
}

int CallGuard::Fail(const char* subject) {
  if (interp_ == nullptr) return TCL_ERROR;
  if ((reason_ == StopReason::kLimit || reason_ == StopReason::kCanceled) && message_) {
    Tcl_SetObjResult(interp_, message_.get());
    if (errorCode_) Tcl_SetObjErrorCode(interp_, errorCode_.get());
    return TCL_ERROR;
  }
  Tcl_SetObjResult(interp_, Tcl_ObjPrintf("not enough memory to compare %s", subject));
  Tcl_SetErrorCode(interp_, "MORVANE", "MEMORY", nullptr);
  return TCL_ERROR;
}

int CallGuard::FailForPath(Tcl_Obj* path) {
  ObjRef quoted(Tcl_ObjPrintf("\"%s\"", Tcl_GetString(path)));
  return Fail(Tcl_GetString(quoted.get()));
}

int CallGuard::FailForPaths(Tcl_Obj* path1, Tcl_Obj* path2) {
  ObjRef quoted(Tcl_ObjPrintf("\"%s\" with \"%s\"", Tcl_GetString(path1), Tcl_GetString(path2)));
  return Fail(Tcl_GetString(quoted.get()));
}

}  // namespace morvane
