// How a web run ends at a limit of time, and when its client has gone.
// The CPU limit (SIGXCPU) and the wall clock (SIGALRM, ZELK_WALL_SECONDS)
// both end the run on one path, from a signal handler, with
// async-signal-safe calls only:
//   a page     what stdio holds, the head still pending, "Terminating:  "
//              and the reason, the page trailer; a level-0 record; the
//              clean-up; exit 3
//   a download nothing more is written into it: the writer is asked to stop
//              at the next message boundary (StopIfLimitReached), so the
//              file ends with a whole message; should it not get there
//              within LIMIT_GRACE_SECONDS, the record and exit 3 follow
//              without a byte more
// A write to a client that has gone (SIGPIPE, EPIPE) ends the run at once
// with a level-0 record and the clean-up, writing nothing more.
#pragma once

constexpr unsigned long LIMIT_GRACE_SECONDS = 5;  // soft to hard stop

// Arms the wall clock: after cSeconds of real time the run ends with the
// reason "Wall-clock time limit of N s reached"; 0 arms nothing. Installs
// the SIGALRM and SIGPIPE handlers either way. Call once, in CGI mode.
void ArmWallClock(unsigned long cSeconds);

// The CPU limit's handler calls this with its reason.
void LimitReached(const char* pszReason);

// From now on standard output carries a download: no page line, no echo.
void StartDownload();

// A writer of a download calls this between two whole messages: when a
// limit has been reached meanwhile, the run ends there (record, clean-up,
// exit 3). Returns otherwise.
void StopIfLimitReached();
