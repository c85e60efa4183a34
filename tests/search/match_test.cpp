// Plain and regular-expression criteria on texts of an exact size (so that
// AddressSanitizer sees a read past the end).
#include <string>
#include <vector>

#include "selection_fixture.h"

namespace {

using MatchTest = SelectionTest;

struct PlainCase {
  const char* pszWhy;
  std::string sPat;
  bool fCase;
  bool fNot;
  std::string sText;
  int iWant;
};

TEST_F(MatchTest, FindPlainTable) {
  using namespace std::string_literals;
  const PlainCase aCase[] = {
      {"star matches any text", "*", true, false, "whatever", 1},
      {"star matches an empty text", "*", true, false, "", 1},
      {"any pattern starting with a star matches", "*zz", true, false, "abc", 1},
      {"negated star matches nothing", "*", true, true, "whatever", 0},
      {"negated star fails an empty text", "*", true, true, "", 0},
      {"pattern longer than the text", "abc", true, false, "ab", 0},
      {"match at the very end", "abc", true, false, "xxabc", 1},
      {"match at the start", "abc", true, false, "abcxx", 1},
      {"retry one byte after a false start", "aab", true, false, "aaab", 1},
      {"a rarer byte before its place in the pattern", "ez", true, false, "zez", 1},
      {"a rarer byte too near the end", "ze", true, false, "eez", 0},
      {"case-sensitive by default", "abc", true, false, "xABC", 0},
      {"NUL bytes do not end the text", "abc", true, false, "a\0b\0\0abc"s, 1},
      {"folded: mixed case", "abc", false, false, "xaBc", 1},
      {"folded: upper case", "abc", false, false, "ABC", 1},
      {"folded: a blank inside", "abc", false, false, "ab c", 0},
      {"folded: at the very end", "abc", false, false, "xxxAbC", 1},
      {"folded: lower form first fails, upper later matches", "abc", false, false, "abxAbxaBC", 1},
      {"folded: upper form first fails, lower later matches", "abc", false, false, "ABxabxabc", 1},
      {"folded: NUL bytes do not end the text", "abc", false, false, "\0\0a\0ABC"s, 1},
      {"folded: a rarer byte before its place in the pattern", "ez", false, false, "ZeZ", 1},
      {"folded: a rarer byte too near the end", "ze", false, false, "EEz", 0},
      {"folded: first byte not a letter", "[x]", false, false, "-[X]-", 1},
      {"folded: pattern longer than the text", "abcd", false, false, "abc", 0},
      {"folded: only ASCII letters fold", "\xe9t", false, false, "x\xe9T", 1},
      {"folded: 8-bit bytes compared as they are", "\xe9t", false, false, "x\xc9T", 0},
      {"negation: absent", "foo", true, true, "bar", 1},
      {"negation: present", "foo", true, true, "xfood", 0},
      {"negation: folded and present", "foo", false, true, "xFoOd", 0},
  };
  for (const PlainCase& c : aCase) {
    SetPlain(CRIT_BODY, c.sPat, c.fCase, c.fNot);
    const std::vector<char> text(c.sText.begin(), c.sText.end());
    EXPECT_EQ(c.iWant, FindPlain(CRIT_BODY, text.empty() ? "" : text.data(),
                                 static_cast<int32_t>(text.size())))
        << c.pszWhy;
  }
}

TEST_F(MatchTest, FindPlainNeverLooksPastTheLength) {
  const std::string s = "xxabcxx";
  for (bool fCase : {true, false}) {
    SetPlain(CRIT_BODY, "abc", fCase);
    EXPECT_EQ(0, FindPlain(CRIT_BODY, s.data(), 4));
    EXPECT_EQ(1, FindPlain(CRIT_BODY, s.data(), 5));
  }
}

TEST_F(MatchTest, EmptyCriterionIsMet) {
  char sz[] = "anything";
  for (int i = 0; i < NUM_CRIT; ++i) EXPECT_EQ(1, MatchCrit(i, sz, 8));
}

TEST_F(MatchTest, RegexSeesOnlyItsLengthAndTheByteAfterIsPutBack) {
  char sz[] = "Re: many thanks\nX-Foo: bar\n";
  const int32_t cbValue = 16;  // "Re: many thanks\n"
  SetRegex(CRIT_SUBJECT, "thanks$");
  EXPECT_EQ(1, MatchCrit(CRIT_SUBJECT, sz, cbValue));
  EXPECT_EQ('X', sz[cbValue]);
  SetRegex(CRIT_SUBJECT, "Foo");
  EXPECT_EQ(0, MatchCrit(CRIT_SUBJECT, sz, cbValue));
  EXPECT_EQ('X', sz[cbValue]);
  EXPECT_EQ(1, MatchCrit(CRIT_SUBJECT, sz, 27));
}

TEST_F(MatchTest, RegexCaseAndNegation) {
  char sz[] = "RE: Lost PASSWORD\n";
  SetRegex(CRIT_SUBJECT, "^re: .*password");
  EXPECT_EQ(0, MatchCrit(CRIT_SUBJECT, sz, 18));
  SetRegex(CRIT_SUBJECT, "^re: .*password", false);
  EXPECT_EQ(1, MatchCrit(CRIT_SUBJECT, sz, 18));
  gOpt.aCrit[CRIT_SUBJECT].fNot = 1;  // '!' never applies to an expression
  EXPECT_EQ(1, MatchCrit(CRIT_SUBJECT, sz, 18));
}

TEST_F(MatchTest, StrangeFieldCodeFailsAndIsLogged) {
  char sz[] = "x\n";
  EXPECT_EQ(0, TestField(6, sz, 2));
  EXPECT_EQ(0, TestField(-1, sz, 2));
  const std::string sLog = LogText();
  EXPECT_NE(std::string::npos, sLog.find("{100} Got some strange field to test == 6  zelk("));
  EXPECT_NE(std::string::npos, sLog.find("Got some strange field to test == -1"));
}

TEST_F(MatchTest, FieldValuesAreLeftEvenWhenTheTestFails) {
  char sz[] = "alice@example.org\n";
  SetPlain(CRIT_FROM, "bob");
  EXPECT_EQ(0, TestField(HDR_FROM, sz, 18));
  EXPECT_EQ(sz, gField.pchFromVal);
  EXPECT_EQ(18, gField.cbFromVal);
}

}  // namespace
