// Below log threshold 400 the selection is held in memory (and spilled to
// sorted runs past ZELK_SELECTION_KB); from 400 on it goes through the
// index. Pages, packets and mboxes must be the same bytes either way, ties
// included: bases with many equal keys, keys cut at 119 bytes, the samples;
// the JSON listing as well.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/programs/soup_reader.h"
#include "tests/testutil/run_program.h"

namespace {

const char* const kMon[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Message i: senders, groups, subjects and dates repeat with different
// periods; a tenth are mail (no Newsgroups line), some have no date.
std::string Message(int i) {
  char sz[400];
  std::snprintf(sz, sizeof sz,
                "From: user%d@example.org\n%sSubject: %sTopic %d\n%s%d %s %d %02d:00:00 GMT\n"
                "Message-ID: <%d@paths.test>\n\n%s\n",
                i % 37, i % 10 == 0 ? "" : (i % 2 ? "Newsgroups: comp.a\n" : "Newsgroups: rec.b,comp.a\n"),
                i % 3 == 0 ? "Re: " : "", i % 53, i % 17 == 0 ? "X-No-Date: " : "Date: ",
                1 + i % 28, kMon[i % 12], 1993 + i % 3, i % 24, i,
                std::string(20 + i % 90, static_cast<char>('a' + i % 26)).c_str());
  return sz;
}

std::string LongKeyMessage(int i) {
  std::string sAmps(40 + i % 10, '&');
  return "From: \"<" + sAmps + ">\" <x" + std::to_string(i % 4) + "@example.org>\nNewsgroups: " +
         "a&b<c>d" + std::to_string(i % 3) + "\nSubject: " + std::string(i % 2, 'x') + sAmps +
         "<>\nDate: " + std::to_string(1 + i % 3) + " Mar 1998 10:00:00 GMT\n\nbody\n";
}

struct Bases {
  testutil::ScratchDir dir;
  std::vector<std::string> asBases;
  Bases() {
    std::vector<std::string> a;
    for (int i = 0; i < 6000; ++i) a.push_back(Message(i % 150));  // each one 40 times
    asBases.push_back(dir.Write("repeated.9x", soupread::V9Base(a)));
    a.clear();
    for (int i = 0; i < 400; ++i) a.push_back(LongKeyMessage(i));
    asBases.push_back(dir.Write("longkeys.9x", soupread::V9Base(a)));
    asBases.push_back(std::string(ZELK_SAMPLE_DIR) + "/sample.9x");
    asBases.push_back(std::string(ZELK_SAMPLE_DIR) + "/sample.8x");
  }
};

testutil::RunResult RunZelk(const std::vector<std::string>& asArgs, const char* pszLevel,
                            const char* pszSelectionKb) {
  testutil::ScratchDir dir;
  dir.Write("home/yarn/newsrc", "");
  mkdir((dir / "tmp").c_str(), 0755);
  mkdir((dir / "run").c_str(), 0755);
  testutil::RunOptions opt;
  opt.args = {"-q", pszLevel};
  opt.args.insert(opt.args.end(), asArgs.begin(), asArgs.end());
  opt.sDir = dir / "run";
  opt.env = {{"HOME", dir / "home"}, {"TMPDIR", dir / "tmp"}};
  if (pszSelectionKb) opt.env["ZELK_SELECTION_KB"] = pszSelectionKb;
  auto r = testutil::Run("zelk", opt);
  r.files.erase("zelk.log");  // the index's progress lines are logged from 400 on
  int cLeft = 0;  // a spilled run's file is unlinked once made; the index is removed
  if (DIR* pd = opendir((dir / "tmp").c_str())) {
    while (const dirent* pe = readdir(pd)) cLeft += pe->d_name[0] != '.';
    closedir(pd);
  }
  EXPECT_EQ(cLeft, 0);
  return r;
}

TEST(SelectionPaths, InMemoryAndSpilledGiveTheIndexsBytes) {
  Bases bases;
  const std::vector<std::vector<std::string>> aModes = {{"-Oh"}, {}, {"-Om"}, {"-Oj"}, {"-Oh", "-Scomp"}};
  for (const std::string& sBase : bases.asBases) {
    for (const auto& asMode : aModes) {
      std::vector<std::string> asArgs = asMode;
      asArgs.push_back(sBase);
      SCOPED_TRACE(sBase + (asMode.empty() ? " SOUP" : " " + asMode[0]));
      auto rIndex = RunZelk(asArgs, "-L400", nullptr);
      ASSERT_EQ(rIndex.iExit, 0) << rIndex.sOut << rIndex.sErr;
      ASSERT_GT(rIndex.sOut.size() + rIndex.files.size(), 0u);
      for (const char* pszKb : {static_cast<const char*>(nullptr), "1", "16"}) {
        SCOPED_TRACE(pszKb ? pszKb : "default cap");
        auto r = RunZelk(asArgs, "-L300", pszKb);
        EXPECT_EQ(r.iExit, 0) << r.sErr;
        EXPECT_TRUE(r.sOut == rIndex.sOut) << "standard output differs";
        EXPECT_EQ(r.sErr, rIndex.sErr);
        ASSERT_EQ(r.files.size(), rIndex.files.size());
        for (const auto& [sName, sBytes] : rIndex.files)
          EXPECT_TRUE(r.File(sName) == sBytes) << sName << " differs";
      }
    }
  }
}

}  // namespace
