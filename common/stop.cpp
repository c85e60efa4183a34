#include "common/stop.h"

#include <cstdio>
#include <cstdlib>

#include "common/log.h"

StopState gStop;

void ResetStop() { gStop = StopState{}; }

void StopExit(int iCode) {
  gStop.fStopping = 0;
  if (gStop.pfnExit) gStop.pfnExit(iCode);
  exit(iCode);
}

namespace {

// A stop raised by the trailer or the clean-up itself (say, the index cannot
// be closed) must not run them again: that would recurse without end.
[[noreturn]] void FinishStop(int iCode) {
  if (!gStop.fStopping) {
    gStop.fStopping = 1;
    if (gStop.pfnTrailer) gStop.pfnTrailer();
    if (gStop.pfnCleanup) gStop.pfnCleanup();
  }
  StopExit(iCode);
}

}  // namespace

void Terminate(const char* pszReason, const char* pszModule, int iLine) {
  LogMsg(LOG_FATAL, 1, "Terminating: ", pszReason, pszModule, iLine);
  FinishStop(3);
}

void TerminateWithCode(int iCode, const char* pszModule, int iLine) {
  LogErrCode(iCode, pszModule, iLine);
  FinishStop(iCode);
}

void FatalMsg(const char* pszText) {
  fputs(pszText, stdout);
  StopExit(3);
}

void PrintPageTrailer() {
  fputs(PAGE_TRAILER, stdout);
}
