/*
 * Checks what the log writes and when: the stamp, the line layout, the level threshold, the cap on
 * records, the escaping of control characters and the exit when the log cannot be opened. LogInit
 * names the file and sets the threshold, LogMsg then appends to it, and the tests read the file
 * back as text. The settings live in the global gLog, so the fixture resets them around each test.
 * Echoes go to standard output and are captured separately, because they follow other rules than
 * the file.
 */
#include "common/log.h"

#include <gtest/gtest.h>
#include <regex.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <sstream>
#include <string>
#include <vector>

#include "common/stop.h"
#include "tests/testutil/run_program.h"

namespace {

// Gives each test its own scratch directory and a log with threshold 300. Resetting on both sides
// keeps a threshold or cap set by one test, and any stop state, from reaching the next.
class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetLog();
    ResetStop();
    sLog_ = dir_ / "test.log";
    LogInit(sLog_.c_str(), 300);
  }
  void TearDown() override {
    ResetLog();
    ResetStop();
  }
  std::string Log() const { return testutil::ReadFile(sLog_); }

  testutil::ScratchDir dir_;
  std::string sLog_;
};

// The pattern is an extended expression, so literal braces and parentheses need a backslash.
// regexec searches anywhere in the text; without REG_NEWLINE, '^' and '$' stand for the ends of
// the whole text, so an anchored pattern also proves that the log holds nothing else.
bool Matches(const std::string& sText, const char* pszPattern) {
  regex_t re;
  EXPECT_EQ(0, regcomp(&re, pszPattern, REG_EXTENDED | REG_NOSUB)) << pszPattern;
  bool fMatch = regexec(&re, sText.c_str(), 0, nullptr, 0) == 0;
  regfree(&re);
  return fMatch;
}

TEST(LogStampTest, TwoDigitYearAndZeroPaddedFields) {
  struct Row {
    int iYear;  // full year
    int iMon, iDay, iHour, iMin, iSec;
    uint32_t ulLevel;
    const char* pszWant;
  };
  const Row aRows[] = {
      {1998, 7, 4, 13, 5, 9, 400, "07/04/98 13:05:09 {400} "},
      {2001, 1, 2, 0, 0, 0, 0, "01/02/01 00:00:00 {000} "},
      {2026, 12, 16, 23, 59, 58, 300, "12/16/26 23:59:58 {300} "},
      {2100, 10, 31, 9, 8, 7, 50, "10/31/00 09:08:07 {050} "},
  };
  for (const Row& r : aRows) {
    struct tm tmAt {};
    // struct tm counts years from 1900 and months from 0. The year 2100 becomes 200, whose last
    // two digits give the "00" wanted in the last row.
    tmAt.tm_year = r.iYear - 1900;
    tmAt.tm_mon = r.iMon - 1;
    tmAt.tm_mday = r.iDay;
    tmAt.tm_hour = r.iHour;
    tmAt.tm_min = r.iMin;
    tmAt.tm_sec = r.iSec;
    char szStamp[64];
    LogStampAt(szStamp, sizeof szStamp, tmAt, r.ulLevel);
    EXPECT_STREQ(r.pszWant, szStamp) << "year " << r.iYear;
  }
}

TEST(LogStampTest, UsesLocalTimeNow) {
  // The clock may move on to the next second during the call, so the stamp is compared with the
  // times taken just before and just after it.
  time_t tBefore = time(nullptr);
  char szStamp[64];
  LogStamp(szStamp, sizeof szStamp, 200);
  time_t tAfter = time(nullptr);
  std::vector<std::string> wants;
  for (time_t t : {tBefore, tAfter}) {
    struct tm tmAt {};
    localtime_r(&t, &tmAt);
    char szWant[64];
    snprintf(szWant, sizeof szWant, "%02d/%02d/%02d %02d:%02d:%02d {200} ", tmAt.tm_mon + 1,
             tmAt.tm_mday, tmAt.tm_year % 100, tmAt.tm_hour, tmAt.tm_min, tmAt.tm_sec);
    wants.push_back(szWant);
  }
  EXPECT_TRUE(szStamp == wants[0] || szStamp == wants[1]) << szStamp;
}

// The line a signal handler writes is the line LogMsg writes, its local
// time taken from the offset LogInit saw (here five and a half hours east).
TEST_F(LogTest, SignalSafeLineEqualsTheUsualOne) {
  const char* pszOldTz = getenv("TZ");
  // Copied because setenv may invalidate the pointer getenv returned; afterwards pszOldTz only
  // tells whether TZ was set at all.
  std::string sOldTz = pszOldTz ? pszOldTz : "";
  // In a POSIX TZ string the offset is what must be added to local time to reach UTC, so a
  // negative one lies east.
  setenv("TZ", "XYZ-5:30", 1);
  tzset();
  // SetUp already ran LogInit under the old zone; it has to run again after tzset to pick up the
  // new offset.
  LogInit(sLog_.c_str(), 300);
  std::vector<std::string> wants;
  for (int iTry = 0; iTry < 3; ++iTry) {
    // Starting from no file makes the first two lines read below the pair from this try.
    remove(sLog_.c_str());
    LogMsg(LOG_FATAL, 0, "Terminating: ", "CPU time limit of 60 s reached", "fandrel", 42);
    LogMsgSignalSafe(LOG_FATAL, "Terminating: ", "CPU time limit of 60 s reached", "fandrel", 42);
    std::istringstream in(Log());
    std::string sUsual, sSafe;
    std::getline(in, sUsual);
    std::getline(in, sSafe);
    // The first 17 characters are the date, a blank and the time. Lines from different seconds
    // cannot be equal, so such a pair is dropped and written again.
    if (sUsual.substr(0, 17) != sSafe.substr(0, 17)) continue;  // a second passed between
    EXPECT_EQ(sSafe, sUsual);
    EXPECT_NE(sSafe.find(" {000} Terminating:  CPU time limit of 60 s reached fandrel(42:1)"),
              std::string::npos)
        << sSafe;
    break;
  }
  // LOG_WARN is 300, the threshold set above, so one more is the lowest level that must be kept
  // out.
  LogMsgSignalSafe(LOG_WARN + 1, "above the threshold", "", "zelk", 1);
  EXPECT_EQ(Log().find("above the threshold"), std::string::npos);
  if (pszOldTz)
    setenv("TZ", sOldTz.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

TEST_F(LogTest, CappedRecordsAreCountedAndLevelZeroAlwaysWritten) {
  // With a cap of 3, three of the five warnings are written and two left out. The file error is
  // left out as well, which makes the 3 reported at the end; both fatal records pass despite the
  // cap. The file thus holds 3 + 2 records and the closing report, six in all.
  LogCapRecords(3, "zelk");
  ::testing::internal::CaptureStdout();
  for (int i = 0; i < 5; ++i) LogMsg(LOG_WARN, 0, "Could not decode variable", "X", "zelk", 1);
  LogMsg(LOG_FATAL, 0, "Terminating: ", "first", "zelk", 2);
  LogMsg(LOG_FILE, 0, "File open error", "f", "zelk", 3);
  LogMsg(LOG_PROGRESS, 0, "above the threshold, never counted", "", "zelk", 4);
  LogMsg(LOG_FATAL, 0, "Terminating: ", "second", "zelk", 5);
  std::string sOut = ::testing::internal::GetCapturedStdout();
  // The notice about the cap appears on standard output a single time, although three records were
  // left out.
  EXPECT_EQ(sOut, std::string(LOG_CAP_LINE) + "\n");
  LogLeftOutRecord();
  LogLeftOutRecord();  // the count was reported once
  std::vector<std::string> records;
  std::istringstream in(Log());
  // Cutting each line at its '{' drops the date and time, so the records compare without regard to
  // the clock.
  for (std::string s; std::getline(in, s);) records.push_back(s.substr(s.find('{')));
  ASSERT_EQ(records.size(), 6u) << Log();
  EXPECT_EQ(std::vector<std::string>(records.begin(), records.end() - 1),
            (std::vector<std::string>{"{300} Could not decode variable X zelk(1:1)",
                                      "{300} Could not decode variable X zelk(1:1)",
                                      "{300} Could not decode variable X zelk(1:1)",
                                      "{000} Terminating:  first zelk(2:1)",
                                      "{000} Terminating:  second zelk(5:1)"}));
  // rfind with position 0 is a prefix test; the line number after "zelk(" is left open.
  EXPECT_EQ(records.back().rfind("{000} Log records left out after the first 3: 3 zelk(", 0), 0u)
      << records.back();
}

TEST_F(LogTest, LineCarriesStampTextExtraModuleAndLine) {
  LogMsg(300, 0, "Extracting messages from file", "news.9x", "zelk", 812);
  EXPECT_TRUE(Matches(Log(),
                      "^[01][0-9]/[0-3][0-9]/[0-9]{2} [0-2][0-9]:[0-5][0-9]:[0-6][0-9] \\{300\\} "
                      "Extracting messages from file news\\.9x zelk\\(812:1\\)\n$"))
      << Log();
}

TEST_F(LogTest, EmptyExtraLeavesTwoBlanksBeforeModule) {
  // Text, extra and module are joined by single blanks, and an empty extra keeps both of its
  // separators.
  LogMsg(0, 0, "Created index file", "", "datehdr", 7);
  std::string s = Log();
  EXPECT_NE(std::string::npos, s.find("{000} Created index file  datehdr(7:1)\n")) << s;
}

TEST_F(LogTest, NullTextsCountAsEmpty) {
  LogMsg(0, 0, "Only text", nullptr, "zelk", 1);
  EXPECT_NE(std::string::npos, Log().find("Only text  zelk(1:1)\n")) << Log();
}

TEST_F(LogTest, ControlCharactersOfTextsCannotBreakForgeOrTurnALine) {
  const struct {
    const char* pszText;
    const char* pszExtra;
    const char* pszWant;
  } cases[] = {
      {"Invalid time format \"sometime next week\n\"", "",
       "Invalid time format \"sometime next week\\n\"  datehdr(9:1)\n"},
      {"File open error", "/b/x\r\n01/01/99 00:00:00 {000} forged zelk(1:1)",
       "File open error /b/x\\r\\n01/01/99 00:00:00 {000} forged zelk(1:1) datehdr(9:1)\n"},
      {"tab\tstays", "esc\x1b[2Jdel\x7f", "tab\tstays esc\\x1B[2Jdel\\x7F datehdr(9:1)\n"},
      // Valid UTF-8 stays readable ...
      {"Gr\xc3\xbc\xc3\x9f" "e", "\xe2\x82\xac \xf0\x9f\x93\xa7",
       "Gr\xc3\xbc\xc3\x9f" "e \xe2\x82\xac \xf0\x9f\x93\xa7 datehdr(9:1)\n"},
      // ... but not its C1 controls, line separators and bidirectional
      // controls, which can reverse or split how a line displays.
      {"C1", "\xc2\x85next\xc2\x9b" "2J", "C1 \\u{0085}next\\u{009B}2J datehdr(9:1)\n"},
      {"bidi", "\xe2\x80\xaetxt.exe\xe2\x81\xa6x\xe2\x81\xa9\xe2\x80\x8f\xd8\x9c",
       "bidi \\u{202E}txt.exe\\u{2066}x\\u{2069}\\u{200F}\\u{061C} datehdr(9:1)\n"},
      {"separators", "a\xe2\x80\xa8" "b\xe2\x80\xa9" "c",
       "separators a\\u{2028}b\\u{2029}c datehdr(9:1)\n"},
      // Bytes that are no UTF-8: Latin-1 text, raw C1 bytes, a cut
      // sequence, an overlong '/', a surrogate.
      {"Caf\xe9", "\x85\x9b\xe2\x80 \xc0\xaf \xed\xa0\x80",
       "Caf\\xE9 \\x85\\x9B\\xE2\\x80 \\xC0\\xAF \\xED\\xA0\\x80 datehdr(9:1)\n"},
  };
  for (const auto& c : cases) {
    remove(sLog_.c_str());
    testing::internal::CaptureStdout();
    LogMsg(200, 1, c.pszText, c.pszExtra, "datehdr", 9);
    std::string sEcho = testing::internal::GetCapturedStdout();
    std::string s = Log();
    // Date and time take 17 bytes, and a blank, "{200}" and another blank bring the stamp to 24.
    // The check also keeps substr from throwing when the line is too short.
    ASSERT_GT(s.size(), 24u) << c.pszWant;
    EXPECT_EQ(s.substr(24), c.pszWant);  // past the 24-byte stamp
    // A second line feed would mean that one from the texts had started a record of its own.
    EXPECT_EQ(std::count(s.begin(), s.end(), '\n'), 1);
    // The echo is the program's own output and stays as given.
    EXPECT_EQ(sEcho, std::string(c.pszText) + " " + c.pszExtra + "\n");
  }
}

TEST_F(LogTest, LinesAreAppendedAfterEarlierContent) {
  LogMsg(0, 0, "first", "", "zelk", 1);
  LogInit(sLog_.c_str(), 300);  // a second start must not truncate the file
  LogMsg(0, 0, "second", "", "zelk", 2);
  std::string s = Log();
  size_t iFirst = s.find("first  zelk(1:1)\n");
  size_t iSecond = s.find("second  zelk(2:1)\n");
  ASSERT_NE(std::string::npos, iFirst) << s;
  ASSERT_NE(std::string::npos, iSecond) << s;
  EXPECT_LT(iFirst, iSecond);
  // Exactly two lines also shows that LogInit adds none itself.
  EXPECT_EQ(2, std::count(s.begin(), s.end(), '\n'));
}

// A record reaches the file when its level is not above the threshold: 300 passes at 300, 500
// fails at 499. The echo flag alone decides the output.
TEST_F(LogTest, ThresholdDecidesTheFileEchoDoesNot) {
  struct Row {
    uint32_t ulThreshold;
    uint32_t ulLevel;
    int fEcho;
    bool fWritten;
  };
  const Row aRows[] = {
      {300, 400, 0, false},        // progress is invisible at the default
      {300, 400, 1, false},        // ... but still echoed
      {300, 300, 0, true},         // equal level is written
      {300, 0, 0, true},
      {0, 0, 1, true},             // level 0 is always written
      {0, 100, 0, false},
      {0xFFFFFFFFu, 600, 0, true},  // -L -1: everything
      {499, 500, 0, false},
  };
  int iRow = 0;
  for (const Row& r : aRows) {
    gLog.ulLogLevel = r.ulThreshold;
    // The file keeps growing from row to row, so each row gets its own tag; otherwise a search
    // could hit an earlier row's line.
    std::string sTag = "row" + std::to_string(iRow++);
    ::testing::internal::CaptureStdout();
    LogMsg(r.ulLevel, r.fEcho, sTag.c_str(), "extra", "zelk", 1);
    std::string sOut = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(r.fWritten, Log().find(sTag + " extra zelk") != std::string::npos) << sTag;
    EXPECT_EQ(r.fEcho ? sTag + " extra\n" : "", sOut) << sTag;
  }
}

TEST_F(LogTest, ErrCodeLineIsFatalEchoedAndNamesTheCode) {
  ::testing::internal::CaptureStdout();
  LogErrCode(8, "zelk", 33);
  // The blank before the line feed separates the text from an empty extra.
  EXPECT_EQ("Terminating due to error code 8 \n", ::testing::internal::GetCapturedStdout());
  EXPECT_NE(std::string::npos, Log().find("{000} Terminating due to error code 8  zelk(33:1)\n"));
}

TEST(LogDeathTest, UnopenableLogAtStartExitsThree) {
  testutil::ScratchDir dir;
  std::string sLog = dir / "missing-dir/zelk.log";
  // EXPECT_EXIT runs the call in a child process and matches the message on its standard error, so
  // the exit does not end the test program. The parent directory does not exist, so the log cannot
  // be created.
  EXPECT_EXIT(LogInit(sLog.c_str(), 300), ::testing::ExitedWithCode(3),
              "Could not open log: No such file or directory");
}

TEST_F(LogTest, LogThatVanishesLaterExitsThreeWhenALineIsDue) {
  testutil::ScratchDir sub;
  std::string sDir = sub / "gone";
  ASSERT_EQ(0, mkdir(sDir.c_str(), 0755));
  std::string sLog = sDir + "/zelk.log";
  LogInit(sLog.c_str(), 300);
  // rmdir takes only an empty directory, so the log goes first. With the directory gone too,
  // opening the log for append cannot simply create it again.
  ASSERT_EQ(0, unlink(sLog.c_str()));
  ASSERT_EQ(0, rmdir(sDir.c_str()));
  // Below the threshold nothing is opened, so nothing fails.
  LogMsg(400, 0, "quiet progress", "", "zelk", 1);
  EXPECT_EXIT(LogMsg(0, 0, "fatal", "", "zelk", 2), ::testing::ExitedWithCode(3),
              "Could not open log");
}

// Several processes append long lines to one log at once; every line must
// arrive whole, since each goes to the file in one write.
TEST_F(LogTest, ConcurrentWritersNeverInterleave) {
  constexpr int cProcs = 4;
  constexpr int cLines = 100;
  constexpr size_t cbExtra = 20000;  // far beyond any stdio buffer
  // Nothing is ever written to this pipe. A read on it blocks while any process holds the write
  // end open and returns 0 once the last one has closed it.
  int aiGate[2];  // the writers start together when the gate closes
  ASSERT_EQ(0, pipe(aiGate));
  for (int iProc = 0; iProc < cProcs; ++iProc) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // The child inherits a write end as well; if it kept it, its own read and those of the other
      // writers would never see the end of the pipe.
      close(aiGate[1]);
      char ch;
      while (read(aiGate[0], &ch, 1) > 0) {
      }
      std::string sExtra(cbExtra, static_cast<char>('a' + iProc));
      for (int i = 0; i < cLines; ++i) LogMsg(0, 0, "writer", sExtra.c_str(), "zelk", iProc);
      // _exit skips the exit handlers and the flushing of stdio buffers copied from the parent,
      // which would otherwise repeat the test program's output.
      _exit(0);
    }
  }
  close(aiGate[0]);
  // Closing the parent's write end, only after all the forks, releases the writers.
  close(aiGate[1]);
  for (int iProc = 0; iProc < cProcs; ++iProc) {
    int status = 0;
    wait(&status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::istringstream in(Log());
  std::string sLine;
  int cWhole = 0;
  while (std::getline(in, sLine)) {
    size_t iStart = sLine.find("writer ");
    ASSERT_NE(std::string::npos, iStart);
    // "writer " is 7 characters long, so this is the first letter of the extra text, and it tells
    // which process wrote the line: 'c' is process 2, whose line must end in " zelk(2:1)".
    char ch = sLine[iStart + 7];
    int iProc = ch - 'a';
    std::string sWant = "writer " + std::string(cbExtra, ch) + " zelk(" + std::to_string(iProc) +
                        ":1)";
    ASSERT_EQ(sWant, sLine.substr(iStart)) << "a line was broken up";
    ++cWhole;
  }
  // The total of 4 * 100 lines catches records that were lost altogether, which the check of each
  // line cannot see.
  EXPECT_EQ(cProcs * cLines, cWhole);
}

}  // namespace
