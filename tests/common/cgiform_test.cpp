/*
 * Checks how form text becomes a linked list of name and value entries, both from a query string
 * and from a body read on standard input. A helper flattens the returned list into pairs, so a
 * whole result compares with a literal in one step. The body cases first point stdin at a scratch
 * file, then read on from the same stream to see how much was consumed.
 */
#include "common/cgiform.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/testutil/run_program.h"

namespace {

using Pair = std::pair<std::string, std::optional<std::string>>;

// A null szValue becomes nullopt, so "flag" and "x=" give different pairs. A null list gives an
// empty vector, which is what "&&&" has to produce.
std::vector<Pair> Entries(const CGIENTRY* pEntry) {
  std::vector<Pair> out;
  for (; pEntry; pEntry = pEntry->pNext) {
    std::optional<std::string> value;
    if (pEntry->szValue) value = pEntry->szValue;
    out.emplace_back(pEntry->szName, value);
  }
  return out;
}

struct SplitCase {
  const char* pszText;
  std::vector<Pair> expected;
};

// Values are decoded once and names not at all: "%2541" gives "%41", not "A", and "a%20b" stays as
// it is. A '+' becomes a blank while "%2B" ends as a real plus, so the two must not be mixed up.
// In "%g1x" the 'g' counts as 0, giving 0 * 16 + 1 = byte 1, then "x".
TEST(FormDecoding, SplitsAndDecodesQueryStrings) {
  const SplitCase cases[] = {
      {"a=1&b=2", {{"a", "1"}, {"b", "2"}}},
      {"a=1&&b=2&", {{"a", "1"}, {"b", "2"}}},
      {"&&&a=1", {{"a", "1"}}},
      {"flag&x=1", {{"flag", std::nullopt}, {"x", "1"}}},
      {"x=", {{"x", ""}}},
      {"x=a=b", {{"x", "a=b"}}},
      {"v=a+b%2Bc", {{"v", "a b+c"}}},
      {"v=%2541", {{"v", "%41"}}},
      {"v=%41%42", {{"v", "AB"}}},
      {"v=%4a&w=%4A", {{"v", "J"}, {"w", "J"}}},
      {"a%20b=1", {{"a%20b", "1"}}},
      {"a+b=1", {{"a+b", "1"}}},
      // A '%' without two characters behind it stays as it is.
      {"v=50%", {{"v", "50%"}}},
      {"v=%4", {{"v", "%4"}}},
      {"v=%", {{"v", "%"}}},
      {"v=%4&w=1", {{"v", "%4"}, {"w", "1"}}},
      // Characters that are not hex digits count as '0'; byte 0 ends the value.
      {"v=%zz1", {{"v", ""}}},
      {"v=%g1x", {{"v", "\x01x"}}},
      {"v=ab%00cd", {{"v", "ab"}}},
      {"v=%2b%25", {{"v", "+%"}}},
      {"FILE=a&FILE=b", {{"FILE", "a"}, {"FILE", "b"}}},
      {"&&&", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszText);
    EXPECT_EQ(Entries(SplitQueryString(c.pszText)), c.expected);
  }
}

TEST(FormDecoding, EmptyOrNullTextGivesNoList) {
  EXPECT_EQ(SplitQueryString(""), nullptr);
  EXPECT_EQ(SplitQueryString(nullptr), nullptr);
}

TEST(FormDecoding, HexDigitValueTreatsZeroAndNonDigitsAsZero) {
  const std::pair<int, int> cases[] = {{'0', 0}, {'1', 1}, {'9', 9}, {'A', 10}, {'f', 15},
                                       {'F', 15}, {'G', 0}, {'g', 0}, {' ', 0}, {0, 0}};
  for (auto [c, v] : cases) EXPECT_EQ(HexDigitValue(c), v) << static_cast<char>(c);
}

TEST(FormDecoding, PlusToSpaceKeepsNull) {
  EXPECT_EQ(PlusToSpace(nullptr), nullptr);
  char sz[] = "+a++b+";
  EXPECT_STREQ(PlusToSpace(sz), " a  b ");
}

// ReadFormData reads standard input: each case puts the body in a file and
// reopens stdin on it.
class PostBodyTest : public ::testing::Test {
 protected:
  void SetBody(const std::string& sBody) {
    std::string sPath = dir_.Write("body", sBody);
    ASSERT_NE(freopen(sPath.c_str(), "rb", stdin), nullptr);
  }
  // Reads through stdio like the code under test, so bytes already buffered in stdin are not lost
  // from the remainder.
  std::string Rest() {
    std::string s;
    for (int ch; (ch = getchar()) != EOF;) s += static_cast<char>(ch);
    return s;
  }
  testutil::ScratchDir dir_;
};

TEST_F(PostBodyTest, ReadingStopsAtLineFeed) {
  // The body is exactly 7 bytes long, so only the line feed can end the reading early here.
  SetBody("a=1\nb=2");
  EXPECT_EQ(Entries(ReadFormData(7)), (std::vector<Pair>{{"a", "1"}}));
}

TEST_F(PostBodyTest, LengthShorterThanBodyCutsTheBody) {
  SetBody("subject=abcdef&file=x");
  // "subject=" takes 8 of the 11 bytes, which leaves three for the value. Rest then shows that not
  // one byte more was taken.
  EXPECT_EQ(Entries(ReadFormData(11)), (std::vector<Pair>{{"subject", "abc"}}));
  EXPECT_EQ(Rest(), "def&file=x");
}

TEST_F(PostBodyTest, LengthLongerThanBodyStopsAtEndOfInput) {
  SetBody("a=1&b=%41");
  EXPECT_EQ(Entries(ReadFormData(1000)), (std::vector<Pair>{{"a", "1"}, {"b", "A"}}));
}

TEST_F(PostBodyTest, ZeroOrNonNumericLengthReadsNothing) {
  SetBody("a=1");
  EXPECT_EQ(ReadFormData(0), nullptr);
  // atoi gives 0 for text without a leading number, so this is the zero case as a converted length
  // would bring it.
  EXPECT_EQ(ReadFormData(atoi("abc")), nullptr);
  EXPECT_EQ(ReadFormData(-5), nullptr);
  EXPECT_EQ(Rest(), "a=1");
}

}  // namespace
