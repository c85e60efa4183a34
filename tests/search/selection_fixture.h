// Shared set-up of the selection tests: criteria built into gOpt as the
// switch reader builds them, the view the tests fill, and a log file in a
// scratch directory.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/log.h"
#include "search/fields.h"
#include "search/match.h"
#include "search/options.h"
#include "tests/testutil/run_program.h"

class SelectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetOptions();
    view_ = MSGVIEW{};
    ResetLog();
    for (int i = 0; i < NUM_HDR; ++i) gOpt.acbHdr[i] = static_cast<int32_t>(strlen(apszHdr[i]));
    gOpt.afHdrNeed[HDR_DATE] = 1;
    gOpt.fHdrScan = 1;
    LogInit((dir_ / "zelk.log").c_str(), 300);
  }
  void TearDown() override {
    ResetOptions();
    ResetLog();
  }

  // A criterion as its switch would set it.
  static void SetPlain(int iCrit, const std::string& sPat, bool fCase = true, bool fNot = false) {
    ASSERT_EQ(0, MakeCriterion(sPat.c_str(), 0, fCase, fNot, &gOpt.aCrit[iCrit]));
    MarkCritNeeds(&gOpt, iCrit);
  }

  static void SetRegex(int iCrit, const std::string& sPat, bool fCase = true) {
    ASSERT_EQ(0, MakeCriterion(sPat.c_str(), 1, fCase, 0, &gOpt.aCrit[iCrit]));
    MarkCritNeeds(&gOpt, iCrit);
  }

  int TestField(int iHdr, char* pchValue, int32_t cbValue) {
    return ::TestField(gOpt, iHdr, pchValue, cbValue, &view_);
  }

  MSGVIEW view_;
  std::string LogText() const { return testutil::ReadFile(dir_ / "zelk.log"); }

  testutil::ScratchDir dir_;
};
