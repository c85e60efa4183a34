// Runs of the built zelk over message bases written by mkbase: every sound
// message of the sample bases counted, an empty result, the progress marks
// and the quiet switch, the temporary index removed or kept.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/programs/cgi_pages.h"
#include "tests/testutil/run_program.h"

namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using testutil::RunOptions;
using testutil::RunResult;

using cgitest::kTrailer;
using cgitest::kZelkHead;

class ScanRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mkdir((dir_ / "tmp").c_str(), 0700);
    dir_.Write("home/yarn/newsrc", testutil::ReadFile(ZELK_SOURCE_DIR "/examples/newsrc"));
    dir_.Write("msgs/1", "Path: a!b\nFrom: a@b\nNewsgroups: comp.lang.c\nSubject: one\n"
                         "Date: Tue, 10 Feb 1998 11:11:11 GMT\n\nfirst body\n");
    dir_.Write("msgs/2", "Path: a!b\nFrom: c@d\nNewsgroups: comp.lang.c\nSubject: two\n"
                         "Date: Wed, 11 Feb 1998 11:11:11 GMT\n\nsecond body\n");
    RunOptions opt;
    opt.args = {"--dir", dir_ / "msgs", "-o", dir_ / "run/small.9x"};
    mkdir((dir_ / "run").c_str(), 0755);
    EXPECT_EQ(testutil::Run(testutil::BinPath("mkbase"), opt).iExit, 0);
  }

  // Runs zelk in a fresh directory holding a copy of small.9x (a SOUP run
  // refuses to write over an earlier packet).
  RunResult Zelk(std::vector<std::string> args) {
    RunOptions opt;
    opt.args = std::move(args);
    opt.sDir = dir_ / ("run" + std::to_string(++cRuns_));
    std::filesystem::create_directory(opt.sDir);
    std::filesystem::copy_file(dir_ / "run/small.9x", opt.sDir + "/small.9x");
    opt.env = {{"HOME", dir_ / "home"}, {"TMPDIR", dir_ / "tmp"}};
    return testutil::Run("zelk", opt);
  }

  std::vector<std::string> TempFiles() {
    std::vector<std::string> a;
    for (const auto& e : std::filesystem::directory_iterator(dir_ / "tmp"))
      a.push_back(e.path().filename().string());
    return a;
  }

  testutil::ScratchDir dir_;
  int cRuns_ = 0;
};

TEST_F(ScanRunTest, SampleBasesCountEverySoundMessage) {
  const std::string sSample = ZELK_SAMPLE_DIR;
  struct Case {
    std::vector<std::string> args;
    const char* pszCount;
  };
  // 36 messages; the first is a deleted record in the version-9 base.
  for (const Case& c : {Case{{"-Q", "-L400", sSample + "/sample.9x"}, "35"},
                        Case{{"-Q", "-L400", "-U", sSample + "/sample.9x"}, "36"},
                        Case{{"-Q", "-L400", sSample + "/sample.8x"}, "36"}}) {
    SCOPED_TRACE(c.args.back() + (c.args.size() > 3 ? " -U" : ""));
    RunResult r = Zelk(c.args);
    EXPECT_EQ(r.iExit, 0) << r.sOut;
    EXPECT_THAT(r.File("zelk.log"),
                HasSubstr(std::string("Zelk complete after parsing ") + c.pszCount + " messages"));
    EXPECT_THAT(r.File("zelk.log"), Not(HasSubstr("{100}")));
    EXPECT_THAT(r.File("zelk.log"), HasSubstr("{400} Message length of 68910 found"));
    EXPECT_THAT(TempFiles(), IsEmpty());
  }
}

// Nothing to search at all: the same page as nothing found, but no success.
TEST_F(ScanRunTest, NothingToSearchEndsWithItsLineAndExitNoInput) {
  RunResult r = Zelk({"-Oh", "nothing*.9x", "missing.8x"});
  EXPECT_EQ(r.iExit, 66);
  EXPECT_EQ(r.sOut, kZelkHead + "No messages found meeting the specified criteria\n" + kTrailer);
  EXPECT_THAT(TempFiles(), IsEmpty());
}

TEST_F(ScanRunTest, ProgressMarksAndQuiet) {
  RunResult r = Zelk({"-X", "small.9x"});
  EXPECT_EQ(r.iExit, 0) << r.sOut;
  EXPECT_THAT(r.sOut, HasSubstr("Zelk version 4.01 beginning to process files \n"
                                "\nExtracting messages from file small.9x: 0x20-0x"));
  r = Zelk({"*.9x"});
  EXPECT_THAT(r.sOut, HasSubstr("\nExtracting messages from file small.9x: .."));

  r = Zelk({"-Q", "-L400", "small.9x"});
  EXPECT_EQ(r.iExit, 0);
  EXPECT_THAT(r.sOut, Not(HasSubstr("Extracting")));
  EXPECT_THAT(r.sOut, Not(HasSubstr("Zelk")));
  EXPECT_THAT(r.sOut, Not(HasSubstr("Final index file size")));
  EXPECT_THAT(r.File("zelk.log"), HasSubstr("{400} Zelk complete after parsing 2 messages"));
}

TEST_F(ScanRunTest, IndexStaysFromThreshold500) {
  RunResult r = Zelk({"-Oh", "-L500", "small.9x"});
  EXPECT_EQ(r.iExit, 0);
  std::vector<std::string> aFiles = TempFiles();
  ASSERT_EQ(aFiles.size(), 1u);
  EXPECT_THAT(r.File("zelk.log"),
              HasSubstr("{400} Created index file " + (dir_ / "tmp/") + aFiles[0]));
}

}  // namespace
