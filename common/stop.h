// Stop routines. Every fatal stop of either program ends here: the reason is
// logged at level 0 and echoed, the program's registered trailer closes the
// page, its registered clean-up removes what must not outlive the run, and the
// process exits. common/ knows nothing of the programs; each registers its own
// hooks in gStop at start-up.
// A program run from a shell also registers its name, and then every stop
// ends with one line "<name>: <reason>" on standard error, after all of
// standard output: the reason a site gave with SayWhy, or else the stop's own.
#pragma once

#include <cstddef>

constexpr size_t WHY_MAX = 512;

struct StopState {
  void (*pfnTrailer)() = nullptr;       // closes the HTML page, if any
  void (*pfnCleanup)() = nullptr;       // closes and deletes the index, if made
  void (*pfnSignalCleanup)() = nullptr; // the same from a signal handler:
                                        // async-signal-safe calls only
  void (*pfnExit)(int) = nullptr;       // null: exit(); tests may install a
                                        // hook that unwinds instead of returning
  int fStopping = 0;                    // a stop is running its hooks: a stop
                                        // raised inside them skips them
  const char* pszSayName = nullptr;     // "zelk": stops say why on standard
                                        // error; null (CGI, tests): silent
  char szWhy[WHY_MAX] = {};             // the reason the coming stop says
};
extern StopState gStop;

// Resets the hooks (tests).
void ResetStop();

// Ends the process with the code through gStop.pfnExit (or exit()), after
// the line "<name>: <reason>" on standard error when a reason is pending.
[[noreturn]] void StopExit(int iCode);

// Gives the reason the next stop reports on standard error (printf format),
// in place of the stop's own. The first reason given wins.
void SayWhy(const char* pszFmt, ...) __attribute__((format(printf, 1, 2)));

// One line "<name>: <text>" on standard error at once, for what is no stop:
// a warning, a file passed over. Nothing when no name is registered.
void Say(const char* pszFmt, ...) __attribute__((format(printf, 1, 2)));

// "Terminating: " + reason at level 0 with echo, trailer, clean-up, exit 3.
[[noreturn]] void Terminate(const char* pszReason, const char* pszModule, int iLine);

// LogErrCode, trailer, clean-up, exit with the code.
[[noreturn]] void TerminateWithCode(int iCode, const char* pszModule, int iLine);

// Prints the text unchanged where echoes go (standard output) and exits 3: no log line, no
// trailer, and the index file is left in place. The text (without its line
// end) is the reason said on standard error.
[[noreturn]] void FatalMsg(const char* pszText);
