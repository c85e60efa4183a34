// The base writer and the scanner agree: every message mkbase writes is
// found at the offset and with the size it reports, in both layouts, with
// slack and deleted records, from a spool directory, an mbox and the
// synthetic generator. With the corpus present, real news and mail too.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/log.h"
#include "common/stop.h"
#include "search/front/rundesc.h"
#include "tests/search/scan_report.h"
#include "search/scan/scan.h"
#include "tests/search/fn_sink.h"
#include "tests/testutil/run_program.h"

namespace {

using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// One record as either side reports it: mkbase through its list lines or the scanner through its
// sink. The list gives no text, so sText stays empty there, and equality and printing leave it
// out; tests that care about the text compare it apart.
struct Found {
  int64_t lOfs;
  int64_t cbMsg;
  std::string sText;  // the first 64 KB as the tests saw them
  bool operator==(const Found& o) const { return lOfs == o.lOfs && cbMsg == o.cbMsg; }
};

void PrintTo(const Found& f, std::ostream* pos) { *pos << "{" << f.lOfs << ", " << f.cbMsg << "}"; }

// Collects what RecordSelected is given. Scan empties it first, so it holds the messages of the
// latest scan only, in the order delivered.
std::vector<Found> gaFound;

void RecordSelected(const FOUNDMSG& msg) {
  // The byte just past the text must be a zero, so the text can also be used as a C string. The
  // buffer therefore has to reach at least one byte beyond cbGot.
  EXPECT_EQ(msg.pchText[msg.cbGot], '\0') << "at " << msg.lMsgOfs;
  gaFound.push_back({msg.lMsgOfs, msg.cbMsg, std::string(msg.pchText, msg.cbGot)});
}

class MkbaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    opt_ = RunDesc{};
    // The log and stop states are global to the process, so they are put back before each test.
    // The log name then points into the scratch directory, which keeps the runs of different tests
    // apart.
    ResetLog();
    ResetStop();
    opt_.fQuiet = 1;
    snprintf(gLog.szLogName, sizeof gLog.szLogName, "%s", (dir_ / "zelk.log").c_str());
  }

  // Runs mkbase; returns what --list printed as records (deleted ones apart).
  std::vector<Found> Make(std::vector<std::string> args, std::vector<Found>* paDeleted = nullptr) {
    // Without this check a missing program would show up only as a failed run. The empty result
    // then also fails the callers' size checks.
    if (!std::filesystem::exists(testutil::BinPath("mkbase"))) {
      ADD_FAILURE() << "build mkbase first";
      return {};
    }
    // args is a copy, so the caller's vector keeps the output name as its last element; several
    // tests read it back with args.back() for the scan.
    args.push_back("--list");
    testutil::RunOptions opt;
    opt.args = args;
    // The program runs inside the scratch directory, so relative names such as "spool" and "b"
    // resolve there and Scan finds the base under the same name.
    opt.sDir = dir_.path();
    testutil::RunResult r = testutil::Run(testutil::BinPath("mkbase"), opt);
    EXPECT_EQ(r.iExit, 0) << r.sErr;
    std::vector<Found> a;
    std::istringstream in(r.sOut);
    std::string sLine;
    while (std::getline(in, sLine)) {
      // A line is an offset, a size and perhaps a tag; without one sTag stays empty. For instance
      // "32 15 deleted" goes to paDeleted if the caller passed it, and otherwise in among the live
      // records.
      Found f{};
      std::istringstream ls(sLine);
      std::string sTag;
      ls >> f.lOfs >> f.cbMsg >> sTag;
      (sTag == "deleted" && paDeleted ? *paDeleted : a).push_back(f);
    }
    return a;
  }

  std::vector<Found> Scan(const std::string& sName) {
    gaFound.clear();
    // With the old log gone, Log() afterwards shows only what this scan wrote.
    remove(gLog.szLogName);
    FILE* pf = fopen((dir_ / sName).c_str(), "rb");
    EXPECT_NE(pf, nullptr);
    // EXPECT_NE records the failure but does not leave the function, so the null handle has to be
    // turned away here before fileno and fclose.
    if (!pf) return {};
    FnSink sink(RecordSelected);
    // The stream only supplies the descriptor. Nothing is read through pf, so the descriptor still
    // stands at the start of the file when the scanner takes it.
    ExtractMessages(opt_.crit, ReportOf(opt_), threads_, pBuf_.get(), fileno(pf), sName.c_str(), 0, &sink);
    fclose(pf);
    return gaFound;
  }

  std::string Log() { return testutil::ReadFile(gLog.szLogName); }

  testutil::ScratchDir dir_;
  RunDesc opt_;  // the run description under test
  ScanThreadState threads_;  // one thread unless a test says otherwise
  // One buffer serves all scans of a test, so a second scan runs over whatever the first left in
  // it and must not be misled by it.
  std::unique_ptr<ScanBuffer> pBuf_{new ScanBuffer};
};

TEST_F(MkbaseTest, SpoolDirectoryRoundTripsInBothLayouts) {
  // A news head, a mail head, a text of 70,023 bytes that outgrows the 64 KB the tests see, and a
  // message that ends with its header.
  const std::vector<std::string> aTexts = {
      "Path: a!b\nNewsgroups: x.y\nSubject: one\n\nbody one\n",
      "From: c@d\nTo: e@f\nSubject: two\n\nbody two\n",
      "Path: g\nSubject: big\n\n" + std::string(70000, 'z') + "\n",
      "Path: h\nSubject: empty body\n\n",
  };
  // The files are named 1 to 4, so that file i + 1 holds text i and the base order can be checked
  // against the index below.
  for (size_t i = 0; i < aTexts.size(); i++) dir_.Write("spool/g/" + std::to_string(i + 1), aTexts[i]);
  // A dot file must be passed over: the listed count below has room for the four texts only.
  dir_.Write("spool/.hidden", "not a message");

  for (const char* pszVersion : {"8", "9"}) {
    SCOPED_TRACE(pszVersion);
    std::vector<Found> aListed = Make({"--version", pszVersion, "--dir", "spool", "-o", "b"});
    ASSERT_EQ(aListed.size(), aTexts.size());
    std::vector<Found> aSeen = Scan("b");
    EXPECT_THAT(aSeen, ElementsAreArray(aListed));
    // The matcher above does not stop the test, so the size is asserted before aSeen is indexed.
    ASSERT_EQ(aSeen.size(), aTexts.size());
    for (size_t i = 0; i < aTexts.size(); i++)
      EXPECT_EQ(aSeen[i].sText, aTexts[i].substr(0, MSG_BUF));
    EXPECT_EQ(Log(), "");
  }
}

TEST_F(MkbaseTest, SlackAndDeletedRecordsAreSteppedOverOrFoundWithU) {
  for (int i = 1; i <= 4; i++)
    dir_.Write("spool/" + std::to_string(i), "Path: p" + std::to_string(i) + "\n\ntext\n");
  std::vector<Found> aDeleted;
  // --deleted counts messages from 1, so p2 and p4 are marked and p1 and p3 stay live. An ordinary
  // scan must then find exactly the two live ones.
  std::vector<Found> aListed =
      Make({"--dir", "spool", "--slack", "7", "--deleted", "2", "--deleted", "4", "-o", "b"},
           &aDeleted);
  ASSERT_EQ(aListed.size(), 2u);
  ASSERT_EQ(aDeleted.size(), 2u);
  EXPECT_THAT(Scan("b"), ElementsAreArray(aListed));

  // Under -U a deleted record is read with its wrapper size (text + slack).
  opt_.crit.fUnused = 1;
  // The list gives the size of the text alone. "Path: p2" with its blank line and body is 15
  // bytes, and with 7 bytes of slack the scan reports 22.
  for (Found& f : aDeleted) f.cbMsg += 7;
  // Base order, with the deleted records back in their places between the live ones.
  std::vector<Found> aAll = {aListed[0], aDeleted[0], aListed[1], aDeleted[1]};
  std::vector<Found> aSeen = Scan("b");
  EXPECT_THAT(aSeen, ElementsAreArray(aAll));
  ASSERT_EQ(aSeen.size(), 4u);
  // The slack is read as part of the text here, and mkbase fills it with zero bytes.
  EXPECT_EQ(aSeen[1].sText, std::string("Path: p2\n\ntext\n") + std::string(7, '\0'));
}

TEST_F(MkbaseTest, MessagesAcrossInputBufferRefillsAreFoundWhole) {
  // Some megabytes of messages of many sizes, so that record heads, texts,
  // short rests read and long rests sought fall across the points where the
  // scanner refills its input buffer. The first message of over 64 KB is put
  // where its tested bytes run past the end of the first fill; one record is
  // longer than the whole buffer.
  std::vector<std::string> aTexts;
  // The 12 comes again for each record at the end of the loop, together with 3 bytes of slack. The
  // first text is 100 bytes at offset 32, so the second lies at 32 + 100 + 12 + 3 = 147.
  int64_t lNext = 20 + 12;  // message offset of the next text, version 9
  bool fBigPlaced = false;
  for (size_t i = 0; lNext < int64_t{6} << 20; i++) {
    // Spreads the sizes over 100 to 30,099 bytes without a random source: i = 4 gives 31676 %
    // 30000 + 100 = 1776.
    size_t cbBody = 100 + i * 7919 % 30000;
    // Takes the first message that starts less than half a MSG_BUF before the end of the first
    // fill, or beyond it. An ordinary step is at most 30,114 bytes, less than half of 64 KB, so it
    // normally starts before that end and crosses it. This test comes before the one for every
    // 25th message, so it wins if both apply.
    if (!fBigPlaced && lNext + static_cast<int64_t>(MSG_BUF / 2) > static_cast<int64_t>(SCAN_BUF)) {
      cbBody = 100000;
      fBigPlaced = true;
    } else if (i % 25 == 24) {
      // Messages 24, 49, 74 and so on take these sizes in turn. The first is exactly 64 KB, the
      // largest that can still be seen whole.
      const size_t acbLarge[] = {65536, 70000, 100000, 300000, 1500000};
      cbBody = acbLarge[i / 25 % 5];
    }
    // The message number is repeated through the text, so bytes taken from a neighbour or from a
    // stale buffer show up in the comparison.
    const std::string sTag = "m" + std::to_string(i) + " ";
    std::string sText = "Path: p" + std::to_string(i) + "\nSubject: s\n\n";
    while (sText.size() < cbBody) sText += sTag;
    // Cuts the last tag short, so that header and body together are exactly cbBody bytes, as the
    // offset reckoning assumes.
    sText.resize(cbBody);
    char szName[16];
    // Leading zeros make the order by name the same as the order by number; without them "10"
    // would sort before "2".
    snprintf(szName, sizeof szName, "spool/%05zu", i);
    dir_.Write(szName, sText);
    aTexts.push_back(sText);
    lNext += static_cast<int64_t>(cbBody) + 12 + 3;  // with the slack below
  }

  // The last argument is the base name, used for the trace and the scan. aiDeleted repeats the
  // --deleted numbers less one, so "50" becomes index 49.
  struct Layout {
    std::vector<std::string> args;
    std::vector<size_t> aiDeleted;  // from 0
  };
  for (const Layout& l : {Layout{{"--version", "8", "--dir", "spool", "-o", "b8"}, {}},
                          Layout{{"--dir", "spool", "--slack", "3", "--deleted", "3",
                                  "--deleted", "50", "--deleted", "74", "-o", "b9"},
                                 {2, 49, 73}}}) {
    SCOPED_TRACE(l.args.back());
    std::vector<Found> aDeleted;
    std::vector<Found> aListed = Make(l.args, &aDeleted);
    ASSERT_EQ(aDeleted.size(), l.aiDeleted.size());
    ASSERT_EQ(aListed.size(), aTexts.size() - l.aiDeleted.size());
    // The offsets were reckoned for the slack layout, and the other layout shifts them. This makes
    // sure that the crossing case really occurs in each base, so the test cannot pass without
    // having tried it.
    bool fCrosses = false;
    for (const Found& f : aListed)
      fCrosses |= f.cbMsg > static_cast<int64_t>(MSG_BUF) &&
                  f.lOfs < static_cast<int64_t>(SCAN_BUF) &&
                  f.lOfs + static_cast<int64_t>(MSG_BUF) > static_cast<int64_t>(SCAN_BUF);
    ASSERT_TRUE(fCrosses) << "no large message across the end of the first fill";

    std::vector<Found> aSeen = Scan(l.args.back());
    EXPECT_THAT(aSeen, ElementsAreArray(aListed));
    ASSERT_EQ(aSeen.size(), aListed.size());
    // aSeen has no entries for deleted messages, so it needs an index of its own that stands still
    // when one is skipped.
    size_t iSeen = 0;
    for (size_t i = 0; i < aTexts.size(); i++) {
      if (std::find(l.aiDeleted.begin(), l.aiDeleted.end(), i) != l.aiDeleted.end()) continue;
      EXPECT_EQ(aSeen[iSeen].sText, aTexts[i].substr(0, MSG_BUF)) << "message " << i;
      iSeen++;
    }
    EXPECT_EQ(Log(), "");
  }
}

TEST_F(MkbaseTest, MboxrdMessagesLoseOneQuoteLevel) {
  // The dividing "From " lines are not part of any message, nor is the blank line before the next
  // one. ">From" becomes "From" and ">>From" becomes ">From", while "> From" stays, as a blank
  // parts the mark from the word. The second message ends at the end of the file, with no blank
  // line after it.
  dir_.Write("in.mbox",
             "From a@b Thu Aug 22 12:00:00 2002\n"
             "From: a@b\nSubject: first\n\n>From the start\n>>From deeper\n> From kept\n\n"
             "From c@d Thu Aug 22 13:00:00 2002\n"
             "From: c@d\nSubject: second\n\nlast line\n");
  std::vector<Found> aListed = Make({"--version", "8", "--mbox", "in.mbox", "-o", "b"});
  std::vector<Found> aSeen = Scan("b");
  EXPECT_THAT(aSeen, ElementsAreArray(aListed));
  ASSERT_EQ(aSeen.size(), 2u);
  EXPECT_EQ(aSeen[0].sText,
            "From: a@b\nSubject: first\n\nFrom the start\n>From deeper\n> From kept\n");
  EXPECT_EQ(aSeen[1].sText, "From: c@d\nSubject: second\n\nlast line\n");
}

TEST_F(MkbaseTest, SyntheticBaseIsDeterministicAndRoundTrips) {
  std::vector<Found> aListed = Make({"--synth", "3000", "--seed", "11", "-o", "s1"});
  // Only the bytes of these two bases matter: the same seed must repeat the first base exactly,
  // and another seed must change it.
  Make({"--synth", "3000", "--seed", "11", "-o", "s2"});
  Make({"--synth", "3000", "--seed", "12", "-o", "s3"});
  const std::string s1 = testutil::ReadFile(dir_ / "s1");
  EXPECT_EQ(s1, testutil::ReadFile(dir_ / "s2"));
  EXPECT_NE(s1, testutil::ReadFile(dir_ / "s3"));
  ASSERT_EQ(aListed.size(), 3000u);
  std::vector<Found> aSeen = Scan("s1");
  EXPECT_THAT(aSeen, ElementsAreArray(aListed));
  int cNews = 0, cMail = 0, cCross = 0, cLarge = 0;
  for (const Found& f : aSeen) {
    cNews += f.sText.starts_with("Path: ");
    cMail += f.sText.starts_with("Return-Path: ");
    // A comma after "Newsgroups: " but before the Subject line means more than one group. With no
    // comma, find gives npos, which is not below the Subject position.
    cCross += f.sText.find("Newsgroups: ") != std::string::npos &&
              f.sText.find(',', f.sText.find("Newsgroups: ")) < f.sText.find("\nSubject: ");
    // Measured by the reported size, since sText stops at 64 KB and could never exceed it.
    cLarge += f.cbMsg > 65536;
  }
  // No text can begin with both prefixes, so this sum shows that each message is either news or
  // mail. The bounds after it are loose: they ask that mail, crossposts and large messages occur
  // at all in useful numbers.
  EXPECT_EQ(cNews + cMail, 3000);
  EXPECT_GT(cMail, 500);
  EXPECT_GT(cCross, 300);
  EXPECT_GE(cLarge, 1);
  EXPECT_EQ(Log(), "");
}

TEST_F(MkbaseTest, RejectsBadUsage) {
  testutil::RunOptions opt;
  // In turn: no output name, an unknown version, --deleted with version 8, and two sources at
  // once. Each must end with code 2 and the usage text, and leave no base behind.
  for (std::vector<std::string> args :
       {std::vector<std::string>{"--dir", "x"}, {"--version", "7", "--synth", "1", "-o", "b"},
        {"--version", "8", "--deleted", "1", "--synth", "2", "-o", "b"},
        {"--synth", "1", "--mbox", "m", "-o", "b"}}) {
    opt.args = args;
    testutil::RunResult r = testutil::Run(testutil::BinPath("mkbase"), opt);
    EXPECT_EQ(r.iExit, 2);
    EXPECT_THAT(r.sErr, ::testing::HasSubstr("usage: mkbase"));
    EXPECT_FALSE(r.Has("b"));
  }
}

// ---- optional: the real corpus ----

const char* const CORPUS = ZELK_SOURCE_DIR "/../shared/corpus";

TEST_F(MkbaseTest, CorpusNewsAndMailAreAllCounted) {
  const std::string sNews = std::string(CORPUS) + "/news-mini";
  const std::string sMbox = std::string(CORPUS) + "/mail-ham/easy_ham-20021010.mbox";
  if (!std::filesystem::exists(sNews) || !std::filesystem::exists(sMbox))
    GTEST_SKIP() << "optional corpus test: no " << sNews << " or " << sMbox;
  size_t cArticles = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(sNews))
    cArticles += e.is_regular_file();
  size_t cMails = 0;
  {
    // Counts the dividing lines straight from the file, so the expected number does not rest on
    // mkbase's own reading of it.
    std::istringstream in(testutil::ReadFile(sMbox));
    std::string sLine;
    while (std::getline(in, sLine)) cMails += sLine.starts_with("From ");
  }
  // The known totals are asserted first, so an incomplete corpus is told apart from a fault in
  // mkbase or the scanner.
  ASSERT_EQ(cArticles, 2000u);
  ASSERT_EQ(cMails, 2358u);
  struct Case {
    std::vector<std::string> args;
    size_t cExpected;
  };
  for (const Case& c : {Case{{"--version", "9", "--dir", sNews, "-o", "news.9x"}, cArticles},
                        Case{{"--version", "8", "--dir", sNews, "-o", "news.8x"}, cArticles},
                        Case{{"--version", "9", "--mbox", sMbox, "-o", "mail.9x"}, cMails},
                        Case{{"--version", "8", "--mbox", sMbox, "-o", "mail.8x"}, cMails}}) {
    SCOPED_TRACE(c.args.back());
    std::vector<Found> aListed = Make(c.args);
    std::vector<Found> aSeen = Scan(c.args.back());
    // Checked against the independent count as well as the list, since a message that mkbase left
    // out would be missing from both list and scan.
    EXPECT_EQ(aSeen.size(), c.cExpected);
    EXPECT_THAT(aSeen, ElementsAreArray(aListed));
    EXPECT_EQ(Log(), "");
  }
}

}  // namespace
