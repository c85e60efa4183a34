#include "common/stop.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/log.h"

StopState gStop;

void ResetStop() { gStop = StopState{}; }

namespace {

// Standard output first, so that on a terminal the reason is the last line.
void PutLine(const char* pszText) {
  fflush(stdout);
  fprintf(stderr, "%s: %s\n", gStop.pszSayName, pszText);
}

}  // namespace

void SayWhy(const char* pszFmt, ...) {
  if (gStop.szWhy[0]) return;
  va_list ap;
  va_start(ap, pszFmt);
  vsnprintf(gStop.szWhy, sizeof gStop.szWhy, pszFmt, ap);
  va_end(ap);
}

void Say(const char* pszFmt, ...) {
  if (!gStop.pszSayName) return;
  char szText[WHY_MAX];
  va_list ap;
  va_start(ap, pszFmt);
  vsnprintf(szText, sizeof szText, pszFmt, ap);
  va_end(ap);
  PutLine(szText);
}

void StopExit(int iCode) {
  gStop.fStopping = 0;
  if (gStop.pszSayName && gStop.szWhy[0]) PutLine(gStop.szWhy);
  gStop.szWhy[0] = '\0';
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
  SayWhy("%s", pszReason);
  LogMsg(LOG_FATAL, 1, "Terminating: ", pszReason, pszModule, iLine);
  FinishStop(3);
}

void TerminateWithCode(int iCode, const char* pszModule, int iLine) {
  SayWhy("stopped with error code %d", iCode);
  LogErrCode(iCode, pszModule, iLine);
  FinishStop(iCode);
}

void FatalMsg(const char* pszText) {
  SayWhy("%.*s", static_cast<int>(strcspn(pszText, "\n")), pszText);
  if (!gLog.fNoEcho) {
    if (gLog.pfnBeforeEcho) gLog.pfnBeforeEcho();
    fputs(pszText, LogEchoStream());
  }
  StopExit(3);
}

