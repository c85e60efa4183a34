// Key bytes, the Newsgroups line, the group choice and the newsrc lookup.
#include "search/deliver/htmlkeysink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "search/deliver/soupkeysink.h"
#include "search/deliver/newsrc.h"
#include "search/deliver/keycodec.h"
#include "search/deliver/soup.h"

namespace {

// A null pointer goes in with length 0, as for a header field that is absent, and must give a
// field of blanks only.
std::string Excerpt(const char* psz, int iWidth) {
  // Sized for the worst case: every character of the wider field turned into the longest escape.
  // MakeExcerpt returns the number of bytes it put, and the string is built from that count.
  char ach[ESCAPE_MAX * SUBJECT_WIDTH];
  size_t cb = MakeExcerpt(psz, psz ? static_cast<int32_t>(strlen(psz)) : 0, iWidth, ach);
  return std::string(ach, cb);
}

// Passes the length of the string itself, so values with NUL bytes inside reach MakeExcerpt whole;
// strlen would stop at the first.
std::string Excerpt(const std::string& s, int iWidth) {
  char ach[ESCAPE_MAX * SUBJECT_WIDTH];
  return std::string(ach, MakeExcerpt(s.data(), static_cast<int32_t>(s.size()), iWidth, ach));
}

std::string Blanks(size_t c) { return std::string(c, ' '); }

std::string HtmlKey(const char* pszDate, int iFile, int32_t cbMsg, const std::string& sSubj,
                    const std::string& sFrom, const std::string& sGroups) {
  char ach[HTML_KEY_BUF];
  int cb = FormatHtmlKey(
      ach, pszDate, iFile, cbMsg, sSubj.data(), static_cast<int32_t>(sSubj.size()), sFrom.data(),
      static_cast<int32_t>(sFrom.size()), sGroups.data(), static_cast<int32_t>(sGroups.size()));
  // The returned length must match the terminated text. A NUL let through from a field would make
  // the two differ.
  EXPECT_EQ(static_cast<size_t>(cb), strlen(ach));
  return ach;
}

std::string SoupKey(int iGroup, const char* pszDate, int iFile, int32_t cbMsg) {
  char ach[SOUP_KEY_BUF];
  FormatSoupKey(ach, iGroup, pszDate, iFile, cbMsg);
  return ach;
}

// The excerpt byte by byte, as its rule reads: what the fast path must
// give for values of every length, with the six bytes it changes anywhere.
std::string ExcerptByRule(const std::string& sVal, int iWidth) {
  // One final LF is taken off before the width is applied. Any other LF within the width counts as
  // a character and shows as ^.
  size_t cbTake = !sVal.empty() && sVal.back() == '\n' ? sVal.size() - 1 : sVal.size();
  cbTake = std::min(cbTake, static_cast<size_t>(iWidth));
  std::string s;
  for (size_t i = 0; i < cbTake; i++) {
    switch (sVal[i]) {
      case '\n':
        s += '^';
        break;
      case '\0':
        s += ' ';
        break;
      case '"':
        s += "&quot;";
        break;
      case '&':
        s += "&amp;";
        break;
      case '<':
        s += "&lt;";
        break;
      case '>':
        s += "&gt;";
        break;
      default:
        s += sVal[i];
    }
  }
  // Blanks are counted from the characters taken, not from the bytes written. At width 15 the
  // value a<b takes three characters and gets 12 blanks, so the result is 18 bytes long.
  return s + Blanks(static_cast<size_t>(iWidth) - cbTake);
}

TEST(MakeExcerpt, RandomValuesAsTheRule) {
  std::mt19937 rng(1993);
  // The length is given because the second character is a NUL, at which a plain literal would end
  // after the LF.
  const std::string sSpecial("\n\0\"&<>", 6);
  for (int iVal = 0; iVal < 4000; ++iVal) {
    // Lengths run from 0 to 69, so values fall short of, meet and exceed both widths. The fixed
    // seed makes a failing value come up again.
    std::string sVal(rng() % 70, 'a');
    for (char& c : sVal)
      c = rng() % 8 == 0 ? sSpecial[rng() % 6] : static_cast<char>(' ' + rng() % 95);
    for (int iWidth : {FROM_WIDTH, SUBJECT_WIDTH})
      ASSERT_EQ(Excerpt(sVal, iWidth), ExcerptByRule(sVal, iWidth)) << sVal;
  }
}

TEST(Excerpt, PositionsEscapesAndPadding) {
  const std::string s80(80, 'x');
  struct Case {
    const char* pszValue;
    int iWidth;
    std::string sExpected;
  } aCases[] = {
      {"Re: a<b\n", 50, "Re: a&lt;b" + Blanks(43)},
      {"Hi\n", 50, "Hi" + Blanks(48)},
      {"", 15, Blanks(15)},
      {nullptr, 15, Blanks(15)},
      {"\n", 15, Blanks(15)},
      {"first\n second\n", 15, "first^ second" + Blanks(2)},
      {"\"&<>\n", 15, "&quot;&amp;&lt;&gt;" + Blanks(11)},
      // Exactly the width: every character shown, no padding.
      {"123456789012345\n", 15, "123456789012345"},
      // One more than the width: the final LF is not reached.
      {"1234567890123456\n", 15, "123456789012345"},
      // The value ends the text without an LF: its last character stays.
      {"abc", 15, "abc" + Blanks(12)},
  };
  for (const Case& c : aCases)
    EXPECT_EQ(Excerpt(c.pszValue, c.iWidth), c.sExpected) << (c.pszValue ? c.pszValue : "null");
  EXPECT_EQ(Excerpt(s80 + "\n", 50), std::string(50, 'x'));
}

TEST(HtmlKey, ExampleMessageGivesDateFileSizeAndPaddedExcerpts) {
  // The sender is cut to 15 characters before escaping: Jo Smith <jo@ex. With the four-byte escape
  // it fills 18 bytes.
  std::string sKey =
      HtmlKey("19970225", 0, 1234, "Re: a<b\n", "Jo Smith <jo@example.org>\n", "alt.test\n");
  EXPECT_EQ(sKey, "19970225>0>1234>Re: a&lt;b" + Blanks(43) + " " + "Jo Smith &lt;jo@ex" + " " +
                      "alt.test" + Blanks(7));
  // Prefix 16, subject 53, sender 18, group 15 and two blanks make 104 bytes, which is under the
  // cut, so the length comes back unchanged.
  EXPECT_EQ(HtmlKeyCut(sKey.c_str(), static_cast<int>(sKey.size())), static_cast<int>(sKey.size()))
      << "a key of " << sKey.size() << " bytes is not cut";
}

TEST(HtmlKey, FiftyAmpersandsAreCutBeforeTheEscapeThatDoesNotFit) {
  // Sixty ampersands go in, but the subject takes only its 50 characters, so the length below
  // counts 50 escapes.
  std::string sKey = HtmlKey("19970225", 0, 1234, std::string(60, '&') + "\n", "a\n", "b\n");
  // 16 bytes of prefix, 50 escapes of 5 bytes, blank, 15, blank, 15.
  ASSERT_EQ(sKey.size(), 16u + 250 + 1 + 15 + 1 + 15);
  int cbCut = HtmlKeyCut(sKey.c_str(), static_cast<int>(sKey.size()));
  // 119 - 16 = 103 bytes hold 20 whole escapes and 3 bytes of the 21st.
  EXPECT_EQ(cbCut, 116);
  // The last escape kept fills bytes 111 to 115, right up to the cut.
  EXPECT_EQ(sKey.substr(111, 5), "&amp;");
}

TEST(HtmlKey, CutNeverSplitsAnyEscape) {
  // 24 "&lt;" fill key bytes 13-108; then 0-10 x's move the escape under
  // test across the cut, from wholly before it to wholly after it.
  for (const char* pszEsc : {"\"", "&", "<", ">"}) {
    // The escape under test starts at byte 109 + cbX. With &quot; and five x's it covers bytes 114
    // to 119, one more than fits, so the key must be cut at 114. With ten x's it starts at 119 and
    // is left out whole.
    for (int cbX = 0; cbX <= 10; cbX++) {
      std::string sSubj =
          std::string(24, '<') + std::string(cbX, 'x') + pszEsc + std::string(20, 'y') + "\n";
      std::string sKey = HtmlKey("19970225", 0, 1, sSubj, "f\n", "g\n");
      int cbCut = HtmlKeyCut(sKey.c_str(), static_cast<int>(sKey.size()));
      ASSERT_LE(cbCut, KEY_CUT);
      // The longest escape has six bytes. If one of them lies beyond the cut, at most five bytes
      // before it are given up.
      ASSERT_GE(cbCut, KEY_CUT - 5);
      std::string sCut = sKey.substr(0, cbCut);
      // Only the last & can belong to a split escape, since anything before it was completed
      // earlier. A semicolon after it shows that it is whole.
      size_t iAmp = sCut.rfind('&');
      ASSERT_NE(iAmp, std::string::npos);
      EXPECT_NE(sCut.find(';', iAmp), std::string::npos) << "cut inside an escape: " << sCut;
      // A key shorter than the limit is justified only if the first byte dropped begins an escape.
      // At the full limit the last byte must not be an & whose rest was lost.
      if (cbCut < KEY_CUT)
        EXPECT_EQ(sKey[cbCut], '&') << "cut short without an escape";
      else
        EXPECT_NE(sKey.substr(0, KEY_CUT).back(), '&');
    }
  }
}

// The numbers and the date text as "%s>%d>%d>" and "%d,%s,%d,%d" put them,
// at the ends of their range too.
TEST(KeyNumbers, AsPrintfPutsThem) {
  // The smallest int is written as -2147483647 - 1 because 2147483648 is no int literal. The dates
  // include an empty one, one of nine digits and some with separators, to show that the numbers
  // after them are still put correctly.
  const struct {
    int iGroup;
    const char* pszDate;
    int iFile;
    int32_t cbMsg;
  } aCases[] = {
      {0, "19970225", 0, 0},          {1, "", 9, 10},
      {2147483647, "1997022", 10, 99}, {-2147483647 - 1, "a,b>c<d", -1, -2147483647 - 1},
      {-5, "\x01\x7f&\"", 2147483647, 2147483647}, {100, "123456789", 123, -1000},
  };
  for (const auto& c : aCases) {
    SCOPED_TRACE(c.iGroup);
    // Room for eight characters and the NUL. The expected text uses the date as KeyDateText gives
    // it, so this test judges the numbers and separators, and KeyDate below judges the date.
    char szDate[9];
    KeyDateText(c.pszDate, szDate);
    char achWant[200];
    snprintf(achWant, sizeof achWant, "%d,%s,%d,%d", c.iGroup, szDate, c.iFile, c.cbMsg);
    EXPECT_EQ(SoupKey(c.iGroup, c.pszDate, c.iFile, c.cbMsg), achWant);
    snprintf(achWant, sizeof achWant, "%s>%d>%d>", szDate, c.iFile, c.cbMsg);
    // Only the prefix is compared, as the three empty fields add blanks behind it.
    EXPECT_EQ(HtmlKey(c.pszDate, c.iFile, c.cbMsg, "", "", "").substr(0, strlen(achWant)), achWant);
  }
}

TEST(SoupKey, GroupDateFileAndSize) {
  EXPECT_EQ(SoupKey(3, "19970225", 0, 1234), "3,19970225,0,1234");
  EXPECT_EQ(SoupKey(0, "19970225", 0, 1234), "0,19970225,0,1234");
  EXPECT_EQ(SoupKey(12, " ", 7, 0), "12, ,7,0");
}

TEST(KeyDate, SeparatorsAndMarkupNeverReachAKey) {
  // The comma separates the fields of one kind of key and > those of the other, so both are
  // replaced whichever key is made. An empty date becomes one blank, which keeps the field from
  // being empty and matches the date used for undated messages.
  struct Case {
    const char* pszDate;
    const char* pszExpected;
  } aCases[] = {
      {"19970225", "19970225"},
      {" ", " "},
      {"", " "},
      {"06.1.194", "06.1.194"},
      {"1997,2>5", "1997?2?5"},
      {"<a&\"b\x01", "?a??b?"},
  };
  for (const Case& c : aCases) {
    char sz[9];
    KeyDateText(c.pszDate, sz);
    EXPECT_STREQ(sz, c.pszExpected);
  }
  EXPECT_EQ(SoupKey(1, "", 0, 5), "1, ,0,5");
  EXPECT_EQ(HtmlKey("19,7>", 2, 5, "s\n", "f\n", "g\n").substr(0, 10), "19?7?>2>5>");
}

TEST(NewsgroupsLine, FoundOnlyInTheHeaderAtALineStartOrAfterABlank) {
  // The text after the colon is kept with its leading blank. A line counts only if its LF is
  // there: cut off at the end of the text it is not found, while an empty value closed by LF is
  // found. A match after a blank instead of at a line start, as in Old Newsgroups:, is accepted
  // but sets the warning.
  struct Case {
    std::string sText;
    int fFound;
    std::string sGroups;
    int fWarn;
  } aCases[] = {
      {"From: a\nNewsgroups: comp.a,comp.b\nSubject: x\n\nbody\n", 1, " comp.a,comp.b", 0},
      {"Newsgroups: a.b\n\nbody\n", 1, " a.b", 0},
      {"Newsgroups:a.b\n", 1, "a.b", 0},
      {"From: a\n\nNewsgroups: a.b\n", 0, "", 0},
      {"X-Newsgroups: a.b\n\n", 0, "", 0},
      {"X-Newsgroups: x.y\nNewsgroups: a.b\n\n", 1, " a.b", 0},
      {"Old Newsgroups: a.b\n\n", 1, " a.b", 1},
      {"From: a\nNewsgroups: a.b", 0, "", 0},
      {"From: a\n", 0, "", 0},
      {"NNTP-Host: N.N\nNewsgroups: a.b\n\n", 1, " a.b", 0},
      {"Name: N\n\nNewsgroups: a.b\n", 0, "", 0},
      {"From: a\nNewsgroups:", 0, "", 0},
      {"From: a\nNewsgroups:\n\n", 1, "", 0},
      {"", 0, "", 0},
  };
  for (const Case& c : aCases) {
    // The old content shows that the buffer is emptied when nothing is found, so the group of the
    // message before cannot carry over.
    char sz[NEWSGROUPS_BUF] = "stale";
    int fWarn = -1;
    EXPECT_EQ(FindNewsgroupsLine(c.sText.data(), c.sText.size(), sz, &fWarn), c.fFound) << c.sText;
    EXPECT_EQ(sz, c.sGroups) << c.sText;
    EXPECT_EQ(fWarn, c.fWarn) << c.sText;
  }
}

TEST(NewsgroupsLine, LongLineIsCutTo4095Characters) {
  std::string sText = "Newsgroups: " + std::string(5000, 'g') + "\n\n";
  char sz[NEWSGROUPS_BUF];
  int fWarn;
  ASSERT_EQ(FindNewsgroupsLine(sText.data(), sText.size(), sz, &fWarn), 1);
  // The blank after the colon is part of the value, so the 4,095 characters are that blank and
  // 4,094 letters.
  EXPECT_EQ(strlen(sz), 4095u);
}

// Comma, blank, tab and CR all end a name. Names that merely begin alike must not match in either
// direction, and an empty name matches nothing, even between two commas.
TEST(GroupsHoldName, WholeNamesOnly) {
  EXPECT_TRUE(GroupsHoldName(" comp.os,comp.os.misc", "comp.os.misc"));
  EXPECT_TRUE(GroupsHoldName(" comp.os , alt.x", "comp.os"));
  EXPECT_TRUE(GroupsHoldName("\tcomp.os\r", "comp.os"));
  EXPECT_FALSE(GroupsHoldName(" comp.os.misc", "comp.os"));
  EXPECT_FALSE(GroupsHoldName(" alt.testing", "alt.test"));
  EXPECT_FALSE(GroupsHoldName(" alt.test", "alt.testing"));
  EXPECT_FALSE(GroupsHoldName(" , ,", ""));
}

// The group choice with a newsrc of the given text.
class GroupChoiceTest : public ::testing::Test {
 protected:
  void TearDown() override { Reset(); }
  // Also called within a test, to start again with another newsrc and with numbering from 1.
  // Setting the pointer to null keeps TearDown from closing the same file twice.
  void Reset() {
    if (pfNewsrc_ != nullptr) fclose(pfNewsrc_);
    pfNewsrc_ = nullptr;
    groups_.Clear();
  }
  void Newsrc(const std::string& sText) {
    pfNewsrc_ = tmpfile();
    ASSERT_NE(pfNewsrc_, nullptr);
    fwrite(sText.data(), 1, sText.size(), pfNewsrc_);
    // A stream needs a flush or a seek between writing and reading. The position is left at the
    // end of the text, so the lookup has to go to the start by itself.
    fflush(pfNewsrc_);
  }
  // Chooses the group of a Newsgroups text; returns "number name".
  std::string Choose(const char* pszGroups) {
    int iNo = ChooseGroup(&groups_, pszGroups, pfNewsrc_);
    // The number returned and the one kept in the list must agree. Zero stands for mail and goes
    // with a null current group.
    EXPECT_EQ(iNo, groups_.iGroupNo);
    if (iNo == 0) {
      EXPECT_EQ(groups_.pCurGD, nullptr);
      return "0";
    }
    return std::to_string(iNo) + " " + groups_.pCurGD->szName;
  }
  std::string List() {
    std::string s;
    for (GDNODE* p = groups_.pGDList; p; p = p->pNext) s += std::string(p->szName) + ";";
    return s;
  }

  GROUPLIST groups_;
  FILE* pfNewsrc_ = nullptr;
};

TEST_F(GroupChoiceTest, NewGroupTakesFirstSubscribedNameElseFirstName) {
  Newsrc("comp.a! 1-3\ncomp.b: 1-10\n");
  // comp.a comes first in the message, but its line has ! for unsubscribed, so the name with a
  // colon wins.
  EXPECT_EQ(Choose(" comp.a,comp.b"), "1 comp.b");
  // Without this comp.b would still be the current group and would be chosen again, whatever the
  // new file says.
  Reset();
  Newsrc("comp.x: 1\n");
  // Neither name is in this newsrc, so the first one in the message is taken.
  EXPECT_EQ(Choose(" comp.a,comp.b"), "1 comp.a");
}

TEST_F(GroupChoiceTest, UnsubscribedLineEndsTheLookupForThatName) {
  Newsrc("comp.b! 1-10\ncomp.b: 1-10\ncomp.c: 1\n");
  // The first line for a name decides. The later comp.b: line would subscribe it but is not
  // reached, so the choice moves on to comp.c.
  EXPECT_EQ(Choose(" comp.b comp.c"), "1 comp.c");
}

TEST_F(GroupChoiceTest, NewsrcNameMustBeginTheLine) {
  Newsrc("alt.comp.b: 1-10\ncomp.bx: 2\ncomp.c: 1\n");
  // The first line holds comp.b in its middle and the second merely begins with it, so neither
  // subscribes that group.
  EXPECT_EQ(Choose(" comp.b,comp.c"), "1 comp.c");
}

TEST_F(GroupChoiceTest, RestOfAnOverlongNewsrcLineIsNotReadAsALine) {
  // The tail beyond 1,022 characters looks like a subscription of comp.b.
  std::string sLong = "comp.z: " + std::string(NEWSRC_LINE - 1 - 8, '1') + "comp.b: 1-3\n";
  // The name, colon and blank take eight characters and the ones 1,014, which fills the 1,022 of a
  // read exactly. A second read without skipping would begin right at comp.b: and choose it.
  Newsrc(sLong + "comp.a: 1\n");
  EXPECT_EQ(Choose(" comp.b,comp.a"), "1 comp.a");
}

TEST_F(GroupChoiceTest, CurrentGroupFirstThenListInOrder) {
  Newsrc("");
  EXPECT_EQ(Choose(" comp.a"), "1 comp.a");
  EXPECT_EQ(Choose(" comp.b"), "2 comp.b");
  EXPECT_EQ(Choose(" comp.a,comp.b"), "2 comp.b");  // current group kept
  EXPECT_EQ(Choose(" comp.c,comp.a"), "1 comp.a");  // found in the list
  // Known groups go before new ones: comp.c stood first in the last message, but comp.a was
  // already listed, so no node was made for comp.c.
  EXPECT_EQ(List(), "comp.a;comp.b;");
}

TEST_F(GroupChoiceTest, GroupsAreMatchedByWholeNames) {
  Newsrc("");
  EXPECT_EQ(Choose(" comp.os"), "1 comp.os");
  EXPECT_EQ(Choose(" comp.os.misc"), "2 comp.os.misc");
  EXPECT_EQ(Choose(" alt.test"), "3 alt.test");
  EXPECT_EQ(Choose(" alt.testing"), "4 alt.testing");
  // The current group is now alt.testing, so this goes through the list and must stop at the first
  // node, not at comp.os.misc.
  EXPECT_EQ(Choose(" comp.os"), "1 comp.os");
  EXPECT_EQ(List(), "comp.os;comp.os.misc;alt.test;alt.testing;");
}

TEST_F(GroupChoiceTest, LineWithoutANameIsMail) {
  Newsrc("");
  EXPECT_EQ(Choose(" comp.a"), "1 comp.a");
  // Only separators are left on this line, so the current group is dropped and 0 returned. The
  // group made before stays in the list, and no node with an empty name is added.
  EXPECT_EQ(Choose(" , ,\t "), "0");
  EXPECT_EQ(List(), "comp.a;");
}

TEST(NewsrcLine, OverlongLinesGiveTheirStartAndSkipTheRest) {
  FILE* pf = tmpfile();
  ASSERT_NE(pf, nullptr);
  // The read stops with the buffer full and the LF still unread. That LF has to be skipped too, or
  // it would come back as an extra empty line.
  std::string sExact(NEWSRC_LINE - 1, 'e');  // fills the buffer, LF left over
  // Longer than two buffers, so the skipping has to go on past a single further read.
  std::string sLong(3000, 'l');
  std::string sText = sExact + "\n" + sLong + "\nshort\n\nlast";
  fwrite(sText.data(), 1, sText.size(), pf);
  rewind(pf);
  char ach[NEWSRC_LINE];
  std::vector<std::string> aLines;
  while (ReadLine(pf, ach, sizeof ach)) aLines.push_back(ach);
  fclose(pf);
  // The one empty string comes from the real blank line, and the last line is delivered although
  // no LF ends it.
  EXPECT_EQ(aLines, (std::vector<std::string>{sExact, sLong.substr(0, NEWSRC_LINE - 1), "short", "",
                                              "last"}));
}

}  // namespace

// The JSON key gives back the line's place as written, for any date and
// file; a key short of its fields or with a negative place is refused.
TEST(JsonKeyTest, PlaceReadBackAndBadKeysRefused) {
  struct Case {
    bool fDated;
    int64_t lUtc;
    int iFileNo;
    int32_t lMsgOfs;
    int64_t lLineOfs;
    int32_t cbLine;
  };
  // The place 5000000000 does not fit in 32 bits, so it must be written and read as a 64-bit
  // number. Zero is valid both as a place and as a length.
  for (const Case& c : {Case{true, 733590202, 0, 128, 0, 1},
                        Case{false, 0, 7, 2147483000, 5000000000LL, 65536},
                        Case{true, -62135596800 + 1, 2147483647, 0, 123456789, 0}}) {
    char szKey[JSON_KEY_BUF];
    FormatJsonKey(szKey, c.fDated, c.lUtc, c.iFileNo, c.lMsgOfs, c.lLineOfs, c.cbLine);
    JSONKEY key{};
    ASSERT_TRUE(ParseJsonKey(szKey, &key)) << szKey;
    EXPECT_EQ(key.lLineOfs, c.lLineOfs) << szKey;
    EXPECT_EQ(key.cbLine, c.cbLine) << szKey;
  }
  JSONKEY key{};
  // The first two keys lack fields: one is empty, the other has three of the four. The last two
  // have all four, with a place of -1 and a length of -2.
  for (const char* pszBad : {"", "000000000001>21474836470000000000>12", "x>y>-1>5", "x>y>5>-2"})
    EXPECT_FALSE(ParseJsonKey(pszBad, &key)) << pszBad;
}
