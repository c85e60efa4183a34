// Run driver, in-process: file numbers as the scanner sees them, the end of
// a run that selects nothing, the driver's progress lines, the temporary
// index kept or removed, and the clean-up of a stopped run.
#include "search/front/run.h"

#include <dirent.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "common/log.h"
#include "common/stop.h"
#include "search/deliver/answer.h"
#include "search/deliver/htmlkeysink.h"
#include "search/front/rundesc.h"
#include "search/scan/scan.h"
#include "tests/search/base_bytes.h"
#include "tests/search/fn_sink.h"
#include "tests/testutil/run_program.h"
#include "tests/testutil/stop_unwind.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using namespace basebytes;

// Messages that pass the field tests every run makes (Date, and in HTML mode
// From, Newsgroups and Subject, are needed).
const std::string kMsgA =
    "Path: a!b\nFrom: a@b\nNewsgroups: x.y\nSubject: one\nDate: 6 Nov 1994 08:49:37 GMT\n\n1\n";
const std::string kMsgB =
    "Path: a!b\nFrom: c@d\nNewsgroups: x.y\nSubject: two\nDate: 7 Nov 1994 08:49:37 GMT\n\n2\n";
const int32_t kOfsB = static_cast<int32_t>(32 + kMsgA.size() + 12);

std::vector<std::pair<int, int32_t>> gaSeen;  // file number, message offset


class RunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* psz = getenv("TMPDIR");
    if (psz) sOldTmp_ = psz;
    fHadTmp_ = psz != nullptr;
    Prepare();
  }

  // A fresh run: state reset, the index made in a directory of our own.
  void Prepare() {
    opt_ = RunDesc{};
    ResetIndexState();
    ResetLog();
    ResetStop();
    gStop.pfnTrailer = HtmlTrailer;
    gStop.pfnCleanup = CleanupIndex;
    gStop.pfnExit = testutil::ThrowOnStop;
    // HTML mode needs no newsrc; the progress lines are let through by hand.
    opt_.iOutMode = OUT_HTML;
    gAnswer.fPageOpen = 1;  // the page -Oh opened
    opt_.fQuiet = 0;
    // Sees each selected message, then adds its key as the run's sink would.
    pRun_ = std::make_unique<SearchRun>();
    sink_.Set([this](const FOUNDMSG& msg) {
      gaSeen.emplace_back(msg.iFileNo, msg.lMsgOfs);
      AddHtmlKey(msg, &pRun_->sel, !opt_.fQuiet);
    });
    pRun_->pSink = &sink_;
    gaSeen.clear();
    snprintf(gLog.szLogName, sizeof gLog.szLogName, "%s", (dir_ / "zelk.log").c_str());
    mkdir((dir_ / "tmp").c_str(), 0700);
    setenv("TMPDIR", (dir_ / "tmp").c_str(), 1);
    const std::string sBase = V9Header() + V9Record(kMsgA) + V9Record(kMsgB);
    sBase_ = dir_.Write("a.9x", sBase);
    dir_.Write("b.9x", sBase);
  }
  void TearDown() override {
    if (fHadTmp_)
      setenv("TMPDIR", sOldTmp_.c_str(), 1);
    else
      unsetenv("TMPDIR");
    ResetStop();
    opt_ = RunDesc{};
    ResetAnswer();
    ResetIndexState();
  }

  void AddPattern(const std::string& s) {
    aArgs_.push_back(s);
    opt_.nsargv.push_back(aArgs_.back().data());
  }

  // Runs the driver; returns its result, or the exit code of a stop.
  int Run() {
    ::testing::internal::CaptureStdout();
    int iResult;
    try {
      iResult = RunSearch(std::move(opt_), pRun_.get());
    } catch (const testutil::Stopped& stop) {
      iResult = stop.iCode;
    }
    sOut_ = ::testing::internal::GetCapturedStdout();
    return iResult;
  }

  std::vector<std::string> TempFiles() {
    std::vector<std::string> a;
    DIR* pd = opendir((dir_ / "tmp").c_str());
    while (const dirent* pe = readdir(pd))
      if (pe->d_name[0] != '.') a.emplace_back(pe->d_name);
    closedir(pd);
    return a;
  }

  testutil::ScratchDir dir_;
  RunDesc opt_;  // the run description under test
  FnSink sink_;
  std::unique_ptr<SearchRun> pRun_;
  std::string sBase_, sOut_, sOldTmp_;
  bool fHadTmp_ = false;
  std::list<std::string> aArgs_;
};

TEST_F(RunTest, FilesAreNumberedInTheOrderFound) {
  AddPattern(dir_ / "nothing*.9x");  // matches nothing: takes no number
  AddPattern(dir_ / "?.9x");         // 0 and 1
  AddPattern(dir_ / "missing.9x");
  AddPattern(dir_ / "b.9x");         // named again: 2
  ASSERT_EQ(Run(), 0);
  EXPECT_THAT(gaSeen, ElementsAre(std::pair(0, 32), std::pair(0, kOfsB), std::pair(1, 32),
                                  std::pair(1, kOfsB), std::pair(2, 32), std::pair(2, kOfsB)));
  EXPECT_THAT(pRun_->sel.asFiles,
              ElementsAre(dir_ / "a.9x", dir_ / "b.9x", dir_ / "b.9x"));
  EXPECT_EQ(pRun_->sel.cMsgsFound, 6);
}

TEST_F(RunTest, FileThatCannotBeScannedKeepsItsNumber) {
  // In CGI mode a file outside the message-base root is passed over like one
  // that cannot be opened.
  mkdir((dir_ / "root").c_str(), 0755);
  dir_.Write("root/c.9x", testutil::ReadFile(sBase_));
  setenv("MSGBASE_ROOT", (dir_ / "root").c_str(), 1);
  opt_.fCgi = 1;
  opt_.fQuiet = 1;
  AddPattern(dir_ / "a.9x");
  AddPattern(dir_ / "root/c.9x");
  ASSERT_EQ(Run(), 0);
  unsetenv("MSGBASE_ROOT");
  EXPECT_THAT(gaSeen, ElementsAre(std::pair(1, 32), std::pair(1, kOfsB)));
  EXPECT_THAT(testutil::ReadFile(dir_ / "zelk.log"),
              HasSubstr("{100} File open error " + (dir_ / "a.9x")));
}

TEST_F(RunTest, NothingSelectedEndsNormallyAndRemovesTheIndex) {
  const std::string kNoneAndTrailer = "No messages found meeting the specified criteria\n" +
                                      std::string("</pre>\n<p>\n<hr>\n</body>\n</html>\n");
  AddPattern(sBase_);
  opt_.crit.lMaxSize = 1;  // every message is larger
  opt_.fQuiet = 1;
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(sOut_, kNoneAndTrailer);
  EXPECT_THAT(TempFiles(), IsEmpty());

  // Nothing to search at all: the same output, but no success.
  Prepare();
  AddPattern(dir_ / "nothing*.9x");
  opt_.fQuiet = 1;
  ASSERT_EQ(Run(), EXIT_NO_INPUT);
  EXPECT_EQ(sOut_, kNoneAndTrailer);
  EXPECT_THAT(TempFiles(), IsEmpty());
}

TEST_F(RunTest, ProgressLinesFollowThresholdAndQuiet) {
  AddPattern(sBase_);
  gLog.ulLogLevel = 400;
  ASSERT_EQ(Run(), 0);
  EXPECT_THAT(sOut_, HasSubstr("Zelk version 4.01 beginning to process files \n"));
  EXPECT_THAT(sOut_, HasSubstr("Final index file size = "));
  EXPECT_THAT(sOut_, HasSubstr("Zelk complete after parsing 2 messages \n"));
  const std::string sLog = testutil::ReadFile(dir_ / "zelk.log");
  EXPECT_THAT(sLog, HasSubstr("{400} Created index file " + (dir_ / "tmp/zelk")));
  EXPECT_THAT(TempFiles(), IsEmpty());

  Prepare();
  AddPattern(sBase_);
  ASSERT_EQ(Run(), 0);  // threshold 300: the version line only
  EXPECT_THAT(sOut_, HasSubstr("Zelk version 4.01 beginning to process files \n"));
  EXPECT_THAT(sOut_, Not(HasSubstr("Final index file size")));
  EXPECT_THAT(sOut_, Not(HasSubstr("Zelk complete")));

  Prepare();
  AddPattern(sBase_);
  gLog.ulLogLevel = 400;
  opt_.fQuiet = 1;
  ASSERT_EQ(Run(), 0);
  EXPECT_THAT(sOut_, Not(HasSubstr("Zelk")));
  EXPECT_THAT(sOut_, Not(HasSubstr("Final")));
}

TEST_F(RunTest, IndexFileStaysFromThreshold500) {
  AddPattern(sBase_);
  gLog.ulLogLevel = 500;
  ASSERT_EQ(Run(), 0);
  std::vector<std::string> aFiles = TempFiles();
  ASSERT_EQ(aFiles.size(), 1u);
  EXPECT_EQ(dir_ / ("tmp/" + aFiles[0]), gIndex.szIndexName);
}

TEST_F(RunTest, StopDuringTheScanClosesAndRemovesTheIndex) {
  AddPattern(sBase_);
  AddPattern(dir_ / std::string(300, 'n'));  // the search itself fails
  EXPECT_EQ(Run(), ENAMETOOLONG);
  EXPECT_THAT(TempFiles(), IsEmpty());
  EXPECT_THAT(sOut_, HasSubstr("Terminating due to error code"));
  EXPECT_THAT(sOut_, HasSubstr("</html>\n"));
}

// From threshold 400 on the index is made before the scan (below it the
// selection is held in memory and needs no file unless it spills).
TEST_F(RunTest, NoTemporaryNameStopsBeforeAnyIndex) {
  gLog.ulLogLevel = 400;
  setenv("TMPDIR", (dir_ / "no/such/dir").c_str(), 1);
  AddPattern(sBase_);
  EXPECT_EQ(Run(), 3);
  EXPECT_THAT(sOut_, HasSubstr("Terminating:  Could not generate a unique filename for an index file"));
  EXPECT_EQ(gIndex.fIndexMade, 0);
}

}  // namespace
