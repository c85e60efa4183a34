// Lines of the HTML result listing and the encoding of the link path.
#include "search/deliver/htmllist.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "common/cgiform.h"
#include "tests/search/output_fixture.h"

namespace {

using outtest::OutputTest;
using outtest::StopCode;

// Formats single lines from index entries made by hand, so keys that AddHtmlKey would not produce
// can be tried too.
class HtmlLineTest : public OutputTest {
 protected:
  std::string Line(int iLine, const std::string& sKey, int32_t lOfs) {
    index_entry e{};
    snprintf(e.szKey, sizeof e.szKey, "%s", sKey.c_str());
    e.lRecPtr = lOfs;
    return FormatHtmlLine(iLine, &e, sel_);
  }
};

TEST_F(HtmlLineTest, LineFormat) {
  SetPaths({"/msgs/news.9x", "/msgs/mail.9x"});
  // The text after the third > is copied as it stands. The 40 blanks here, where a subject of
  // seven characters padded to 50 would have 43, must come through unchanged.
  const std::string sListing =
      "Re: a&lt;b" + std::string(40, ' ') + " jo@x.org        alt.test       ";
  // A key reads date>file>size>text. In the second case file 1 picks the second path, and the size
  // stays text, so 07 is not shortened to 7. The line number is padded to four places but not cut,
  // as 12345 shows. There the blank date between its two separating blanks gives three blanks
  // before the link.
  struct Case {
    int iLine;
    std::string sKey;
    int32_t lOfs;
    std::string sExpected;
  } aCases[] = {
      {0, "19970225>0>1234>" + sListing, 20,
       "   0. 19970225 <a href=\"/cgi-bin/fandrel.exe?file=/msgs/news.9x&start=20&size=1234\">" +
           sListing + "</a>\n"},
      {10, "19970225>1>07>x", 0,
       "  10. 19970225 <a "
       "href=\"/cgi-bin/fandrel.exe?file=/msgs/mail.9x&start=0&size=07\">x</a>\n"},
      {12345, " >1>5>y", 2147483647,
       "12345.   <a "
       "href=\"/cgi-bin/fandrel.exe?file=/msgs/mail.9x&start=2147483647&size=5\">y</a>\n"},
  };
  for (const Case& c : aCases) EXPECT_EQ(Line(c.iLine, c.sKey, c.lOfs), c.sExpected);
}

// Works on bytes, not characters: the accented letter is two bytes in UTF-8 and becomes %C3%A9.
// The slash stays plain so that the path remains readable in the link, while a backslash is
// encoded.
TEST(PercentEncodePath, EveryByteButTheUnreservedAndSlash) {
  struct Case {
    const char* pszPath;
    const char* pszExpected;
  } aCases[] = {
      {"/srv/yarn/mail.9x", "/srv/yarn/mail.9x"},
      {"AZaz09-._~/", "AZaz09-._~/"},
      {"my base+1&x=%#\"?.9x", "my%20base%2B1%26x%3D%25%23%22%3F.9x"},
      {"C:\\yarn\\mail.9x", "C%3A%5Cyarn%5Cmail.9x"},
      {"caf\xc3\xa9<>\x7f\x01", "caf%C3%A9%3C%3E%7F%01"},
  };
  for (const Case& c : aCases) EXPECT_EQ(PercentEncodePath(c.pszPath), c.pszExpected);
}

TEST_F(HtmlLineTest, LinkPathComesBackThroughTheFormDecoding) {
  // The %41 in the name shows whether the percent sign itself is encoded: left plain, it would
  // come back from the decoding as A. The +, & and = would likewise turn into a blank or split the
  // field.
  const std::string sPath = dir_.path() + "/my base+1&x=%41#\"y\".9x";
  SetPaths({sPath});
  std::string sLine = Line(0, "19970225>0>99>s", 1234);
  size_t iQuery = sLine.find('?');
  // The quote that closes the link is the first one after the question mark only if the quotes in
  // the path were encoded; otherwise the query would be cut short and the file field would differ.
  size_t iEnd = sLine.find('"', iQuery);
  // Covers both searches: if there is no question mark, the second find starts at npos and gives
  // npos as well.
  ASSERT_NE(iEnd, std::string::npos);
  std::string sQuery = sLine.substr(iQuery + 1, iEnd - iQuery - 1);
  std::map<std::string, std::string> fields;
  // Comparing the whole map also catches a surplus field, such as one split off at an & in the
  // path. A name without a value is stored as (none), so it differs from an empty value.
  for (CGIENTRY* p = SplitQueryString(sQuery.c_str()); p != nullptr; p = p->pNext)
    fields[p->szName] = p->szValue ? p->szValue : "(none)";
  EXPECT_EQ(fields, (std::map<std::string, std::string>{
                        {"file", sPath}, {"start", "1234"}, {"size", "99"}}));
}

TEST_F(HtmlLineTest, BadKeysStopTheRun) {
  SetPaths({"/msgs/news.9x"});
  // The first key names file 3 where one path is set, the second lacks the > after the size, and
  // the third has no separators at all.
  for (const char* pszKey : {"19970225>3>5>x", "19970225>0>5", "19970225"}) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(StopCode([&] { Line(0, pszKey, 0); }), 3) << pszKey;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Terminating:  Bad key in index file\n");
  }
}

}  // namespace

namespace {

// Keys made by AddHtmlKey, listed by WriteHtmlList through a real index.
class HtmlListTest : public OutputTest {
 protected:
  void SetUp() override {
    OutputTest::SetUp();
    MakeIndex();
    opt_.iOutMode = OUT_HTML;
  }
  // The links hold the size of this text, so the tests below take it from the string itself; a
  // change to the header lines here needs no change there.
  static std::string Msg(const std::string& sSubject) {
    return "From: jo@x.org\nNewsgroups: alt.test\nSubject: " + sSubject + "\n\nbody\n";
  }
  std::string List() {
    testing::internal::CaptureStdout();
    WriteHtmlList(&sel_);
    fflush(stdout);
    return testing::internal::GetCapturedStdout();
  }
  // The line numbers and subjects of a listing, one "n subject" per line.
  static std::vector<std::string> Subjects(const std::string& sOut) {
    std::vector<std::string> a;
    // The first six characters of a line are the number, its point and a blank. The subject is
    // then read from behind the link's opening tag up to the next blank, so subjects compared this
    // way must be single words. Each line must end in LF for the loop to advance.
    for (size_t i = 0; i < sOut.size();) {
      size_t iEnd = sOut.find('\n', i);
      std::string sLine = sOut.substr(i, iEnd - i);
      size_t iText = sLine.find("\">") + 2;
      a.push_back(sLine.substr(0, 6) + sLine.substr(iText, sLine.find(' ', iText) - iText));
      i = iEnd + 1;
    }
    return a;
  }
};

// The order is that of the key text read backward, not of numbers. File 1 comes before file 10
// because > sorts above 0, and file 9 comes before both. The blank that stands for a missing date
// sorts below the digits, so the undated message is last.
TEST_F(HtmlListTest, NewestFirstThenFileAndSizeTextDescendingUndatedLast) {
  std::vector<std::string> asPaths;
  for (int i = 0; i <= 10; i++) asPaths.push_back("/b" + std::to_string(i));
  SetPaths(asPaths);
  Selected(Msg("undated"), 0, 0, " ");
  AddHtmlKey();
  for (int i = 0; i <= 10; i++) {
    Selected(Msg("file" + std::to_string(i)), i, 100, "19970301");
    AddHtmlKey();
  }
  Selected(Msg("newest"), 3, 7, "19991231");
  AddHtmlKey();
  Selected(Msg("size9"), 3, 8, "19970302");
  // Replaces the size that Selected took from the text, so the two keys differ at the size alone:
  // 9 against 10. As text 9 is the greater, so size9 is listed first.
  msg_.cbMsg = 9;
  AddHtmlKey();
  Selected(Msg("size10"), 3, 9, "19970302");
  msg_.cbMsg = 10;
  AddHtmlKey();
  std::string sOut = List();
  EXPECT_EQ(Subjects(sOut),
            (std::vector<std::string>{"   0. newest", "   1. size9", "   2. size10", "   3. file9",
                                      "   4. file8", "   5. file7", "   6. file6", "   7. file5",
                                      "   8. file4", "   9. file3", "  10. file2", "  11. file1",
                                      "  12. file10", "  13. file0", "  14. undated"}));
  // Padding counts to 50 characters: seven of the word and 43 blanks.
  std::string sSubject = "undated" + std::string(43, ' ');
  EXPECT_NE(sOut.find("  14.   <a href=\"/cgi-bin/fandrel.exe?file=/b0&start=0&size=" +
                      std::to_string(Msg("undated").size()) + "\">" + sSubject +
                      " jo@x.org        alt.test       </a>\n"),
            std::string::npos)
      << sOut;
}

// The padding is counted before escaping: Re: a<b has seven characters and so gets 43 blanks,
// although its escaped form takes ten bytes.
TEST_F(HtmlListTest, SingleMessageGivesLineZero) {
  SetPaths({"/srv/yarn/news.9x"});
  Selected(Msg("Re: a<b"), 0, 1234, "19970225");
  AddHtmlKey();
  std::string sMsg = Msg("Re: a<b");
  EXPECT_EQ(
      List(),
      "   0. 19970225 <a href=\"/cgi-bin/fandrel.exe?file=/srv/yarn/news.9x&start=1234&size=" +
          std::to_string(sMsg.size()) + "\">Re: a&lt;b" + std::string(43, ' ') +
          " jo@x.org        alt.test       </a>\n");
}

TEST_F(HtmlListTest, TruncatedKeyIsReportedWithItsFullLength) {
  SetPaths({"/b"});
  gLog.ulLogLevel = 400;
  const std::string sMsg = Msg(std::string(50, '&'));
  const std::string sPrefix = "19970225>0>" + std::to_string(sMsg.size()) + ">";
  // The message has 102 bytes, so the prefix 19970225>0>102> has 15. Fifty escapes of five bytes
  // and two fields of 15, each after a blank, bring the full key to 297, the length to be
  // reported.
  const size_t cbFull = sPrefix.size() + 50 * 5 + 1 + 15 + 1 + 15;
  // Quiet mode silences the echo on standard output. Both rounds store the same key, so the index
  // must hold it twice for the checks at the end.
  for (int fQuiet : {0, 1}) {
    opt_.fQuiet = fQuiet;
    Selected(sMsg, 0, 0, "19970225");
    testing::internal::CaptureStdout();
    AddHtmlKey();
    fflush(stdout);
    std::string sEcho = "Truncated a key of length " + std::to_string(cbFull) + " \n";
    EXPECT_EQ(testing::internal::GetCapturedStdout(), fQuiet ? "" : sEcho);
  }
  std::string sLog = Read("zelk.log");
  EXPECT_NE(sLog.find("{400} Truncated a key of length " + std::to_string(cbFull) + "  zelk("),
            std::string::npos)
      << sLog;
  // Whole escapes only: as many as fit after the prefix.
  std::string sKey = sPrefix;
  // The division drops what is left of an escape: with a cut at 119 and a prefix of 15, 104 bytes
  // hold 20 escapes and four bytes over, so the key ends at 115.
  for (size_t i = 0; i < (KEY_CUT - sPrefix.size()) / 5; i++) sKey += "&amp;";
  index_entry e{};
  ASSERT_EQ(first_key(&e, &sel_.ixSel), 1);
  EXPECT_EQ(std::string(e.szKey), sKey);
  // The duplicate from the second round is an entry of its own and is cut in the same way.
  ASSERT_EQ(next_key(&e, &sel_.ixSel), 1);
  EXPECT_EQ(std::string(e.szKey), sKey);
}

// The listing starts from the last key, so an empty index fails at that first step. The run stops
// with code 3 instead of printing an empty list.
TEST_F(HtmlListTest, EmptyIndexStops) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(StopCode([this] { WriteHtmlList(&sel_); }), 3);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Terminating:  last_key error\n");
}

}  // namespace
