// The compiler's cost read from an expression's text: the classes of cheap
// expressions that cost the C library's compiler seconds to minutes and
// gigabytes must count above the limits, and everyday ones well below.
#include "search/match/regextext.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string Times(const std::string& s, int c) {
  std::string out;
  for (int i = 0; i < c; ++i) out += s;
  return out;
}

// Refused by the switch reader when compiled alone.
bool TooDear(const std::string& sRegex) {
  REGEXCOST cost = RegexCost(sRegex.c_str());
  return cost.fEmptyLoop || cost.cAnchors > REGEX_ANCHORS_MAX || cost.cAtoms > REGEX_ATOMS_MAX;
}

TEST(RegexCost, ExpressionsThatBlowTheCompilerUpCountAboveTheLimits) {
  // What each cost glibc 2.36's regcomp, measured: CPU time / peak memory.
  const struct {
    std::string sRegex;
    const char* pszMeasured;
  } cases[] = {
      {"($){1,1000}", "18.8 s / 3.9 GB"},
      {"(^){1,1000}", "181 s / 4 GB"},
      {"(){1,4999}", "4.2 s / 891 MB"},
      {"(|a){1,4999}", "3.5 s / 695 MB"},
      {"(a|){1,4999}", "as (|a)"},
      {"(\\b){1,70}", "10 s, then out of memory at 1.8 GB"},
      {"(^|$){1,50}", "4.4 s / 556 MB"},
      {"(a|\\b){1,70}", "17 s, then out of memory at 2.1 GB"},
      {"(x?){1,70}{1,70}", "2.9 s / 571 MB"},
      {Times("\\b", 200), "12 s, then out of memory at 1.7 GB"},
      {Times("$", 1000), "5.6 s / 1.3 GB"},
      {Times("(^|$)", 50), "3.2 s / 581 MB"},
      {Times("(\\b)*", 12), "6.2 s"},
      {Times("(\\b|\\B)*", 8), "more than 26 s"},
      {"(\\<|\\>|^|$)*(\\<|\\>|^|$)*", "2.7 s"},
      {"(\\<|\\>|^|$|\\`|\\')*(\\<|\\>|^|$|\\`|\\')*(\\<|\\>|^|$|\\`|\\')*", "more than 28 s"},
      {"((\\b)?x)*", "an anchor loop inside another repetition"},
      {Times("()", 5000), "1.9 s / 386 MB"},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(TooDear(c.sRegex)) << c.sRegex << " (" << c.pszMeasured << ")";
  }
}

TEST(RegexCost, EverydayExpressionsCountLittle) {
  // Each costs the compiler at most a few milliseconds and megabytes.
  const std::string cases[] = {
      "^Re:",
      "\\bsoup\\b",
      "^$",
      "^(Re|Fwd): .*yarn$",
      "(^|[^a-z])cat([^a-z]|$)",
      "^.*(ab|x)?.+$",
      "\\<(foo|bar)\\>",
      "(\\<a|\\>b)*(\\<a|\\>b)*",
      "(\\bx){1,16}",
      Times("\\b", 16),
      Times("(\\b|\\B)", 8),
      Times("$", 32),
      "(){1,1666}",
      "(|a){1,1250}",
      "[0-9]{4}-[0-9]{2}",
      "^\\*",     // an escaped star is no repetition
      "[$^]*x",   // nor are anchors inside a bracket expression
      "^*",       // a repeated bare anchor is the compiler's own error
  };
  for (const auto& s : cases) {
    REGEXCOST cost = RegexCost(s.c_str());
    EXPECT_FALSE(TooDear(s)) << s << ": " << cost.cAtoms << " atoms, " << cost.cAnchors
                             << " anchors, loop " << cost.fEmptyLoop;
  }
}

TEST(RegexCost, CountsOfSmallExpressions) {
  const struct {
    const char* pszRegex;
    long cAtoms;
    long cAnchors;
  } cases[] = {
      {"abc", 3, 0},       {"()", 3, 0},        {"(|a)", 4, 0},     {"a|", 4, 0},
      {"^a$", 3, 2},       {"\\ba\\B", 3, 4},   {"(\\<a){3}", 6, 3}, {"x{1,5}", 5, 0},
      {"[]a^$]", 1, 0},    {"a\\$", 2, 0},      {"a{,}", 2, 0},      {"(ab|c)+", 6, 0},
  };
  for (const auto& c : cases) {
    REGEXCOST cost = RegexCost(c.pszRegex);
    EXPECT_EQ(cost.cAtoms, c.cAtoms) << c.pszRegex;
    EXPECT_EQ(cost.cAnchors, c.cAnchors) << c.pszRegex;
    EXPECT_FALSE(cost.fEmptyLoop) << c.pszRegex;
  }
}

TEST(RegexCost, BackReferencesOutsideBracketsAndBounds) {
  const struct {
    const char* pszRegex;
    bool fBackRef;
  } cases[] = {
      {"(.*)(.*)(.*)(.*)(.*)\\5\\4\\3\\2\\1", true},
      {"(a)\\1", true},
      {"(a)x\\9", true},
      {"\\\\1", false},     // an escaped backslash, then '1'
      {"[\\1]", false},     // a backslash and '1' in a bracket expression
      {"[]\\1]", false},
      {"b{1,\\5}", false},  // the compiler reads a bound's "\5" as 5
      {"\\0", false},
      {"\\b\\<\\w", false},
      {"x\\", false},
  };
  for (const auto& c : cases) EXPECT_EQ(HasBackReference(c.pszRegex), c.fBackRef) << c.pszRegex;
}

}  // namespace
