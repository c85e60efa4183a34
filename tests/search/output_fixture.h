// Shared set-up of the writer tests: a scratch directory as the current
// directory, a log in it, stops that unwind instead of exiting, message-base
// files by number and groups by name.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "common/log.h"
#include "common/stop.h"
#include "search/keys.h"
#include "search/options.h"
#include "search/run.h"
#include "search/soup.h"
#include "tests/testutil/run_program.h"

namespace outtest {

// Thrown by the stop hook in place of exiting.
struct Stopped {
  int iCode;
};

class OutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char szCwd[PATH_MAX];
    ASSERT_NE(getcwd(szCwd, sizeof szCwd), nullptr);
    sOldCwd_ = szCwd;
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
    ResetLog();
    LogInit("zelk.log", 300);
    ResetStop();
    gStop.pfnExit = [](int iCode) { throw Stopped{iCode}; };
    ResetKeys();
    ResetSoup();
    gOpt.fQuiet = 1;
    gOpt.iOutMode = OUT_SOUP;
  }

  void TearDown() override {
    ResetSoup();
    ResetKeys();
    ResetStop();
    gOpt.fQuiet = 0;
    gRun.apszFiles = nullptr;
    gRun.iFileNo = 0;
    EXPECT_EQ(chdir(sOldCwd_.c_str()), 0);
  }

  // Message-base files 0, 1, ... with the given bytes.
  void Files(const std::vector<std::string>& asBytes) {
    asPaths_.clear();
    for (size_t i = 0; i < asBytes.size(); i++)
      asPaths_.push_back(dir_.Write("base" + std::to_string(i) + ".9x", asBytes[i]));
    SetPaths(asPaths_);
  }

  void SetPaths(const std::vector<std::string>& asPaths) {
    asPaths_ = asPaths;
    apszPaths_.clear();
    for (std::string& s : asPaths_) apszPaths_.push_back(s.data());
    gRun.apszFiles = apszPaths_.data();
    gRun.iFileNo = static_cast<int>(apszPaths_.size()) - 1;
  }

  // Groups 1, 2, ... in this order.
  void Groups(const std::vector<std::string>& asNames) {
    for (const std::string& s : asNames) {
      snprintf(gKeys.szNewsgroups, sizeof gKeys.szNewsgroups, " %s", s.c_str());
      ChooseGroup();
    }
  }

  std::string Read(const std::string& sName) const { return testutil::ReadFile(dir_ / sName); }
  bool Exists(const std::string& sName) const { return access((dir_ / sName).c_str(), F_OK) == 0; }

  testutil::ScratchDir dir_;

 private:
  std::string sOldCwd_;
  std::vector<std::string> asPaths_;
  std::vector<char*> apszPaths_;
};

// Runs a call that must stop; returns its exit code (-1 when it returned).
template <typename F>
int StopCode(F fn) {
  try {
    fn();
  } catch (const Stopped& s) {
    return s.iCode;
  }
  return -1;
}

}  // namespace outtest
