// Runs of the built zelk on the sample message base (version 8, all 36
// messages of examples/messages): the number of messages each kind of
// criterion selects, as the run reports it at log level 400.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/testutil/run_program.h"

namespace {

// The count "Zelk complete after parsing %d messages" reports, 0 after
// "No messages found meeting the specified criteria", -1 otherwise.
int SelectedCount(const std::vector<std::string>& criteria) {
  testutil::ScratchDir dir;
  dir.Write("yarn/newsrc", "comp.os.os2.apps: 1-10\nrec.bicycles.tech: 1-5\n");
  testutil::RunOptions opt;
  opt.sDir = dir.path();
  opt.env = {{"HOME", dir.path()}};
  opt.args = {"-q", "-L400"};
  opt.args.insert(opt.args.end(), criteria.begin(), criteria.end());
  opt.args.push_back(std::string(ZELK_SAMPLE_DIR) + "/sample.8x");
  const testutil::RunResult r = testutil::Run(testutil::BinPath("zelk"), opt);
  EXPECT_EQ(0, r.iExit) << r.sOut << r.sErr;
  if (r.sOut.find("No messages found meeting the specified criteria\n") != std::string::npos)
    return 0;
  const std::string sLog = testutil::ReadFile(dir / "zelk.log");
  const std::string sTag = "Zelk complete after parsing ";
  const size_t i = sLog.find(sTag);
  return i == std::string::npos ? -1 : std::stoi(sLog.substr(i + sTag.size()));
}

TEST(SelectCounts, EachKindOfCriterionOnTheSampleBase) {
  const struct {
    std::vector<std::string> criteria;
    int cWant;
  } aCase[] = {
      {{}, 36},                             // every message has a Date: line
      {{"-Oh"}, 36},                        // the listing shows mail too
      {{"-Oh", "-n."}, 30},                 // the six mails lack Newsgroups:
      {{"-sspoke"}, 0},                     // case-sensitive: the subjects say Spoke
      {{"-s\\spoke"}, 2},                   // 07, 08
      {{"-s:^Re: "}, 10},                   // the replies
      {{"-nrec.bicycles.tech"}, 3},         // 07, 08, 24
      {{"-fexample.se"}, 3},                // 05, 23, 36
      {{"-p\\EXAMPLE.NET"}, 32},            // 30 Path: lines and two Return-Path: lines
      {{"-pexample.se"}, 1},                // 23, by its Return-Path: only
      {{"-b\\cassiopeia"}, 1},              // 26
      {{"-h\\cassiopeia"}, 1},              // 26, in its Subject:
      {{"-w!Cassiopeia"}, 35},              // all but 26
      {{"-DS19980215", "-DE19980220"}, 8},  // 20-26, and 30 whose date cannot be read
      {{"-DS19980301"}, 2},                 // 32 (2005), and 30 unread
      {{"-DE19971231"}, 2},                 // 31 (1994), and 30 unread
  };
  for (const auto& c : aCase) {
    std::string sArgs;
    for (const auto& s : c.criteria) sArgs += s + " ";
    EXPECT_EQ(c.cWant, SelectedCount(c.criteria)) << sArgs;
  }
}

}  // namespace
