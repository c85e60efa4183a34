/*
 * Carries the field tests' records to LogMsg, either at once or by way of the owner's list, from
 * which WriteTestLog replays them one by one.
 */
#include "search/match/testreport.h"

#include "common/log.h"

namespace {

class LogNow : public TestReporter {
 public:
  void Log(uint32_t ulLevel, int fEcho, const char* pszText, const char* pszExtra,
           const char* pszModule, int iLine) override {
    LogMsg(ulLevel, fEcho, pszText, pszExtra, pszModule, iLine);
  }
};

}  // namespace

TestReporter& LogAtOnce() {
  static LogNow logNow;  // no state: any thread may use it
  return logNow;
}

void KeepRecords::Log(uint32_t ulLevel, int fEcho, const char* pszText, const char* pszExtra,
                      const char* pszModule, int iLine) {
  // Both texts are copied, a null one as empty; pszModule stays a bare pointer and must outlive
  // the record.
  paKeep_->push_back(TESTLOGREC{ulLevel, fEcho, pszText ? pszText : "", pszExtra ? pszExtra : "",
                                pszModule, iLine});
}

void WriteTestLog(const TESTLOGREC& rec) {
  LogMsg(rec.ulLevel, rec.fEcho, rec.sText.c_str(), rec.sExtra.c_str(), rec.pszModule, rec.iLine);
}
