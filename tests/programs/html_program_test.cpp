// zelk end to end in HTML mode: the whole page, and links that lead the
// retrieval program back to each message.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/programs/soup_reader.h"
#include "tests/programs/cgi_pages.h"
#include "tests/testutil/run_program.h"

namespace {

using testutil::RunOptions;
using testutil::RunResult;
using testutil::ScratchDir;

using cgitest::kTrailer;
using cgitest::kZelkHead;

// From and Newsgroups are the same in every message, so the sender and group columns of a listing
// line never vary. The subject also appears in the body, so one awkward subject tests the escaping
// of both.
std::string Msg(const std::string& sSubject, const std::string& sDate) {
  return "From: Jo Smith <jo@example.org>\nNewsgroups: alt.test,comp.misc\nSubject: " + sSubject +
         "\nDate: " + sDate + "\n\nBody of " + sSubject + ".\n";
}

TEST(HtmlProgram, WholePageNewestFirstUndatedLast) {
  ScratchDir dir;
  // Base order is older, undated, newest, while the listing wants newest, older, undated, so a
  // listing left in base order fails.
  std::vector<std::string> asMsgs = {
      Msg("older", "Tue, 25 Feb 1997 10:00:00 GMT"),
      Msg("no date", "sometime last week"),
      Msg("Re: a<b & \"c\"", "Wed, 26 Feb 1997 10:00:00 GMT"),
  };
  std::string sBase = dir.Write("base.9x", soupread::V9Base(asMsgs));
  RunOptions opt;
  opt.args = {"-Oh", sBase};
  RunResult r = testutil::Run("zelk", opt);
  ASSERT_EQ(r.iExit, 0) << r.sOut;
  // Offsets: 20-byte header, then a 12-byte wrapper before each text.
  size_t lOfs0 = 32, lOfs1 = lOfs0 + asMsgs[0].size() + 12, lOfs2 = lOfs1 + asMsgs[1].size() + 12;
  // sSubject: the escaped excerpt, cPositions characters of the value.
  auto Line = [&](int i, const char* pszDate, size_t lOfs, const std::string& sMsg,
                  const std::string& sSubject, size_t cPositions) {
    // Padding counts the characters a reader sees, not the escaped bytes: the 13 characters of the
    // quoted subject take 30 bytes once escaped, yet get 50 - 13 = 37 spaces. Sender and groups
    // are each cut at 15 characters before escaping, hence "<jo@ex" and "comp.m".
    return "   " + std::to_string(i) + ". " + pszDate +
           " <a href=\"/cgi-bin/fandrel.exe?file=" + sBase + "&start=" + std::to_string(lOfs) +
           "&size=" + std::to_string(sMsg.size()) + "\">" + sSubject +
           std::string(50 - cPositions, ' ') + " Jo Smith &lt;jo@ex alt.test,comp.m</a>\n";
  };
  // The undated message has a single blank where the others have eight digits.
  EXPECT_EQ(r.sOut,
            kZelkHead +
                Line(0, "19970226", lOfs2, asMsgs[2], "Re: a&lt;b &amp; &quot;c&quot;", 13) +
                Line(1, "19970225", lOfs0, asMsgs[0], "older", 5) +
                Line(2, " ", lOfs1, asMsgs[1], "no date", 7) + kTrailer);
}

TEST(HtmlProgram, LinkToABaseWithAwkwardNameServesTheMessage) {
  ScratchDir dir;
  std::string sMsg = Msg("hello <there>", "Tue, 25 Feb 1997 10:00:00 GMT");
  // Each odd character would change the query if left bare: a space or + could decode to a space,
  // & would end the field, and %41 would decode to A.
  std::string sBase = dir.Write("my base+1&x%41.9x", soupread::V9Base({sMsg}));
  RunOptions opt;
  opt.args = {"-Oh", sBase};
  RunResult r = testutil::Run("zelk", opt);
  ASSERT_EQ(r.iExit, 0) << r.sOut;
  size_t iQuery = r.sOut.find("fandrel.exe?");
  ASSERT_NE(iQuery, std::string::npos) << r.sOut;
  // Steps over "fandrel.exe?", which is 12 characters long.
  iQuery += 12;
  std::string sQuery = r.sOut.substr(iQuery, r.sOut.find('"', iQuery) - iQuery);
  // Only the end of the path is compared, since the scratch directory comes before it. The start
  // is 32: the 20-byte header plus one 12-byte wrapper.
  EXPECT_NE(sQuery.find("my%20base%2B1%26x%2541.9x&start=32&size="), std::string::npos) << sQuery;

  RunOptions get;
  // The query goes over exactly as it stands in the link, so the retrieval program has to undo the
  // escapes itself.
  get.env = {{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", sQuery}, {"MSGBASE_ROOT", dir.path()}};
  RunResult page = testutil::Run("fandrel", get);
  EXPECT_EQ(page.iExit, 0) << page.sOut;
  EXPECT_NE(page.sOut.find("Subject: hello &lt;there&gt;\n"), std::string::npos) << page.sOut;
  // With </pre> straight after the body's last line feed, the size in the link must end exactly at
  // the message's end.
  EXPECT_NE(page.sOut.find("Body of hello &lt;there&gt;.\n</pre>"), std::string::npos) << page.sOut;
}

// The link texts of a listing, in order.
std::vector<std::string> ListingTexts(const std::string& sOut) {
  std::vector<std::string> as;
  // Takes the text between the end of an opening tag and the next </a>. A quote inside the text is
  // escaped, so it cannot match. If </a> is missing, i becomes npos and the search ends.
  for (size_t i = sOut.find("\">"); i != std::string::npos; i = sOut.find("\">", i)) {
    size_t iEnd = sOut.find("</a>", i);
    as.push_back(sOut.substr(i + 2, iEnd - i - 2));
    i = iEnd;
  }
  return as;
}

// Mail has no Newsgroups line, and any message may lack From or Subject:
// the listing shows every message that meets the criteria, with a missing
// line blank, never the line of the message before it.
TEST(HtmlProgram, MailAndMessagesLackingALineAreListedWithBlanks) {
  ScratchDir dir;
  // The digit completes a day from 20 to 29. Later messages get later days, so newest first is the
  // reverse of base order.
  auto Date = [](char chDay) { return std::string("Date: 2") + chDay + " Feb 1997 10:00:00 GMT\n"; };
  const std::vector<std::string> asMsgs = {
      "From: jo@example.org\nNewsgroups: comp.misc\nSubject: news one\n" + Date('5') + "\nx\n",
      "From: ann@example.net\nSubject: mail two\n" + Date('6') + "\nx\n",
      "From: bo@example.com\n" + Date('7') + "\nno subject\n",
      "Newsgroups: comp.misc\nSubject: news four\n" + Date('8') + "\nno sender\n",
  };
  std::string sBase = dir.Write("mixed.9x", soupread::V9Base(asMsgs));
  auto Text = [](const std::string& sSubject, const std::string& sFrom,
                 const std::string& sGroups) {
    return sSubject + std::string(50 - sSubject.size(), ' ') + " " + sFrom +
           std::string(15 - sFrom.size(), ' ') + " " + sGroups +
           std::string(15 - sGroups.size(), ' ');
  };
  const std::string sNewsOne = Text("news one", "jo@example.org", "comp.misc");
  const std::string sMailTwo = Text("mail two", "ann@example.net", "");
  const std::string sNoSubject = Text("", "bo@example.com", "");
  const std::string sNoFrom = Text("news four", "", "comp.misc");

  RunOptions opt;
  opt.args = {"-Oh", sBase};
  RunResult r = testutil::Run("zelk", opt);
  ASSERT_EQ(r.iExit, 0) << r.sOut;
  EXPECT_EQ(ListingTexts(r.sOut),
            (std::vector<std::string>{sNoFrom, sNoSubject, sMailTwo, sNewsOne}));

  // A criterion on a line makes it required, as in a SOUP run.
  opt.args = {"-Oh", "-Ncomp", sBase};
  r = testutil::Run("zelk", opt);
  EXPECT_EQ(ListingTexts(r.sOut), (std::vector<std::string>{sNoFrom, sNewsOne}));
  // All three subjects present contain an "o", so only the message without a Subject drops out.
  opt.args = {"-Oh", "-so", sBase};
  r = testutil::Run("zelk", opt);
  EXPECT_EQ(ListingTexts(r.sOut), (std::vector<std::string>{sNoFrom, sMailTwo, sNewsOne}));
  // Even a negated criterion needs the line: the message without From is left out along with the
  // one from example.com.
  opt.args = {"-Oh", "-F!example.com", sBase};
  r = testutil::Run("zelk", opt);
  EXPECT_EQ(ListingTexts(r.sOut), (std::vector<std::string>{sMailTwo, sNewsOne}));
}

}  // namespace
