#include "common/cgilimits.h"

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "common/decsetting.h"
#include "common/limitstop.h"
#include "common/log.h"
#include "common/stop.h"

#if defined(__SANITIZE_ADDRESS__)
#define ZELK_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZELK_ASAN 1
#endif
#endif

LimitState gLimits;

void ResetLimits() {
  free(gLimits.pReserve);
  gLimits = LimitState{};
}

namespace {

constexpr unsigned long CPU_SECONDS_MAX = 1UL << 31;
constexpr unsigned long MEMORY_MB_MAX = 1UL << 30;  // a petabyte: no limit in effect
constexpr unsigned long WALL_SECONDS_MAX = 1UL << 30;  // alarm() takes an unsigned int
constexpr size_t RESERVE_BYTES = 256 * 1024;        // above the mmap threshold: freed
                                                    // memory goes back at once

// The setting's value: unset or empty gives the default; digits give their
// number (at most ulMax); anything else gives the default and a warning.
unsigned long LimitSetting(const char* pszName, unsigned long ulDefault, unsigned long ulMax) {
  const char* psz = getenv(pszName);
  if (!psz || !*psz) return ulDefault;
  unsigned long ul = 0;
  if (ReadDecimalSetting(psz, ulMax, &ul)) return ul;
  char szWhat[160];
  snprintf(szWhat, sizeof szWhat, "%s=%.100s", pszName, psz);
  LogMsg(LOG_WARN, 0, "Resource limit setting is not a number, default used:", szWhat,
         gLimits.pszModule, __LINE__);
  return ulDefault;
}

// Lowers the limit to soft / hard; a stricter limit already in force (the
// web server's own) stays. Returns the soft limit now in force.
rlim_t Lower(int iResource, rlim_t soft, rlim_t hard) {
  struct rlimit old {};
  if (getrlimit(iResource, &old) != 0) return RLIM_INFINITY;
  struct rlimit rl {soft, hard};
  if (old.rlim_max != RLIM_INFINITY && rl.rlim_max > old.rlim_max) rl.rlim_max = old.rlim_max;
  if (old.rlim_cur != RLIM_INFINITY && old.rlim_cur < rl.rlim_cur) rl.rlim_cur = old.rlim_cur;
  if (rl.rlim_cur > rl.rlim_max) rl.rlim_cur = rl.rlim_max;
  if (setrlimit(iResource, &rl) != 0) return old.rlim_cur;
  return rl.rlim_cur;
}

// SIGXCPU: no further SIGXCPU, so that from here only the hard limit can
// end the run should the stop itself stall; then the common stop path.
void OnCpuLimit(int) {
  struct rlimit rl {};
  if (getrlimit(RLIMIT_CPU, &rl) == 0) {
    rl.rlim_cur = rl.rlim_max;
    setrlimit(RLIMIT_CPU, &rl);
  }
  LimitReached(gLimits.szCpuReason);
}

void OnNewFailure() {
  std::set_new_handler(nullptr);  // a second failure throws: no loop
  free(gLimits.pReserve);
  gLimits.pReserve = nullptr;
  MemoryLimitReached(gLimits.pszModule, __LINE__);
}

void LogLeftOutAtExit() { LogLeftOutRecord(); }

}  // namespace

void SetCgiLimits(const char* pszModule, unsigned long ulWallDefault) {
  gLimits.pszModule = pszModule;
  unsigned long cCpu = LimitSetting("ZELK_CPU_SECONDS", CPU_SECONDS_DEFAULT, CPU_SECONDS_MAX);
  unsigned long cMem = LimitSetting("ZELK_MEMORY_MB", MEMORY_MB_DEFAULT, MEMORY_MB_MAX);
  unsigned long cWall = LimitSetting("ZELK_WALL_SECONDS", ulWallDefault, WALL_SECONDS_MAX);
  unsigned long cMboxMb = LimitSetting("ZELK_MBOX_MAX_MB", MBOX_MAX_MB_DEFAULT, MEMORY_MB_MAX);
  gLimits.cbMboxMax = static_cast<unsigned long long>(cMboxMb) << 20;
  gLimits.cWallSeconds = cWall;
  snprintf(gLimits.szWallReason, sizeof gLimits.szWallReason,
           "Wall-clock time limit of %lu s reached", cWall);
  ArmWallClock(cWall);

  if (cCpu != 0) {
    rlim_t soft = Lower(RLIMIT_CPU, cCpu, cCpu + CPU_GRACE_SECONDS);
    if (soft != RLIM_INFINITY) {
      gLimits.cCpuSeconds = static_cast<unsigned long>(soft);
      snprintf(gLimits.szCpuReason, sizeof gLimits.szCpuReason, "CPU time limit of %lu s reached",
               gLimits.cCpuSeconds);
      struct sigaction sa {};
      sa.sa_handler = OnCpuLimit;
      sigfillset(&sa.sa_mask);
      sigaction(SIGXCPU, &sa, nullptr);
    }
  }
#ifndef ZELK_ASAN
  if (cMem != 0) {
    rlim_t cb = static_cast<rlim_t>(cMem) << 20;
    rlim_t soft = Lower(RLIMIT_AS, cb, cb);
    if (soft != RLIM_INFINITY) gLimits.cMemoryMiB = static_cast<unsigned long>(soft >> 20);
  }
#else
  (void)cMem;
#endif
  if (gLimits.cMemoryMiB != 0) {
    gLimits.pReserve = malloc(RESERVE_BYTES);
    std::set_new_handler(OnNewFailure);
  }

  LogCapRecords(LOG_RECORDS_MAX, pszModule);
  atexit(LogLeftOutAtExit);
}

void MemoryStopReason(char* pszOut, unsigned long cbOut) {
  if (gLimits.cMemoryMiB != 0)
    snprintf(pszOut, cbOut, "Memory limit of %lu MiB reached", gLimits.cMemoryMiB);
  else
    snprintf(pszOut, cbOut, "Out of memory");
}

void MemoryLimitReached(const char* pszModule, int iLine) {
  char szReason[64];
  MemoryStopReason(szReason, sizeof szReason);
  Terminate(szReason, pszModule, iLine);
}
