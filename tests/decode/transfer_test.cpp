// Quoted-printable and base64, each a table of encoded input and the bytes
// it must give.
#include "search/decode/transfer.h"

#include <gtest/gtest.h>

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

TEST(TransferEncoding, NamesAnyCaseWithBlanks) {
  EXPECT_EQ(LookupTransferEncoding(" Quoted-Printable\n", 18), CTE_QP);
  EXPECT_EQ(LookupTransferEncoding("BASE64", 6), CTE_BASE64);
  EXPECT_EQ(LookupTransferEncoding("\"base64\"", 8), CTE_BASE64);
  EXPECT_EQ(LookupTransferEncoding("8bit", 4), CTE_IDENTITY);
  EXPECT_EQ(LookupTransferEncoding("x-uuencode", 10), CTE_IDENTITY);
}

}  // namespace
