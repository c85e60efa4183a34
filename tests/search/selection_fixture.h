// Shared set-up of the selection tests: criteria built into crit_ as the
// switch reader builds them, the view the tests fill, and a log file in a
// scratch directory.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/log.h"
#include "search/match/headerwalk.h"
#include "search/match/pattern.h"
#include "search/match/criteria.h"
#include "search/front/rundesc.h"
#include "tests/testutil/run_program.h"

class SelectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    view_ = MSGVIEW{};
    ResetLog();
    crit_.afHdrNeed[HDR_DATE] = 1;
    crit_.fHdrScan = 1;
    LogInit((dir_ / "zelk.log").c_str(), 300);
  }
  void TearDown() override { ResetLog(); }

  // A criterion as its switch would set it.
  void SetPlain(int iCrit, const std::string& sPat, bool fCase = true, bool fNot = false) {
    ASSERT_EQ(0, MakeCriterion(sPat.c_str(), 0, fCase, fNot, &crit_.aCrit[iCrit]));
    MarkCritNeeds(&crit_, iCrit);
  }

  void SetRegex(int iCrit, const std::string& sPat, bool fCase = true) {
    ASSERT_EQ(0, MakeCriterion(sPat.c_str(), 1, fCase, 0, &crit_.aCrit[iCrit]));
    MarkCritNeeds(&crit_, iCrit);
  }

  int TestField(int iHdr, char* pchValue, int32_t cbValue) {
    return ::TestField(crit_, iHdr, pchValue, cbValue, &view_);
  }

  Criteria crit_;  // the criteria under test
  MSGVIEW view_;
  std::string LogText() const { return testutil::ReadFile(dir_ / "zelk.log"); }

  testutil::ScratchDir dir_;
};
