// Plain and regular-expression criteria on texts of an exact size (so that
// AddressSanitizer sees a read past the end).
#include <random>
#include <string>
#include <vector>

#include "search/match/regextext.h"
#include "selection_fixture.h"

namespace {

using MatchTest = SelectionTest;

// One row of the plain-text table. The text is a std::string because some rows hold NUL bytes,
// which a const char* would lose on the way to the length.
struct PlainCase {
  const char* pszWhy;
  std::string sPat;
  bool fCase;
  bool fNot;
  std::string sText;
  // The result after negation: "foo" with fNot set gives 1 on "bar" and 0 on "xfood".
  int iWant;
};

TEST_F(MatchTest, FindPlainTable) {
  using namespace std::string_literals;
  // The rows with "ez" and "ze" aim at a search that looks for the z first. In "zez" the z at
  // offset 0 would put the start of "ez" at -1, so the search must go on to the z at 2. In "eez"
  // the z at 2 leaves one byte where "ze" needs two, so nothing may be found.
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
    // The copy goes into a vector because a std::string keeps a NUL after its bytes, and reading
    // that byte would go unnoticed.
    const std::vector<char> text(c.sText.begin(), c.sText.end());
    // data() of an empty vector may be null, so an empty text is passed as "" with length 0.
    EXPECT_EQ(c.iWant, FindPlain(crit_.aCrit[CRIT_BODY], text.empty() ? "" : text.data(),
                                 static_cast<int32_t>(text.size())))
        << c.pszWhy;
  }
}

// "abc" takes offsets 2 to 4. Length 4 shows only "xxab" and must fail, length 5 just completes
// the match. The buffer itself goes on, so only the length can stop the search.
TEST_F(MatchTest, FindPlainNeverLooksPastTheLength) {
  const std::string s = "xxabcxx";
  for (bool fCase : {true, false}) {
    SetPlain(CRIT_BODY, "abc", fCase);
    EXPECT_EQ(0, FindPlain(crit_.aCrit[CRIT_BODY], s.data(), 4));
    EXPECT_EQ(1, FindPlain(crit_.aCrit[CRIT_BODY], s.data(), 5));
  }
}

TEST_F(MatchTest, EmptyCriterionIsMet) {
  // A writable array, since MatchCrit may change the byte after the value for a while; with length
  // 8 that byte is the array's own NUL.
  char sz[] = "anything";
  for (int i = 0; i < NUM_CRIT; ++i) EXPECT_EQ(1, MatchCrit(crit_.aCrit[i], sz, 8));
}

TEST_F(MatchTest, RegexSeesOnlyItsLengthAndTheByteAfterIsPutBack) {
  char sz[] = "Re: many thanks\nX-Foo: bar\n";
  const int32_t cbValue = 16;  // "Re: many thanks\n"
  // The value ends in the newline at offset 15, so the expected 1 needs $ to hold before that
  // newline.
  SetRegex(CRIT_SUBJECT, "thanks$");
  EXPECT_EQ(1, MatchCrit(crit_.aCrit[CRIT_SUBJECT], sz, cbValue));
  EXPECT_EQ('X', sz[cbValue]);
  SetRegex(CRIT_SUBJECT, "Foo");
  // "Foo" starts at offset 18, outside the 16 bytes given, though it is in the same buffer. With
  // length 27, the whole text, the same expression matches.
  EXPECT_EQ(0, MatchCrit(crit_.aCrit[CRIT_SUBJECT], sz, cbValue));
  EXPECT_EQ('X', sz[cbValue]);
  EXPECT_EQ(1, MatchCrit(crit_.aCrit[CRIT_SUBJECT], sz, 27));
}

TEST_F(MatchTest, RegexCaseAndNegation) {
  char sz[] = "RE: Lost PASSWORD\n";
  SetRegex(CRIT_SUBJECT, "^re: .*password");
  // Without a third argument SetRegex makes a case-sensitive expression, so "re" and "password"
  // miss the capitals here.
  EXPECT_EQ(0, MatchCrit(crit_.aCrit[CRIT_SUBJECT], sz, 18));
  SetRegex(CRIT_SUBJECT, "^re: .*password", false);
  EXPECT_EQ(1, MatchCrit(crit_.aCrit[CRIT_SUBJECT], sz, 18));
  crit_.aCrit[CRIT_SUBJECT].fNot = 1;  // '!' never applies to an expression
  EXPECT_EQ(1, MatchCrit(crit_.aCrit[CRIT_SUBJECT], sz, 18));
}

TEST_F(MatchTest, StrangeFieldCodeFailsAndIsLogged) {
  char sz[] = "x\n";
  // An unknown code counts as a test not met, so it returns 0 and does not let the message
  // through; the log must name each code.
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
  // This compares addresses: the view points into the caller's buffer, so the buffer must outlive
  // it. The length of 18 includes the newline.
  EXPECT_EQ(sz, view_.pchFromVal);
  EXPECT_EQ(18, view_.cbFromVal);
}

// A byte followed by something that allows zero repeats is dropped and ends the run: "colou?r"
// leaves "colo" and "r", and the longer wins. A bound counts as such whatever its number, so
// "xa*yzz{12}w" gives "yz". Groups, brackets, escapes such as \w and 8-bit bytes also part runs,
// and a single byte is too short to be returned.
TEST(RequiredLiteralTest, TakesOnlyWhatEveryMatchContains) {
  const struct {
    const char* pszRegex;
    const char* pszWant;  // "" when there is none
  } aCase[] = {
      {"meteor shower", "meteor shower"},
      {"^re: .*perl$", "re: "},  // the first of the longest runs
      {"colou?r", "colo"},
      {"ab+c", "ab"},
      {"xa*yz{2}w", ""},
      {"xa*yzz{12}w", "yz"},
      {"xab+*c", "xa"},
      {"xab?+cde", "cde"},
      {"x(yz)*w", ""},
      {"a|b", ""},
      {"(foo|bar)baz", "baz"},
      {"[Ss]poke", "poke"},
      {"[]x]yz", "yz"},
      {"[[:alpha:]]+ing", "ing"},
      {"\\.txt$", ".txt"},
      {"\\bword\\>", "word"},
      {"(a)\\1bc", "bc"},
      {"caf\xe9 au lait", " au lait"},
      {"s", ""},
      {"", ""},
      // A bound's digits after a group, a bracket, '.' or an escape are no
      // text: "(ab){1,10}" once required "1,10" and matched nothing.
      {"(ab){1,10}", ""},
      {"[0-9]{4}-x", "-x"},
      {".{2,3}yz", "yz"},
      {"\\w{10}", ""},
  };
  for (const auto& c : aCase) {
    char ach[RegexLiteral::MAX];
    // The string is built from the returned count, so the test needs no NUL in ach, and a count of
    // 0 compares equal to "".
    const int32_t cb = RequiredLiteral(c.pszRegex, ach, sizeof ach);
    EXPECT_EQ(c.pszWant, std::string(ach, static_cast<size_t>(cb))) << c.pszRegex;
  }
}

// The prefilter only saves regexec calls: over random expressions and texts
// MatchCrit says what regexec alone says.
TEST_F(MatchTest, PrefilterNeverChangesTheResult) {
  static constexpr char kPatternBytes[] = "abcAB. *+?|()[]^$\\{}1,0";
  static constexpr char kTextBytes[] = "abcAB .\n*+";
  std::mt19937 rng(1998);
  std::uniform_int_distribution<int> patLen(1, 8), textLen(0, 24);
  // The bounds are inclusive and sizeof counts the closing NUL, hence the 2: kTextBytes has 10
  // bytes and a sizeof of 11, so its indexes run from 0 to 9.
  std::uniform_int_distribution<size_t> patByte(0, sizeof kPatternBytes - 2);
  std::uniform_int_distribution<size_t> textByte(0, sizeof kTextBytes - 2);
  int cCompiled = 0, cMatched = 0;
  for (int iRound = 0; iRound < 20000; ++iRound) {
    std::string sPat;
    for (int n = patLen(rng); n > 0; --n) sPat += kPatternBytes[patByte(rng)];
    const bool fCase = iRound % 2 == 0;
    SRCHCRIT& crit = crit_.aCrit[CRIT_SUBJECT];
    // Many random patterns, such as a lone "(", do not compile; those rounds are skipped.
    if (MakeCriterion(sPat.c_str(), 1, fCase, 0, &crit) != 0) continue;
    ++cCompiled;
    for (int iText = 0; iText < 8; ++iText) {
      std::string sText;
      for (int n = textLen(rng); n > 0; --n) sText += kTextBytes[textByte(rng)];
      // regexec reads up to a NUL, so it must run before the 'X' is added. The text bytes include
      // no NUL that could cut it short.
      const int iWant = regexec(crit.pRegex->get(), sText.c_str(), 0, nullptr, 0) == 0;
      cMatched += iWant;
      sText += 'X';  // the byte after the text, put back by MatchCrit
      ASSERT_EQ(iWant, MatchCrit(crit, sText.data(), static_cast<int32_t>(sText.size()) - 1))
          << "expression \"" << sPat << "\" text \"" << sText << '"';
    }
  }
  // These floors keep the test from passing with nearly every pattern refused or no text matching.
  EXPECT_GT(cCompiled, 1000);
  EXPECT_GT(cMatched, 1000);
}

// The literal search, exact and folded, against a byte-by-byte reading on
// random texts long enough for the vector steps and their tails; the bytes
// include each case of a letter, its neighbours once 0x20 is OR-ed in ('@',
// '`', '{') and 8-bit bytes.
TEST(FindLiteralTest, FindsWhatAByteByByteSearchFinds) {
  static constexpr char kBytes[] = "aAbB@`{[\xe1\xc1 ";
  std::mt19937 rng(2026);
  std::uniform_int_distribution<int> patLen(1, 4), textLen(0, 100);
  std::uniform_int_distribution<size_t> pick(0, sizeof kBytes - 2);
  // Folds by ASCII range alone, whatever the locale, so \xe1 and \xc1 stay different bytes.
  auto upper = [](char ch) { return ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 32) : ch; };
  int cFound = 0;
  for (int iRound = 0; iRound < 20000; ++iRound) {
    std::string sPat, sText;
    for (int n = patLen(rng); n > 0; --n) sPat += kBytes[pick(rng)];
    for (int n = textLen(rng); n > 0; --n) sText += kBytes[pick(rng)];
    const bool fFold = iRound % 2 == 1;
    // For a folded search the key is handed over in upper case, and the reference loop folds only
    // the text to compare with it.
    std::string sKey = sPat;
    if (fFold)
      for (char& ch : sKey) ch = upper(ch);
    bool fWant = false;
    // The sum on the left avoids an unsigned wrap: a key of 4 in a text of 2 gives 4 <= 2 and no
    // pass, where 2 - 4 would be huge.
    for (size_t i = 0; !fWant && i + sKey.size() <= sText.size(); ++i) {
      bool fAll = true;
      for (size_t j = 0; fAll && j < sKey.size(); ++j)
        fAll = (fFold ? upper(sText[i + j]) : sText[i + j]) == sKey[j];
      fWant = fAll;
    }
    cFound += fWant;
    // An index inside the key that changes with the round, such as 7 % 3 = 1; the answer must be
    // the same for whichever index is given. Keys have at least one byte, so the modulo is
    // defined.
    const auto k = static_cast<int32_t>(static_cast<size_t>(iRound) % sKey.size());
    // Only found or not found is compared, not the position returned.
    ASSERT_EQ(FindLiteral(sText.data(), sText.data() + sText.size(), sKey.data(),
                          static_cast<int32_t>(sKey.size()), k, fFold) != nullptr,
              fWant)
        << (fFold ? "folded " : "exact ") << '"' << sKey << "\" in \"" << sText << '"';
  }
  // Makes sure that enough rounds had a real match, since a search that finds nothing would agree
  // with all the others.
  EXPECT_GT(cFound, 2000);
}

}  // namespace
