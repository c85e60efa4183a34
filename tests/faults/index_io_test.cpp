// The index file fails under zelk: a transfer, the disk commit or the close
// goes wrong, or its filesystem fills up. The run must end through the
// index's own fatal path (its messages on standard output, exit 1), claim no
// success, keep the index file for inspection and leave the message base
// exactly as it was.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/faults/fault_fixture.h"

namespace {

using faulttest::Env;
using faulttest::FaultDir;

// Calls on the index file in a clean run, from the fault layer's counts.
std::map<std::string, long> CountIndexCalls(const FaultDir& dir,
                                            const std::vector<std::string>& asArgs) {
  std::string sCount = dir / "counts";
  auto r = dir.Zelk(asArgs, {{"ZELK_FAULT_PATH", dir.Tmp() + "/"}, {"ZELK_FAULT_COUNT", sCount}});
  EXPECT_EQ(r.iExit, 0) << r.sOut;
  std::map<std::string, long> counts;
  std::istringstream in(testutil::ReadFile(sCount));
  std::string sOp;
  long c;
  while (in >> sOp >> c) counts[sOp] = c;
  dir.Clear();
  return counts;
}

bool IsBlockPosition(long l) { return l == 0 || (l >= 1032 && (l - 1032) % 1024 == 0); }

void ExpectIndexFatal(const FaultDir& dir, const testutil::RunResult& r, const std::string& sBase,
                      const std::string& sBaseBefore, const std::string& sFirstLine,
                      const char* pszKind) {
  EXPECT_EQ(r.iExit, 1) << r.sOut.substr(r.sOut.size() > 400 ? r.sOut.size() - 400 : 0);
  std::smatch m;
  std::regex reEnd(sFirstLine + "\n\n  ERROR WHILE " + pszKind +
                   " FILE - Record Number (-?[0-9]+)\n$");
  ASSERT_TRUE(std::regex_search(r.sOut, m, reEnd))
      << "tail: " << r.sOut.substr(r.sOut.size() > 300 ? r.sOut.size() - 300 : 0);
  EXPECT_TRUE(IsBlockPosition(std::stol(m[1]))) << m[1];
  // The fatal path bypasses the log and the termination routine.
  EXPECT_EQ(r.sOut.find("Zelk complete"), std::string::npos);
  EXPECT_EQ(r.File("zelk.log").find("Terminating"), std::string::npos);
  EXPECT_EQ(r.File("zelk.log").find("Zelk complete"), std::string::npos);
  EXPECT_EQ(testutil::ReadFile(sBase), sBaseBefore) << "message base changed";
  auto aLeft = faulttest::ListDir(dir.Tmp());
  ASSERT_EQ(aLeft.size(), 1u) << "the index file stays for inspection";
  EXPECT_EQ(aLeft[0].rfind("zelk", 0), 0u) << aLeft[0];
}

// Enough messages that the index outgrows its 63 cached blocks, so blocks
// are read back during the scan and during the output walk.
class IndexIoFaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sBase_ = dir_.SynthBase(800);
    sBaseBytes_ = testutil::ReadFile(sBase_);
  }
  FaultDir dir_;
  std::string sBase_, sBaseBytes_;
};

TEST_F(IndexIoFaultTest, FailedTransfersCommitsAndClosesEndThroughTheIndexFatalPath) {
  const long LAST = -1;  // the last such call of a clean run
  const struct {
    const char* pszWhat;
    bool fHtml;
    const char* pszOp;
    long iNth;
    const char* pszMode;
    const char* pszFirstLine;  // a regular expression
    const char* pszKind;
    bool fListingStarted;  // the fault strikes while the links are written
  } cases[] = {
      {"header write of a new index", false, "pwrite", 1, "error", "DosWrite fail: 5", "WRITING",
       false},
      {"disk fills while blocks split", true, "pwrite", 4, "short", "DosWrite fail: 28", "WRITING",
       false},
      {"block read cut short in the scan", false, "pread", 1, "short", "DosRead missed by: 512",
       "READING", false},
      {"block read fails in the scan", true, "pread", 2, "error", "DosRead fail: 5", "READING",
       false},
      {"block read fails in the listing", true, "pread", LAST, "error", "DosRead fail: 5",
       "READING", true},
      {"block write-back fails at the end", false, "pwrite", LAST, "error", "DosWrite fail: 5",
       "WRITING", false},
      {"disk commit fails", true, "fsync", 1, "error", "Error 5 flushing index file handle [0-9]+",
       "WRITING", true},
      {"close fails", false, "close", LAST, "error", "Error 5 closing index file handle [0-9]+",
       "WRITING", false},
  };
  std::map<bool, std::map<std::string, long>> counts;
  for (bool fHtml : {false, true})
    counts[fHtml] = CountIndexCalls(
        dir_, fHtml ? std::vector<std::string>{"-Oh", sBase_} : std::vector<std::string>{sBase_});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszWhat);
    long iNth = c.iNth == LAST ? counts[c.fHtml][c.pszOp] : c.iNth;
    ASSERT_GE(iNth, 1) << "no " << c.pszOp << " of the index in a clean run";
    std::vector<std::string> asArgs{"-L400", sBase_};
    if (c.fHtml) asArgs.insert(asArgs.begin(), "-Oh");
    auto r = dir_.Zelk(asArgs, {{"ZELK_FAULT_PATH", dir_.Tmp() + "/"},
                                {"ZELK_FAULT_OP", c.pszOp},
                                {"ZELK_FAULT_NTH", std::to_string(iNth)},
                                {"ZELK_FAULT_MODE", c.pszMode}});
    ExpectIndexFatal(dir_, r, sBase_, sBaseBytes_, c.pszFirstLine, c.pszKind);
    if (c.fHtml) {
      EXPECT_EQ(r.sOut.find("<a href=") != std::string::npos, c.fListingStarted);
    }
    dir_.Clear();
  }
}

TEST_F(IndexIoFaultTest, IndexOnAFullFilesystem) {
  faulttest::SmallTmpfs fs(dir_.Tmp(), "48k");
  if (!fs.ok()) GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
  auto r = dir_.Zelk({"-Oh", sBase_});
  ExpectIndexFatal(dir_, r, sBase_, sBaseBytes_, "DosWrite fail: 28", "WRITING");
}

}  // namespace
