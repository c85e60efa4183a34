// The piece test's header pass, every way it reads (byte by byte, SSE2,
// AVX2 where this processor has it), against the definition written out
// plainly here: the triggers before the first LF pair, and the first Date:
// line before a NUL or that pair.
#include "search/scan/headerpass.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

bool IsTriggerAt(const std::string& s, size_t j) {
  if (static_cast<unsigned char>(s[j]) >= 0x80) return true;
  if (s.compare(j, 2, "=?") == 0) return true;
  if (s.size() - j < 9) return false;
  std::string sLower = s.substr(j, 9);
  for (char& ch : sLower) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch | 0x20);
  }
  return sLower == "content-t";
}

// The LF of the first LF pair, or the text's length.
size_t HeaderEnd(const std::string& s) {
  const size_t i = s.find("\n\n");
  return i == std::string::npos ? s.size() : i;
}

bool Trigger(const std::string& s) {
  const size_t iEnd = HeaderEnd(s);
  for (size_t j = 0; j < iEnd; ++j) {
    if (IsTriggerAt(s, j)) return true;
  }
  return false;
}

// The first line start holding "Date: " with no NUL before it and no LF
// pair before its LF; the text's length when there is none.
size_t FirstDate(const std::string& s) {
  const size_t iEnd = HeaderEnd(s);
  for (size_t p = 0; p < s.size(); ++p) {
    if (p > 0 && s[p - 1] == '\0') break;
    if (p > 0 && p - 1 > iEnd) break;
    if ((p == 0 || s[p - 1] == '\n') && s.compare(p, 6, "Date: ") == 0) return p;
  }
  return s.size();
}

// Every way this build and processor read, against the definition.
void ExpectAsDefined(const std::string& s) {
  const bool fWant = Trigger(s);
  const size_t iWantDate = FirstDate(s);
  int cWays = 0;
  for (HeaderPassWay way : {HeaderPassWay::BYTES, HeaderPassWay::SSE2, HeaderPassWay::AVX2}) {
    for (bool fDates : {false, true}) {
      HeaderPass pass;
      if (!ScanHeaderWay(way, s.data(), s.size(), fDates, &pass)) continue;
      ++cWays;
      ASSERT_EQ(pass.fTrigger, fWant) << "way " << static_cast<int>(way) << ", dates " << fDates;
      if (fDates && !fWant) {
        ASSERT_EQ(pass.iDate, iWantDate) << "way " << static_cast<int>(way);
      }
    }
  }
  ASSERT_GE(cWays, 2);  // bytes at least
  const HeaderPass best = ScanHeader(s.data(), s.size(), true);
  ASSERT_EQ(best.fTrigger, fWant);
  if (!fWant) {
    ASSERT_EQ(best.iDate, iWantDate);
  }
}

// What a header is made of, the bytes the pass looks for among them.
const std::vector<std::string>& Pieces() {
  static const std::vector<std::string> a = {
      "Subject: a thing\n", "Path: a!b!c\n", "x", "ab", "  ", "\n", "\n\n", "D", "Date: ",
      "\nDate: 1 Apr 93\n", "Date:", "=", "?", "=?", "c", "C", "-", "content-t", "Content-Type",
      "CONTENT-T", "cOnTeNt-t", "content-", "contentxt", "content-length", std::string(1, '\0'),
      "\xe9", "\x80", "\xff", "\x7f", "c......-"};
  return a;
}

TEST(HeaderPassTest, EachTriggerAtEveryPlaceAcrossTheSteps) {
  // Each trigger (and each near miss) at every offset past several step
  // widths, so each lies on, before and across a step's edge, with the
  // header ending after it, before it, or not at all.
  const std::string sFill(200, 'a');
  const std::string asAt[] = {"\xe9", "=?", "content-t", "CONTENT-T", "Content-Transfer",
                              "= ?", "=", "content-", "\nDate: x", std::string("\0\nDate: ", 8)};
  for (const std::string& sAt : asAt) {
    for (size_t iAt = 0; iAt <= 140; ++iAt) {
      SCOPED_TRACE(std::to_string(iAt) + " " + sAt);
      std::string s = sFill.substr(0, iAt) + sAt + sFill;
      ExpectAsDefined(s);
      ExpectAsDefined(s.substr(0, iAt + sAt.size()));      // it ends the text
      ExpectAsDefined(s.substr(0, iAt + sAt.size() - 1));  // cut by the end
      ExpectAsDefined(sFill.substr(0, iAt) + "\n\n" + sAt + sFill);  // in the body
      ExpectAsDefined("Date: 1\n" + s);
      ExpectAsDefined(sFill.substr(0, iAt) + "\n" + sAt + "\n\n" + sFill);
    }
  }
}

TEST(HeaderPassTest, RandomHeadersReadAsDefined) {
  std::mt19937 rng(26);
  const std::vector<std::string>& aPieces = Pieces();
  std::uniform_int_distribution<size_t> pickPiece(0, aPieces.size() - 1);
  std::uniform_int_distribution<int> pickCount(0, 60);
  std::uniform_int_distribution<int> pickFill(0, 40);
  size_t cTrigger = 0, cDate = 0;
  for (int iRound = 0; iRound < 20000; ++iRound) {
    std::string s;
    const int cPieces = pickCount(rng);
    for (int i = 0; i < cPieces; ++i) {
      // Mostly plain header text, so that many texts have no trigger.
      if (rng() % 4 != 0) {
        s += std::string(static_cast<size_t>(pickFill(rng)), static_cast<char>('a' + rng() % 26));
        if (rng() % 3 == 0) s += '\n';
      } else {
        s += aPieces[pickPiece(rng)];
      }
    }
    SCOPED_TRACE(::testing::PrintToString(s));
    ExpectAsDefined(s);
    if (HasFatalFailure()) return;
    cTrigger += Trigger(s) ? 1 : 0;
    cDate += !Trigger(s) && FirstDate(s) < s.size() ? 1 : 0;
  }
  // The texts reached both answers (a mix that found neither would test little).
  EXPECT_GT(cTrigger, 2000u);
  EXPECT_LT(cTrigger, 18000u);
  EXPECT_GT(cDate, 500u);
}

}  // namespace
