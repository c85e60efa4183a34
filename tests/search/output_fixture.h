// Shared set-up of the writer tests: a scratch directory as the current
// directory, a log in it, stops that unwind instead of exiting, message-base
// files by number and groups by name.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "btree/btree.h"
#include "common/log.h"
#include "common/stop.h"
#include "search/match/headerwalk.h"
#include "search/deliver/soupkeysink.h"
#include "search/deliver/htmlkeysink.h"
#include "search/front/rundesc.h"
#include "search/deliver/selection.h"
#include "search/scan/sink.h"
#include "search/deliver/soup.h"
#include "tests/testutil/run_program.h"
#include "tests/testutil/stop_unwind.h"

namespace outtest {

using testutil::Stopped;
using testutil::StopCode;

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
    gStop.pfnExit = testutil::ThrowOnStop;
    ResetSoup();
    opt_ = RunDesc{};
    opt_.fQuiet = 1;
    opt_.iOutMode = OUT_SOUP;
  }

  void TearDown() override {
    if (fIndex_) close_index(&sel_.ixSel);
    ResetSoup();
    ResetStop();
    opt_ = RunDesc{};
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
    sel_.asFiles = asPaths;
  }

  // Groups 1, 2, ... in this order.
  void Groups(const std::vector<std::string>& asNames) {
    for (const std::string& s : asNames) ChooseGroup(&sel_.groups, (" " + s).c_str(), pfNewsrc_.get());
  }

  // A fresh selection index, duplicates allowed, as the run makes it.
  void MakeIndex() {
    ASSERT_EQ(make_index((dir_ / "selection.idx").c_str(), &sel_.ixSel, 1), 1);
    fIndex_ = true;
  }

  // What the scan hands on for one selected message of file iFile at offset
  // lOfs: its text, its size and the header values.
  void Selected(const std::string& sText, int iFile, int32_t lOfs, const char* pszDate) {
    text_.assign(sText.begin(), sText.end());
    text_.push_back('\0');
    view_ = MSGVIEW{};
    snprintf(view_.szDateText, sizeof view_.szDateText, "%s", pszDate);
    HeaderValue("From: ", &view_.pchFromVal, &view_.cbFromVal);
    HeaderValue("Newsgroups: ", &view_.pchGroupsVal, &view_.cbGroupsVal);
    HeaderValue("Subject: ", &view_.pchSubjectVal, &view_.cbSubjectVal);
    msg_ = FOUNDMSG{&view_, text_.data(), static_cast<uint32_t>(sText.size()),
                    static_cast<int32_t>(sText.size()), lOfs, iFile};
  }

  // The keys of the message Selected last.
  void AddHtmlKey() { ::AddHtmlKey(msg_, &sel_, !opt_.fQuiet); }
  void AddSoupKey() { ::AddSoupKey(msg_, &sel_, pfNewsrc_.get()); }

  std::string Read(const std::string& sName) const { return testutil::ReadFile(dir_ / sName); }
  bool Exists(const std::string& sName) const { return access((dir_ / sName).c_str(), F_OK) == 0; }

  testutil::ScratchDir dir_;
  RunDesc opt_;  // the run description under test
  Selection sel_;
  FilePtr pfNewsrc_;  // Yarn's newsrc once a test opened it, else none
  MSGVIEW view_;
  FOUNDMSG msg_{};

 private:
  // A one-line header value with its LF, as the field tests leave it.
  void HeaderValue(const char* pszName, const char** ppch, int32_t* pcb) {
    const char* pch = strstr(text_.data(), pszName);
    *ppch = nullptr;
    *pcb = 0;
    if (pch == nullptr) return;
    pch += strlen(pszName);
    const char* pchLf = strchr(pch, '\n');
    *ppch = pch;
    *pcb = static_cast<int32_t>(pchLf ? pchLf + 1 - pch : strlen(pch));
  }

  bool fIndex_ = false;
  std::string sOldCwd_;
  std::vector<std::string> asPaths_;
  std::vector<char> text_;
};

}  // namespace outtest
