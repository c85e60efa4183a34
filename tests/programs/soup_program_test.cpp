// zelk end to end in SOUP mode: the packet bytes, the set-up's refusals,
// and the news areas read back by an independent news spool.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/programs/soup_reader.h"
#include "tests/testutil/run_program.h"

namespace {

using soupread::Area;
using testutil::RunOptions;
using testutil::RunResult;
using testutil::ScratchDir;

// The weekday is always Sat; just the day number changes, padded to two digits, so a test orders
// its messages by date through iDay alone.
std::string Date(int iDay) {
  char sz[40];
  snprintf(sz, sizeof sz, "Sat, %02d Feb 1997 10:00:00 GMT", iDay);
  return sz;
}

// sTag goes into the subject, the Message-ID and the text, so messages with different tags never
// compare equal. The order of sGroups is kept in the header, which matters for crossposts.
std::string News(const std::string& sGroups, const std::string& sTag, int iDay) {
  return "Path: news.example!not-for-mail\nFrom: poster@example.org\nNewsgroups: " + sGroups +
         "\nSubject: " + sTag + "\nDate: " + Date(iDay) + "\nMessage-ID: <" + sTag +
         "@example.org>\n\nText of " + sTag + ".\n";
}

// Has no Newsgroups header line, which is what sends a message to the Email area; sBody follows
// the blank line unchanged and may be empty.
std::string Mail(const std::string& sTag, int iDay, const std::string& sBody) {
  return "From: jo@example.org\nSubject: " + sTag + "\nDate: " + Date(iDay) + "\n\n" + sBody;
}

// Builds the length that precedes each message in a binary mail area, most significant byte first:
// 70000 gives 00 01 11 70.
std::string Be32(size_t cb) {
  std::string s;
  PutBe32(&s, static_cast<uint32_t>(cb));
  return s;
}

// One run of zelk in dir/run with HOME = dir/home (newsrc from the test).
class SoupProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Writing a file creates run/, and unlinking it leaves the directory empty, so the first run
    // of zelk starts without an AREAS file.
    dir_.Write("run/.keep", "");
    unlink((dir_ / "run/.keep").c_str());
  }
  void Newsrc(const std::string& s) { dir_.Write("home/yarn/newsrc", s); }
  std::string Base(const std::string& sName, const std::vector<std::string>& asMsgs) {
    return dir_.Write(sName, soupread::V9Base(asMsgs));
  }
  // Each call runs in the same dir/run, so files left by one run are there for the next;
  // SetUpRefusals depends on this. With fHome false, no HOME is put in the options.
  RunResult Zelk(const std::vector<std::string>& asArgs, bool fHome = true) {
    RunOptions opt;
    opt.args = asArgs;
    if (fHome) opt.env["HOME"] = dir_ / "home";
    opt.sDir = dir_ / "run";
    return testutil::Run("zelk", opt);
  }
  ScratchDir dir_;
};

TEST_F(SoupProgramTest, NewsAndMailMakeOneAreaPerGroupAndOneMailArea) {
  // The "!" marks comp.a as unsubscribed and the ":" marks comp.b as subscribed, so the article
  // crossposted to both belongs in comp.b although comp.a is named first.
  Newsrc("comp.a! 1-5\ncomp.b: 1-10\n");
  const std::vector<std::string> asMsgs = {
      Mail("first mail", 25, "Hello.\n"),
      News("comp.os", "os", 1),
      News("comp.os.misc", "osmisc", 2),
      News("comp.os.misc,comp.os", "both", 6),  // the current group is kept
      News("comp.a,comp.b", "crossed", 3),      // named after the subscribed one
      News("alt.test", "test", 4),
      News("alt.testing", "testing", 5),  // not captured by alt.test
      Mail("second mail", 26, "Newsgroups: in.the.body\n"),
      News("comp.os.misc,comp.os", "both2", 7),  // after mail: first of the list
      News("alt.test", "test2", 1),
  };
  std::string sBase = Base("news.9x", asMsgs);
  RunResult r = Zelk({"-q", sBase});
  ASSERT_EQ(r.iExit, 0) << r.sOut << r.sErr;
  EXPECT_EQ(r.File("AREAS"),
            "0000001\tEmail\tbn\n"
            "0000002\tcomp.os\tun\n"
            "0000003\tcomp.os.misc\tun\n"
            "0000004\tcomp.b\tun\n"
            "0000005\talt.test\tun\n"
            "0000006\talt.testing\tun\n");
  EXPECT_EQ(soupread::ReadBinaryMail(r.File("0000001.MSG")),
            (std::vector<std::string>{asMsgs[0], asMsgs[7]}));
  // Message 3 follows one in comp.os.misc and stays there. Message 8 has the same two groups but
  // follows a mail, so it goes to comp.os, which has the lower area number, although its header
  // names comp.os.misc first.
  const std::map<std::string, std::vector<std::string>> expected = {
      {"0000002.MSG", {asMsgs[1], asMsgs[8]}},
      {"0000003.MSG", {asMsgs[2], asMsgs[3]}},
      {"0000004.MSG", {asMsgs[4]}},
      {"0000005.MSG", {asMsgs[9], asMsgs[5]}},  // by date within the area
      {"0000006.MSG", {asMsgs[6]}},
  };
  for (const auto& [sFile, asExpected] : expected)
    EXPECT_EQ(soupread::ReadRnews(r.File(sFile)), asExpected) << sFile;
  EXPECT_FALSE(r.Has("0000007.MSG"));
}

TEST_F(SoupProgramTest, MailOnlyPacketWithALargeMessage) {
  // An empty newsrc still has to exist: without the file the SOUP set-up stops with exit code 3,
  // even for a base of mail only.
  Newsrc("");
  // A body of 70000 bytes takes the length past 65535, so a length kept in 16 bits would show up
  // here. The small mail after it is found only if the big one's length is exact.
  std::string sBig = Mail("big", 25, std::string(70000, 'x') + "\n");
  std::string sBase = Base("mail.9x", {sBig, Mail("small", 26, "")});
  RunResult r = Zelk({"-Q", sBase});
  ASSERT_EQ(r.iExit, 0) << r.sOut;
  EXPECT_EQ(r.File("AREAS"), "0000001\tEmail\tbn\n");
  std::string sArea = r.File("0000001.MSG");
  ASSERT_GE(sArea.size(), 4u);
  EXPECT_EQ(sArea.substr(0, 4), Be32(sBig.size()));
  EXPECT_EQ(soupread::ReadBinaryMail(sArea),
            (std::vector<std::string>{sBig, Mail("small", 26, "")}));
}

TEST_F(SoupProgramTest, SetUpRefusals) {
  std::string sBase = Base("news.9x", {News("alt.test", "t", 1)});

  // HOME unset.
  RunResult r = Zelk({sBase}, false);
  EXPECT_EQ(r.iExit, 3);
  EXPECT_EQ(r.sOut, "Terminating:  HOME environment variable must be set to find newsrc file\n");
  EXPECT_FALSE(r.Has("AREAS"));

  // newsrc missing: the log alone says so.
  r = Zelk({sBase});
  EXPECT_EQ(r.iExit, 3);
  EXPECT_EQ(r.sOut, "");
  EXPECT_NE(r.File("zelk.log").find("File (newsrc) open error " + (dir_ / "home") + "/yarn/newsrc"),
            std::string::npos);
  EXPECT_FALSE(r.Has("AREAS"));

  // Stale area files without AREAS are overwritten; a second run stops.
  Newsrc("");
  // The 500 old bytes are longer than the new area, so if the file were not truncated, the
  // leftover z's would make ReadRnews fail for want of an rnews line.
  dir_.Write("run/0000001.MSG", std::string(500, 'z'));
  r = Zelk({"-q", sBase});
  ASSERT_EQ(r.iExit, 0) << r.sOut;
  EXPECT_EQ(soupread::ReadRnews(r.File("0000001.MSG")),
            (std::vector<std::string>{News("alt.test", "t", 1)}));
  // Kept to show that the refused second run leaves the first packet's list as it was.
  const std::string sAreas = r.File("AREAS");
  r = Zelk({"-q", sBase});
  EXPECT_EQ(r.iExit, 3);
  EXPECT_EQ(r.sOut, "Terminating:  AREAS file already exists. Terminating to avoid corruption\n");
  EXPECT_EQ(r.File("AREAS"), sAreas);
}

// An empty AREAS would make the next run stop with "AREAS file already
// exists": a run that selects nothing leaves no packet at all.
TEST_F(SoupProgramTest, NothingSelectedLeavesNoPacketAndTheNextRunWorks) {
  Newsrc("");
  std::string sBase = Base("news.9x", {News("alt.test", "t", 1)});
  RunResult r = Zelk({"-q", "-Snothing like this", sBase});
  EXPECT_EQ(r.iExit, 0);
  EXPECT_EQ(r.sOut, "No messages found meeting the specified criteria\n");
  EXPECT_EQ(r.sErr, "");
  EXPECT_FALSE(r.Has("AREAS"));

  // Same directory and base, now without the criterion: this run succeeds only if the one before
  // left no AREAS.
  r = Zelk({"-q", sBase});
  EXPECT_EQ(r.iExit, 0) << r.sOut << r.sErr;
  EXPECT_EQ(r.File("AREAS"), "0000001\talt.test\tun\n");
}

TEST_F(SoupProgramTest, NewsAreasReadBackBySn) {
  if (soupread::SnSpool::Bin().empty())
    GTEST_SKIP() << "sn could not be fetched (apt-get download sn)";
  Newsrc("comp.b: 1\n");
  std::vector<std::string> asMsgs;
  // The groups take turns, giving 8, 8, 7 and 7 articles; days run from 1 to 28, then i = 28 and
  // 29 wrap to days 1 and 2.
  for (int i = 0; i < 30; i++) {
    const char* apszGroups[] = {"alt.test", "comp.a,comp.b", "comp.os", "comp.os.misc"};
    asMsgs.push_back(News(apszGroups[i % 4], "art" + std::to_string(i), 1 + i % 28));
  }
  // The extra bytes extend the body past its usual end, so alt.test gets a ninth article, one
  // whose size needs five digits in the rnews line.
  asMsgs.push_back(News("alt.test", "big", 9) + std::string(70000, 'b') + "\n");
  std::string sBase = Base("news.9x", asMsgs);
  RunResult r = Zelk({"-q", sBase});
  ASSERT_EQ(r.iExit, 0) << r.sOut;
  soupread::CheckWithSn(r.files);

  // An off-by-one size is caught: snstore overshoots.
  std::string sBad = "#! rnews 11\n" + std::string(10, 'x');
  std::string sErr;
  EXPECT_EQ(soupread::SnSpool::StoreCount("alt.test", sBad, &sErr), -1);
}

}  // namespace
