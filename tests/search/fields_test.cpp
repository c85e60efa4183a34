// The header walk: which lines are header lines, what each value holds,
// where the header ends, and how the criteria combine.
#include <random>
#include <string>
#include <vector>

#include "search/decode/decode.h"
#include "selection_fixture.h"

namespace {

constexpr const char* DATE = "Date: 6 Nov 1994 08:49:37 GMT\n";

class HeaderWalkTest : public SelectionTest {
 protected:
  // Runs TestMessage on an exact-size copy (NUL after it, as the scanner
  // leaves it) and checks that the text comes back unchanged.
  int Test(const std::string& sText) {
    text_.assign(sText.begin(), sText.end());
    text_.push_back('\0');
    const std::vector<char> before = text_;
    const int iRc = TestMessage(crit_, text_.data(), static_cast<uint32_t>(sText.size()), &view_);
    EXPECT_EQ(before, text_) << "the text was changed";
    return iRc;
  }
  std::string Value(const char* pch, int32_t cb) const {
    return pch ? std::string(pch, cb) : "<none>";
  }
  int32_t Offset(const char* pch) const { return static_cast<int32_t>(pch - text_.data()); }

  std::vector<char> text_;
};

TEST_F(HeaderWalkTest, WithoutEmptyLineAllIsHeaderAndBodyCriteriaFail) {
  const std::string sMsg = std::string("From: a\n") + DATE + "Subject: x\nmore text\n";
  SetPlain(CRIT_HEADER, "more text");
  EXPECT_EQ(1, Test(sMsg));
  EXPECT_EQ(static_cast<int32_t>(sMsg.size()), view_.cbHeader);
  EXPECT_EQ(nullptr, view_.pchBody);
  crit_.aCrit[CRIT_HEADER] = SRCHCRIT{};
  SetPlain(CRIT_BODY, "*");
  EXPECT_EQ(0, Test(sMsg));
  SetPlain(CRIT_BODY, "zzz", true, /*fNot=*/true);
  EXPECT_EQ(0, Test(sMsg));
}

TEST_F(HeaderWalkTest, HeaderAndBodyAreSplitAtTheFirstEmptyLine) {
  const std::string sHead = std::string("From: a\n") + DATE + "X-Note: body-word?\n";
  const std::string sMsg = sHead + "\nthe body-word\n\nEND";
  SetPlain(CRIT_BODY, "END");
  EXPECT_EQ(1, Test(sMsg));
  EXPECT_EQ(static_cast<int32_t>(sHead.size()), view_.cbHeader);
  EXPECT_EQ(static_cast<int32_t>(sHead.size()) + 1, Offset(view_.pchBody));
  SetPlain(CRIT_BODY, "X-Note");
  EXPECT_EQ(0, Test(sMsg));
  SetPlain(CRIT_BODY, "*");
  SetPlain(CRIT_HEADER, "the body");
  EXPECT_EQ(0, Test(sMsg));
  SetPlain(CRIT_HEADER, "body-word?\n");
  EXPECT_EQ(1, Test(sMsg));
}

TEST_F(HeaderWalkTest, EarlyEndStillFindsTheBody) {
  // From: and Date: pass on the first two lines; the walk stops there but
  // the body criterion needs the split, found by searching on.
  const std::string sHead = std::string("From: a\n") + DATE + "Subject: s\nX-Long: 1\n 2\n";
  SetPlain(CRIT_FROM, "a");
  SetPlain(CRIT_BODY, "needle");
  EXPECT_EQ(1, Test(sHead + "\nhay needle\n"));
  EXPECT_EQ(static_cast<int32_t>(sHead.size()), view_.cbHeader);
  EXPECT_EQ(0, Test(sHead + "\nhay\n"));
  EXPECT_EQ(0, Test(sHead + "no empty line, needle\n"));
  // A NUL ends the text for the line walk, early end or not.
  EXPECT_EQ(0, Test(std::string("From: a\n") + DATE + std::string("X: \0\n\nneedle\n", 13)));
}

TEST_F(HeaderWalkTest, ContinuationLinesBelongToTheValue) {
  SetPlain(CRIT_SUBJECT, "*");
  struct {
    std::string sMsg;
    std::string sSubject;
  } const aCase[] = {
      {std::string("Subject: Re:\n\tlong title\n") + DATE + "\nbody\n", "Re:\n\tlong title\n"},
      {std::string("Subject: a\n1st: x\nX-Foo: y\n") + DATE + "\n", "a\n1st: x\n"},
      {std::string(DATE) + "Subject: last\n  and more\n\nbody\n", "last\n  and more\n"},
      {std::string(DATE) + "Subject: no body\n", "no body\n"},
      {std::string(DATE) + "Subject: ", ""},
  };
  for (const auto& c : aCase) {
    EXPECT_EQ(1, Test(c.sMsg)) << c.sMsg;
    EXPECT_EQ(c.sSubject, Value(view_.pchSubjectVal, view_.cbSubjectVal)) << c.sMsg;
  }
}

TEST_F(HeaderWalkTest, HeaderNamesAreComparedByteForByte) {
  SetPlain(CRIT_FROM, "bob");
  struct {
    std::string sMsg;
    int iWant;
  } const aCase[] = {
      {std::string("From: alice\nFrom: bob\n") + DATE + "\n", 1},  // second line passes
      {std::string("From: alice\n") + DATE + "\n", 0},
      {std::string("FROM: bob\n") + DATE + "\n", 0},
      {std::string("From:\tbob\n") + DATE + "\n", 0},
      {std::string("X-From: bob\n") + DATE + "\n", 0},
      {std::string("Reply-To: x\n From: bob\n") + DATE + "\n", 0},  // a continuation line
  };
  for (const auto& c : aCase) EXPECT_EQ(c.iWant, Test(c.sMsg)) << c.sMsg;
}

TEST_F(HeaderWalkTest, FailingLineStillLeavesItsValueForTheKeys) {
  SetPlain(CRIT_FROM, "carol");
  EXPECT_EQ(0, Test(std::string("From: alice\nFrom: bob\n") + DATE + "\n"));
  EXPECT_EQ("bob\n", Value(view_.pchFromVal, view_.cbFromVal));
}

TEST_F(HeaderWalkTest, MessageWithoutDateIsNeverSelected) {
  EXPECT_EQ(0, Test("From: a\nSubject: b\n\nbody\n"));
  EXPECT_EQ(0, Test("From: a\nDate:6 Nov 1994\n\nbody\n"));
  EXPECT_EQ(0, Test(""));
  EXPECT_EQ(1, Test(std::string("From: a\n") + DATE + "\nbody\n"));
  EXPECT_STREQ("19941106", view_.szDateText);
}

TEST_F(HeaderWalkTest, DateLimitsApplyInTheWalk) {
  strcpy(crit_.szStartDate, "19941107");
  EXPECT_EQ(0, Test(std::string(DATE) + "\n"));
  EXPECT_EQ(1, Test("Date: 7 Nov 1994 00:00 GMT\n\n"));
  EXPECT_EQ(1, Test("Date: someday\n\n"));  // unreadable: passes
  EXPECT_STREQ(" ", view_.szDateText);
}

// HTML mode reads From, Newsgroups and Subject for the listing; a message
// lacking one still passes and leaves that value empty, whatever the
// message before left. A criterion makes the line required.
TEST_F(HeaderWalkTest, HtmlModeShowsNewsgroupsFromAndSubjectWithoutNeedingThem) {
  for (int i : {HDR_FROM, HDR_NEWSGROUPS, HDR_SUBJECT}) crit_.afHdrShow[i] = 1;
  const std::string sMail = std::string("From: a@b\nSubject: hi\n") + DATE + "\nbody\n";
  EXPECT_EQ(1, Test("Newsgroups: alt.test\n" + sMail));
  EXPECT_EQ("alt.test\n", Value(view_.pchGroupsVal, view_.cbGroupsVal));
  EXPECT_EQ(1, Test(sMail));
  EXPECT_EQ(nullptr, view_.pchGroupsVal);
  EXPECT_EQ(0, view_.cbGroupsVal);
  EXPECT_EQ("a@b\n", Value(view_.pchFromVal, view_.cbFromVal));
  EXPECT_EQ("hi\n", Value(view_.pchSubjectVal, view_.cbSubjectVal));
  // Two From lines: the first is the one shown.
  EXPECT_EQ(1, Test(std::string("From: x\nFrom: y\n") + DATE + "\n\n"));
  EXPECT_EQ("x\n", Value(view_.pchFromVal, view_.cbFromVal));
  EXPECT_EQ(0, view_.cbSubjectVal);
  EXPECT_EQ(0, Test("Subject: no date\n\n"));  // Date stays required

  crit_.afHdrNeed[HDR_NEWSGROUPS] = 1;
  EXPECT_EQ(0, Test(sMail));
  EXPECT_EQ(1, Test("Newsgroups: alt.test\n" + sMail));
}

// The lines only shown, and the date when no limit is set and date notes are
// not logged, are taken after the tests, for a message that passed: the
// same values as when every line is taken in the tests' walk.
TEST_F(HeaderWalkTest, ShownLinesAndHeldBackDateMatchTheOneWalkValues) {
  for (int i : {HDR_FROM, HDR_NEWSGROUPS, HDR_SUBJECT}) crit_.afHdrShow[i] = 1;
  SetPlain(CRIT_BODY, "needle");
  const std::string sHead = std::string("Path: a!b\nSubject: first\n  cont\n") + DATE +
                            "From: x@y\nSubject: second\nNewsgroups: alt.a,alt.b\n";
  for (uint32_t ulLevel : {LOG_FILE, LOG_WARN}) {  // date held back, then parsed in the walk
    gLog.ulLogLevel = ulLevel;
    EXPECT_EQ(1, Test(sHead + "\nhay needle\n")) << ulLevel;
    EXPECT_STREQ("19941106", view_.szDateText) << ulLevel;
    EXPECT_EQ("first\n  cont\n", Value(view_.pchSubjectVal, view_.cbSubjectVal)) << ulLevel;
    EXPECT_EQ("x@y\n", Value(view_.pchFromVal, view_.cbFromVal)) << ulLevel;
    EXPECT_EQ("alt.a,alt.b\n", Value(view_.pchGroupsVal, view_.cbGroupsVal)) << ulLevel;
    EXPECT_EQ(0, Test(sHead + "\nhay\n")) << ulLevel;
  }
  // An unreadable date is a blank either way; a shown line after a NUL is
  // not read.
  crit_.aCrit[CRIT_BODY] = SRCHCRIT{};
  for (uint32_t ulLevel : {LOG_FILE, LOG_WARN}) {
    gLog.ulLogLevel = ulLevel;
    EXPECT_EQ(1, Test(std::string("Date: soon\nFrom: a\n") + std::string("X: \0\n", 5) +
                      "Subject: s\n\nbody"))
        << ulLevel;
    EXPECT_STREQ(" ", view_.szDateText) << ulLevel;
    EXPECT_EQ("a\n", Value(view_.pchFromVal, view_.cbFromVal)) << ulLevel;
    EXPECT_EQ(nullptr, view_.pchSubjectVal) << ulLevel;
  }
  // A date limit is tested in the walk at any log level.
  gLog.ulLogLevel = LOG_FILE;
  strcpy(crit_.szStartDate, "19941107");
  EXPECT_EQ(0, Test(sHead + "\nhay needle\n"));
  EXPECT_EQ(1, Test("Date: 8 Nov 1994 00:00 GMT\n\n"));
  EXPECT_STREQ("19941108", view_.szDateText);
}

TEST_F(HeaderWalkTest, SubjectRegexEndAnchorMatchesBeforeTheFinalLf) {
  SetRegex(CRIT_SUBJECT, "thanks$");
  EXPECT_EQ(1, Test(std::string("Subject: many thanks\n") + DATE + "\n"));
  EXPECT_EQ(0, Test(std::string("Subject: thanks a lot\n") + DATE + "\n"));
  SetRegex(CRIT_SUBJECT, "^x-foo");  // the next header line is not part of the value
  EXPECT_EQ(0, Test(std::string("Subject: a\nX-Foo: y\n") + DATE + "\n"));
}

TEST_F(HeaderWalkTest, PathCriterionMetByEitherPathOrReturnPath) {
  SetPlain(CRIT_PATH, "news.example");
  struct {
    const char* pszWhy;
    std::string sHead;
    int iWant;
  } const aCase[] = {
      {"only Path passes", "Return-Path: <a@mail.example>\nPath: news.example!a\n", 1},
      {"only Return-Path passes", "Return-Path: <a@news.example>\nPath: other!a\n", 1},
      {"Path alone, passing", "Path: news.example!a\n", 1},
      {"Return-Path alone, passing", "Return-Path: <a@news.example>\n", 1},
      {"neither present", "From: news.example\n", 0},
      {"both fail", "Path: other!a\nReturn-Path: <a@b>\n", 0},
      {"Path alone, failing", "Path: other!a\n", 0},
  };
  for (const auto& c : aCase) EXPECT_EQ(c.iWant, Test(c.sHead + DATE + "\nbody\n")) << c.pszWhy;
}

TEST_F(HeaderWalkTest, WholeMessageCriterion) {
  SetPlain(CRIT_WHOLE, "tail", false);
  EXPECT_EQ(1, Test(std::string(DATE) + "\nat the TAIL"));
  EXPECT_EQ(0, Test(std::string(DATE) + "\nat the TAI"));
  EXPECT_EQ(0, Test("Subject: tail\n\n"));  // no Date: line
}

TEST_F(HeaderWalkTest, NulInsideTheHeaderEndsTheWalk) {
  SetPlain(CRIT_FROM, "a");
  EXPECT_EQ(0, Test(std::string("From: a\0b\n", 10) + DATE + "\n"));
  EXPECT_EQ("a", Value(view_.pchFromVal, view_.cbFromVal));
}

// Random texts made of header names, line ends, NULs and a few other bytes:
// the walk ends, leaves the text as it was, and keeps its split inside it.
TEST_F(HeaderWalkTest, RandomTextsAreWalkedSafely) {
  gLog.ulLogLevel = 0;
  SetRegex(CRIT_SUBJECT, "a$|^x", false);
  SetPlain(CRIT_PATH, "x", false);
  SetPlain(CRIT_HEADER, "ab");
  SetPlain(CRIT_BODY, "ab", true, true);
  const std::string asPiece[] = {"From: ",
                                 "Path: ",
                                 "Return-Path: ",
                                 "Subject: ",
                                 "Date: ",
                                 "Newsgroups: ",
                                 "6 Nov 1994 ",
                                 "\n",
                                 "\n\n",
                                 "\t",
                                 " ",
                                 "a",
                                 "x",
                                 "B",
                                 "1",
                                 ":",
                                 std::string(1, '\0')};
  std::mt19937 rng(1994);
  std::uniform_int_distribution<int> count(0, 30);
  std::uniform_int_distribution<size_t> pick(0, std::size(asPiece) - 1);
  for (int iRound = 0; iRound < 20000; ++iRound) {
    std::string sText;
    for (int n = count(rng); n > 0; --n) sText += asPiece[pick(rng)];
    const int iRc = Test(sText);
    ASSERT_TRUE(iRc == 0 || iRc == 1);
    ASSERT_LE(view_.cbHeader, static_cast<int32_t>(sText.size()));
    if (view_.pchBody != nullptr) {
      ASSERT_EQ(view_.cbHeader + 1, Offset(view_.pchBody));
      ASSERT_EQ('\n', text_[view_.cbHeader]);
    }
  }
}

// The decoding check made along the walk gives the full check's answer
// whatever the criteria make the walk read (all of the header line by line,
// part of it, or none, then the empty-line search), wherever the fields,
// "=?", CR, 8-bit bytes and the empty line fall in a sixteen-byte step.
TEST_F(HeaderWalkTest, DecodingCheckAlongTheWalkIsTheFullCheck) {
  gLog.ulLogLevel = 0;
  const std::string asPiece[] = {"Content-Type: text/html\n",
                                 "content-type: text/plain; charset=iso-8859-2\n",
                                 "Content-Type: text/plain;\n charset=koi8-r\n",
                                 "Content-Type: multipart/mixed; boundary=x\n",
                                 "Content-Type: text/plain; charset=iso-2022-jp\n",
                                 "Content-Type: text/plain; charset=iso-2022-jq\n",
                                 "Content-Type: multipart/mixed; boundary=\"" +
                                     std::string(120, '=') + "\"\n",
                                 "Content-Transfer-Encoding: base64\n",
                                 "CONTENT-TRANSFER-ENCODING:\n quoted-printable\n",
                                 "Cc: c\n",
                                 "Subject: s =?utf-8?q?x?=\n",
                                 "Subject: s\n",
                                 "From: f\n",
                                 DATE,
                                 "X-Pad: ",
                                 "pppppppppppp",
                                 "\n",
                                 "\n\n",
                                 "\r\n",
                                 " ",
                                 "=",
                                 "?",
                                 "caf\xe9",
                                 "caf\xc3\xa9",
                                 std::string(1, '\0')};
  // What each set of criteria makes the walk read.
  const std::vector<std::pair<int, std::string>> aCrits[] = {
      {{CRIT_BODY, "zz"}},                      // the date line, then the empty-line search
      {{CRIT_SUBJECT, "s"}, {CRIT_BODY, "zz"}}, // up to the subject
      {{CRIT_FROM, "nobody"}},                  // all of the header, line by line
      {{CRIT_WHOLE, "zz"}},                     // no walk at all
  };
  std::mt19937 rng(26);
  std::uniform_int_distribution<int> count(0, 24);
  std::uniform_int_distribution<size_t> pick(0, std::size(asPiece) - 1);
  int cFlagged = 0;
  for (const auto& crits : aCrits) {
    crit_ = Criteria{};
    crit_.afHdrNeed[HDR_DATE] = 1;
    crit_.fHdrScan = 1;
    for (const auto& [iCrit, sPat] : crits) SetPlain(iCrit, sPat);
    for (int iRound = 0; iRound < 20000; ++iRound) {
      std::string sText;
      for (int n = count(rng); n > 0; --n) sText += asPiece[pick(rng)];
      if (iRound % 2 == 0) sText += "\nbody caf\xe9 =?\r\n";
      text_.assign(sText.begin(), sText.end());
      text_.push_back('\0');
      const unsigned fWant = NeedsDecoding(sText.data(), static_cast<int32_t>(sText.size()));
      cFlagged += fWant != 0;
      // The walk may stop at an encoded word, the full check never does.
      const unsigned fAlong =
          NeedsDecodingAlongWalk(crit_, text_.data(), static_cast<uint32_t>(sText.size()));
      if (fAlong == NEED_ENCODED_WORD) {
        ASSERT_NE(0u, fWant & NEED_ENCODED_WORD) << testing::PrintToString(sText);
      } else {
        ASSERT_EQ(fWant, fAlong) << testing::PrintToString(sText);
      }
    }
  }
  EXPECT_GT(cFlagged, 1000) << "the texts hardly ever have something to decode";
}

}  // namespace
