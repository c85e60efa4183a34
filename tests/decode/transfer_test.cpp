// Quoted-printable and base64, each a table of encoded input and the bytes
// it must give.
#include "search/decode/transfer.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

struct Case {
  const char* pszWhy;
  std::string sIn;
  std::string sWant;
};

std::string Qp(const std::string& s, bool fWord = false) {
  std::vector<char> out(s.size() + 1);
  return std::string(out.data(), static_cast<size_t>(DecodeQuotedPrintable(
                                     s.data(), static_cast<int32_t>(s.size()), out.data(), fWord)));
}

std::string B64(const std::string& s) {
  std::vector<char> out(s.size() + 1);
  return std::string(out.data(), static_cast<size_t>(DecodeBase64(
                                     s.data(), static_cast<int32_t>(s.size()), out.data())));
}

TEST(QuotedPrintable, Table) {
  const Case aCase[] = {
      {"a soft break joins a word", "APC batt=\nery backups\n", "APC battery backups\n"},
      {"soft break with CRLF", "bat=\r\ntery\r\n", "battery\n"},
      {"blanks after the soft-break =", "bat= \t\ntery", "battery"},
      {"=3D is an equals sign", "openssl (=3D 0.9.5a)", "openssl (= 0.9.5a)"},
      {"lower-case hex", "escribi=f3 =c3=a9", "escribi\xf3 \xc3\xa9"},
      {"= before non-hex stays", "a =XY b =\x01", "a =XY b =\x01"},
      {"= with one hex digit then end", "x=4", "x=4"},
      {"= at the very end (a cut line) goes", "abc=", "abc"},
      {"blanks at a line end go", "trail  \t\nnext", "trail\nnext"},
      {"blanks inside a line stay", "a  b\n", "a  b\n"},
      {"CRLF becomes LF", "one\r\ntwo\r\n", "one\ntwo\n"},
      {"long lines are fine", std::string(200, 'x') + "=41", std::string(200, 'x') + "A"},
      {"a NUL byte decodes", "a=00b", std::string("a\0b", 3)},
  };
  for (const Case& c : aCase) EXPECT_EQ(Qp(c.sIn), c.sWant) << c.pszWhy;
}

TEST(QuotedPrintable, EncodedWordForm) {
  EXPECT_EQ(Qp("Sitting_Bull_=FCber", true),
            "Sitting Bull \xfc"
            "ber");
  EXPECT_EQ(Qp("a=\nb", true), "a=\nb") << "no soft breaks inside a word";
  EXPECT_EQ(Qp("a_b", false), "a_b") << "'_' is only a blank in a word";
}

TEST(Base64, Table) {
  const Case aCase[] = {
      {"plain", "SGVsbG8gd29ybGQ=", "Hello world"},
      {"line breaks and CRLF", "SGVs\nbG8g\r\nd29y\nbGQ=\n", "Hello world"},
      {"missing padding, two left", "SGVsbG8gd29ybGQ", "Hello world"},
      {"missing padding, one byte", "IQ", "!"},
      {"a lone last character gives nothing", "SGVsbA", "Hell"},
      {"padded pieces one after another", "VklSVQ==UyEh", "VIRUS!!"},
      {"a stray = mid-group: what came before kept, a new group after", "SGV=sbG8",
       "He\xb1\xb1\xbc"},
      {"characters outside the alphabet skipped", "SG*Vs b$G8", "Hello"},
      {"empty", "", ""},
      {"only padding", "====", ""},
  };
  for (const Case& c : aCase) EXPECT_EQ(B64(c.sIn), c.sWant) << c.pszWhy;
}

// The body form copies runs between '=' and LF whole and works out the
// blanks at a line's end from a run's end: on random text of the bytes that
// matter it gives what a byte-by-byte reading of the rules gives (the
// reference below), wherever the runs, escapes and line ends fall.
std::string QpByteByByte(const std::string& s) {
  auto hex = [](char ch) {
    return (ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'F') || (ch >= 'a' && ch <= 'f');
  };
  auto val = [](char ch) { return ch <= '9' ? ch - '0' : (ch | 0x20) - 'a' + 10; };
  std::string out;
  std::string::size_type nBlank = std::string::npos;  // where the last blanks began
  for (size_t i = 0; i < s.size(); ++i) {
    const char ch = s[i];
    if (ch == '=') {
      size_t j = i + 1;
      if (j + 1 < s.size() && hex(s[j]) && hex(s[j + 1])) {
        out += static_cast<char>(val(s[j]) * 16 + val(s[j + 1]));
        nBlank = std::string::npos;
        i = j + 1;
        continue;
      }
      while (j < s.size() && (s[j] == ' ' || s[j] == '\t')) ++j;
      if (j + 1 < s.size() && s[j] == '\r' && s[j + 1] == '\n') ++j;
      if (j >= s.size() || s[j] == '\n') {
        i = j;
        continue;
      }
      out += '=';
      nBlank = std::string::npos;
    } else if (ch == '\n') {
      if (nBlank != std::string::npos) out.resize(nBlank);
      if (!out.empty() && out.back() == '\r') out.pop_back();
      out += '\n';
      nBlank = std::string::npos;
    } else {
      if (ch == ' ' || ch == '\t') {
        if (nBlank == std::string::npos) nBlank = out.size();
      } else if (ch != '\r') {
        nBlank = std::string::npos;
      }
      out += ch;
    }
  }
  return out;
}

TEST(QuotedPrintable, RunsGiveWhatByteByByteGives) {
  const std::string asPiece[] = {"=", "=3D", "=e9", "=4", "=\n", "= \t\n", "=\r\n", "\n",
                                 "\r\n", "\r", " ", "\t", "  ", "word", "x", "=G1", "\xe9"};
  std::mt19937 rng(26);
  std::uniform_int_distribution<int> count(0, 40);
  std::uniform_int_distribution<size_t> pick(0, std::size(asPiece) - 1);
  for (int iRound = 0; iRound < 50000; ++iRound) {
    std::string s;
    for (int n = count(rng); n > 0; --n) s += asPiece[pick(rng)];
    ASSERT_EQ(QpByteByByte(s), Qp(s)) << testing::PrintToString(s);
  }
}

// Base64 takes whole groups four characters at a time: the same bytes as
// one character at a time, whatever breaks the groups (line ends, junk,
// padding inside the text).
TEST(Base64, GroupsAtATimeGiveWhatOneByOneGives) {
  const std::string asPiece[] = {"QUJD", "ZGVm", "Zw", "==", "=", "\n", "\r\n", " ", "!", "Q", "+/"};
  std::mt19937 rng(64);
  std::uniform_int_distribution<int> count(0, 40);
  std::uniform_int_distribution<size_t> pick(0, std::size(asPiece) - 1);
  for (int iRound = 0; iRound < 50000; ++iRound) {
    std::string s;
    for (int n = count(rng); n > 0; --n) s += asPiece[pick(rng)];
    // One character at a time: the decoder fed a copy with each alphabet
    // character followed by a blank, which it skips, so no group is whole
    // in four consecutive bytes.
    std::string sSpread;
    for (char ch : s) {
      sSpread += ch;
      sSpread += ' ';
    }
    ASSERT_EQ(B64(sSpread), B64(s)) << testing::PrintToString(s);
  }
}

TEST(TransferEncoding, NamesAnyCaseWithBlanks) {
  EXPECT_EQ(LookupTransferEncoding(" Quoted-Printable\n", 18), CTE_QP);
  EXPECT_EQ(LookupTransferEncoding("BASE64", 6), CTE_BASE64);
  EXPECT_EQ(LookupTransferEncoding("\"base64\"", 8), CTE_BASE64);
  EXPECT_EQ(LookupTransferEncoding("8bit", 4), CTE_IDENTITY);
  EXPECT_EQ(LookupTransferEncoding("x-uuencode", 10), CTE_IDENTITY);
}

}  // namespace
