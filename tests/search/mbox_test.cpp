// The mbox pieces: the envelope address, the envelope date and the mboxrd
// quoting, fed in every split a copy in chunks can give.
#include "search/mbox.h"

#include <gtest/gtest.h>

#include <string>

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
      {"From: jo@example.org", "jo@example.org"},  // no line end at all
      {"Subject: x\n\nFrom: jo@example.org\n", "MAILER-DAEMON"},  // in the body
      {"From jo@example.org Tue Feb 25 10:00:00 1997\nSubject: x\n\n", "MAILER-DAEMON"},
      {"From: <>\n\n", "MAILER-DAEMON"},
      {"From: \n\n", "MAILER-DAEMON"},
      {"From: <jo smith@example.org>\n\n", "MAILER-DAEMON"},  // no single word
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
    const char* pszIn;
    const char* pszWant;
  } cases[] = {
      {"From here\n", ">From here\n"},
      {"a\nFrom x\n>From y\n>>From z\n", "a\n>From x\n>>From y\n>>>From z\n"},
      {"From ", ">From "},
      {"From", "From"},           // the message ends inside a possible match
      {">>", ">>"},
      {">>Fro", ">>Fro"},
      {"From:x\n", "From:x\n"},   // a header line is no envelope
      {"FromX\n", "FromX\n"},
      {" From x\n", " From x\n"},  // not at the line start
      {"x From y\n", "x From y\n"},
      {">\n>From\n>> From\n", ">\n>From\n>> From\n"},
      {"from x\n", "from x\n"},
      {"\n\nFrom x", "\n\n>From x"},
      {"a\r\nFrom x\r\n", "a\r\n>From x\r\n"},
      {"", ""},
  };
  for (const auto& c : cases) ExpectQuoted(c.pszIn, c.pszWant);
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

}  // namespace
