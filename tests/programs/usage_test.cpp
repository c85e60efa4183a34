// Runs of the built zelk on bad or incomplete command lines: the usage text,
// the stops, their messages, log lines and exit codes.
#include <gtest/gtest.h>
#include <regex.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/programs/cgi_pages.h"
#include "tests/testutil/run_program.h"

namespace {

using testutil::RunOptions;
using testutil::RunResult;

// The text as the user must see it, byte for byte (the line ending in
// "case" keeps its trailing blank).
const std::string kUsage =
    "zelk searches a Yarn newsbase for a pattern and makes SOUP.\n"
    "\n"
    "Usage: zelk [-{BFHNPSW}[{\\:!}]str] [-D{SE}date] [-{GL}n] [-{QUX}] [-Oh] File[s]\n"
    " -{BFHNPSW}:str - Search the Body,From,Header,Newsgroups,Path,Subject or Whole\n"
    "  message for 'str' and disqualify a message which fails any.  Default str=*\n"
    "  'str' may start with \\, :, and/or ! (order is important). \\ causes case \n"
    "  insensitive matching, : causes str to be interpreted as a regular expression\n"
    "  If : not used, ! negates str (absence of str). e.g. -s\\:[[(][0-9]+/[0-9]+[)]]\n"
    "  Multiple search criteria are allowed, but only one per field\n"
    "\n"
    " -D{SE}: Dates (start/end) to include in output as YYYYMMDD e.g. -DS19970225\n"
    " -G Messages with more bytes are disqualified.  Default is 0 (disabled).\n"
    " -L Logging threshold: a lower value decreases # of logs, default is 300\n"
    " -Oh Output links in html to message location for later retrieval\n"
    " -Q Silence as much of the work messages as possible\n"
    " -U Scan \"unused\" (deleted) messages as well\n"
    " -X Show the hex offset of each selected messages\n"
    "\n"
    "Notes: Switches are not case sensitive (-DS: = -dS:).  Default search is case\n"
    "  sensitive: it is faster.  Date algorithm is fairly simple and when it gets\n"
    "  confused it allows the date.  Start date 23 Jan 2002 = -Ds20020123.\n"
    "  Dates may have form '-Ds-nnn' where nnn is # of days before today.\n"
    "  Usually a space can separate the switch letter and it's associated value.\n"
    "  A value is required for all switches which accept a value (no defaults).\n"
    "  Path field will match either Path: or Return-Path:.  STDIN not allowed.\n"
    "  Files can be .8x or .9x Yarn data and wildcards permitted in filename(s).\n"
    "  Search fields are only tested against the first 64K bytes of a message.\n";

// The refusal stop as it appears on standard output, after the usage text and one blank line. The
// log carries the same words behind {000}, so the tests check the two separately.
const std::string kIllegal = "Terminating:  Illegal usage\n";
using cgitest::kTrailer;
using cgitest::kZelkHead;

// Runs zelk with nothing but arguments; the environment, input and folder stay at the RunOptions
// defaults. The log is read back through the result's File().
RunResult Zelk(std::vector<std::string> args) {
  RunOptions opt;
  opt.args = std::move(args);
  return testutil::Run("zelk", opt);
}

// Plain substring test, used on the log because what follows "zelk(" in a record is not pinned
// down here.
bool Has(const std::string& sHay, const std::string& sNeedle) {
  return sHay.find(sNeedle) != std::string::npos;
}

TEST(ZelkUsage, NoArgumentsPrintsTheUsageTextAndExitsOne) {
  RunResult r = Zelk({});
  // The usage text as it stands, then what the program has beyond it.
  ASSERT_GE(r.sOut.size(), kUsage.size());
  EXPECT_EQ(kUsage, r.sOut.substr(0, kUsage.size()));
  // find() returns an absolute position, so the difference is 0 only when "\nAlso:\n" starts
  // exactly where kUsage ends. If it is absent, npos minus the size is a huge unsigned number and
  // the check fails.
  EXPECT_EQ(0u, r.sOut.find("\nAlso:\n", kUsage.size()) - kUsage.size()) << r.sOut;
  EXPECT_EQ(1, r.iExit);
  EXPECT_EQ("", r.sErr);
  ASSERT_TRUE(r.Has("zelk.log"));  // created at start, nothing written
  EXPECT_EQ("", r.File("zelk.log"));
}

// Every way a command line is refused; the usage text, one more newline and
// the stop's echo follow whatever message the row echoes first.
TEST(ZelkUsage, RefusedCommandLines) {
  struct Row {
    std::vector<std::string> args;
    std::string sEcho;     // echoed before the usage text
    std::string sLogged;   // a line the log must hold besides the stop
  };
  // An empty sEcho means the usage text comes first. The date rows show two different refusals:
  // ":19970225" has nine characters and gets the form message, while ":2002012" has eight, as many
  // as YYYYMMDD, and gets the range message. The "-s" rows differ too: a missing value leaves only
  // the stop, an empty one is also logged.
  const Row aRows[] = {
      {{"-c"}, "", ""},
      {{"-y", "base.9x"}, "", ""},
      {{"--", "base.9x"}, "", ""},
      {{"-Ox", "base.9x"}, "", ""},
      {{"-DX19990101", "base.9x"}, "", ""},
      {{"-D", "base.9x"}, "", ""},
      {{"base.9x", "-s"}, "", ""},
      {{"-DS:19970225", "base.9x"},
       "Date specifiers must be in the form 'YYYYMMDD', not  :19970225\n",
       "{000} Date specifiers must be in the form 'YYYYMMDD', not  :19970225 zelk("},
      {{"-Ds:2002012", "base.9x"}, "Date range must be 1970-2100, not  :2002012\n",
       "{000} Date range must be 1970-2100, not  :2002012 zelk("},
      {{"-DE21000001", "base.9x"}, "Date range must be 1970-2100, not  21000001\n",
       "{000} Date range must be 1970-2100, not  21000001 zelk("},
      {{"-s", "", "base.9x"}, "", "{000} Null search string...?  zelk("},
  };
  for (const Row& row : aRows) {
    std::string sArgs;
    for (const auto& a : row.args) sArgs += a + " ";
    // Names the failing command line in the test output, since all rows share the same checks.
    SCOPED_TRACE(sArgs);
    RunResult r = Zelk(row.args);
    EXPECT_EQ(3, r.iExit);
    // Compares the whole output, so a refusal may not print the "Also:" part that a run without
    // arguments adds.
    EXPECT_EQ(row.sEcho + kUsage + "\n" + kIllegal, r.sOut);
    std::string sLog = r.File("zelk.log");
    EXPECT_TRUE(Has(sLog, "{000} Terminating:  Illegal usage zelk(")) << sLog;
    if (!row.sLogged.empty()) {
      EXPECT_TRUE(Has(sLog, row.sLogged)) << sLog;
    }
  }
}

TEST(ZelkUsage, RefusalInHtmlModeStillClosesThePage) {
  // -Oh comes before the bad switch, so the page head is already due when -c is refused. The
  // trailer must still follow the stop message, and the exit code stays 3.
  RunResult r = Zelk({"-Oh", "-c"});
  EXPECT_EQ(3, r.iExit);
  EXPECT_EQ(kZelkHead + kUsage + "\n" + kIllegal + kTrailer, r.sOut);
}

TEST(ZelkUsage, BadExpressionExitsWithTheCompilersErrorNumber) {
  regex_t re;
  // The expected number and text come from the platform's own regex library, because error codes
  // differ between libraries. The flags only need to make "(" fail here.
  int iWant = regcomp(&re, "(", REG_EXTENDED | REG_NEWLINE | REG_NOSUB);
  ASSERT_NE(0, iWant);
  // Exit code 3 is the ordinary stop; an equal error number would leave the two cases
  // indistinguishable.
  ASSERT_NE(3, iWant);
  char szMsg[100];
  regerror(iWant, &re, szMsg, sizeof szMsg);

  RunResult r = Zelk({"-s:(", "base.9x"});
  EXPECT_EQ(iWant, r.iExit);
  EXPECT_EQ("Terminating due to error code " + std::to_string(iWant) + " \n", r.sOut);
  std::string sLog = r.File("zelk.log");
  EXPECT_TRUE(Has(sLog, std::string("{000} Bad regular expression:  ") + szMsg + " zelk(")) << sLog;
  // Two blanks before "zelk(": one ends the message itself, as on standard output, the other
  // separates it from the origin.
  EXPECT_TRUE(Has(sLog, "{000} Terminating due to error code " + std::to_string(iWant) + "  zelk("))
      << sLog;
}

TEST(ZelkUsage, SwitchesWithoutAFileStop) {
  // Each switch here is acceptable, so the stop has its own message and no usage text, yet the
  // same exit code 3.
  RunResult r = Zelk({"-q", "-sfoo", "-DS20020101"});
  EXPECT_EQ(3, r.iExit);
  EXPECT_EQ("Terminating:  no files to search were specified\n", r.sOut);
  EXPECT_TRUE(
      Has(r.File("zelk.log"), "{000} Terminating:  no files to search were specified zelk("));
}

TEST(ZelkUsage, SecondCriterionIsLoggedAsAWarning) {
  // What the run does with the missing file is not the concern here.
  RunResult r = Zelk({"-L-1", "-sfoo", "-S\\bar", "nothing.9x"});
  std::string sLog = r.File("zelk.log");
  // This record has level 400, above the default threshold of 300, so its presence shows that -L-1
  // lets everything through. The next check expects the replaced string, foo, not the new one; -s
  // and -S name the same field.
  EXPECT_TRUE(Has(sLog, "{400} Zelk Log level set to -1  zelk(")) << sLog;
  EXPECT_TRUE(Has(sLog, "{300} Multiple search strings. replacing:  foo zelk(")) << sLog;
}

TEST(ZelkUsage, UnopenableLogStopsAtOnce) {
  testutil::ScratchDir dir;
  // A folder in the log's place makes opening it for writing fail even for root, which permission
  // bits would not do.
  ASSERT_EQ(0, mkdir((dir / "zelk.log").c_str(), 0755));
  RunOptions opt;
  // -c would normally bring the usage text, so the empty standard output below shows that the log
  // is opened before arguments are answered.
  opt.args = {"-c"};
  opt.sDir = dir.path();
  RunResult r = testutil::Run("zelk", opt);
  EXPECT_EQ(3, r.iExit);
  EXPECT_EQ("", r.sOut);
  EXPECT_EQ("zelk: could not open the log zelk.log in the current directory: Is a directory (set "
            "ZELK_LOG to a file you can write, e.g. ZELK_LOG=$HOME/zelk.log)\n",
            r.sErr);
}

}  // namespace
