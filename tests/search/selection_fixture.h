// Shared set-up of the selection tests: criteria set straight into gOpt (as
// the switch reader leaves them) and a log file in a scratch directory.
#pragma once

#include <gtest/gtest.h>
#include <regex.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "common/log.h"
#include "search/fields.h"
#include "search/options.h"
#include "tests/testutil/run_program.h"

class SelectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetOptions();
    ResetFields();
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

  // A plain criterion; a case-insensitive one is stored upper-cased.
  static void SetPlain(int iCrit, const std::string& sPat, bool fCase = true, bool fNot = false) {
    SRCHCRIT& crit = gOpt.aCrit[iCrit];
    crit.pRegex.reset();
    crit.pPat.reset(strdup(sPat.c_str()));
    if (!fCase) {
      for (char* p = crit.pPat.get(); *p; ++p)
        *p = static_cast<char>(toupper(static_cast<unsigned char>(*p)));
    }
    crit.cbPat = static_cast<int32_t>(sPat.size());
    crit.fRegex = 0;
    crit.fCase = fCase;
    crit.fNot = fNot;
    NeedFor(iCrit);
  }

  static void SetRegex(int iCrit, const std::string& sPat, bool fCase = true) {
    SRCHCRIT& crit = gOpt.aCrit[iCrit];
    crit.pPat.reset();
    crit.pRegex = std::make_unique<CompiledRegex>();
    ASSERT_EQ(0, crit.pRegex->Compile(sPat.c_str(), REG_EXTENDED | REG_NEWLINE | REG_NOSUB |
                                                        (fCase ? 0 : REG_ICASE)));
    crit.cbPat = 0;
    crit.fRegex = 1;
    crit.fCase = fCase;
    crit.fNot = 0;
    NeedFor(iCrit);
  }

  // The flags the switch of a criterion sets.
  static void NeedFor(int iCrit) {
    switch (iCrit) {
      case CRIT_BODY:
      case CRIT_HEADER:
        gOpt.fSplit = 1;
        break;
      case CRIT_FROM:
        gOpt.afHdrNeed[HDR_FROM] = 1;
        break;
      case CRIT_NEWSGROUPS:
        gOpt.afHdrNeed[HDR_NEWSGROUPS] = 1;
        break;
      case CRIT_PATH:
        gOpt.afHdrNeed[HDR_PATH] = gOpt.afHdrNeed[HDR_RETURNPATH] = 1;
        break;
      case CRIT_SUBJECT:
        gOpt.afHdrNeed[HDR_SUBJECT] = 1;
        break;
      default:
        break;
    }
    gOpt.fTest = 1;
  }

  std::string LogText() const { return testutil::ReadFile(dir_ / "zelk.log"); }

  testutil::ScratchDir dir_;
};
