// No run leaves its temporary index file behind, however it ends, except
// where the file is kept on purpose: from log threshold 500 on, at 400 on the stops
// that exit at once without the clean-up (FatalMsg, the write and read
// errors of the packet writer) and on the index's own fatal path (see
// index_io_test.cpp). TMPDIR points at a folder of the test, so every file
// zelk leaves there is seen.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <string>
#include <vector>

#include "tests/faults/fault_fixture.h"

namespace {

using faulttest::Env;
using faulttest::FaultDir;

// The fault layer sends the signal at the second write of the selection, in
// the scan (pwrite is the index's and the spilled runs' alone). zelk as
// built holds this selection in memory until the end, so these runs keep no
// idle frames (every block goes to the file when its slot is taken) and,
// below threshold 400, spill a run at every key.
Env SignalInScan(int iSig) {
  return {{"ZELK_FAULT_PATH", "/"},
          {"ZELK_FAULT_OP", "pwrite"},
          {"ZELK_FAULT_NTH", "2"},
          {"ZELK_FAULT_MODE", "signal"},
          {"ZELK_FAULT_SIGNAL", std::to_string(iSig)},
          {"ZELK_SELECTION_KB", "1"}};
}

TEST(TemporaryIndex, GoneAfterEveryRunExceptWhereKeptOnPurpose) {
  FaultDir dir;
  std::string sBase = dir.SynthBase(200);
  std::string sLongDir(300, 'd');
  const struct {
    const char* pszWhat;
    std::vector<std::string> asArgs;
    Env faults;
    const char* pszMakeDir;   // made in the run folder first
    const char* pszMakeFile;  // written in the run folder first
    std::string sPost;        // a CGI run's form; "" for a command line
    int iExit;                // -1: ended by iSignal
    int iSignal;
    size_t cKept;
  } cases[] = {
      // clang-format off
      {"packet written", {sBase}, {}, nullptr, nullptr, "", 0, 0, 0},
      {"listing written", {"-Oh", sBase}, {}, nullptr, nullptr, "", 0, 0, 0},
      {"nothing selected", {"-Snot-in-any-subject", sBase}, {}, nullptr, nullptr, "", 0, 0, 0},
      {"usage error before the index", {"-Z", sBase}, {}, nullptr, nullptr, "", 3, 0, 0},
      {"AREAS exists, before the index", {sBase}, {}, nullptr, "AREAS", "", 3, 0, 0},
      {"directory search fails after the index", {sLongDir + "/*.9x"}, {}, nullptr, nullptr, "",
       ENAMETOOLONG, 0, 0},
      {"SIGTERM in the scan", {sBase}, SignalInScan(SIGTERM), nullptr, nullptr, "", -1, SIGTERM, 0},
      {"SIGINT in the scan", {"-Oh", sBase}, SignalInScan(SIGINT), nullptr, nullptr, "", -1, SIGINT, 0},
      {"SIGHUP in the scan", {sBase}, SignalInScan(SIGHUP), nullptr, nullptr, "", -1, SIGHUP, 0},
      {"SIGPIPE in the scan", {"-Oh", sBase}, SignalInScan(SIGPIPE), nullptr, nullptr, "", -1, SIGPIPE, 0},
      {"CGI search", {}, {}, nullptr, nullptr, "FILE=" + sBase, 0, 0, 0},
      {"CGI directory search fails after the index", {}, {}, nullptr, nullptr,
       "FILE=" + dir / "bases/" + sLongDir + "/*.9x", ENAMETOOLONG, 0, 0},
      // Kept on purpose.
      {"log threshold 500", {"-L500", sBase}, {}, nullptr, nullptr, "", 0, 0, 1},
      {"SIGTERM at log threshold 400", {"-L400", sBase}, SignalInScan(SIGTERM), nullptr, nullptr, "",
       -1, SIGTERM, 0},
      {"SIGTERM at log threshold 500", {"-L500", sBase}, SignalInScan(SIGTERM), nullptr, nullptr, "",
       -1, SIGTERM, 1},
      {"area file cannot be created (FatalMsg)", {"-L400", sBase}, {}, "0000001.MSG", nullptr, "",
       3, 0, 1},
      {"area file write fails (perror exit)", {"-L400", sBase}, {{"ZELK_FAULT_MSG_SPACE", "0"}},
       nullptr, nullptr, "", 3, 0, 1},
      // Below threshold 400 there is no index file to keep: the selection is
      // in memory, and a spilled run's file is unlinked as soon as it is made.
      {"area file cannot be created, in memory", {sBase}, {}, "0000001.MSG", nullptr, "", 3, 0, 0},
      {"area file write fails, spilled", {sBase},
       {{"ZELK_FAULT_MSG_SPACE", "0"}, {"ZELK_SELECTION_KB", "1"}}, nullptr, nullptr, "", 3, 0, 0},
      // clang-format on
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszWhat);
    if (c.pszMakeDir) mkdir((dir / "run/" + c.pszMakeDir).c_str(), 0755);
    if (c.pszMakeFile) {
      FILE* pf = fopen((dir / "run/" + c.pszMakeFile).c_str(), "w");
      ASSERT_NE(pf, nullptr);
      fclose(pf);
    }
    Env cgi;
    if (!c.sPost.empty())
      cgi = {{"REQUEST_METHOD", "POST"},
             {"CONTENT_LENGTH", std::to_string(c.sPost.size())},
             {"MSGBASE_ROOT", dir / "bases"}};
    auto r = c.faults.count("ZELK_FAULT_SIGNAL")
                 ? dir.ZelkWithFrames(0, c.asArgs, c.faults)
                 : dir.Zelk(c.asArgs, c.faults, cgi, "", c.sPost);
    EXPECT_EQ(r.iExit, c.iExit) << r.sOut << r.sErr;
    EXPECT_EQ(r.iSignal, c.iSignal);
    auto aLeft = faulttest::ListDir(dir.Tmp());
    // A web search's slot folder stays by design: it is no index.
    std::erase(aLeft, std::string("zelk-slots"));
    EXPECT_EQ(aLeft.size(), c.cKept) << (aLeft.empty() ? "" : aLeft[0]);
    if (c.pszMakeDir) rmdir((dir / "run/" + c.pszMakeDir).c_str());
    dir.Clear();
  }
}

}  // namespace
