// The date header parser: the six forms, the year, day and month rules, the
// codes and log texts of the failures, the limits, random texts, and (when
// present) the Date: lines of a real news corpus.
#include "search/match/datehdr.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "selection_fixture.h"

namespace {

using DateTest = SelectionTest;

char szDateText[9];  // the date text of the last test
Criteria critDates;  // the limits of the date test

// The date test with the limits of critDates.
int TestDate(const char* pchValue, int32_t cbValue) {
  return ::TestDate(critDates, pchValue, cbValue, szDateText);
}

// Date text of a Date: value (the line's LF is added, as the walk passes it).
std::string DateOf(const std::string& sLine) {
  const std::string sValue = sLine + "\n";
  const std::vector<char> value(sValue.begin(), sValue.end());
  EXPECT_EQ(1, TestDate(value.data(), static_cast<int32_t>(value.size()))) << sLine;
  return szDateText;
}

TEST_F(DateTest, FormsAndRules) {
  const struct {
    const char* pszLine;
    const char* pszWant;
  } aCase[] = {
      // 06 Nov 1994 in each of the six forms
      {"Sun, 06 Nov 1994 08:49:37 GMT", "19941106"},   // B
      {"Sunday, 06-Nov-94 08:49:37 GMT", "19941106"},  // A
      {"6 Nov 1994 08:49:37 GMT", "19941106"},         // C
      {"Sun Nov  6 08:49:37 1994", "19941106"},        // F
      {"06.11.1994", "19941106"},                      // E
      {"1994.11.06T08:49+0100Sun", "19941106"},        // D
      // one-digit day, two-digit years
      {"Sun, 6 Nov 94 08:49:37 GMT", "19941106"},
      {"Sat, 5 Nov 05 08:49:37 GMT", "20051105"},
      {"Sun, 6 Nov 69 08:49:37 GMT", "20691106"},
      {"Sun, 6 Nov 70 08:49:37 GMT", "19701106"},
      {"Sun, 6 Nov 00 08:49:37 GMT", "20001106"},
      {"Sun, 6-Nov-99 08:49:37 GMT", "19991106"},
      {"6 Nov 94 08:49:37 GMT", "19941106"},
      {"06 Nov 94 08:49", "19941106"},
      // month names without regard to case, longer names, every month
      {"Mon, 01 DEC 1997 10:00:00 GMT", "19971201"},
      {"Sun, 06 November 1994 08:49:37 GMT", "19941106"},
      {"Thu, 01 jan 1998 00:00:00 GMT", "19980101"},
      {"Sat, 31 Oct 1998 00:00:00 GMT", "19981031"},
      // blanks and time zones
      {"   9 Apr 1993 12:00 EST  ", "19930409"},
      {"Fri,   9 Apr 1993 12:00:00 -0400", "19930409"},
      {"Fri, 09 Apr 1993 12:00:00 EDT(-0400)", "19930409"},
      // a leading digit with a T elsewhere is not the ISO-like form
      {"06.11.1994 10:00:00 GMT", "19941106"},
      {"6.1.1994 Tuesday", "19940106"},
      {"1994.11.06 T 08:49+0100Sun", " "},  // no T at offset 10, no form E date
      // unreadable: a blank, and the message passes
      {"Mon, 01 Foo 1997 10:00:00 GMT", " "},
      {"", " "},
      {"tomorrow", " "},
      {"12345", " "},
      {"Sun, 06-Nov-xx 08:49:37 GMT", " "},
      {"Sun Nov  6 08:49:37      ", " "},
      {"Sun,Nov,6,08:49:37,1994 GMT", " "},
      {"6 Nov 1994", " "},
      {"06.11.94", " "},
      {"ZZZZZZZZZZZZZZZZZZZZZZZZZZZZ", " "},
      {"Sun Nov 6 08:49:37:1994:GMT", " "},
  };
  for (const auto& c : aCase) EXPECT_EQ(c.pszWant, DateOf(c.pszLine)) << '"' << c.pszLine << '"';
}

TEST_F(DateTest, ParseCodes) {
  const struct {
    const char* pszText;
    int iWant;
  } aCase[] = {
      {"Sunday, 06-Nov-94\n", -2},
      {"Sun, 06 Nov 1994\n", -3},
      {"6 Nov 1994\n", -3},
      {"1994.11.06T08:49\n", -4},
      {"6.11\n", -4},
      {"06.11.94\n", -4},
      {"12345\n", -5},
      {"Sun Nov  6 08:49:37\n", -6},
      {"Sunday, 06-Xyz-94 08:49:37 GMT\n", -10},
      {"Sun, 06 Xyz 1994 08:49:37 GMT\n", -11},
      {"Sun Xyz  6 08:49:37 1994 GMT\n", -12},
      {"Sun, 06-Nov-xx 08:49:37 GMT\n", -7},
      {"Sun, 06 Nov 1994 08:49:37 GMT\n", 0},
  };
  for (const auto& c : aCase) {
    char szOut[9] = {};
    EXPECT_EQ(c.iWant, ParseDate(szOut, c.pszText)) << c.pszText;
  }
  char szOut[9] = {};
  EXPECT_EQ(-1, ParseDate(szOut, nullptr));
}

TEST_F(DateTest, LimitsAreInclusive) {
  strcpy(critDates.szStartDate, "19970225");
  const auto test = [](const char* psz) {
    return TestDate(psz, static_cast<int32_t>(strlen(psz)));
  };
  EXPECT_EQ(0, test("Mon, 24 Feb 1997 23:59:59 GMT\n"));
  EXPECT_EQ(1, test("Tue, 25 Feb 1997 00:00:00 GMT\n"));
  strcpy(critDates.szEndDate, "19970225");
  EXPECT_EQ(1, test("Tue, 25 Feb 1997 23:59:59 GMT\n"));
  EXPECT_EQ(0, test("Wed, 26 Feb 1997 00:00:00 GMT\n"));
  EXPECT_EQ(1, test("Wed, 26 Xyz 1997 00:00:00 GMT\n"));  // unreadable passes any range
  EXPECT_STREQ(" ", szDateText);
  critDates.szStartDate[0] = '\0';
  EXPECT_EQ(1, test("Fri, 01 Jan 1971 00:00:00 GMT\n"));
  critDates = Criteria{};
}

TEST_F(DateTest, ValueIsReadAsItsFirst255BytesUpToANul) {
  std::string s = "6 Nov 1994 08:49:37 " + std::string(300, 'x');
  EXPECT_EQ(1, TestDate(s.data(), static_cast<int32_t>(s.size())));
  EXPECT_STREQ("19941106", szDateText);
  // Form F needs 24 characters: 255 blanks in front leave too few of them.
  s = std::string(250, ' ') + "Sun Nov  6 08:49:37 1994\n";
  EXPECT_EQ(1, TestDate(s.data(), static_cast<int32_t>(s.size())));
  EXPECT_STREQ(" ", szDateText);
  s = std::string("Sun, 06 Nov\0 1994 08:49:37 GMT\n", 31);
  EXPECT_EQ(1, TestDate(s.data(), static_cast<int32_t>(s.size())));
  EXPECT_STREQ(" ", szDateText);
}

TEST_F(DateTest, LogTextsAtTraceLevel) {
  gLog.ulLogLevel = 600;
  char szOut[9];
  ASSERT_EQ(0, ParseDate(szOut, "Sun, 06 Nov 1994 08:49:37 GMT\n"));
  ASSERT_EQ(-11, ParseDate(szOut, "Mon, 01 Foo 1997 10:00:00 GMT\n"));
  ASSERT_EQ(-3, ParseDate(szOut, "Sun, 06 Nov 1994\n"));
  ASSERT_EQ(-7, ParseDate(szOut, "Sun, 06-Nov-xx 08:49:37 GMT\n"));
  const std::string sLog = LogText();
  for (const char* psz : {
           // The value's line end is written as an escape: a record is one line.
           "{600} Original string Sun, 06 Nov 1994 08:49:37 GMT\\n datehdr(",
           "{600} Format...... Wkd, 00 Mon 0000 00:00:00 GMT  datehdr(",
           "{600} Time decoded to  19941106 datehdr(",
           "{200} Invalid month field \"Mon, 01 Foo 1997 10:\"  datehdr(",
           "{200} Invalid time format \"06 Nov 1994\\n\"  datehdr(",
           "{600} Format...... Weekday, 00-Mon-00 00:00:00 GMT  datehdr(",
           "{200} Invalid date \"Sun, 06-Nov-xx 08:49\"  datehdr(",
       }) {
    EXPECT_NE(std::string::npos, sLog.find(psz)) << psz << "\nin\n" << sLog;
  }
}

TEST_F(DateTest, EachFormLogsItsName) {
  gLog.ulLogLevel = 600;
  char szOut[9];
  for (const char* psz : {"6 Nov 1994 08:49:37 GMT\n", "Sun Nov  6 08:49:37 1994\n", "06.11.1994\n",
                          "1994.11.06T08:49+0100Sun\n"}) {
    ASSERT_EQ(0, ParseDate(szOut, psz)) << psz;
  }
  const std::string sLog = LogText();
  for (const char* psz :
       {"Format...... 00 Mon 0000 00:00:00 GMT", "<BAD>Format...... Wkd Mon DD 00:00:00 YYYY GMT",
        "Format...... DD.MM.YYYY", "Format...... YYYY.MM.DDThh:mmStzWkd"}) {
    EXPECT_NE(std::string::npos, sLog.find(psz)) << psz;
  }
}

TEST_F(DateTest, NothingLoggedBelowTheLevels) {
  gLog.ulLogLevel = 199;
  char szOut[9];
  EXPECT_EQ(-11, ParseDate(szOut, "Mon, 01 Foo 1997 10:00:00 GMT\n"));
  EXPECT_EQ(-5, ParseDate(szOut, "12345\n"));
  gLog.ulLogLevel = 599;
  EXPECT_EQ(0, ParseDate(szOut, "6 Nov 1994 08:49:37 GMT\n"));
  EXPECT_EQ("", LogText());
}

TEST_F(DateTest, MonthNumberMovesTheCursor) {
  const char* pszText = "  -nov 1994";
  const char* pCur = nullptr;
  EXPECT_EQ(11, MonthNumber(pszText, &pCur));
  EXPECT_EQ(pszText + 6, pCur);
  EXPECT_EQ(-1, MonthNumber("12 34", &pCur));
  EXPECT_EQ(-1, MonthNumber("Foo", &pCur));
  const char* pszShort = "1 No";
  EXPECT_EQ(-1, MonthNumber(pszShort, &pCur));
  EXPECT_EQ(pszShort + 4, pCur);  // never past the NUL
}

// Random short texts built from the characters the forms look at.
TEST_F(DateTest, RandomTextsGiveADateOrABlank) {
  gLog.ulLogLevel = 0;
  static constexpr char kAlphabet[] = "0123456789      ,,-..TT:+NnovDecJanSunx\n";
  std::mt19937 rng(19941106);
  std::uniform_int_distribution<int> length(0, 40);
  std::uniform_int_distribution<int> pick(0, sizeof kAlphabet - 2);
  for (int iRound = 0; iRound < 50000; ++iRound) {
    std::vector<char> value(static_cast<size_t>(length(rng)));
    for (char& ch : value) ch = kAlphabet[pick(rng)];
    const std::string sValue(value.begin(), value.end());
    TestDate(value.empty() ? "" : value.data(), static_cast<int32_t>(value.size()));
    const std::string sDate = szDateText;
    const bool fDigits =
        sDate.size() == 8 && sDate.find_first_not_of("0123456789") == std::string::npos;
    ASSERT_TRUE(fDigits || sDate == " ") << '"' << sValue << "\" gave \"" << sDate << '"';
  }
}

// Every Date: line of the news corpus is of April-May 1993.
TEST_F(DateTest, NewsCorpusDatesAreAllOf1993) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::path(ZELK_SOURCE_DIR) / ".." / "shared" / "corpus" / "news-mini";
  if (!fs::is_directory(dir)) GTEST_SKIP() << "optional corpus test: no corpus at " << dir;
  gLog.ulLogLevel = 0;
  int cDates = 0;
  std::string sMisses;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::string sLine;
    while (std::getline(in, sLine) && !sLine.empty() && sLine != "\r") {
      if (sLine.rfind("Date: ", 0) != 0) continue;
      const std::string sValue = sLine.substr(6) + "\n";
      ++cDates;
      TestDate(sValue.data(), static_cast<int32_t>(sValue.size()));
      if (std::string(szDateText, 4) != "1993") {
        sMisses += entry.path().string() + ": " + sLine + " -> \"" + szDateText + "\"\n";
      }
    }
  }
  EXPECT_GT(cDates, 0);
  EXPECT_EQ("", sMisses);
  std::cout << "corpus Date: lines parsed: " << cDates << "\n";
}

}  // namespace
