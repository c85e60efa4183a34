// Lines of the HTML result listing and the encoding of the link path.
#include "search/html.h"

#include <gtest/gtest.h>

#include <string>

#include "common/cgiform.h"
#include "tests/search/output_fixture.h"

namespace {

using outtest::OutputTest;
using outtest::StopCode;

std::string Line(int iLine, const std::string& sKey, int32_t lOfs) {
  index_entry e{};
  snprintf(e.szKey, sizeof e.szKey, "%s", sKey.c_str());
  e.lRecPtr = lOfs;
  return FormatHtmlLine(iLine, &e);
}

using HtmlLineTest = OutputTest;

TEST_F(HtmlLineTest, LineFormat) {
  SetPaths({"/msgs/news.9x", "/msgs/mail.9x"});
  const std::string sListing = "Re: a&lt;b" + std::string(40, ' ') + " jo@x.org        alt.test       ";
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
       "  10. 19970225 <a href=\"/cgi-bin/fandrel.exe?file=/msgs/mail.9x&start=0&size=07\">x</a>\n"},
      {12345, " >1>5>y", 2147483647,
       "12345.   <a href=\"/cgi-bin/fandrel.exe?file=/msgs/mail.9x&start=2147483647&size=5\">y</a>\n"},
  };
  for (const Case& c : aCases) EXPECT_EQ(Line(c.iLine, c.sKey, c.lOfs), c.sExpected);
}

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
  const std::string sPath = dir_.path() + "/my base+1&x=%41#\"y\".9x";
  SetPaths({sPath});
  std::string sLine = Line(0, "19970225>0>99>s", 1234);
  size_t iQuery = sLine.find('?');
  size_t iEnd = sLine.find('"', iQuery);
  ASSERT_NE(iEnd, std::string::npos);
  std::string sQuery = sLine.substr(iQuery + 1, iEnd - iQuery - 1);
  std::map<std::string, std::string> fields;
  for (CGIENTRY* p = SplitQueryString(sQuery.c_str()); p != nullptr; p = p->pNext)
    fields[p->szName] = p->szValue ? p->szValue : "(none)";
  EXPECT_EQ(fields, (std::map<std::string, std::string>{
                        {"file", sPath}, {"start", "1234"}, {"size", "99"}}));
}

TEST_F(HtmlLineTest, BadKeysStopTheRun) {
  SetPaths({"/msgs/news.9x"});
  for (const char* pszKey : {"19970225>3>5>x", "19970225>0>5", "19970225"}) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(StopCode([&] { Line(0, pszKey, 0); }), 3) << pszKey;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Terminating:  Bad key in index file\n");
  }
}

}  // namespace
