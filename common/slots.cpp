#include "common/slots.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/cgipage.h"
#include "common/decsetting.h"
#include "common/log.h"
#include "common/stop.h"

namespace {

constexpr long POLL_NS = 50 * 1000 * 1000;

double Now() {
  struct timespec ts {};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Another user who owns the folder, or may write to it, could hold every
// lock (no search would run) or swap slot files for links.
bool MakeSafeDir(const std::string& sDir) {
  if (mkdir(sDir.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  if (lstat(sDir.c_str(), &st) != 0) return false;
  if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 022) != 0) {
    errno = EPERM;
    return false;
  }
  return true;
}

// The descriptor of slot iSlot with its lock, or -1 when another process
// holds it (or it cannot be opened: errno).
int TryOne(const std::string& sDir, unsigned long iSlot) {
  char szName[32];
  snprintf(szName, sizeof szName, "/slot.%lu", iSlot);
  int fd =
      open((sDir + szName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600);
  if (fd < 0) return -1;
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) return fd;
  int iErr = errno;
  close(fd);
  errno = iErr;
  return -1;
}

}  // namespace

std::string SlotDir() {
  const char* psz = getenv("ZELK_SLOT_DIR");
  if (psz && *psz) return psz;
  psz = getenv("TMPDIR");
  std::string s = psz && *psz ? psz : "/tmp";
  return s + "/" + SLOT_DIR_NAME;
}

unsigned long MaxSearches(const char* pszModule) {
  long cCpus = sysconf(_SC_NPROCESSORS_ONLN);
  unsigned long ulDefault = cCpus > 0 ? static_cast<unsigned long>(cCpus) : 1;
  if (ulDefault > MAX_SEARCHES_MAX) ulDefault = MAX_SEARCHES_MAX;
  const char* psz = getenv("ZELK_MAX_SEARCHES");
  if (!psz || !*psz) return ulDefault;
  unsigned long ul = 0;
  if (ReadDecimalSetting(psz, MAX_SEARCHES_MAX, &ul)) return ul;
  char szWhat[160];
  snprintf(szWhat, sizeof szWhat, "ZELK_MAX_SEARCHES=%.100s", psz);
  LogMsg(LOG_WARN, 0, "Resource limit setting is not a number, default used:", szWhat, pszModule,
         __LINE__);
  return ulDefault;
}

int TakeSlot(const std::string& sDir, unsigned long cSlots, unsigned long ulWaitMs) {
  if (!MakeSafeDir(sDir)) return SLOT_UNUSABLE;
  double dEnd = Now() + static_cast<double>(ulWaitMs) / 1000;
  for (;;) {
    for (unsigned long i = 0; i < cSlots; ++i) {
      int fd = TryOne(sDir, i);
      if (fd >= 0) return fd;
      if (errno != EWOULDBLOCK) return SLOT_UNUSABLE;
    }
    if (Now() >= dEnd) return SLOT_BUSY;
    struct timespec ts {
      0, POLL_NS
    };
    nanosleep(&ts, nullptr);
  }
}

void WaitForSearchSlot(const char* pszPageHead, const char* pszModule, bool fJson) {
  unsigned long cSlots = MaxSearches(pszModule);
  if (cSlots == 0) return;
  std::string sDir = SlotDir();
  int fd = TakeSlot(sDir, cSlots, SLOT_WAIT_MS);
  if (fd >= 0) return;  // held until the process ends
  if (fd == SLOT_UNUSABLE) {
    // A folder we cannot use is the site's mistake: the search still runs,
    // and the log says why the cap did not apply.
    std::string sWhy = sDir + ": " + strerror(errno);
    LogMsg(LOG_FATAL, 0, "Search slot folder not usable, searching without a slot:", sWhy.c_str(),
           pszModule, __LINE__);
    return;
  }
  if (fJson) {
    // BUSY_TEXT needs no JSON escape.
    printf("Status: 503 Service Unavailable\nRetry-After: %lu\n"
           "Content-Type: application/x-ndjson; charset=utf-8\n\n{\"error\":\"%s\"}\n",
           SLOT_RETRY_AFTER_SEC, BUSY_TEXT);
  } else {
    printf("Status: 503 Service Unavailable\nRetry-After: %lu\nContent-type: text/html\n\n%s%s\n",
           SLOT_RETRY_AFTER_SEC, pszPageHead, BUSY_TEXT);
    PrintPageTrailer();
  }
  char szCap[32];
  snprintf(szCap, sizeof szCap, "%lu", cSlots);
  LogMsg(LOG_FATAL, 0, "Search refused, every search slot busy:", szCap, pszModule, __LINE__);
  StopExit(3);
}
