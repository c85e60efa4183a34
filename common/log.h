// Log file shared by both programs. One line per message, appended with a
// single write(2) on an O_APPEND descriptor so concurrent CGI processes never
// interleave lines:  "MM/DD/YY hh:mm:ss {LLL} <text> <extra> <module>(<line>:1)\n"
// A message of level L reaches the file when ulLogLevel >= L (unsigned); the
// echo ("%s %s\n", on standard output unless pfEcho says otherwise) does not
// depend on the threshold.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>

constexpr uint32_t LOG_FATAL = 0;      // fatal stop or rejected input
constexpr uint32_t LOG_FILE = 100;     // a file or message that cannot be processed
constexpr uint32_t LOG_DATE = 200;     // date-header parser notes
constexpr uint32_t LOG_WARN = 300;     // warnings
constexpr uint32_t LOG_PROGRESS = 400; // progress
constexpr uint32_t LOG_KEEPINDEX = 500;// temporary index kept from here on
constexpr uint32_t LOG_TRACE = 600;    // date-header parser trace

constexpr size_t LOG_NAME_MAX = 4096;  // a path the system takes

struct LogState {
  uint32_t ulLogLevel = 300;        // threshold; -L changes it
  char szLogName[LOG_NAME_MAX] = {};  // file the lines go to (a bare name: the
                                      // current directory)
  // The environment variable that names the log, told to the user when the
  // log cannot be opened; null: the name is fixed.
  const char* pszNameSetting = nullptr;
  // Where echoes go; null: standard output. A run whose standard output is
  // its product (an mbox) echoes on standard error.
  FILE* pfEcho = nullptr;
  long lUtcOffset = 0;              // local time less UTC at LogInit, in seconds
  // A web request may write only so many records above level 0; the rest
  // are counted, and LogLeftOutRecord reports the count. 0: no cap.
  unsigned long cMaxRecords = 0;
  unsigned long cRecords = 0;       // records above level 0 written so far
  unsigned long cLeftOut = 0;       // records above level 0 left out
  const char* pszCapModule = "";    // module of the count's record
  // Called before anything is echoed on standard output (and by FatalMsg):
  // a program whose answer's head waits prints it here. Null: nothing.
  void (*pfnBeforeEcho)() = nullptr;
  // Standard output carries a download (an mbox), not a page: nothing is
  // echoed into it, and the cap's line is left out.
  int fNoEcho = 0;
};
extern LogState gLog;

// Resets the log state to its start values (tests).
void ResetLog();

// Sets the threshold, creates the file if missing and remembers its name.
// A file that cannot be opened (or a name too long to keep): from a shell
// one line naming the log and pszNameSetting, else perror("Could not open
// log"); exit 3.
void LogInit(const char* pszName, uint32_t ulLevel);

// The stream echoes go to (gLog.pfEcho, or standard output).
FILE* LogEchoStream();

// Writes "MM/DD/YY hh:mm:ss {LLL} " for the level into pszOut (at least 32
// bytes), from local time now. The year is printed modulo 100.
void LogStamp(char* pszOut, size_t cbOut, uint32_t ulLevel);

// The same stamp for a given broken-down local time.
void LogStampAt(char* pszOut, size_t cbOut, const struct tm& tmAt, uint32_t ulLevel);

// The single log call. Echoes "%s %s\n" when fEcho, then appends the line
// when the threshold allows. A null text or extra text counts as empty.
// In the file, control characters of the texts other than TAB (C1 and the
// bidirectional controls too) are written as escapes (common/logtext.h), so
// a record is always exactly one line and displays as written.
// Returns 0.
int LogMsg(uint32_t ulLevel, int fEcho, const char* pszText,
           const char* pszExtra, const char* pszModule, int iLine);

// Logs "Terminating due to error code %d" at level 0 with echo. Returns 0.
int LogErrCode(int iCode, const char* pszModule, int iLine);

// From now on at most cMax records above level 0 are written; the first one
// left out prints LOG_CAP_LINE on standard output (the page). Level-0
// records are always written.
constexpr const char LOG_CAP_LINE[] = "Too many log records for one request; the rest are left out";
void LogCapRecords(unsigned long cMax, const char* pszModule);

// When records were left out: one level-0 record "Log records left out
// after the first N:" with their count. Then the count starts again. Meant
// for the end of the run: a log that cannot be opened is passed over.
void LogLeftOutRecord();

// LogMsg without echo for a signal handler: only async-signal-safe calls,
// the stamp's local time taken as UTC plus lUtcOffset. The texts are
// written as they stand and must hold no line end.
void LogMsgSignalSafe(uint32_t ulLevel, const char* pszText, const char* pszExtra,
                      const char* pszModule, int iLine);
