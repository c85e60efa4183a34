// Matching on decoded text: case folding of non-ASCII letters for plain
// patterns and expressions, '.' and brackets as one character, and one
// compiled pattern used by several threads at once.
#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <thread>
#include <vector>

#include "search/decode/dmatch.h"

namespace {

// Compiles patterns and matches them against UTF-8 text, checking the answers, the case folding
// beneath them, the error path, the C locale afterwards and use from several threads. Matches()
// does a single compile and match for the table test, while the other tests hold their own
// DecodedPattern to look at what one call leaves behind. A pattern has to be compiled before it is
// matched, and Match takes a FoldBuffer from its caller, so threads can share a pattern but not a
// buffer.
bool Matches(const std::string& sPat, bool fRegex, bool fCase, const std::string& sText) {
  DecodedPattern pat;
  char szErr[100];
  // An ASSERT_ macro returns without a value and would not compile in a function returning bool,
  // so a failed compile is recorded here and the match still runs.
  EXPECT_EQ(pat.Compile(sPat.c_str(), fRegex, fCase, szErr, sizeof szErr), 0) << sPat;
  // Made on the first call, reused by every later one and kept until the process ends. This suits
  // the table test, which runs on one thread.
  static FoldBuffer* pFold = new FoldBuffer;
  return pat.Match(sText.data(), static_cast<int32_t>(sText.size()), pFold);
}

// The two flags stand side by side and are both bool, so swapping them in a row compiles without
// complaint: fRegex comes first, then fCase, where true means that case counts.
struct Case {
  const char* pszWhy;
  std::string sPat;
  bool fRegex;
  bool fCase;
  std::string sText;
  bool fWant;
};

TEST(DecodedMatch, Table) {
  const Case aCase[] = {
      {"plain, exact", "Mich\xc3\xa8l", false, true, "From: Mich\xc3\xa8l <m@x>", true},
      {"plain, exact, other case fails", "MICH\xc3\x88L", false, true, "Mich\xc3\xa8l", false},
      {"plain folded: \xc3\x89/\xc3\xa9", "\xc3\x89T\xc3\x89", false, false,
       "un \xc3\xa9t\xc3\xa9 chaud", true},
      {"plain folded: \xc3\x9c/\xc3\xbc",
       "\xc3\xbc"
       "ber",
       false, false,
       "Sitting Bull \xc3\x9c"
       "BER alles",
       true},
      {"plain folded: Cyrillic", "\xd0\x96\xd0\xa3\xd0\x9a", false, false,
       "\xd0\xb6\xd1\x83\xd0\xba", true},
      {"plain folded: final sigma", "\xce\xa3\xce\x9f\xce\xa6\xce\x9f\xce\xa3", false, false,
       "\xcf\x83\xce\xbf\xcf\x86\xce\xbf\xcf\x82", true},
      {"plain folded: ASCII still folds", "sitting BULL", false, false, "Sitting Bull", true},
      {"plain folded: different letters differ", "\xc3\xa9t\xc3\xa9", false, false, "ete", false},
      {"expression, case ignored: \xc3\x89/\xc3\xa9", "^\xc3\xa9t\xc3\xa9$", true, false,
       "\xc3\x89T\xc3\x89", true},
      {"expression, case ignored: sigma forms", "\xcf\x82", true, false, "\xce\xa3", true},
      {"expression, case ignored: Cyrillic", "\xd0\xb6\xd1\x83\xd0\xba", true, false,
       "\xd0\x96\xd0\xa3\xd0\x9a", true},
      {"'.' takes one character", "^caf.$", true, true, "caf\xc3\xa9", true},
      {"four dots are four characters", "^.{4}$", true, true, "\xd0\xb6\xd1\x83\xd0\xba\xd0\xb0",
       true},
      {"a bracket takes one character", "^caf[\xc3\xa8\xc3\xa9]$", true, true, "caf\xc3\xa9", true},
      {"a negated bracket takes one character", "^caf[^x]$", true, true, "caf\xc3\xa9", true},
      {"a character class holds letters", "^[[:alpha:]]+$", true, true, "\xd0\xb6\xd1\x83\xd0\xba",
       true},
      {"newline-aware like the stored side", "^second", true, true, "first\nsecond\n", true},
      {"$ before the final LF", "subject$", true, true, "a subject\n", true},
  };
  // The row's name is printed on a mismatch because the patterns themselves are mostly escaped
  // bytes.
  for (const Case& c : aCase)
    EXPECT_EQ(Matches(c.sPat, c.fRegex, c.fCase, c.sText), c.fWant) << c.pszWhy;
}

// Eight ASCII bytes fold at once: the bytes next to 'A' and 'Z' stay.
TEST(DecodedMatch, FoldingLeavesTheNeighboursOfTheLettersAlone) {
  // '@' and '[' enclose the capitals and '`' and '{' the small letters. A range check off by one
  // would turn '@' (0x40) into '`' (0x60) or '[' (0x5B) into '{' (0x7B). Two groups of eight make
  // 16 ASCII bytes before the two-byte letter.
  const std::string s = "@AZ[`az{@AZ[`az{\xc3\x89@Z";
  char ach[64];
  int32_t cb = FoldUtf8(s.data(), static_cast<int32_t>(s.size()), ach, sizeof ach);
  EXPECT_EQ(std::string(ach, static_cast<size_t>(cb)), "@az[`az{@az[`az{\xc3\xa9@z");
  // With room for 17 bytes the 16 ASCII bytes fit, but the next letter would need bytes 17 and 18,
  // so it is left out whole and the result is 16.
  EXPECT_EQ(FoldUtf8(s.data(), static_cast<int32_t>(s.size()), ach, 17), 16)
      << "cut before a character";
}

// Taking the two bytes of \xc3\x89 as one character for '.' needs multibyte rules, while a program
// starts in the "C" locale, where MB_CUR_MAX is 1. The check after the match relies on no other
// code in the process having called setlocale.
TEST(DecodedMatch, TheThreadLocaleIsPutBack) {
  DecodedPattern pat;
  ASSERT_EQ(pat.Compile("caf.", true, false), 0);
  FoldBuffer fold;
  EXPECT_TRUE(pat.Match("CAF\xc3\x89", 5, &fold));
  EXPECT_EQ(MB_CUR_MAX, 1u) << "the caller's C locale is back after matching";
}

TEST(DecodedMatch, BadExpressionReportsItsError) {
  DecodedPattern pat;
  // Starts empty, so the later check on its first byte shows that Compile wrote a message.
  char szErr[100] = "";
  EXPECT_NE(pat.Compile("a(b", true, true, szErr, sizeof szErr), 0);
  EXPECT_NE(szErr[0], '\0');
  FoldBuffer fold;
  // The text equals the rejected pattern byte for byte, and a pattern that failed to compile must
  // still match nothing.
  EXPECT_FALSE(pat.Match("a(b", 3, &fold));
}

// One compiled pattern of each kind, four threads, each with its own fold
// buffer: every thread gets the answers one thread gets.
TEST(DecodedMatch, OnePatternManyThreads) {
  std::vector<std::string> asText;
  // Text i has i * 7 letters 'x' in front, from 0 to 1393 bytes. Every third one, starting with
  // text 0, ends in plain "ete", which neither pattern may match.
  for (int i = 0; i < 200; ++i)
    asText.push_back(std::string(static_cast<size_t>(i * 7), 'x') +
                     (i % 3 ? "\xc3\x89t\xc3\xa9" : "ete") + "\n");
  DecodedPattern regex, plain;
  ASSERT_EQ(regex.Compile("[\xc3\xa9]t.$", true, false), 0);
  ASSERT_EQ(plain.Compile("\xc3\x89T\xc3\x89", false, false), 0);
  std::vector<int> aWant;
  FoldBuffer fold;
  // Packs both answers into one number, the expression as 2 and the plain pattern as 1. The values
  // are taken on this thread before the others start, as the reference for them.
  for (const std::string& s : asText)
    aWant.push_back(regex.Match(s.data(), static_cast<int32_t>(s.size()), &fold) * 2 +
                    plain.Match(s.data(), static_cast<int32_t>(s.size()), &fold));
  // One counter for each thread. A thread writes only its own element and the main thread reads
  // them after the joins, so no lock is needed.
  std::vector<int> aBad(4, 0);
  std::vector<std::thread> aThread;
  // The thread number is captured by value because the loop changes t while the threads run. The
  // patterns, texts and expected answers are captured by reference and must outlive the threads,
  // which the joins below ensure.
  for (int t = 0; t < 4; ++t)
    aThread.emplace_back([&, t] {
      FoldBuffer own;
      for (int round = 0; round < 20; ++round)
        for (size_t i = 0; i < asText.size(); ++i) {
          const std::string& s = asText[i];
          int iGot = regex.Match(s.data(), static_cast<int32_t>(s.size()), &own) * 2 +
                     plain.Match(s.data(), static_cast<int32_t>(s.size()), &own);
          if (iGot != aWant[i]) ++aBad[static_cast<size_t>(t)];
        }
    });
  for (std::thread& th : aThread) th.join();
  for (int t = 0; t < 4; ++t) EXPECT_EQ(aBad[static_cast<size_t>(t)], 0) << "thread " << t;
  // Ties the reference to known answers, since threads that agree with a wrong reference would
  // pass: text 0 is "ete" and gives 0, text 1 ends in the accented word and gives 2 + 1 = 3.
  EXPECT_EQ(aWant[0], 0);
  EXPECT_EQ(aWant[1], 3);
}

}  // namespace
