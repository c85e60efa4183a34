// Test helper: stops that unwind instead of ending the process. Install
// ThrowOnStop as gStop.pfnExit; a stop then throws Stopped with its exit
// code, after the stop routines ran their hooks.
#pragma once

namespace testutil {

struct Stopped {
  int iCode;
};

[[noreturn]] inline void ThrowOnStop(int iCode) { throw Stopped{iCode}; }

// Runs a call that may stop; returns its exit code (-1 when it returned).
template <typename F>
int StopCode(F fn) {
  try {
    fn();
  } catch (const Stopped& s) {
    return s.iCode;
  }
  return -1;
}

}  // namespace testutil
