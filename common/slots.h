// Searches at once, shared by every process of one server: N slots, each
// a lock file "slot.K" (K = 0 .. N-1) in one folder. A search holds the
// flock of one slot file for as long as its process lives; the kernel
// drops the lock when the process ends, however it ends, so a slot is
// never left taken by a run that crashed or was killed.
//   ZELK_SLOT_DIR      the folder (default: zelk-slots under TMPDIR or /tmp),
//                      made 0700; it must belong to the program's user and
//                      be writable by no one else
//   ZELK_MAX_SEARCHES  N (default: the number of processors; 0: no cap)
#pragma once

#include <string>

constexpr unsigned long SLOT_WAIT_MS = 1500;        // a request waits this long for a slot
constexpr unsigned long SLOT_RETRY_AFTER_SEC = 10;  // what the busy answer suggests
constexpr unsigned long MAX_SEARCHES_MAX = 4096;
constexpr const char SLOT_DIR_NAME[] = "zelk-slots";
constexpr const char BUSY_TEXT[] =
    "The server is busy with other searches. Please try again in a few seconds.";

// The folder the settings name.
std::string SlotDir();

// The cap the settings give; a value that is no number gives the default
// and a warning record naming pszModule.
unsigned long MaxSearches(const char* pszModule);

constexpr int SLOT_BUSY = -1;      // every slot stayed taken for the whole wait
constexpr int SLOT_UNUSABLE = -2;  // the folder could not be made or is not safe (errno)

// Makes the folder when missing, then tries the slots in turn until one is
// free or ulWaitMs have passed. Returns the descriptor that holds the
// slot's lock (close it, or end the process, to give the slot back),
// SLOT_BUSY or SLOT_UNUSABLE.
int TakeSlot(const std::string& sDir, unsigned long cSlots, unsigned long ulWaitMs);

// The step every web search takes before it reads its form: returns once
// it holds a slot (or there is no cap, or the folder cannot be used: that
// is logged, and the search runs). When all slots stay busy it answers
// "Status: 503" with a Retry-After line, the content type, pszPageHead,
// BUSY_TEXT and the page trailer (fJson: the JSON listing's type and the
// one line {"error":BUSY_TEXT}), writes one level-0 record and exits 3:
// the request never searches.
void WaitForSearchSlot(const char* pszPageHead, const char* pszModule, bool fJson = false);
