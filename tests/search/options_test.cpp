/*
 * Feeds argument lists to ReadSwitches and checks what it leaves in the run description, on stdout
 * and in the log. The fixture puts the global answer, log and stop states back to their start and
 * makes a stop throw, so a run that would end the process can be checked from within it. Many
 * tests walk a table, with Fresh, Read and then the checks for each row. Fresh has to come before
 * each further Read, since settings, log lines and criteria would otherwise carry over.
 */
#include "search/front/rundesc.h"

#include <gtest/gtest.h>
#include <regex.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "common/log.h"
#include "common/stop.h"
#include "search/deliver/answer.h"
#include "search/front/run.h"
#include "tests/testutil/run_program.h"
#include "tests/testutil/stop_unwind.h"

namespace {

using testutil::Stopped;

// Lies apart from the codes the stops give here: 1, 3 and the positive error numbers of regcomp.
constexpr int NOT_STOPPED = -1;
const std::string kIllegal = "Terminating:  Illegal usage\n";

std::string Join(const std::vector<std::string>& args) {
  std::string s;
  for (const auto& a : args) s += (s.empty() ? "" : " ") + a;
  return s;
}

// YYYYMMDD of the local date cDays before the given time.
std::string DaysBefore(time_t tNow, int cDays) {
  // Goes back in steps of 86,400 seconds and only then takes the local date. With cDays = 1, noon
  // today gives yesterday's date.
  time_t t = tNow - static_cast<time_t>(cDays) * 86400;
  struct tm tmAt {};
  localtime_r(&t, &tmAt);
  char sz[48];
  snprintf(sz, sizeof sz, "%04d%02d%02d", tmAt.tm_year + 1900, tmAt.tm_mon + 1, tmAt.tm_mday);
  return sz;
}

// Also false when no expression was compiled, so a check that a text does not match means
// something only beside one that another text does.
bool RegexMatches(const SRCHCRIT& crit, const char* pszText) {
  return crit.pRegex && regexec(crit.pRegex->get(), pszText, 0, nullptr, 0) == 0;
}

class SwitchTest : public ::testing::Test {
 protected:
  void SetUp() override { Fresh(); }
  void TearDown() override {
    // The stop hook would otherwise go on throwing, and the log would keep its name in a scratch
    // directory that is about to go.
    opt_ = RunDesc{};
    ResetAnswer();
    ResetLog();
    ResetStop();
  }

  // Start values, a new empty log, and stops that unwind back to Read.
  void Fresh() {
    opt_ = RunDesc{};
    ResetAnswer();
    ResetLog();
    ResetStop();
    sLog_ = dir_ / "zelk.log";
    // The old file goes before LogInit names it again, so each Read starts with an empty log. The
    // threshold of 300 is the one the level tests below count on.
    remove(sLog_.c_str());
    LogInit(sLog_.c_str(), 300);
    // Without this hook a stop would end the test program itself. The exception carries the exit
    // code back to Read.
    gStop.pfnExit = testutil::ThrowOnStop;
    gStop.pfnTrailer = HtmlTrailer;
  }

  // Reads "zelk" followed by the arguments; returns the stop's exit code or
  // NOT_STOPPED, and keeps what was printed in sOut_.
  int Read(const std::vector<std::string>& args) {
    // All strings are in place before any pointer is taken, since a growing vector would move
    // them. They live in the fixture because the run description goes on pointing into them after
    // Read returns; the next Read makes those pointers stale.
    args_.assign(1, "zelk");
    args_.insert(args_.end(), args.begin(), args.end());
    argv_.clear();
    for (auto& s : args_) argv_.push_back(s.data());
    // Ends the list with a null as main's argv does; it is not counted in the argument count.
    argv_.push_back(nullptr);
    int iCode = NOT_STOPPED;
    ::testing::internal::CaptureStdout();
    // The exception is caught before the capture is closed, so stdout is given back and the output
    // kept on both ways out. Any other exception passes through and fails the test.
    try {
      ReadSwitches(static_cast<int>(args_.size()), argv_.data(), &opt_);
    } catch (const Stopped& s) {
      iCode = s.iCode;
    }
    sOut_ = ::testing::internal::GetCapturedStdout();
    return iCode;
  }

  std::string Log() const { return testutil::ReadFile(sLog_); }
  bool LogHas(const std::string& s) const { return Log().find(s) != std::string::npos; }

  testutil::ScratchDir dir_;
  RunDesc opt_;  // the run description read into
  std::string sLog_;
  std::vector<std::string> args_;  // nsargv points into these
  std::vector<char*> argv_;
  std::string sOut_;
};

TEST_F(SwitchTest, SimpleSwitchesAndNumbers) {
  struct Row {
    std::vector<std::string> args;
    std::function<void()> check;
  };
  // Numbers follow C notation: 0x190 is 400 and 010 is 8. -1 becomes the highest unsigned level,
  // and a size too large for 32 bits stops at INT32_MAX. Capital letters mean the same as small
  // ones.
  const Row aRows[] = {
      {{"-qux", "f"},
       [this] {
         EXPECT_EQ(1, opt_.fQuiet);
         EXPECT_EQ(1, opt_.crit.fUnused);
         EXPECT_EQ(1, opt_.fHexOfs);
         EXPECT_EQ(0, opt_.crit.fTest);
       }},
      {{"-QUX", "f"}, [this] { EXPECT_TRUE(opt_.fQuiet && opt_.crit.fUnused && opt_.fHexOfs); }},
      {{"-l500q", "f"},
       [this] {
         // The number ends at the first character that is no digit, and the letters after it are
         // read as further switches.
         EXPECT_EQ(500u, gLog.ulLogLevel);
         EXPECT_EQ(1, opt_.fQuiet);
       }},
      {{"-lq", "f"},
       [this] {
         // A letter straight after L means level 0. The next argument is not taken as the number,
         // so "f" remains the file.
         EXPECT_EQ(0u, gLog.ulLogLevel);
         EXPECT_EQ(1, opt_.fQuiet);
       }},
      {{"-L", "0x190", "f"}, [this] { EXPECT_EQ(400u, gLog.ulLogLevel); }},
      {{"-l010", "f"}, [this] { EXPECT_EQ(8u, gLog.ulLogLevel); }},
      {{"-L", "-1", "f"}, [this] { EXPECT_EQ(0xFFFFFFFFu, gLog.ulLogLevel); }},
      {{"-L-1", "f"}, [this] { EXPECT_EQ(0xFFFFFFFFu, gLog.ulLogLevel); }},
      {{"-g", "1000x", "f"},
       [this] {
         // The same holds for a number given as an argument of its own: the x after 1000 is still
         // read as a switch.
         EXPECT_EQ(1000, opt_.crit.lMaxSize);
         EXPECT_EQ(1, opt_.fHexOfs);
       }},
      {{"-G0x10", "f"}, [this] { EXPECT_EQ(16, opt_.crit.lMaxSize); }},
      {{"-g99999999999", "f"}, [this] { EXPECT_EQ(INT32_MAX, opt_.crit.lMaxSize); }},
      // After the number the letters go on: B takes the rest as its pattern.
      {{"-g12bfoo", "f"},
       [this] {
         EXPECT_EQ(12, opt_.crit.lMaxSize);
         ASSERT_TRUE(opt_.crit.aCrit[CRIT_BODY].pPat);
         EXPECT_STREQ("foo", opt_.crit.aCrit[CRIT_BODY].pPat.get());
       }},
      {{"-a", "f"},
       [this] {
         // The letter is accepted but changes none of these start values.
         EXPECT_EQ(0, opt_.fQuiet);
         EXPECT_EQ(0, opt_.crit.fTest);
         EXPECT_EQ(300u, gLog.ulLogLevel);
         EXPECT_EQ(OUT_SOUP, opt_.iOutMode);
       }},
  };
  for (const Row& r : aRows) {
    SCOPED_TRACE(Join(r.args));
    Fresh();
    ASSERT_EQ(NOT_STOPPED, Read(r.args)) << sOut_;
    r.check();
    EXPECT_EQ("", sOut_);
  }
}

TEST_F(SwitchTest, HighLogThresholdIsLoggedAtProgressLevel) {
  // The message has level 400, so it is written once the new threshold is 400 or more. -1 is
  // printed signed but compared as the highest unsigned value, while 399 keeps the message out.
  ASSERT_EQ(NOT_STOPPED, Read({"-L500", "f"}));
  EXPECT_TRUE(LogHas("{400} Zelk Log level set to 500  zelk(")) << Log();
  Fresh();
  ASSERT_EQ(NOT_STOPPED, Read({"-L-1", "f"}));
  EXPECT_TRUE(LogHas("{400} Zelk Log level set to -1  zelk(")) << Log();
  Fresh();
  ASSERT_EQ(NOT_STOPPED, Read({"-L399", "f"}));
  EXPECT_EQ("", Log());
}

TEST_F(SwitchTest, PrefixesAndWhereThePatternComesFrom) {
  struct Row {
    std::vector<std::string> args;
    int fRegex, fCase, fNot;
    const char* pszPlain;    // stored plain text; null for an expression
    const char* pszMatch;    // expression: a text it must match
    const char* pszNoMatch;  // expression: a text it must not match
  };
  // A backslash ignores case, "!" negates and ":" starts an expression, which takes in all that
  // follows it. After "!" the rest is plain text, so "!:abc" looks for ":abc". A plain pattern
  // that ignores case is stored in capitals. If only prefixes are attached to the letter, the
  // pattern is the next argument, taken as it stands.
  const Row aRows[] = {
      {{"-s\\:abc"}, 1, 0, 0, nullptr, "xAbCx", "a b c"},
      {{"-s:\\abc"}, 1, 1, 0, nullptr, "abc", "ABC"},
      {{"-s\\", "abc"}, 0, 0, 0, "ABC", nullptr, nullptr},
      {{"-s", "\\abc"}, 0, 1, 0, "\\abc", nullptr, nullptr},
      {{"-s!:abc"}, 0, 1, 1, ":abc", nullptr, nullptr},
      {{"-s:!abc"}, 1, 1, 0, nullptr, "x!abc", "abc"},
      {{"-s!foo"}, 0, 1, 1, "foo", nullptr, nullptr},
      {{"-s!", "foo"}, 0, 1, 1, "foo", nullptr, nullptr},
      {{"-s\\!foo"}, 0, 0, 1, "FOO", nullptr, nullptr},
      // Prefixes count only in the text attached to the letter.
      {{"-s", "!foo"}, 0, 1, 0, "!foo", nullptr, nullptr},
      {{"-s", ":a("}, 0, 1, 0, ":a(", nullptr, nullptr},
      {{"-S\\:^re:"}, 1, 0, 0, nullptr, "x\nRE: y", "x re:"},
      // '.' does not cross a line end.
      {{"-s:a.b"}, 1, 1, 0, nullptr, "a-b", "a\nb"},
  };
  for (const Row& r : aRows) {
    SCOPED_TRACE(Join(r.args));
    Fresh();
    // The rows are const, so the file name goes onto a copy. It also shows that a pattern given as
    // an argument of its own is not counted among the files.
    std::vector<std::string> args = r.args;
    args.push_back("base.9x");
    ASSERT_EQ(NOT_STOPPED, Read(args)) << sOut_;
    const SRCHCRIT& crit = opt_.crit.aCrit[CRIT_SUBJECT];
    EXPECT_EQ(r.fRegex, crit.fRegex);
    EXPECT_EQ(r.fCase, crit.fCase);
    EXPECT_EQ(r.fNot, crit.fNot);
    // A criterion holds either plain text or a compiled expression, never both. cbPat is the
    // length without the terminating zero.
    if (r.pszPlain) {
      ASSERT_TRUE(crit.pPat);
      EXPECT_FALSE(crit.pRegex);
      EXPECT_STREQ(r.pszPlain, crit.pPat.get());
      EXPECT_EQ(static_cast<int32_t>(strlen(r.pszPlain)), crit.cbPat);
    } else {
      EXPECT_FALSE(crit.pPat);
      EXPECT_TRUE(RegexMatches(crit, r.pszMatch));
      EXPECT_FALSE(RegexMatches(crit, r.pszNoMatch));
    }
    ASSERT_EQ(1u, opt_.nsargv.size());
    EXPECT_STREQ("base.9x", opt_.nsargv[0]);
  }
}

TEST_F(SwitchTest, EachCriterionLetterSetsItsRecordAndFieldFlags) {
  struct Row {
    const char* pszSwitch;
    int iCrit;
    std::vector<int> hdrs;  // header lines needed
    int fHdrScan, fSplit;
  };
  // Criteria on a single header field ask for a header scan and mark the lines they need; P needs
  // two, as mail has Return-Path where news has Path. Body and header criteria need the message
  // split instead, and the whole text needs neither.
  const Row aRows[] = {
      {"-Bx", CRIT_BODY, {}, 0, 1},
      {"-fx", CRIT_FROM, {HDR_FROM}, 1, 0},
      {"-Hx", CRIT_HEADER, {}, 0, 1},
      {"-nx", CRIT_NEWSGROUPS, {HDR_NEWSGROUPS}, 1, 0},
      {"-Px", CRIT_PATH, {HDR_RETURNPATH, HDR_PATH}, 1, 0},
      {"-sx", CRIT_SUBJECT, {HDR_SUBJECT}, 1, 0},
      {"-Wx", CRIT_WHOLE, {}, 0, 0},
  };
  for (const Row& r : aRows) {
    SCOPED_TRACE(r.pszSwitch);
    Fresh();
    ASSERT_EQ(NOT_STOPPED, Read({r.pszSwitch, "f"})) << sOut_;
    // Goes through all criteria and then all header lines, so a letter that sets something beyond
    // its own also fails.
    for (int i = 0; i < NUM_CRIT; ++i) EXPECT_EQ(i == r.iCrit, opt_.crit.aCrit[i].Active()) << i;
    for (int i = 0; i < NUM_HDR; ++i) {
      bool fNeed = std::find(r.hdrs.begin(), r.hdrs.end(), i) != r.hdrs.end();
      EXPECT_EQ(fNeed ? 1 : 0, opt_.crit.afHdrNeed[i]) << apszHdr[i];
    }
    EXPECT_EQ(r.fHdrScan, opt_.crit.fHdrScan);
    EXPECT_EQ(r.fSplit, opt_.crit.fSplit);
    EXPECT_EQ(1, opt_.crit.fTest);
  }
}

TEST_F(SwitchTest, SecondCriterionReplacesTheFirstWholly) {
  // The first criterion is an expression that ignores case and the second is plain and heeds it,
  // so a flag left over from the first would show.
  ASSERT_EQ(NOT_STOPPED, Read({"-s\\:bar", "-sfoo", "f"}));
  const SRCHCRIT& crit = opt_.crit.aCrit[CRIT_SUBJECT];
  EXPECT_FALSE(crit.pRegex);
  ASSERT_TRUE(crit.pPat);
  EXPECT_STREQ("foo", crit.pPat.get());
  EXPECT_EQ(0, crit.fRegex);
  EXPECT_EQ(1, crit.fCase);
  // The old criterion was an expression: its text is not repeated.
  EXPECT_TRUE(LogHas("{300} Multiple search strings. replacing:   zelk(")) << Log();

  Fresh();
  // The negation must go with the old criterion. The log repeats the replaced plain text without
  // its "!".
  ASSERT_EQ(NOT_STOPPED, Read({"-s!foo", "-s:ba+r", "f"}));
  EXPECT_EQ(0, opt_.crit.aCrit[CRIT_SUBJECT].fNot);
  EXPECT_TRUE(RegexMatches(opt_.crit.aCrit[CRIT_SUBJECT], "baaar"));
  EXPECT_TRUE(LogHas("{300} Multiple search strings. replacing:  foo zelk(")) << Log();
  EXPECT_EQ("", sOut_);

  Fresh();
  // The notice has level 300, so a threshold of 200 keeps it out; the replacement happens all the
  // same.
  ASSERT_EQ(NOT_STOPPED, Read({"-L200", "-sfoo", "-sbar", "f"}));
  EXPECT_STREQ("bar", opt_.crit.aCrit[CRIT_SUBJECT].pPat.get());
  EXPECT_EQ("", Log());
}

TEST_F(SwitchTest, DatesAbsoluteAndRelative) {
  // The day may change while a row runs. A relative date is therefore accepted if it fits the time
  // before or the time after the read.
  time_t tBefore = time(nullptr);
  struct Row {
    std::vector<std::string> args;
    std::string sStart, sEnd;  // "" = not set; "-N" = N days before today
  };
  // Month and day are not checked: 19700000 and 21000000 are the accepted limits, and 1999ABCD is
  // stored as given. A leading minus makes the value a number of days in C notation, so -010 goes
  // back 8 days and -0x0a goes back 10, and letters after the number are ignored. A later date of
  // the same kind replaces the earlier one.
  const Row aRows[] = {
      {{"-DS19970225"}, "19970225", ""},
      {{"-dE20020123"}, "", "20020123"},
      {{"-DS", "19700000", "-DE21000000"}, "19700000", "21000000"},
      {{"-DS1999ABCD"}, "1999ABCD", ""},
      {{"-DS19990101", "-Ds20000101"}, "20000101", ""},
      {{"-Ds-010"}, "-8", ""},  // octal
      {{"-De", "-0x0a"}, "", "-10"},
      {{"-Ds-3days"}, "-3", ""},
  };
  for (const Row& r : aRows) {
    SCOPED_TRACE(Join(r.args));
    Fresh();
    std::vector<std::string> args = r.args;
    args.push_back("f");
    ASSERT_EQ(NOT_STOPPED, Read(args)) << sOut_;
    time_t tAfter = time(nullptr);
    auto expect = [&](const std::string& sWant, const char* pszGot) {
      if (sWant.empty() || sWant[0] != '-') {
        EXPECT_EQ(sWant, pszGot);
      } else {
        // Drops the minus, so "-8" asks for the date 8 days back.
        int cDays = std::stoi(sWant.substr(1));
        EXPECT_TRUE(DaysBefore(tBefore, cDays) == pszGot || DaysBefore(tAfter, cDays) == pszGot)
            << pszGot;
      }
    };
    expect(r.sStart, opt_.crit.szStartDate);
    expect(r.sEnd, opt_.crit.szEndDate);
    EXPECT_EQ(1, opt_.crit.afHdrNeed[HDR_DATE]);
    EXPECT_EQ(1, opt_.crit.fHdrScan);
    EXPECT_EQ(1, opt_.crit.fTest);
    EXPECT_EQ(0, opt_.crit.fSplit);
  }
}

TEST_F(SwitchTest, RelativeDateIsLoggedFromProgressLevel) {
  // The notice has level 400 and the fixture's threshold is 300, so it appears only after -L400.
  ASSERT_EQ(NOT_STOPPED, Read({"-Ds-1", "f"}));
  EXPECT_FALSE(LogHas("Relative date specified"));
  Fresh();
  ASSERT_EQ(NOT_STOPPED, Read({"-L400", "-Ds-1", "f"}));
  EXPECT_TRUE(LogHas(std::string("{400} Relative date specified:  ") + opt_.crit.szStartDate + " zelk("))
      << Log();
}

TEST_F(SwitchTest, IllegalUsagePrintsUsageThenStops) {
  const std::string kForm = "Date specifiers must be in the form 'YYYYMMDD', not  ";
  const std::string kRange = "Date range must be 1970-2100, not  ";
  struct Row {
    std::vector<std::string> args;
    std::string sEcho;  // printed before the usage text
  };
  // The length is tested before the range. ":19970225" has nine characters and "1997022" seven, so
  // both fail on form. ":2002012" has the right eight but gives no year, so it fails on range. A
  // switch that needs a value and comes last also ends here.
  const Row aRows[] = {
      {{"-c", "f"}, ""},
      {{"-qy", "f"}, ""},
      {{"-", "f"}, ""},
      {{"--", "f"}, ""},
      {{"-Ox", "f"}, ""},
      {{"-O", "f"}, ""},
      {{"-D"}, ""},
      {{"-D", "f"}, ""},
      {{"-DX19990101", "f"}, ""},  // valid date, unknown letter
      {{"f", "-s"}, ""},
      {{"f", "-L"}, ""},
      {{"f", "-DE"}, ""},
      {{"-s", "", "f"}, ""},  // empty pattern: logged, not echoed
      {{"-DS:19970225", "f"}, kForm + ":19970225\n"},
      {{"-DS1997022", "f"}, kForm + "1997022\n"},
      {{"-Ds:2002012", "f"}, kRange + ":2002012\n"},
      {{"-DS19691231", "f"}, kRange + "19691231\n"},
      {{"-DE21000001", "f"}, kRange + "21000001\n"},
      {{"-q", "-DS:1", "f"}, ""},  // quiet silences the date message's echo
  };
  for (const Row& r : aRows) {
    SCOPED_TRACE(Join(r.args));
    Fresh();
    ASSERT_EQ(3, Read(r.args));
    // The order on stdout is fixed: the echo of the bad date, the usage text, a blank line and the
    // stop message. With -q only the echo is left out.
    EXPECT_EQ(r.sEcho + szUsage + "\n" + kIllegal, sOut_);
    EXPECT_TRUE(LogHas("{000} Terminating:  Illegal usage zelk(")) << Log();
  }
}

TEST_F(SwitchTest, RejectedInputIsLoggedAtLevelZero) {
  // Even the lowest threshold must let this message through. Fresh then puts it back to 300, and
  // the second half shows that -q silences stdout but not the log.
  gLog.ulLogLevel = 0;
  ASSERT_EQ(3, Read({"-s", "", "f"}));
  EXPECT_TRUE(LogHas("{000} Null search string...?  zelk(")) << Log();
  Fresh();
  ASSERT_EQ(3, Read({"-q", "-DS:1", "f"}));
  EXPECT_TRUE(LogHas("{000} Date specifiers must be in the form 'YYYYMMDD', not  :1 zelk("));
}

TEST_F(SwitchTest, RelativeDateBefore1970FailsTheRangeTest) {
  // 40,000 days are over 109 years, which leads back before 1970. The second number fits no
  // integer type and must fail the same test, not wrap round to a date that looks valid.
  for (const char* pszDays : {"-Ds-40000", "-Ds-99999999999999999999999"}) {
    SCOPED_TRACE(pszDays);
    Fresh();
    ASSERT_EQ(3, Read({pszDays, "f"}));
    EXPECT_EQ(0u, sOut_.find("Date range must be 1970-2100, not  ")) << sOut_;
    // A rejected date must not be left behind in the criteria.
    EXPECT_STREQ("", opt_.crit.szStartDate);
  }
}

TEST_F(SwitchTest, CgiModeStopsWithoutTheUsageText) {
  opt_.fCgi = 1;
  ASSERT_EQ(3, Read({"-c", "f"}));
  EXPECT_EQ(kIllegal, sOut_);
  Fresh();
  // Fresh replaced the whole run description, so web mode has to be set again before the second
  // read.
  opt_.fCgi = 1;
  // In web mode an empty argument list counts as missing files and stops with code 3, where the
  // command line prints the usage text and ends with 1.
  ASSERT_EQ(3, Read({}));
  EXPECT_EQ("Terminating:  no files to search were specified\n", sOut_);
}

TEST_F(SwitchTest, NoArgumentsPrintsUsageAndExitsOne) {
  // Asking for help this way is not an error stop: both parts of the usage text are printed and
  // nothing is logged.
  ASSERT_EQ(1, Read({}));
  EXPECT_EQ(std::string(szUsage) + szUsageMore, sOut_);
  EXPECT_EQ("", Log());
}

TEST_F(SwitchTest, SwitchesWithoutFileStop) {
  // Quiet mode does not hold back the stop message itself.
  ASSERT_EQ(3, Read({"-q", "-sfoo"}));
  EXPECT_EQ("Terminating:  no files to search were specified\n", sOut_);
  EXPECT_TRUE(LogHas("{000} Terminating:  no files to search were specified zelk("));
}

TEST_F(SwitchTest, BadExpressionStopsWithCompilerErrorNumber) {
  regex_t re;
  // The expected number and text are taken from regcomp itself, since both depend on the C
  // library.
  int iWant = regcomp(&re, "(", REG_EXTENDED | REG_NEWLINE | REG_NOSUB);
  ASSERT_NE(0, iWant);
  char szWant[100];
  regerror(iWant, &re, szWant, sizeof szWant);

  // The compiler's error number becomes the exit code, instead of the usual 3.
  ASSERT_EQ(iWant, Read({"-s:(", "f"}));
  EXPECT_EQ("Terminating due to error code " + std::to_string(iWant) + " \n", sOut_);
  EXPECT_TRUE(LogHas(std::string("{000} Bad regular expression:  ") + szWant + " zelk(")) << Log();
  EXPECT_TRUE(LogHas("{000} Terminating due to error code " + std::to_string(iWant) + "  zelk("));
}

// Repetitions are copied by the compiler: a web visitor's "x{1,32767}"
// would cost it seconds, nested bounds or a chain of '+' gigabytes, so such an
// expression stops as too big before compiling, while ordinary bounds,
// brackets and escapes that look like bounds still compile.
TEST_F(SwitchTest, ExpressionTooBigToCompileStopsBeforeTheCompiler) {
  regex_t reNone{};
  char szTooBig[100];
  regerror(REG_ESIZE, &reNone, szTooBig, sizeof szTooBig);
  // Nested bounds multiply: three levels of 255 make over 16 million copies, and (ab{100}){60}
  // makes 101 * 60 = 6060. Alternatives add up, here to 6000. The row with an unclosed bracket
  // shows that the size is judged before the syntax, and the last two that a backslash inside a
  // bound does not hide it.
  for (const char* pszPat : {"x{1,32767}", "((a{1,255}){1,255}){1,255}", "(ab{100}){60}",
                             "x{2000}|y{2000}|z{2000}", "(q{5001,}", "x{,32767}",
                             "a{99999999999999999999999,}",
                             "o+++++++++++++++++++++", "o+*+*+*+*+*+*+*", "o?+?+?+?+?+?+?+",
                             "zo*++++++++++", "zo*++++++", "x{1,5}+++++",
                             "((a{1,255}){,}{1,255}){,5}", "b{,27\\001}", "b{\\,27001}"}) {
    SCOPED_TRACE(pszPat);
    Fresh();
    ASSERT_EQ(REG_ESIZE, Read({std::string("-w:") + pszPat, "f"}));
    EXPECT_TRUE(LogHas(std::string("{000} Bad regular expression:  ") + szTooBig + " zelk("))
        << Log();
  }
  // The near side of the limit: x{5000} passes where q{5001,} stops, and zo* takes five more '+'
  // but not six. (ab{1,50}){1,40} comes to 51 * 40 = 2040. Inside brackets or after a backslash
  // the braces are plain characters and cost no copies.
  const std::pair<const char*, std::string> aFine[] = {
      {"[0-9]{4}-[0-9]{2}", "2026-12"}, {"(ab{1,50}){1,40}", "abbab"},
      {"x{5000}", std::string(5000, 'x')}, {"[x{9999}]", "{"},
      {"\\{99999}", "{99999}"}, {"(((x)))", "x"}, {"^.*(ab|x)?.+$", "x"},
      {"zo*+++++", "zoo"}, {"((((o+)+)+)+)+", "oo"}, {"(o?)+x{2}", "xx"}};
  for (const auto& [pszPat, sText] : aFine) {
    SCOPED_TRACE(pszPat);
    Fresh();
    ASSERT_EQ(NOT_STOPPED, Read({std::string("-w:") + pszPat, "f"}));
    EXPECT_TRUE(RegexMatches(opt_.crit.aCrit[CRIT_WHOLE], sText.c_str()));
  }
}

// Each expression is affordable alone, but the compiled ones of one run are
// kept together: seven of 4,999 atoms would take the compiler 1.4 GB.
TEST_F(SwitchTest, AllExpressionsOfARunShareOneBudget) {
  regex_t reNone{};
  char szTooBig[100];
  regerror(REG_ESIZE, &reNone, szTooBig, sizeof szTooBig);
  // Either expression would pass alone, but together they ask for 9,998 atoms.
  ASSERT_EQ(REG_ESIZE, Read({"-b:.{1,4999}", "-s:.{1,4999}", "f"}));
  EXPECT_TRUE(LogHas(std::string("{000} Bad regular expression:  ") + szTooBig + " zelk("));
  // The first expression was already compiled and stored when the second one stopped the run.
  EXPECT_TRUE(opt_.crit.aCrit[CRIT_BODY].Active());
  Fresh();
  // 2000 + 2000 + 999 = 4999 stays within the budget, and the counter shows that the three were
  // added up.
  ASSERT_EQ(NOT_STOPPED, Read({"-b:.{1,2000}", "-s:.{1,2000}", "-f:.{1,999}", "f"}));
  EXPECT_EQ(opt_.cRegexAtoms, 4999);
  // A replaced criterion was compiled all the same.
  Fresh();
  // The second expression takes the first one's place but not its share: 3000 + 3000 is over the
  // budget.
  ASSERT_EQ(REG_ESIZE, Read({"-s:.{1,3000}", "-s:.{1,3000}", "f"}));
}

TEST_F(SwitchTest, BackReferencesOnlyFromTheCommandLine) {
  ASSERT_EQ(NOT_STOPPED, Read({"-s:(ab)\\1", "f"}));
  EXPECT_TRUE(RegexMatches(opt_.crit.aCrit[CRIT_SUBJECT], "xababy"));
  Fresh();
  opt_.fCgi = 1;
  // The same construct that works above is refused in web mode with a stop of its own, since
  // matching back-references can take very long. The criterion must stay inactive afterwards.
  ASSERT_EQ(3, Read({"-b:(.*)(.*)(.*)(.*)(.*)\\5\\4\\3\\2\\1", "f"}));
  EXPECT_EQ("Terminating:  Back-references are not allowed in web searches\n", sOut_);
  EXPECT_TRUE(LogHas("{000} Terminating:  Back-references are not allowed in web searches zelk("))
      << Log();
  EXPECT_FALSE(opt_.crit.aCrit[CRIT_BODY].Active());
}

TEST_F(SwitchTest, HtmlModeHeadOnceAndTrailerAfterAStop) {
  const std::string kHead =
      "<html>\n<head>\n<title>Zelk search results</title>\n</head>\n<body>\n"
      "<h1>Zelk search results</h1>\n<hr>\n<p>\n<pre>\n";
  const std::string kTrailer = "</pre>\n<p>\n<hr>\n</body>\n</html>\n";
  // The letter after O may have either case, as may O itself. The second switch, -Ohu, must print
  // no second head, and its u still counts as a switch of its own. HTML output also turns quiet
  // mode on.
  for (const char* pszSw : {"-Oh", "-OH", "-oh"}) {
    SCOPED_TRACE(pszSw);
    Fresh();
    ASSERT_EQ(NOT_STOPPED, Read({pszSw, "-Ohu", "f"}));
    EXPECT_EQ(kHead, sOut_);
    EXPECT_EQ(OUT_HTML, opt_.iOutMode);
    EXPECT_EQ(1, opt_.fQuiet);
    EXPECT_EQ(1, opt_.crit.fUnused);
  }
  // The stop's echo stands inside the preformatted block, before the trailer.
  Fresh();
  ASSERT_EQ(3, Read({"-Oh", "-DX19990101", "f"}));
  EXPECT_EQ(kHead + szUsage + "\n" + kIllegal + kTrailer, sOut_);
  Fresh();
  // The number for an unclosed bracket belongs to the C library, so the test asks only that it is
  // neither a normal return nor the usage code 3.
  int iCode = Read({"-Oh", "-s:a[", "f"});
  EXPECT_TRUE(iCode != NOT_STOPPED && iCode != 3) << iCode;
  EXPECT_EQ(0u, sOut_.find(kHead + "Terminating due to error code ")) << sOut_;
  // The trailer must be the very last thing printed, after the stop message.
  EXPECT_EQ(sOut_.size() - kTrailer.size(), sOut_.rfind(kTrailer));
}

TEST_F(SwitchTest, FileArgumentsInOrderAndValuesConsumed) {
  // Files may stand anywhere between the switches and keep their order. "pat", "5" and "7" are
  // taken as values, while -Ds-1 carries its own and leaves "c*" as a file, with the pattern not
  // expanded here.
  ASSERT_EQ(NOT_STOPPED,
            Read({"a.9x", "-s", "pat", "b.8x", "-Ds-1", "c*", "-L", "5", "-G", "7", "d"}));
  std::vector<std::string> got(opt_.nsargv.begin(), opt_.nsargv.end());
  EXPECT_EQ((std::vector<std::string>{"a.9x", "b.8x", "c*", "d"}), got);
  EXPECT_EQ((std::vector<int32_t>{6, 12, 13, 6, 9, 6}),
            std::vector<int32_t>(opt_.crit.acbHdr, opt_.crit.acbHdr + NUM_HDR));
}

}  // namespace
