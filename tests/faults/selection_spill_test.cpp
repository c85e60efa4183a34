// Below log threshold 400 the selection spills sorted runs to a temporary
// file past its memory cap. A disk that fills up (or fails) while a run is
// written ends the run as a key the index refused would: "Could not add key
// to index file", exit 3, the reason on standard error, no page, packet or
// file left behind.
#include <gtest/gtest.h>

#include <string>

#include "tests/faults/fault_fixture.h"

namespace {

using faulttest::Env;
using faulttest::FaultDir;

TEST(SelectionSpill, FullDiskWhileSpillingEndsTheRun) {
  FaultDir dir;
  std::string sBase = dir.SynthBase(300);
  const struct {
    const char* pszWhat;
    const char* pszMode;
    const char* pszNth;
    const char* pszErrno;
    const char* pszReason;
  } aCases[] = {
      {"full at the first spill", "short", "1", "", "No space left on device"},
      {"full at a later spill", "short", "5", "", "No space left on device"},
      {"I/O error", "error", "3", "5", "Input/output error"},
  };
  for (const auto& c : aCases) {
    for (const char* pszOut : {"-Oh", "-Om", ""}) {  // "": the packet
      SCOPED_TRACE(std::string(c.pszWhat) + " " + pszOut);
      Env faults = {{"ZELK_FAULT_PATH", dir.Tmp()},
                    {"ZELK_FAULT_OP", "pwrite"},
                    {"ZELK_FAULT_NTH", c.pszNth},
                    {"ZELK_FAULT_MODE", c.pszMode},
                    {"ZELK_SELECTION_KB", "1"}};
      if (*c.pszErrno) faults["ZELK_FAULT_ERRNO"] = c.pszErrno;
      auto r = *pszOut ? dir.Zelk({pszOut, sBase}, faults) : dir.Zelk({sBase}, faults);
      EXPECT_EQ(r.iExit, 3) << r.sOut << r.sErr;
      // The mbox's reports go to standard error: its output is the mailbox.
      EXPECT_NE((r.sOut + r.sErr).find("Could not add key to index file"),
                std::string::npos)
          << r.sOut;
      EXPECT_EQ(r.sOut.find("From "), std::string::npos) << "no mailbox";
      EXPECT_NE(r.sErr.find(std::string("cannot write the selection's temporary file: ") +
                            c.pszReason),
                std::string::npos)
          << r.sErr;
      EXPECT_EQ(r.sOut.find("<a href="), std::string::npos) << "no listing";
      for (const auto& [sName, sBytes] : r.files)
        EXPECT_EQ(sName.find(".MSG"), std::string::npos) << sName;
      EXPECT_TRUE(faulttest::ListDir(dir.Tmp()).empty());
      dir.Clear();
    }
  }
}

}  // namespace
