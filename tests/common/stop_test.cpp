#include "common/stop.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include <string>
#include <vector>

#include "common/log.h"
#include "tests/testutil/run_program.h"
#include "tests/testutil/stop_unwind.h"

namespace {

// What the stop hooks saw, in order; filled by the hooks below.
std::vector<std::string> gEvents;

using testutil::Stopped;

void RecordTrailer() { gEvents.push_back("trailer"); }
void RecordCleanup() { gEvents.push_back("cleanup"); }
void CleanupThatStopsAgain() {
  gEvents.push_back("cleanup");
  Terminate("index close failed", "zelk", 99);
}

class StopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gEvents.clear();
    ResetLog();
    ResetStop();
    sLog_ = dir_ / "zelk.log";
    LogInit(sLog_.c_str(), 300);
    gStop.pfnExit = testutil::ThrowOnStop;
    gStop.pfnTrailer = RecordTrailer;
    gStop.pfnCleanup = RecordCleanup;
  }
  void TearDown() override {
    ResetLog();
    ResetStop();
  }

  // Runs a stop; returns its exit code and captures what it printed.
  template <typename F>
  int RunStop(F fn) {
    int iCode = -1;
    ::testing::internal::CaptureStdout();
    try {
      fn();
    } catch (const Stopped& s) {
      iCode = s.iCode;
    }
    sOut_ = ::testing::internal::GetCapturedStdout();
    return iCode;
  }
  std::string Log() const { return testutil::ReadFile(sLog_); }

  testutil::ScratchDir dir_;
  std::string sLog_;
  std::string sOut_;
};

TEST_F(StopTest, TerminateLogsEchoesThenTrailerCleanupAndExitThree) {
  gLog.ulLogLevel = 0;  // the reason is written whatever the threshold
  EXPECT_EQ(3, RunStop([] { Terminate("Illegal usage", "zelk", 759); }));
  EXPECT_EQ("Terminating:  Illegal usage\n", sOut_);
  EXPECT_NE(std::string::npos, Log().find("{000} Terminating:  Illegal usage zelk(759:1)\n"));
  EXPECT_EQ((std::vector<std::string>{"trailer", "cleanup"}), gEvents);
}

TEST_F(StopTest, StopWithCodeExitsWithThatCode) {
  EXPECT_EQ(8, RunStop([] { TerminateWithCode(8, "zelk", 10); }));
  EXPECT_EQ("Terminating due to error code 8 \n", sOut_);
  EXPECT_NE(std::string::npos, Log().find("{000} Terminating due to error code 8  zelk(10:1)\n"));
  EXPECT_EQ((std::vector<std::string>{"trailer", "cleanup"}), gEvents);
}

TEST_F(StopTest, FatalMsgPrintsOnlyItsTextAndLeavesLogAndIndexAlone) {
  EXPECT_EQ(3, RunStop([] { FatalMsg("Unable to set input buffer\n"); }));
  EXPECT_EQ("Unable to set input buffer\n", sOut_);
  EXPECT_EQ("", Log());
  EXPECT_TRUE(gEvents.empty());
}

TEST_F(StopTest, StopInsideCleanupDoesNotRunTheHooksAgain) {
  gStop.pfnCleanup = CleanupThatStopsAgain;
  EXPECT_EQ(3, RunStop([] { Terminate("first reason", "zelk", 1); }));
  EXPECT_EQ((std::vector<std::string>{"trailer", "cleanup"}), gEvents);
  std::string s = Log();
  EXPECT_NE(std::string::npos, s.find("Terminating:  first reason"));
  EXPECT_NE(std::string::npos, s.find("Terminating:  index close failed"));
  // A later stop runs its hooks again.
  gEvents.clear();
  gStop.pfnCleanup = RecordCleanup;
  EXPECT_EQ(3, RunStop([] { Terminate("later", "zelk", 2); }));
  EXPECT_EQ((std::vector<std::string>{"trailer", "cleanup"}), gEvents);
}

// Without a hook the process really ends, and what was printed before the
// stop still reaches standard output (sent to stderr here, where the death
// test can see it).
TEST(StopDeathTest, WithoutHookTheProcessEndsAndFlushesStdout) {
  ResetStop();
  EXPECT_EXIT(
      {
        dup2(STDERR_FILENO, STDOUT_FILENO);
        printf("pending output ");
        StopExit(5);
      },
      ::testing::ExitedWithCode(5), "^pending output $");
  EXPECT_EXIT(
      {
        dup2(STDERR_FILENO, STDOUT_FILENO);
        FatalMsg("Can't open new output file.\n");
      },
      ::testing::ExitedWithCode(3), "^Can't open new output file\\.\n$");
}

}  // namespace
