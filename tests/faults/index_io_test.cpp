// The index file fails under zelk: a transfer, the disk commit or the close
// goes wrong, or its filesystem fills up. The run must end through the
// index's own fatal path (its messages on standard output, exit 1), claim no
// success, keep the index file for inspection and leave the message base
// exactly as it was. zelk as built holds a selection of this size in its
// frames and writes it at the end (at log threshold 400 and above; below
// it the index is deleted unwritten); with no idle frames every block goes to
// the file when its slot is taken and comes back on the next miss, and with
// a few frames the selection spills as a large one does.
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

constexpr long AS_BUILT = -1;

// Calls on the index file in a clean run, from the fault layer's counts.
std::map<std::string, long> CountIndexCalls(const FaultDir& dir, long cFrames,
                                            const std::vector<std::string>& asArgs) {
  std::string sCount = dir / "counts";
  auto r = dir.ZelkWithFrames(cFrames, asArgs,
                              {{"ZELK_FAULT_PATH", dir.Tmp() + "/"}, {"ZELK_FAULT_COUNT", sCount}});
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
    long cFrames;  // idle frames; AS_BUILT: zelk's own
    bool fHtml;
    const char* pszOp;
    long iNth;
    const char* pszMode;
    const char* pszFirstLine;  // a regular expression
    const char* pszKind;
    bool fListingStarted;  // the fault strikes while or after the links are written
  } cases[] = {
      // clang-format off
      {"header write of a new index", AS_BUILT, false, "pwrite", 1, "error", "DosWrite fail: 5",
       "WRITING", false},
      {"disk fills while blocks split", 0, true, "pwrite", 4, "short", "DosWrite fail: 28",
       "WRITING", false},
      {"disk fills while the frames spill in the scan", 16, true, "pwrite", 2, "short",
       "DosWrite fail: 28", "WRITING", false},
      {"disk fills when the blocks are written at the end", AS_BUILT, true, "pwrite", LAST,
       "short", "DosWrite fail: 28", "WRITING", true},
      {"block read cut short in the scan", 0, false, "pread", 1, "short",
       "DosRead missed by: 512", "READING", false},
      {"block read fails in the scan", 0, true, "pread", 2, "error", "DosRead fail: 5",
       "READING", false},
      {"read of a spilled block fails in the scan", 16, true, "pread", 1, "error",
       "DosRead fail: 5", "READING", false},
      {"block read fails in the listing", 0, true, "pread", LAST, "error", "DosRead fail: 5",
       "READING", true},
      {"read of a spilled block fails in the listing", 16, true, "pread", LAST, "error",
       "DosRead fail: 5", "READING", true},
      {"block write-back fails at the end", AS_BUILT, false, "pwrite", LAST, "error",
       "DosWrite fail: 5", "WRITING", false},
      {"disk commit fails", AS_BUILT, true, "fsync", 1, "error",
       "Error 5 flushing index file handle [0-9]+", "WRITING", true},
      {"close fails", AS_BUILT, false, "close", LAST, "error",
       "Error 5 closing index file handle [0-9]+", "WRITING", false},
      // clang-format on
  };
  // The faults strike runs at log threshold 400, which report the index's
  // final size and so write the whole index at the end; the calls are
  // counted in such runs.
  std::map<std::pair<long, bool>, std::map<std::string, long>> counts;
  for (long cFrames : {AS_BUILT, 0L, 16L})
    for (bool fHtml : {false, true})
      counts[std::make_pair(cFrames, fHtml)] = CountIndexCalls(
          dir_, cFrames,
          fHtml ? std::vector<std::string>{"-L400", "-Oh", sBase_}
                : std::vector<std::string>{"-L400", sBase_});
  // As built, the selection stays in memory: nothing is read back, and the
  // blocks leave in a few long writes at the end.
  for (bool fHtml : {false, true}) {
    std::map<std::string, long>& built = counts[std::make_pair(AS_BUILT, fHtml)];
    EXPECT_EQ(built["pread"], 0);
    EXPECT_LE(built["pwrite"], 3);
    EXPECT_EQ(built["fsync"], 1);
    EXPECT_GT(counts[std::make_pair(0L, fHtml)]["pwrite"], 10 * built["pwrite"]);
    // Below threshold 400 no index is made: the selection is held in memory
    // (well under its cap here), so nothing under TMPDIR is written,
    // committed or closed, whatever the index's frames would be.
    std::vector<std::string> asQuiet{sBase_};
    if (fHtml) asQuiet.insert(asQuiet.begin(), "-Oh");
    for (long cFrames : {AS_BUILT, 16L}) {
      std::map<std::string, long> quiet = CountIndexCalls(dir_, cFrames, asQuiet);
      EXPECT_EQ(quiet["pwrite"] + quiet["pread"] + quiet["fsync"] + quiet["close"], 0);
    }
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszWhat);
    long iNth = c.iNth == LAST ? counts[std::make_pair(c.cFrames, c.fHtml)][c.pszOp] : c.iNth;
    ASSERT_GE(iNth, 1) << "no " << c.pszOp << " of the index in a clean run";
    std::vector<std::string> asArgs{"-L400", sBase_};
    if (c.fHtml) asArgs.insert(asArgs.begin(), "-Oh");
    auto r = dir_.ZelkWithFrames(c.cFrames, asArgs,
                                 {{"ZELK_FAULT_PATH", dir_.Tmp() + "/"},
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

// With -Om standard output is the mailbox: the index's messages go to
// standard error, and no byte of them reaches the mbox.
TEST_F(IndexIoFaultTest, MboxRunReportsIndexFailuresOnStandardError) {
  auto r = dir_.ZelkWithFrames(0, {"-Om", "-L400", sBase_},
                               {{"ZELK_FAULT_PATH", dir_.Tmp() + "/"},
                                {"ZELK_FAULT_OP", "pread"},
                                {"ZELK_FAULT_NTH", "1"},
                                {"ZELK_FAULT_MODE", "error"}});
  EXPECT_EQ(r.iExit, 1);
  EXPECT_EQ(r.sOut, "");
  EXPECT_TRUE(std::regex_search(
      r.sErr, std::regex("DosRead fail: 5\n\n  ERROR WHILE READING FILE - Record Number [0-9]+\n$")))
      << r.sErr;
  EXPECT_EQ(testutil::ReadFile(sBase_), sBaseBytes_);
}

// At threshold 400 the whole index is written at the end and does not fit;
// below it the selection is held in memory, so the same run completes.
TEST_F(IndexIoFaultTest, IndexOnAFullFilesystem) {
  faulttest::SmallTmpfs fs(dir_.Tmp(), "48k");
  if (!fs.ok()) GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
  auto r = dir_.Zelk({"-L400", "-Oh", sBase_});
  ExpectIndexFatal(dir_, r, sBase_, sBaseBytes_, "DosWrite fail: 28", "WRITING");
  dir_.Clear();
  auto rQuiet = dir_.Zelk({"-Oh", sBase_});
  EXPECT_EQ(rQuiet.iExit, 0) << rQuiet.sOut;
  EXPECT_NE(rQuiet.sOut.find("<a href="), std::string::npos);
  EXPECT_TRUE(faulttest::ListDir(dir_.Tmp()).empty());
}

}  // namespace
