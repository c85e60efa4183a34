// Resource limits of a run under a web server. Before it reads the request,
// each program limits its own CPU time and address space, from the settings
//   ZELK_CPU_SECONDS  (default 60)     ZELK_MEMORY_MB  (default 1024)
// (decimal digits; 0: no limit of the program's own; anything else: the
// default, with a warning record), and caps the log records the request may
// write. A run that reaches a limit ends with the page line and level-0
// record "Terminating:  CPU time limit of N s reached" or "... Memory limit
// of N MiB reached", the page closed, exit 3.
// The CPU limit arrives as SIGXCPU while anything at all may be running, so
// that stop uses async-signal-safe calls only; the hard limit, a few seconds
// later, kills the process should even that stall. Builds with
// AddressSanitizer set no address-space limit: its shadow memory alone is
// larger than any.
#pragma once

constexpr unsigned long CPU_SECONDS_DEFAULT = 60;
constexpr unsigned long MEMORY_MB_DEFAULT = 1024;
constexpr unsigned long CPU_GRACE_SECONDS = 5;  // soft to hard CPU limit
constexpr unsigned long LOG_RECORDS_MAX = 100;  // records above level 0 per request

struct LimitState {
  unsigned long cCpuSeconds = 0;  // CPU limit in force; 0: none of ours
  unsigned long cMemoryMiB = 0;   // address-space limit in force; 0: none of ours
  const char* pszModule = "";     // module named by the stop's record
  char szCpuReason[64] = {};      // the CPU stop's reason, made beforehand
  void* pReserve = nullptr;       // given back when memory runs out, so that
                                  // the stop itself has room to log
  // The answer's head while the program holds it back (a page that may yet
  // become a download): the CPU stop writes it before its page line.
  const char* volatile pszPendingHead = nullptr;
};
extern LimitState gLimits;

// Back to no limits (tests); the process limits themselves stay.
void ResetLimits();

// Reads the settings, sets the limits, the SIGXCPU handler, the handler of a
// failed operator new and the log cap. Call once, in CGI mode only.
void SetCgiLimits(const char* pszModule);

// The reason of a stop for want of memory: "Memory limit of N MiB reached",
// or "Out of memory" when no limit of ours is in force.
void MemoryStopReason(char* pszOut, unsigned long cbOut);

// Terminate with that reason.
[[noreturn]] void MemoryLimitReached(const char* pszModule, int iLine);
