/*
 * Sends a field test's log record either to the calling thread's own list or straight to LogMsg,
 * and replays kept records later.
 */
#include "search/testlog.h"

#include "common/log.h"

thread_local std::vector<TESTLOGREC>* TestLogState::paKeep = nullptr;

void TestLogMsg(uint32_t ulLevel, int fEcho, const char* pszText, const char* pszExtra,
                const char* pszModule, int iLine) {
  if (std::vector<TESTLOGREC>* paKeep = TestLogState::paKeep) {
    // Copies both texts, null becoming empty, so the caller's buffers need not outlive the call.
    paKeep->push_back(TESTLOGREC{ulLevel, fEcho, pszText ? pszText : "", pszExtra ? pszExtra : "",
                                 pszModule, iLine});
    return;
  }
  LogMsg(ulLevel, fEcho, pszText, pszExtra, pszModule, iLine);
}

void WriteTestLog(const TESTLOGREC& rec) {
  LogMsg(rec.ulLevel, rec.fEcho, rec.sText.c_str(), rec.sExtra.c_str(), rec.pszModule, rec.iLine);
}
