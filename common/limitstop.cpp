#include "common/limitstop.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "common/cgilimits.h"
#include "common/cgipage.h"
#include "common/log.h"
#include "common/stop.h"

namespace {

void WriteAll(int fd, const char* pch, size_t cb) {
  while (cb > 0) {
    ssize_t n = write(fd, pch, cb);
    if (n <= 0) return;
    pch += n;
    cb -= static_cast<size_t>(n);
  }
}

void WriteText(int fd, const char* psz) { WriteAll(fd, psz, strlen(psz)); }

[[noreturn]] void EndQuietly(const char* pszText, const char* pszReason) {
  LogMsgSignalSafe(LOG_FATAL, pszText, pszReason, gLimits.pszModule, __LINE__);
  if (gStop.pfnSignalCleanup) gStop.pfnSignalCleanup();
  _exit(3);
}

// The page line, the page's end, the record, the clean-up, exit 3. The
// signal may have stopped the program inside malloc or stdio.
[[noreturn]] void EndPage(const char* pszReason) {
  // What stdio still holds of the page goes first. glibc's FILE keeps the
  // pending bytes between these two public fields.
  if (stdout->_IO_write_ptr > stdout->_IO_write_base) {
    WriteAll(STDOUT_FILENO, stdout->_IO_write_base,
             static_cast<size_t>(stdout->_IO_write_ptr - stdout->_IO_write_base));
  }
  if (gLimits.fJson) {
    // The reasons are our own texts: nothing in them needs a JSON escape.
    WriteText(STDOUT_FILENO, "{\"error\":\"Terminating:  ");
    WriteText(STDOUT_FILENO, pszReason);
    WriteText(STDOUT_FILENO, "\"}\n");
    EndQuietly("Terminating: ", pszReason);
  }
  if (const char* pszHead = gLimits.pszPendingHead) WriteText(STDOUT_FILENO, pszHead);
  WriteText(STDOUT_FILENO, "Terminating:  ");
  WriteText(STDOUT_FILENO, pszReason);
  WriteText(STDOUT_FILENO, "\n");
  WriteText(STDOUT_FILENO, PAGE_TRAILER);
  EndQuietly("Terminating: ", pszReason);
}

void OnAlarm(int) {
  // A second alarm in a download: the grace is over. A stop already under
  // way has written its record.
  if (const char* pszAsked = gLimits.pszStopAsked) {
    if (gStop.fStopping) {
      if (gStop.pfnSignalCleanup) gStop.pfnSignalCleanup();
      _exit(3);
    }
    EndQuietly("Terminating: ", pszAsked);
  }
  LimitReached(gLimits.szWallReason);
}

void OnClientGone(int) {
  EndQuietly("Client gone, run ended:", "write to standard output failed (EPIPE)");
}

void Catch(int iSig, void (*pfn)(int), int iFlags) {
  struct sigaction sa {};
  sa.sa_handler = pfn;
  sa.sa_flags = iFlags;
  sigfillset(&sa.sa_mask);
  sigaction(iSig, &sa, nullptr);
}

}  // namespace

void ArmWallClock(unsigned long cSeconds) {
  // Restarted calls: a download's writer blocked on a stalled reader goes
  // on waiting, and the grace alarm ends it.
  Catch(SIGALRM, OnAlarm, SA_RESTART);
  Catch(SIGPIPE, OnClientGone, 0);
  if (cSeconds != 0) alarm(static_cast<unsigned>(cSeconds));
}

void LimitReached(const char* pszReason) {
  if (!gLimits.fDownload) EndPage(pszReason);
  if (gLimits.pszStopAsked) return;  // asked already; the grace alarm is set
  gLimits.pszStopAsked = pszReason;
  alarm(static_cast<unsigned>(LIMIT_GRACE_SECONDS));
}

void StartDownload() {
  gLimits.fDownload = 1;
  gLog.fNoEcho = 1;
}

void StopIfLimitReached() {
  const char* pszReason = gLimits.pszStopAsked;
  if (!pszReason) return;
  // Whole messages only: the writer is between two. The grace alarm stays
  // set, should the reader stall this flush too.
  fflush(stdout);
  Terminate(pszReason, gLimits.pszModule, __LINE__);
}
