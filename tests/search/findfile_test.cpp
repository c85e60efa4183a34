// Wildcard expansion of file arguments: what is delivered, in which order,
// with which directory part, and which failures stop the run.
#include "search/front/findfile.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "common/log.h"
#include "common/stop.h"
#include "search/front/rundesc.h"
#include "search/front/run.h"
#include "tests/testutil/run_program.h"

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Each test starts from the same directory tree. The expected lists in the tests are worked out
// from the entries SetUp makes, so a new entry there, such as another one-letter name ending in
// .9x, changes what several patterns must deliver.
class FindFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* psz : {"b.9x", "a.9x", "c.8x", ".hidden.9x", "sub/inner.9x"})
      dir_.Write(psz, "x");
    // The directory carries a matching suffix on purpose: *.9x fits its name, so it can be dropped
    // for its type alone.
    mkdir((dir_ / "dir.9x").c_str(), 0755);
    symlink((dir_ / "a.9x").c_str(), (dir_ / "link.9x").c_str());
    // The target gone is never made, so this link fits *.9x by name but leads to nothing.
    symlink((dir_ / "gone").c_str(), (dir_ / "dangling.9x").c_str());
  }

  // All paths the pattern delivers, or the error of the search.
  std::vector<std::string> Expand(const std::string& sPattern, int* piErr = nullptr) {
    FileSearch fs;
    int iErr = FindFirst(sPattern.c_str(), &fs);
    if (piErr) *piErr = iErr;
    std::vector<std::string> aPaths;
    // The loop also runs after FindFirst has reported an error, so a failed search must leave fs
    // in a state from which FindNext delivers nothing.
    std::string sPath;
    while (FindNext(&fs, &sPath)) aPaths.push_back(sPath);
    return aPaths;
  }

  testutil::ScratchDir dir_;
};

TEST_F(FindFileTest, PatternsDeliverSortedRegularFilesWithTheirDirectoryPart) {
  // The directory part comes back as typed, not resolved: sub/../b* must give sub/../b.9x.
  const std::string d = dir_.path() + "/";
  struct Case {
    std::string sPattern;
    std::vector<std::string> aExpected;
  };
  const Case aCases[] = {
      {d + "*.9x", {d + "a.9x", d + "b.9x", d + "link.9x"}},  // no dir, no dangling link
      {d + "*", {d + "a.9x", d + "b.9x", d + "c.8x", d + "link.9x"}},  // no dot-files
      {d + ".*", {d + ".hidden.9x"}},
      {d + "?.9x", {d + "a.9x", d + "b.9x"}},
      {d + "[bc].*", {d + "b.9x", d + "c.8x"}},
      {d + "a.9x", {d + "a.9x"}},             // no wildcard: the file itself
      {d + "link.9x", {d + "link.9x"}},       // a link counts as its target
      {d + "dir.9x", {}},                     // a directory is no file
      {d + "missing.9x", {}},
      {d + "nodir/*.9x", {}},                 // no such directory
      {d + "a.9x/*", {}},                     // not a directory
      {d, {}},
      {d + "sub/*.9x", {d + "sub/inner.9x"}},
      {d + "sub/../b*", {d + "sub/../b.9x"}},
  };
  for (const Case& c : aCases) {
    SCOPED_TRACE(c.sPattern);
    // Starts at a value other than success, so the check for 0 passes through a stored result.
    // Patterns that match nothing, a missing directory included, count as success with an empty
    // list.
    int iErr = -1;
    EXPECT_THAT(Expand(c.sPattern, &iErr), ElementsAreArray(c.aExpected));
    EXPECT_EQ(iErr, 0);
  }
}

TEST_F(FindFileTest, BarePatternGivesBareNames) {
  char szOld[4096];
  ASSERT_NE(getcwd(szOld, sizeof szOld), nullptr);
  // The working directory belongs to the whole process, so both searches are finished and their
  // results kept before it is set back; the checks come after that.
  ASSERT_EQ(chdir(dir_.path().c_str()), 0);
  std::vector<std::string> aStar = Expand("*.8x");
  std::vector<std::string> aExact = Expand("b.9x");
  ASSERT_EQ(chdir(szOld), 0);
  EXPECT_THAT(aStar, ElementsAre("c.8x"));
  EXPECT_THAT(aExact, ElementsAre("b.9x"));
}

TEST_F(FindFileTest, OtherSearchErrorsReturnTheSystemError) {
  int iErr = 0;
  // A name of 300 bytes is longer than common file systems allow, so the lookup fails with an
  // error other than "not found", which the table above expects to be reported as 0.
  EXPECT_THAT(Expand(dir_.path() + "/" + std::string(300, 'n'), &iErr), IsEmpty());
  EXPECT_EQ(iErr, ENAMETOOLONG);
}

TEST_F(FindFileTest, NextFileNameDeliversEveryFileFoundAndStopsOnErrors) {
  const std::string sPattern = dir_.path() + "/?.9x";
  FileSearch* h = nullptr;
  std::vector<std::string> asFound;
  std::string sPath;
  // The handle carries the search from call to call. It must be null again once the files run out,
  // or the second pass would go on with the finished search instead of delivering a and b again.
  for (int iPass = 0; iPass < 2; iPass++) {  // the same pattern twice
    while (NextFileName(sPattern.c_str(), &h, &sPath)) asFound.push_back(sPath);
    EXPECT_EQ(h, nullptr);
  }
  const std::string d = dir_.path() + "/";
  EXPECT_THAT(asFound, ElementsAre(d + "a.9x", d + "b.9x", d + "a.9x", d + "b.9x"));

  const std::string sLong = d + std::string(300, 'n');
  // The statement runs in a child process, because NextFileName ends the process on this error.
  // The log settings made there do not touch the parent, but the log file on disk remains for the
  // parent to read.
  EXPECT_EXIT(
      {
        ResetLog();
        snprintf(gLog.szLogName, sizeof gLog.szLogName, "%s", (dir_ / "zelk.log").c_str());
        FileSearch* h2 = nullptr;
        std::string sPath2;
        NextFileName(sLong.c_str(), &h2, &sPath2);
      },
      ::testing::ExitedWithCode(ENAMETOOLONG), "");
  EXPECT_THAT(testutil::ReadFile(dir_ / "zelk.log"),
              ::testing::HasSubstr("{000} Terminating due to error code " +
                                       std::to_string(ENAMETOOLONG)));
}

}  // namespace
