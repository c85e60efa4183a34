// Quoted-printable and base64, each a table of encoded input and the bytes
// it must give, and each against a byte-by-byte reading of its rules on
// random text made to put line ends, junk and escapes at every place
// within and across the decoders' 16- and 32-byte steps.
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

// Base64 read one character at a time, as the rules in transfer.h say.
std::string B64ByteByByte(const std::string& s) {
  static const std::string kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  uint32_t acc = 0;
  int n = 0;
  auto flush = [&] {
    if (n >= 2) out += static_cast<char>(acc >> (6 * n - 8));
    if (n >= 3) out += static_cast<char>(acc >> (6 * n - 16));
    acc = 0;
    n = 0;
  };
  for (char ch : s) {
    const size_t v = kAlphabet.find(ch);
    if (v == std::string::npos) {
      if (ch == '=') flush();
      continue;
    }
    acc = acc << 6 | static_cast<uint32_t>(v);
    if (++n == 4) {
      out += static_cast<char>(acc >> 16);
      out += static_cast<char>(acc >> 8);
      out += static_cast<char>(acc);
      acc = 0;
      n = 0;
    }
  }
  flush();
  return out;
}

constexpr int kGuard = 40;  // bytes after the output buffer a decoder must leave alone
constexpr char kUnwritten = '\x5A';

// The levels this CPU runs, the scalar decoder first.
std::vector<VectorLevel> Levels() {
  std::vector<VectorLevel> a;
  for (VectorLevel level : {VECTOR_NONE, VECTOR_SSSE3, VECTOR_AVX2})
    if (level <= CpuVectorLevel()) a.push_back(level);
  return a;
}

// Decoded at `level` into a buffer as large as the input: no byte past
// the result may change (the vector steps write exactly their groups).
std::string B64At(VectorLevel level, const std::string& s) {
  std::vector<char> out(s.size() + kGuard, kUnwritten);
  const int32_t cb = DecodeBase64At(level, s.data(), static_cast<int32_t>(s.size()), out.data());
  for (size_t k = static_cast<size_t>(cb); k < out.size(); ++k)
    if (out[k] != kUnwritten) return "written past the result at " + std::to_string(k);
  return std::string(out.data(), static_cast<size_t>(cb));
}

// Every byte value at every place of a text two 32-byte steps long: the
// vector classification agrees with the alphabet, and a block stops at its
// first stranger whatever it is.
TEST(Base64, EveryByteAtEveryPlaceOfTwoSteps) {
  // The whole alphabet and two groups more.
  const std::string sClean =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/QUJDRGVm";
  ASSERT_EQ(sClean.size() % 4, 0u);
  ASSERT_GE(sClean.size(), 64u);
  for (VectorLevel level : Levels()) {
    for (int b = 0; b < 256; ++b) {
      for (size_t k = 0; k < 64; ++k) {
        std::string s = sClean;
        s[k] = static_cast<char>(b);
        ASSERT_EQ(B64At(level, s), B64ByteByByte(s))
            << "level " << level << ", byte " << b << " at " << k;
      }
    }
  }
}

// Random text of clean runs of every length between line ends (LF, CRLF),
// blanks, junk, "=" and "==" in the middle and no padding at the end.
TEST(Base64, VectorStepsGiveWhatByteByByteGives) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const std::string asBreak[] = {"\n", "\r\n", " ", "\t", "=", "==", "*", "\x80", "\xff",
                                 std::string(1, '\0'), "\r\n\r\n", "-"};
  std::mt19937 rng(1026);
  std::uniform_int_distribution<int> run(0, 80);
  std::uniform_int_distribution<int> runs(0, 5);
  std::uniform_int_distribution<size_t> pickBreak(0, std::size(asBreak) - 1);
  const std::vector<VectorLevel> aLevel = Levels();
  for (int iRound = 0; iRound < 30000; ++iRound) {
    std::string s;
    for (int n = runs(rng); n >= 0; --n) {
      // Mostly whole lines of 76 (19 groups), as encoders write them.
      const int cch = iRound % 3 == 0 ? 76 : run(rng);
      for (int k = 0; k < cch; ++k) s += kAlphabet[rng() % 64];
      if (n > 0) s += asBreak[pickBreak(rng)];
    }
    if (s.size() > 200) s.resize(200);
    const std::string sWant = B64ByteByByte(s);
    for (VectorLevel level : aLevel)
      ASSERT_EQ(B64At(level, s), sWant) << "level " << level << ": " << testing::PrintToString(s);
  }
}

// Quoted-printable decoded into a buffer as large as the input: it may
// write past its result, but not past the buffer.
std::string QpGuarded(const std::string& s) {
  std::vector<char> out(s.size() + kGuard, kUnwritten);
  const int32_t cb = DecodeQuotedPrintable(s.data(), static_cast<int32_t>(s.size()), out.data());
  for (size_t k = s.size(); k < out.size(); ++k)
    if (out[k] != kUnwritten) return "written past the buffer at " + std::to_string(k);
  return std::string(out.data(), static_cast<size_t>(cb));
}

// Each thing that stops a run of text, at every place of a text longer
// than two 16-byte steps, after a run of blanks or not.
TEST(QuotedPrintable, EveryStopAtEveryPlace) {
  const std::string asStop[] = {"=\n",  "= \t\n", "=\r\n", "=3D", "=e9=E9", "=",   "=4",
                                "=G1",   "\n",     "\r\n",   " \n", "\t\r\n", "=20\n",
                                "=\r",   "=0D\n",  " \r \n", "=\n\n",
                                "=D0=B6=D1=83=D0=BA=D0=B6=d1=83=d0=ba", "=D0=B6=D1=8=D0=BA",
                                "=20=20=09=20=20=20\n", "=D0=B6=D1=83=D0=BA=D0=B6=\n=D1=83"};
  const std::string sText = "The quick brown fox jumps over the lazy dog;  it runs.";
  for (const std::string& sStop : asStop) {
    for (size_t k = 0; k <= sText.size(); ++k) {
      for (const char* pszBefore : {"", "  "}) {
        const std::string s = sText.substr(0, k) + pszBefore + sStop + sText.substr(k);
        ASSERT_EQ(QpGuarded(s), QpByteByByte(s)) << testing::PrintToString(s);
      }
    }
  }
}

// Every byte value at every place of a run of escapes that crosses
// 16-byte steps (the run is taken escape after escape, without a scan).
TEST(QuotedPrintable, EveryByteAtEveryPlaceOfARunOfEscapes) {
  const std::string sRun = "=D0=B6=d1=83=D0=Ba=c3=A9=4F=4e=5A=7a=30=39=Af=fF=41 x";
  for (int b = 0; b < 256; ++b) {
    for (size_t k = 0; k < sRun.size(); ++k) {
      std::string s = sRun;
      s[k] = static_cast<char>(b);
      ASSERT_EQ(QpGuarded(s), QpByteByByte(s)) << "byte " << b << " at " << k;
    }
  }
}

// Random lines of text runs of every length up to 80 between the things
// that stop a run, 0 to 200 bytes long.
TEST(QuotedPrintable, LongRunsGiveWhatByteByByteGives) {
  const std::string asStop[] = {"=", "=3D", "=e9", "=C3=A9", "=4", "=\n", "= \t\n", "=\r\n", "\n",
                                "\r\n", "\r", " ", "\t", " \n", "=G1", "\xe9", "=20", "=09\n",
                                "=D0=B6=D1=83=D0=BA", "=CF=83=CE=BF=CF=86=CE=AF=CE=B1", "=0D=0A"};
  std::mt19937 rng(2626);
  std::uniform_int_distribution<int> run(0, 80);
  std::uniform_int_distribution<int> runs(0, 6);
  std::uniform_int_distribution<size_t> pickStop(0, std::size(asStop) - 1);
  for (int iRound = 0; iRound < 30000; ++iRound) {
    std::string s;
    for (int n = runs(rng); n >= 0; --n) {
      for (int k = run(rng); k > 0; --k) s += static_cast<char>(rng() % 4 == 0 ? ' ' : 'a' + rng() % 26);
      if (n > 0) s += asStop[pickStop(rng)];
    }
    if (s.size() > 200) s.resize(200);
    ASSERT_EQ(QpGuarded(s), QpByteByByte(s)) << testing::PrintToString(s);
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
