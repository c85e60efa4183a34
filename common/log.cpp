#include "common/log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "common/logtext.h"
#include "common/stop.h"

LogState gLog;

void ResetLog() { gLog = LogState{}; }

namespace {

// Like fopen(name, "a"): created with 0666 less the umask, so CGI processes
// of other users may append too where the umask allows it.
int OpenLog() {
  return open(gLog.szLogName, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
}

// From a shell the stop says which log, in the program's own line; a CGI
// run reports to the web server's error log as it always did.
[[noreturn]] void LogOpenFailed(int iErr) {
  if (gStop.pszSayName) {
    // The way out: a log elsewhere, named as the user would type it.
    std::string sWayOut;
    if (gLog.pszNameSetting) {
      const char* pszSlash = strrchr(gLog.szLogName, '/');
      sWayOut = std::string(" (set ") + gLog.pszNameSetting + " to a file you can write, e.g. " +
                gLog.pszNameSetting + "=$HOME/" + (pszSlash ? pszSlash + 1 : gLog.szLogName) + ")";
    }
    SayWhy("could not open the log %s%s: %s%s", gLog.szLogName,
           strchr(gLog.szLogName, '/') ? "" : " in the current directory", strerror(iErr),
           sWayOut.c_str());
  } else {
    errno = iErr;
    perror("Could not open log");
  }
  StopExit(3);
}

}  // namespace

void LogInit(const char* pszName, uint32_t ulLevel) {
  gLog.ulLogLevel = ulLevel;
  time_t t = time(nullptr);
  struct tm tmNow {};
  if (localtime_r(&t, &tmNow)) gLog.lUtcOffset = tmNow.tm_gmtoff;
  // A name cut to fit would be another file: such a log is not opened.
  if (snprintf(gLog.szLogName, sizeof gLog.szLogName, "%s", pszName) >=
      static_cast<int>(sizeof gLog.szLogName))
    LogOpenFailed(ENAMETOOLONG);
  int fd = OpenLog();
  if (fd < 0) LogOpenFailed(errno);
  close(fd);
}

FILE* LogEchoStream() { return gLog.pfEcho ? gLog.pfEcho : stdout; }

void LogStampAt(char* pszOut, size_t cbOut, const struct tm& tmAt, uint32_t ulLevel) {
  snprintf(pszOut, cbOut, "%02d/%02d/%02d %02d:%02d:%02d {%03u} ", tmAt.tm_mon + 1,
           tmAt.tm_mday, tmAt.tm_year % 100, tmAt.tm_hour, tmAt.tm_min, tmAt.tm_sec, ulLevel);
}

void LogStamp(char* pszOut, size_t cbOut, uint32_t ulLevel) {
  time_t t = time(nullptr);
  struct tm tmNow {};
  localtime_r(&t, &tmNow);
  LogStampAt(pszOut, cbOut, tmNow, ulLevel);
}

int LogMsg(uint32_t ulLevel, int fEcho, const char* pszText,
           const char* pszExtra, const char* pszModule, int iLine) {
  if (!pszText) pszText = "";
  if (!pszExtra) pszExtra = "";
  if (!pszModule) pszModule = "";
  char szStamp[64];
  LogStamp(szStamp, sizeof szStamp, ulLevel);
  if (fEcho && !gLog.fNoEcho) {
    if (gLog.pfnBeforeEcho) gLog.pfnBeforeEcho();
    fprintf(LogEchoStream(), "%s %s\n", pszText, pszExtra);
  }
  if (gLog.ulLogLevel < ulLevel) return 0;
  if (ulLevel != LOG_FATAL && gLog.cMaxRecords != 0) {
    if (gLog.cRecords >= gLog.cMaxRecords) {
      if (gLog.cLeftOut++ == 0 && !gLog.fNoEcho) {
        if (gLog.pfnBeforeEcho) gLog.pfnBeforeEcho();
        printf("%s\n", LOG_CAP_LINE);
      }
      return 0;
    }
    ++gLog.cRecords;
  }

  // Build the whole line first: one write on an O_APPEND descriptor is one
  // atomic append, so lines of concurrent processes never mix.
  std::string line;
  line.reserve(strlen(pszText) + strlen(pszExtra) + 96);
  line += szStamp;
  AppendLogText(&line, pszText);
  line += ' ';
  AppendLogText(&line, pszExtra);
  line += ' ';
  line += pszModule;
  char szTail[32];
  snprintf(szTail, sizeof szTail, "(%d:1)\n", iLine);
  line += szTail;

  int fd = OpenLog();
  if (fd < 0) {
    int iErr = errno;
    fflush(stdout);
    LogOpenFailed(iErr);
  }
  ssize_t cb = write(fd, line.data(), line.size());
  (void)cb;  // the result of writing a line is ignored
  close(fd);
  return 0;
}

void LogCapRecords(unsigned long cMax, const char* pszModule) {
  gLog.cMaxRecords = cMax;
  gLog.pszCapModule = pszModule ? pszModule : "";
}

void LogLeftOutRecord() {
  if (gLog.cLeftOut == 0) return;
  char szText[80];
  char szCount[32];
  snprintf(szText, sizeof szText, "Log records left out after the first %lu:", gLog.cMaxRecords);
  snprintf(szCount, sizeof szCount, "%lu", gLog.cLeftOut);
  gLog.cLeftOut = 0;
  // Written at exit: a log that cannot be opened by then is passed over
  // quietly rather than stopping an exit that is under way.
  LogMsgSignalSafe(LOG_FATAL, szText, szCount, gLog.pszCapModule, __LINE__);
}

namespace {

// A line built without the C library's formatting, which a signal handler
// may not call.
class SafeLine {
 public:
  void Add(const char* psz) {
    while (*psz && cb_ < sizeof ach_ - 1) ach_[cb_++] = *psz++;
  }
  void Number(unsigned long ul, int cMinDigits) {
    char szDigits[24];
    int c = 0;
    do {
      szDigits[c++] = static_cast<char>('0' + ul % 10);
      ul /= 10;
    } while (ul != 0 && c < 23);
    while (c < cMinDigits && c < 23) szDigits[c++] = '0';
    while (c > 0 && cb_ < sizeof ach_ - 1) ach_[cb_++] = szDigits[--c];
  }
  const char* data() const { return ach_; }
  size_t size() const { return cb_; }

 private:
  char ach_[512];
  size_t cb_ = 0;
};

// Days since 1970-01-01 to year, month (1-12) and day, proleptic Gregorian.
void CivilFromDays(long lDays, long* plYear, unsigned* puMonth, unsigned* puDay) {
  lDays += 719468;
  long lEra = (lDays >= 0 ? lDays : lDays - 146096) / 146097;
  unsigned long ulDoe = static_cast<unsigned long>(lDays - lEra * 146097);
  unsigned long ulYoe = (ulDoe - ulDoe / 1460 + ulDoe / 36524 - ulDoe / 146096) / 365;
  unsigned long ulDoy = ulDoe - (365 * ulYoe + ulYoe / 4 - ulYoe / 100);
  unsigned long ulMp = (5 * ulDoy + 2) / 153;
  *puDay = static_cast<unsigned>(ulDoy - (153 * ulMp + 2) / 5 + 1);
  *puMonth = static_cast<unsigned>(ulMp < 10 ? ulMp + 3 : ulMp - 9);
  *plYear = static_cast<long>(ulYoe) + lEra * 400 + (*puMonth <= 2 ? 1 : 0);
}

}  // namespace

void LogMsgSignalSafe(uint32_t ulLevel, const char* pszText, const char* pszExtra,
                      const char* pszModule, int iLine) {
  if (gLog.ulLogLevel < ulLevel) return;
  long lNow = static_cast<long>(time(nullptr)) + gLog.lUtcOffset;
  long lDays = lNow >= 0 ? lNow / 86400 : (lNow - 86399) / 86400;
  long lSecs = lNow - lDays * 86400;
  long lYear;
  unsigned uMonth, uDay;
  CivilFromDays(lDays, &lYear, &uMonth, &uDay);
  SafeLine line;
  line.Number(uMonth, 2);
  line.Add("/");
  line.Number(uDay, 2);
  line.Add("/");
  line.Number(static_cast<unsigned long>(((lYear - 1900) % 100 + 100) % 100), 2);
  line.Add(" ");
  line.Number(static_cast<unsigned long>(lSecs / 3600), 2);
  line.Add(":");
  line.Number(static_cast<unsigned long>(lSecs / 60 % 60), 2);
  line.Add(":");
  line.Number(static_cast<unsigned long>(lSecs % 60), 2);
  line.Add(" {");
  line.Number(ulLevel, 3);
  line.Add("} ");
  line.Add(pszText ? pszText : "");
  line.Add(" ");
  line.Add(pszExtra ? pszExtra : "");
  line.Add(" ");
  line.Add(pszModule ? pszModule : "");
  line.Add("(");
  line.Number(static_cast<unsigned long>(iLine < 0 ? 0 : iLine), 1);
  line.Add(":1)\n");
  int fd = OpenLog();
  if (fd < 0) return;
  ssize_t cb = write(fd, line.data(), line.size());
  (void)cb;
  close(fd);
}

int LogErrCode(int iCode, const char* pszModule, int iLine) {
  char szText[64];
  snprintf(szText, sizeof szText, "Terminating due to error code %d", iCode);
  return LogMsg(LOG_FATAL, 1, szText, "", pszModule, iLine);
}
