// zelk run from a shell says why it stops, or what it passed over, in one
// line "zelk: ..." on standard error; standard output, the exit code and the
// log stay what they were. A CGI run never writes such a line.
#include <gtest/gtest.h>
#include <regex.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/programs/cgi_pages.h"
#include "tests/programs/soup_reader.h"
#include "tests/testutil/run_program.h"

namespace {

using testutil::RunOptions;
using testutil::RunResult;
using testutil::ScratchDir;

const std::string kIllegal = "Terminating:  Illegal usage\n";

std::string Msg(const std::string& sSubject, const std::string& sDate) {
  return "From: jo@example.org\nNewsgroups: alt.test\nSubject: " + sSubject + "\nDate: " + sDate +
         "\n\nText.\n";
}

std::string RegexError(const char* pszPattern, int* piCode) {
  regex_t re;
  *piCode = regcomp(&re, pszPattern, REG_EXTENDED | REG_NEWLINE | REG_NOSUB);
  char szMsg[100];
  regerror(*piCode, &re, szMsg, sizeof szMsg);
  return szMsg;
}

class StopReasonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sBase_ = dir_.Write("base.9x", soupread::V9Base({Msg("hello", "Tue, 25 Feb 1997 10:00 GMT")}));
  }
  RunResult Zelk(const std::vector<std::string>& asArgs) {
    RunOptions opt;
    opt.args = asArgs;
    opt.sDir = dir_.path();
    return testutil::Run("zelk", opt);
  }
  ScratchDir dir_;
  std::string sBase_;
};

// Every refusal of a command line: the usage text and the stop's echo on
// standard output as before, and the reason on standard error.
TEST_F(StopReasonTest, RefusedSwitchesNameTheSwitchAndWhy) {
  struct Row {
    std::vector<std::string> args;
    std::string sErr;
  };
  const Row aRows[] = {
      {{"-Z", "b.9x"}, "zelk: -Z: unknown switch letter 'Z'\n"},
      {{"-qc", "b.9x"}, "zelk: -qc: unknown switch letter 'c'\n"},
      {{"--", "b.9x"}, "zelk: --: unknown switch letter '-'\n"},
      {{"-", "b.9x"}, "zelk: a '-' alone is no switch\n"},
      {{"-Ox", "b.9x"}, "zelk: -Ox: the output switch is -Oh (an HTML page), -Om (an mbox), -Oj (a JSON "
                           "listing) or -Ot (the decoded text), not -Ox\n"},
      {{"-qO", "b.9x"}, "zelk: -qO: the output switch is -Oh (an HTML page), -Om (an mbox), -Oj (a JSON "
                           "listing) or -Ot (the decoded text)\n"},
      {{"-D", "b.9x"},
       "zelk: -D: a date switch is -DS (start) or -DE (end) and a date, as in -DS19980101\n"},
      {{"-DX19990101", "b.9x"},
       "zelk: -DX19990101: a date switch is -DS (start) or -DE (end), not -DX\n"},
      {{"-qDS1998", "b.9x"},
       "zelk: -qDS1998: a date is written YYYYMMDD (eight digits), not '1998'\n"},
      {{"-DS", "19980101x", "b.9x"},
       "zelk: -DS: a date is written YYYYMMDD (eight digits), not '19980101x'\n"},
      {{"-qDE21000101", "b.9x"},
       "zelk: -qDE21000101: the date 21000101 is outside the years 1970 to 2099\n"},
      {{"-qds19691231", "b.9x"},
       "zelk: -qds19691231: the date 19691231 is outside the years 1970 to 2099\n"},
      {{"b.9x", "-s"}, "zelk: -s: switch s needs a search text\n"},
      {{"b.9x", "-qF\\"}, "zelk: -qF\\: switch F needs a search text\n"},
      {{"-s", "", "b.9x"}, "zelk: -s: switch s needs a search text, not an empty one\n"},
      {{"b.9x", "-G"}, "zelk: -G: switch G needs a number of bytes\n"},
      {{"b.9x", "-l"}, "zelk: -l: switch l needs a log threshold\n"},
      {{"b.9x", "-DE"}, "zelk: -DE: switch D needs a date\n"},
  };
  for (const Row& row : aRows) {
    std::string sArgs;
    for (const auto& a : row.args) sArgs += a + " ";
    SCOPED_TRACE(sArgs);
    RunResult r = Zelk(row.args);
    EXPECT_EQ(3, r.iExit);
    EXPECT_EQ(row.sErr, r.sErr);
    // Standard output ends as it always did: usage text, one more newline,
    // the stop's echo (a date row echoes its own message before).
    ASSERT_GE(r.sOut.size(), kIllegal.size());
    EXPECT_EQ(kIllegal, r.sOut.substr(r.sOut.size() - kIllegal.size()));
    EXPECT_NE(std::string::npos, r.sOut.find("Usage: zelk ")) << r.sOut;
    EXPECT_NE(std::string::npos, r.File("zelk.log").find("{000} Terminating:  Illegal usage zelk("));
  }
}

TEST_F(StopReasonTest, OtherStopsOfTheCommandLine) {
  int iCode = 0;
  std::string sMsg = RegexError("(", &iCode);
  RunResult r = Zelk({"-s:(", sBase_});
  EXPECT_EQ(iCode, r.iExit);
  EXPECT_EQ("Terminating due to error code " + std::to_string(iCode) + " \n", r.sOut);
  EXPECT_EQ("zelk: bad regular expression '(': " + sMsg + "\n", r.sErr);

  // The backslash prefix is no part of the pattern shown.
  sMsg = RegexError("a{2", &iCode);
  r = Zelk({"-Oh", "-s\\:a{2", sBase_});
  EXPECT_EQ(iCode, r.iExit);
  EXPECT_EQ("zelk: bad regular expression 'a{2': " + sMsg + "\n", r.sErr);

  r = Zelk({"-q", "-sfoo"});
  EXPECT_EQ(3, r.iExit);
  EXPECT_EQ("Terminating:  no files to search were specified\n", r.sOut);
  EXPECT_EQ("zelk: no files to search were specified\n", r.sErr);

  // Without arguments the usage text is the whole answer.
  r = Zelk({});
  EXPECT_EQ(1, r.iExit);
  EXPECT_EQ("", r.sErr);
}

TEST_F(StopReasonTest, UnopenableLogNamesTheLog) {
  ASSERT_EQ(0, mkdir((dir_ / "zelk.log").c_str(), 0755));
  RunResult r = Zelk({"-Oh", sBase_});
  EXPECT_EQ(3, r.iExit);
  EXPECT_EQ("", r.sOut);
  EXPECT_EQ("zelk: could not open the log zelk.log in the current directory: Is a directory (set "
            "ZELK_LOG to a file you can write, e.g. ZELK_LOG=$HOME/zelk.log)\n",
            r.sErr);
}

// The SOUP set-up's stops; each leaves no packet behind.
TEST_F(StopReasonTest, SoupSetUpStops) {
  RunOptions opt;
  opt.args = {sBase_};
  opt.sDir = dir_.path();
  RunResult r = testutil::Run("zelk", opt);  // no HOME
  EXPECT_EQ(3, r.iExit);
  EXPECT_EQ("zelk: HOME environment variable must be set to find newsrc file\n", r.sErr);

  opt.env["HOME"] = dir_ / "home";
  r = testutil::Run("zelk", opt);
  EXPECT_EQ(3, r.iExit);
  EXPECT_EQ("", r.sOut);
  EXPECT_EQ("zelk: cannot open Yarn's newsrc " + (dir_ / "home") +
                "/yarn/newsrc: No such file or directory (a SOUP run needs it; -Oh does not)\n",
            r.sErr);
  EXPECT_FALSE(r.Has("AREAS"));

  dir_.Write("home/yarn/newsrc", "alt.test: 1\n");
  dir_.Write("AREAS", "0000001\tEmail\tbn\n");
  r = testutil::Run("zelk", opt);
  EXPECT_EQ(3, r.iExit);
  EXPECT_EQ("zelk: AREAS file already exists. Terminating to avoid corruption\n", r.sErr);
  EXPECT_EQ("0000001\tEmail\tbn\n", r.File("AREAS"));

  // A stop after the set-up: the empty AREAS it made goes with it, so the
  // next run is not refused.
  ASSERT_EQ(0, unlink((dir_ / "AREAS").c_str()));
  opt.env["TMPDIR"] = dir_ / "no such dir";
  opt.args.insert(opt.args.begin(), "-L400");  // the index is made: no memory selection
  r = testutil::Run("zelk", opt);
  EXPECT_EQ(3, r.iExit);
  EXPECT_EQ("zelk: Could not generate a unique filename for an index file\n", r.sErr);
  EXPECT_FALSE(r.Has("AREAS"));
}

// Files named that deliver nothing: the run goes on as before, and says so.
TEST_F(StopReasonTest, FilesThatAreNotThereAreNamed) {
  ASSERT_EQ(0, mkdir((dir_ / "sub").c_str(), 0755));
  RunResult r = Zelk({"-Oh", "bsae.9x", "nothing*.9x", "sub", "nodir/base.?x", "base.9x"});
  EXPECT_EQ(0, r.iExit);
  EXPECT_EQ(1, cgitest::CountLinks(r.sOut)) << r.sOut;
  EXPECT_EQ(
      "zelk: no such file: bsae.9x\n"
      "zelk: no file matches nothing*.9x\n"
      "zelk: not a regular file: sub\n"
      "zelk: no file matches nodir/base.?x\n",
      r.sErr);

  // Nothing could be searched: the same page, and no success.
  r = Zelk({"-Oh", "bsae.9x"});
  EXPECT_EQ(66, r.iExit);
  EXPECT_EQ(cgitest::kZelkHead + cgitest::kNone + cgitest::kTrailer, r.sOut);
  EXPECT_EQ("zelk: no such file: bsae.9x\nzelk: none of the files named could be opened\n",
            r.sErr);
}

// Values that are read on, as they always were, with a warning.
TEST_F(StopReasonTest, DoubtfulValuesWarnAndTheRunGoesOn) {
  struct Row {
    std::vector<std::string> args;
    std::string sErr;
    int cLinks;
  };
  const Row aRows[] = {
      {{"-DS19981340"},
       "zelk: warning: -DS19981340: 19981340 is no date of the calendar; messages are compared "
       "with it as written\n",
       0},
      {{"-DE19970230"},
       "zelk: warning: -DE19970230: 19970230 is no date of the calendar; messages are compared "
       "with it as written\n",
       1},
      {{"-DS", "1999ABCD"},
       "zelk: warning: -DS: 1999ABCD is no date of the calendar; messages are compared with it "
       "as written\n",
       0},
      {{"-DS19700000", "-DE21000000", "-DE19960229"}, "", 0},  // the bounds; a leap day
      {{"-Gq"},
       "zelk: warning: -G takes a number of bytes, e.g. -G20000, not 'q': no size limit is set, "
       "and 'q' is read as more switch letters\n",
       1},
      {{"-g", "x"},
       "zelk: warning: -g takes a number of bytes, e.g. -g20000, not 'x': no size limit is set, "
       "and 'x' is read as more switch letters\n",
       1},
      {{"-G1000x"}, "", 1},
  };
  for (const Row& row : aRows) {
    std::vector<std::string> args = {"-Oh"};
    args.insert(args.end(), row.args.begin(), row.args.end());
    args.push_back(sBase_);
    std::string sArgs;
    for (const auto& a : args) sArgs += a + " ";
    SCOPED_TRACE(sArgs);
    RunResult r = Zelk(args);
    EXPECT_EQ(0, r.iExit);
    EXPECT_EQ(row.sErr, r.sErr);
    EXPECT_EQ(row.cLinks, cgitest::CountLinks(r.sOut)) << r.sOut;
  }
}

// A web request keeps standard error for the server's log: nothing of this.
TEST_F(StopReasonTest, CgiRunsSayNothingOnStandardError) {
  const std::vector<std::string> asForms = {
      "SUBJECT=%3A%28&FILE=" + sBase_,             // bad expression
      "STARTDATE=1998&FILE=" + sBase_,             // bad date
      "STARTDATE=19981340&FILE=" + sBase_,         // impossible date
      "FILE=" + dir_.path() + "/bsae.9x",          // no such file
      "FILE=" + dir_.path() + "/nothing*.9x",      // no match
  };
  for (const std::string& sForm : asForms) {
    SCOPED_TRACE(sForm);
    RunResult r = cgitest::PostZelk(sForm, dir_.path());
    EXPECT_EQ("", r.sErr);
    EXPECT_EQ(0u, r.sOut.find(cgitest::kType + cgitest::kZelkHead)) << r.sOut;
  }
}

}  // namespace
