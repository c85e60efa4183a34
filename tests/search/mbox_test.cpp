// The mbox pieces: the envelope address, the envelope date and the mboxrd
// quoting, fed in every split a copy in chunks can give.
#include "search/deliver/mbox.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <random>
#include <string>

#include "tests/search/output_fixture.h"

namespace {

TEST(MboxSender, AddressOfTheFromLineOrMailerDaemon) {
  const struct {
    const char* pszHead;
    const char* pszWant;
  } cases[] = {
      {"From: Jo Smith <jo@example.org>\nSubject: x\n\n", "jo@example.org"},
      {"Subject: x\nfrom: jo@example.org (Jo Smith)\n\n", "jo@example.org"},
      {"From: (Jo) jo@example.org\n\n", "jo@example.org"},
      {"From: \"a <b>\" <jo@example.org>\n\n", "jo@example.org"},
      {"From: Jo Smith\n <jo@example.org>\nSubject: x\n\n", "jo@example.org"},  // folded
      {"From: jo@example.org\r\nSubject: x\r\n\r\n", "jo@example.org"},
      {"From: jo@example.org", "jo@example.org"},                 // no line end at all
      {"Subject: x\n\nFrom: jo@example.org\n", "MAILER-DAEMON"},  // in the body
      {"From jo@example.org Tue Feb 25 10:00:00 1997\nSubject: x\n\n", "MAILER-DAEMON"},
      {"From: <>\n\n", "MAILER-DAEMON"},
      {"From: \n\n", "MAILER-DAEMON"},
      {"From: <jo smith@example.org>\n\n", "MAILER-DAEMON"},  // no single word
      {"From: jo(x)@example.org\n\n", "jo"},  // a comment's end parts the word
      {"From: (a (nested) b)jo@x.org (c)\n\n", "jo@x.org"},
      {"From: jo)x@y.org\n\n", "jo)x@y.org"},  // no comment open: a plain byte
      {"From: (only a comment)\n\n", "MAILER-DAEMON"},
      {"From: jo@x.org(never closed\n\n", "jo@x.org"},
      {"From: ((a)b) )x@y.org\n\n", ")x@y.org"},
      {"", "MAILER-DAEMON"},
  };
  for (const auto& c : cases) {
    std::string sHead = c.pszHead;
    EXPECT_EQ(MboxSender(sHead.data(), sHead.size()), c.pszWant) << c.pszHead;
  }
}

TEST(MboxDate, AsctimeAtMidnightOrTheEpoch) {
  const struct {
    const char* pszText;
    const char* pszWant;
  } cases[] = {
      {"19970225", "Tue Feb 25 00:00:00 1997"},
      {"19700101", "Thu Jan  1 00:00:00 1970"},
      {"20000229", "Tue Feb 29 00:00:00 2000"},
      {"20991231", "Thu Dec 31 00:00:00 2099"},
      {" ", "Thu Jan  1 00:00:00 1970"},
      {"19990229", "Thu Jan  1 00:00:00 1970"},  // no such day
      {"19971301", "Thu Jan  1 00:00:00 1970"},
      {"1997?225", "Thu Jan  1 00:00:00 1970"},
      {"199702251", "Thu Jan  1 00:00:00 1970"},
  };
  for (const auto& c : cases) EXPECT_EQ(MboxDate(c.pszText), c.pszWant) << c.pszText;
}

// The quoted form of a whole message, fed at once, in two pieces at every
// split, and byte by byte.
void ExpectQuoted(const std::string& sIn, const std::string& sWant) {
  std::string sAll;
  MboxQuoter q;
  q.Put(sIn.data(), sIn.size(), &sAll);
  q.Finish(&sAll);
  EXPECT_EQ(sAll, sWant) << sIn;
  EXPECT_EQ(q.LastByte(), sWant.empty() ? -1 : static_cast<unsigned char>(sWant.back())) << sIn;
  for (size_t iSplit = 0; iSplit <= sIn.size(); ++iSplit) {
    std::string s;
    MboxQuoter q2;
    q2.Put(sIn.data(), iSplit, &s);
    q2.Put(sIn.data() + iSplit, sIn.size() - iSplit, &s);
    q2.Finish(&s);
    EXPECT_EQ(s, sWant) << "split at " << iSplit << " of " << sIn;
  }
  std::string s;
  MboxQuoter q3;
  for (char c : sIn) q3.Put(&c, 1, &s);
  q3.Finish(&s);
  EXPECT_EQ(s, sWant) << "byte by byte: " << sIn;
}

TEST(MboxQuoter, OneMoreQuoteOnEveryFromLineAndNothingElse) {
  const struct {
    std::string sIn;
    std::string sWant;
  } cases[] = {
      {"From here\n", ">From here\n"},
      {"a\nFrom x\n>From y\n>>From z\n", "a\n>From x\n>>From y\n>>>From z\n"},
      {"From ", ">From "},
      {"From", "From"},  // the message ends inside a possible match
      {">>", ">>"},
      {">>Fro", ">>Fro"},
      {"From:x\n", "From:x\n"},  // a header line is no envelope
      {"FromX\n", "FromX\n"},
      {" From x\n", " From x\n"},  // not at the line start
      {"x From y\n", "x From y\n"},
      {">\n>From\n>> From\n", ">\n>From\n>> From\n"},
      {"from x\n", "from x\n"},
      {"\n\nFrom x", "\n\n>From x"},
      {"a\r\nFrom x\r\n", "a\r\n>From x\r\n"},
      {"", ""},
      // Runs of lines that need nothing between lines that do.
      {"a\nb\nFrog\n>x\nc\nd\nFrom y\ne\n>>From z", "a\nb\nFrog\n>x\nc\nd\n>From y\ne\n>>>From z"},
      {std::string(40, '>') + "From x\n", std::string(41, '>') + "From x\n"},
  };
  for (const auto& c : cases) ExpectQuoted(c.sIn, c.sWant);
}

// The rule read line by line, as the quoter must give it whatever the
// pieces: random texts of the bytes that matter, cut at random places.
std::string QuotedByLines(const std::string& sIn) {
  std::string sOut;
  for (size_t i = 0; i < sIn.size();) {
    size_t iEnd = sIn.find('\n', i);
    iEnd = iEnd == std::string::npos ? sIn.size() : iEnd + 1;
    size_t iAfter = sIn.find_first_not_of('>', i);
    if (iAfter != std::string::npos && iAfter < iEnd && sIn.compare(iAfter, 5, "From ") == 0 &&
        iAfter + 5 <= iEnd)
      sOut += '>';
    sOut.append(sIn, i, iEnd - i);
    i = iEnd;
  }
  return sOut;
}

TEST(MboxQuoter, RandomTextsInRandomPiecesAsTheLineRule) {
  std::mt19937 rng(1997);
  const char achBytes[] = ">>From \nxF";
  for (int iText = 0; iText < 3000; ++iText) {
    std::string sIn;
    for (int n = static_cast<int>(rng() % 60); n > 0; --n) {
      if (rng() % 4 == 0)
        sIn += rng() % 2 ? "From " : "\n>From ";
      else
        sIn += achBytes[rng() % (sizeof achBytes - 1)];
    }
    std::string sGot;
    MboxQuoter q;
    for (size_t i = 0; i < sIn.size();) {
      size_t cb = std::min<size_t>(sIn.size() - i, rng() % 9);
      q.Put(sIn.data() + i, cb, &sGot);
      i += cb;
    }
    q.Finish(&sGot);
    ASSERT_EQ(sGot, QuotedByLines(sIn)) << sIn;
  }
}

TEST(MboxQuoter, ReadyForTheNextMessageAfterFinish) {
  std::string s;
  MboxQuoter q;
  q.Put("ab", 2, &s);  // a message cut inside its line
  q.Finish(&s);
  q.Put("From x\n", 7, &s);
  q.Finish(&s);
  EXPECT_EQ(s, "ab>From x\n");
}

// The writer on an index made as the scan makes it: the message bytes at
// their offsets, keys that name no file, and a web download whose base was
// swapped for a link out of the root after the scan.
class MboxWriterTest : public outtest::OutputTest {
 protected:
  void SetUp() override {
    OutputTest::SetUp();
    opt_.iOutMode = OUT_MBOX;
    MakeIndex();
  }
  // The index entry of a message at lOfs in file iFile.
  void Add(const std::string& sMsg, int iFile, int32_t lOfs, const char* pszDate) {
    Selected(sMsg, iFile, lOfs, pszDate);
    AddHtmlKey();
  }
  // The mbox, or the stop's exit code in *piStop.
  std::string Write(const char* pszRoot, int* piStop = nullptr) {
    FILE* pf = tmpfile();
    int iStop = outtest::StopCode(
        [&] { WriteMboxFile(&sel_, pszRoot, pf); });
    if (piStop) *piStop = iStop;
    std::string s;
    rewind(pf);
    for (int c; (c = fgetc(pf)) != EOF;) s += static_cast<char>(c);
    fclose(pf);
    return s;
  }
};

TEST_F(MboxWriterTest, CopiesByOffsetAndSizeOldestFirst) {
  const std::string sA = "From: a@x.org\nSubject: a\n\nFrom here\n";
  const std::string sB = "From: b@x.org\nSubject: b\n\nbody\n";
  Files({"...." + sB + sA});
  Add(sA, 0, 4 + static_cast<int32_t>(sB.size()), "19970225");
  Add(sB, 0, 4, "19970226");
  int iStop = 0;
  EXPECT_EQ(Write(nullptr, &iStop),
            "From a@x.org Tue Feb 25 00:00:00 1997\nFrom: a@x.org\nSubject: a\n\n>From here\n\n"
            "From b@x.org Wed Feb 26 00:00:00 1997\n" +
                sB + "\n");
  EXPECT_EQ(iStop, -1);
}

TEST_F(MboxWriterTest, KeyNamingNoFileStopsTheRun) {
  Files({"x"});
  Add("From: a@x.org\n\nx\n", 3, 0, "19970225");  // file 3 of 1
  int iStop = 0;
  Write(nullptr, &iStop);
  EXPECT_EQ(iStop, 3);
  EXPECT_NE(Read("zelk.log").find("Bad key in index file"), std::string::npos);
}

TEST_F(MboxWriterTest, WebDownloadReadsNothingOutsideTheRoot) {
  const std::string sMsg = "From: a@x.org\nSubject: a\n\nbody\n";
  const std::string sRoot = dir_ / "root";
  ASSERT_EQ(mkdir(sRoot.c_str(), 0755), 0);
  const std::string sSecret = dir_.Write("secret", "From: s@x.org\n\nthe secret\n");
  const std::string sBase = dir_.Write("root/base.9x", sMsg);
  SetPaths({sBase});
  Add(sMsg, 0, 0, "19970225");
  EXPECT_EQ(Write(sRoot.c_str()), "From a@x.org Tue Feb 25 00:00:00 1997\n" + sMsg + "\n");
  // After the scan the base became a link to a file outside the root.
  ASSERT_EQ(unlink(sBase.c_str()), 0);
  ASSERT_EQ(symlink(sSecret.c_str(), sBase.c_str()), 0);
  int iStop = 0;
  std::string sOut = Write(sRoot.c_str(), &iStop);
  EXPECT_EQ(iStop, 3);
  EXPECT_EQ(sOut.find("secret"), std::string::npos) << sOut;
  EXPECT_NE(Read("zelk.log").find("late open error"), std::string::npos);
}

}  // namespace
