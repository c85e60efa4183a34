// Resource limits of a run under a web server. Before it reads the request,
// each program limits its own CPU time, real time and address space, and
// the size of a download, from the settings
//   ZELK_CPU_SECONDS  (default 60)     ZELK_MEMORY_MB    (default 256)
//   ZELK_WALL_SECONDS (default: the program's own; zelk 120, fandrel 30)
//   ZELK_MBOX_MAX_MB  (default 256)
// (decimal digits; 0: no limit of the program's own; anything else: the
// default, with a warning record), and caps the log records the request may
// write. A run that reaches a limit ends with the page line and level-0
// record "Terminating:  CPU time limit of N s reached", "... Wall-clock time
// limit of N s reached" or "... Memory limit of N MiB reached", the page
// closed, exit 3 (a download gets no page line: common/limitstop.h). The
// download cap is the mbox writer's: it stops before the first message
// that would take the file past it.
// The CPU limit arrives as SIGXCPU while anything at all may be running, so
// that stop uses async-signal-safe calls only; the hard limit, a few seconds
// later, kills the process should even that stall. Builds with
// AddressSanitizer set no address-space limit: its shadow memory alone is
// larger than any.
#pragma once

#include <csignal>

constexpr unsigned long CPU_SECONDS_DEFAULT = 60;
constexpr unsigned long MEMORY_MB_DEFAULT = 256;
constexpr unsigned long CPU_GRACE_SECONDS = 5;  // soft to hard CPU limit
constexpr unsigned long ZELK_WALL_SECONDS_DEFAULT = 120;
constexpr unsigned long FANDREL_WALL_SECONDS_DEFAULT = 30;
constexpr unsigned long MBOX_MAX_MB_DEFAULT = 256;
constexpr unsigned long LOG_RECORDS_MAX = 100;  // records above level 0 per request

struct LimitState {
  unsigned long cCpuSeconds = 0;  // CPU limit in force; 0: none of ours
  unsigned long cMemoryMiB = 0;   // address-space limit in force; 0: none of ours
  const char* pszModule = "";     // module named by the stop's record
  unsigned long cWallSeconds = 0; // wall clock armed; 0: none
  unsigned long long cbMboxMax = 0;  // a download's cap in bytes; 0: none
  char szCpuReason[64] = {};      // the CPU stop's reason, made beforehand
  char szWallReason[64] = {};     // the wall clock's
  // A download under way: a stop writes nothing more into it.
  volatile sig_atomic_t fDownload = 0;
  // The reason of a limit reached during a download, which the writer
  // acts on at its next message boundary; null: none.
  const char* volatile pszStopAsked = nullptr;
  void* pReserve = nullptr;       // given back when memory runs out, so that
                                  // the stop itself has room to log
  // The answer's head while the program holds it back (a page that may yet
  // become a download): the CPU stop writes it before its page line.
  const char* volatile pszPendingHead = nullptr;
  // A JSON listing, not a page: the CPU stop writes its reason as the
  // listing's error line.
  volatile sig_atomic_t fJson = 0;
};
extern LimitState gLimits;

// Back to no limits (tests); the process limits themselves stay.
void ResetLimits();

// Reads the settings, sets the limits, the SIGXCPU handler, the wall clock,
// the handler of a failed operator new and the log cap; ulWallDefault is
// the program's own wall clock. Call once, in CGI mode only.
void SetCgiLimits(const char* pszModule, unsigned long ulWallDefault);

// The reason of a stop for want of memory: "Memory limit of N MiB reached",
// or "Out of memory" when no limit of ours is in force.
void MemoryStopReason(char* pszOut, unsigned long cbOut);

// Terminate with that reason.
[[noreturn]] void MemoryLimitReached(const char* pszModule, int iLine);
