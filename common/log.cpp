#include "common/log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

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
    SayWhy("could not open the log %s%s: %s", gLog.szLogName,
           strchr(gLog.szLogName, '/') ? "" : " in the current directory", strerror(iErr));
  } else {
    errno = iErr;
    perror("Could not open log");
  }
  StopExit(3);
}

// A record must stay one line: texts from messages and forms (a Date
// header's line end, a name holding a CR) would otherwise split it, or let
// the sender write a line that reads like a record of its own. Line breaks
// and other control characters are written as C-style escapes; a TAB stays.
void AppendOneLine(std::string* pLine, const char* psz) {
  for (; *psz; psz++) {
    unsigned char ch = static_cast<unsigned char>(*psz);
    if (ch >= 0x20 && ch != 0x7F) {
      *pLine += static_cast<char>(ch);
    } else if (ch == '\t') {
      *pLine += '\t';
    } else if (ch == '\n') {
      *pLine += "\\n";
    } else if (ch == '\r') {
      *pLine += "\\r";
    } else {
      char szEsc[8];
      snprintf(szEsc, sizeof szEsc, "\\x%02X", ch);
      *pLine += szEsc;
    }
  }
}

}  // namespace

void LogInit(const char* pszName, uint32_t ulLevel) {
  gLog.ulLogLevel = ulLevel;
  snprintf(gLog.szLogName, sizeof gLog.szLogName, "%s", pszName);
  int fd = OpenLog();
  if (fd < 0) LogOpenFailed(errno);
  close(fd);
}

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
  if (fEcho) printf("%s %s\n", pszText, pszExtra);
  if (gLog.ulLogLevel < ulLevel) return 0;

  // Build the whole line first: one write on an O_APPEND descriptor is one
  // atomic append, so lines of concurrent processes never mix.
  std::string line;
  line.reserve(strlen(pszText) + strlen(pszExtra) + 96);
  line += szStamp;
  AppendOneLine(&line, pszText);
  line += ' ';
  AppendOneLine(&line, pszExtra);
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

int LogErrCode(int iCode, const char* pszModule, int iLine) {
  char szText[64];
  snprintf(szText, sizeof szText, "Terminating due to error code %d", iCode);
  return LogMsg(LOG_FATAL, 1, szText, "", pszModule, iLine);
}
