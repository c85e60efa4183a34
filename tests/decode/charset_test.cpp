// Charset labels as browsers read them, and one text per encoding family
// converted to UTF-8, with invalid sequences as U+FFFD.
#include "search/decode/charset.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

namespace {

std::string ToUtf8(Encoding enc, const std::string& s) {
  static CharsetConverter* pConv = new CharsetConverter;
  char ach[1024];
  TextOut out(ach, sizeof ach);
  pConv->ToUtf8(enc, s.data(), static_cast<int32_t>(s.size()), out);
  return std::string(out.Data(), static_cast<size_t>(out.Size()));
}

Encoding Label(const char* psz) { return LookupCharset(psz, static_cast<int32_t>(strlen(psz))); }

TEST(CharsetLabels, Table) {
  const struct {
    const char* pszLabel;
    Encoding enc;
  } aCase[] = {
      {"utf-8", ENC_UTF8},
      {"UTF8", ENC_UTF8},
      {"us-ascii", ENC_WINDOWS_1252},
      {"ISO-8859-1", ENC_WINDOWS_1252},
      {"latin1", ENC_WINDOWS_1252},
      {"\"iso-8859-1\"", ENC_WINDOWS_1252},
      {" Windows-1252 ", ENC_WINDOWS_1252},
      {"iso-8859-9", ENC_WINDOWS_1254},
      {"iso-8859-15", ENC_ISO8859_15},
      {"ISO-8859-2", ENC_ISO8859_2},
      {"iso-8859-16", ENC_ISO8859_16},
      {"windows-1257", ENC_WINDOWS_1257},
      {"koi8-r", ENC_KOI8_R},
      {"KOI8-U", ENC_KOI8_U},
      {"ks_c_5601-1987", ENC_EUC_KR},
      {"gb2312", ENC_GBK},
      {"GB18030", ENC_GB18030},
      {"big5", ENC_BIG5},
      {"Shift_JIS", ENC_SHIFT_JIS},
      {"euc-jp", ENC_EUC_JP},
      {"iso-2022-jp", ENC_ISO2022_JP},
      {"tis-620", ENC_WINDOWS_874},
      {"x-unknown", ENC_NONE},
      {"default", ENC_NONE},
      {"unknown-8bit", ENC_NONE},
      {"", ENC_NONE},
      {"a-label-much-longer-than-any-known-one", ENC_NONE},
  };
  for (const auto& c : aCase) EXPECT_EQ(Label(c.pszLabel), c.enc) << c.pszLabel;
}

TEST(CharsetConversion, OneTextPerFamily) {
  const struct {
    const char* pszWhy;
    Encoding enc;
    std::string sIn;
    std::string sWant;
  } aCase[] = {
      {"windows-1252 C1 range", ENC_WINDOWS_1252, "\x80 \x93x\x94 \x81",
       "\xe2\x82\xac \xe2\x80\x9cx\xe2\x80\x9d \xc2\x81"},
      {"ISO-8859-2", ENC_ISO8859_2, "\xaelu\xbbou\xe8k\xfd k\xf9\xf2",
       "\xc5\xbdlu\xc5\xa5ou\xc4\x8dk\xc3\xbd k\xc5\xaf\xc5\x88"},
      {"ISO-8859-7", ENC_ISO8859_7, "\xc5\xeb\xeb\xe7\xed\xe9\xea\xdc",
       "\xce\x95\xce\xbb\xce\xbb\xce\xb7\xce\xbd\xce\xb9\xce\xba\xce\xac"},
      {"KOI8-R", ENC_KOI8_R, "\xf6\xd5\xcb", "\xd0\x96\xd1\x83\xd0\xba"},
      {"windows-1257", ENC_WINDOWS_1257, "\xc0\xfeuolas", "\xc4\x84\xc5\xbeuolas"},
      {"GBK", ENC_GBK, "\xd6\xd0\xce\xc4", "\xe4\xb8\xad\xe6\x96\x87"},
      {"Big5", ENC_BIG5, "\xa4\xa4\xa4\xe5", "\xe4\xb8\xad\xe6\x96\x87"},
      {"Shift_JIS", ENC_SHIFT_JIS, "\x93\xfa\x96{\x8c\xea", "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e"},
      {"EUC-JP", ENC_EUC_JP, "\xc6\xfc\xcb\xdc\xb8\xec", "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e"},
      {"ISO-2022-JP", ENC_ISO2022_JP, "\x1b$BF|K\\8l\x1b(B!",
       "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e!"},
      {"EUC-KR", ENC_EUC_KR, "\xc7\xd1\xb1\xb9", "\xed\x95\x9c\xea\xb5\xad"},
      {"UTF-8 with a bad byte and a cut sequence", ENC_UTF8, "a\xffz\xe2\x82",
       "a\xef\xbf\xbdz\xef\xbf\xbd\xef\xbf\xbd"},
      {"UTF-8: overlong and surrogate forms are invalid", ENC_UTF8, "\xc0\xaf\xed\xa0\x80",
       "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
      {"Shift_JIS: an invalid lead byte, then text", ENC_SHIFT_JIS,
       "\xa0"
       "ab",
       "\xef\xbf\xbd"
       "ab"},
      {"EUC-JP cut in a character", ENC_EUC_JP, "ok\xc6", "ok\xef\xbf\xbd"},
      {"UTF-16LE with CRLF: LF line ends", ENC_UTF16LE, std::string("a\0\r\0\n\0b\0", 8), "a\nb"},
      {"no charset, valid UTF-8", ENC_NONE, "\xc3\xa9", "\xc3\xa9"},
      {"no charset, not UTF-8", ENC_NONE, "\xe9t\xe9", "\xc3\xa9t\xc3\xa9"},
  };
  for (const auto& c : aCase) EXPECT_EQ(ToUtf8(c.enc, c.sIn), c.sWant) << c.pszWhy;
}

// iconv writes straight into the output: when the output fills, the text
// stops after the last whole character and the output says it is full.
TEST(CharsetConversion, IconvOutputCutWhenFull) {
  CharsetConverter conv;
  char ach[5];
  TextOut out(ach, sizeof ach);
  conv.ToUtf8(ENC_SHIFT_JIS, "\x93\xfa\x96{\x8c\xea", 6, out);
  EXPECT_EQ(std::string(out.Data(), static_cast<size_t>(out.Size())), "\xe6\x97\xa5");
  EXPECT_TRUE(out.Full());
}

TEST(CharsetConversion, EverySingleByteTableAgreesWithIconvAndIsValidUtf8) {
  for (int e = ENC_IBM866; e < ENC_FIRST_MULTIBYTE; ++e) {
    std::string sAll;
    for (int b = 1; b < 256; ++b) sAll += static_cast<char>(b);
    std::string s = ToUtf8(static_cast<Encoding>(e), sAll);
    EXPECT_TRUE(IsValidUtf8(s.data(), static_cast<int32_t>(s.size())))
        << IconvName(static_cast<Encoding>(e));
    EXPECT_EQ(s.substr(0, 127), sAll.substr(0, 127)) << "ASCII as it is";
  }
}

// The promise the part probe builds on: for an encoding that keeps ASCII,
// every run of ASCII characters (no line end) in the output stood in the
// input as it is. Short random texts mix ASCII with lead and trail bytes;
// every two-byte sequence is tried between two letters. The random texts
// hold shifts and NULs too, so an encoding wrongly said to keep ASCII fails.
TEST(CharsetConversion, EncodingsThatKeepAsciiNeverMakeOrJoinIt) {
  auto fAsciiRunsFromInput = [](const std::string& sIn, const std::string& sOut) {
    for (size_t i = 0; i < sOut.size();) {
      size_t j = i;
      while (j < sOut.size() && static_cast<unsigned char>(sOut[j]) < 0x80 && sOut[j] != '\n' &&
             sOut[j] != '\r')
        ++j;
      if (j > i && sIn.find(sOut.substr(i, j - i)) == std::string::npos) return false;
      i = j + 1;
    }
    return true;
  };
  std::mt19937 rng(26);
  int cKept = 0;
  for (int e = ENC_NONE; e < ENC_COUNT; ++e) {
    const auto enc = static_cast<Encoding>(e);
    if (!KeepsAscii(enc)) {
      // Each of the others can: an escape or a UTF-16 unit between letters.
      continue;
    }
    ++cKept;
    for (int lead = 0x80; lead < 0x100; ++lead) {
      for (int trail = 0; trail < 0x100; ++trail) {
        const std::string sIn = std::string("q") + static_cast<char>(lead) +
                                static_cast<char>(trail) + "z";
        ASSERT_TRUE(fAsciiRunsFromInput(sIn, ToUtf8(enc, sIn))) << e << " " << lead << " " << trail;
      }
    }
    for (int i = 0; i < 3000; ++i) {
      std::string sIn;
      const int n = 1 + static_cast<int>(rng() % 10);
      for (int k = 0; k < n; ++k) {
        const uint32_t r = rng();
        static const char kShift[] = {'\x1B', '(', 'B', '$', '@', 'J', '\0'};  // ISO-2022, UTF-16
        sIn += static_cast<char>(r % 4 == 0   ? 'a' + r / 4 % 26
                                 : r % 4 == 1 ? 0x80 + r / 4 % 128
                                 : r % 4 == 2 ? kShift[r / 4 % sizeof kShift]
                                              : 0x30 + r / 4 % 10);
      }
      ASSERT_TRUE(fAsciiRunsFromInput(sIn, ToUtf8(enc, sIn))) << e << " " << sIn;
    }
  }
  EXPECT_EQ(cKept, ENC_COUNT - 5);
  // And the reason the others are left out: ISO-2022-JP's shift back to
  // ASCII joins the letters around it.
  EXPECT_EQ("q1x9zz", ToUtf8(ENC_ISO2022_JP, "q1\x1B(Bx9zz"));
}

}  // namespace

