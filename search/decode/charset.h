// Charsets: a label as mail writes it (any case, quoted or not) named as a
// browser names it, and text in that encoding converted to UTF-8 with every
// invalid sequence as U+FFFD. Single-byte encodings go through a 256-entry
// table made once per converter from glibc's iconv; the others through an
// iconv handle the converter opens on first use and keeps. A converter is
// one thread's: its handles carry conversion state.
#pragma once

#include <iconv.h>

#include <cstdint>

#include "search/decode/textout.h"

// The encodings of the WHATWG Encoding Standard, plus the 7-bit Korean and
// Chinese ones that mail used and browsers refuse.
enum Encoding : int {
  ENC_NONE,  // no label, or one nobody knows: UTF-8 if valid, else windows-1252
  ENC_UTF8,
  ENC_IBM866,
  ENC_ISO8859_2,
  ENC_ISO8859_3,
  ENC_ISO8859_4,
  ENC_ISO8859_5,
  ENC_ISO8859_6,
  ENC_ISO8859_7,
  ENC_ISO8859_8,
  ENC_ISO8859_10,
  ENC_ISO8859_13,
  ENC_ISO8859_14,
  ENC_ISO8859_15,
  ENC_ISO8859_16,
  ENC_KOI8_R,
  ENC_KOI8_U,
  ENC_MACINTOSH,
  ENC_WINDOWS_874,
  ENC_WINDOWS_1250,
  ENC_WINDOWS_1251,
  ENC_WINDOWS_1252,
  ENC_WINDOWS_1253,
  ENC_WINDOWS_1254,
  ENC_WINDOWS_1255,
  ENC_WINDOWS_1256,
  ENC_WINDOWS_1257,
  ENC_WINDOWS_1258,
  ENC_MAC_CYRILLIC,
  ENC_X_USER_DEFINED,
  ENC_FIRST_MULTIBYTE,  // from here on: through iconv, not a table
  ENC_GBK = ENC_FIRST_MULTIBYTE,
  ENC_GB18030,
  ENC_BIG5,
  ENC_EUC_JP,
  ENC_ISO2022_JP,
  ENC_SHIFT_JIS,
  ENC_EUC_KR,
  ENC_ISO2022_KR,
  ENC_ISO2022_CN,
  ENC_UTF16BE,
  ENC_UTF16LE,
  ENC_COUNT
};

// True when converting text in enc to UTF-8 keeps every ASCII character
// where it stood: each ASCII character of the output is the same byte of
// the input, and the output of two input bytes that stand apart never
// stands together (nothing is dropped silently between them). So an ASCII
// string without CR or LF in the output was in the input. Not so for the
// 7-bit encodings with shifts (ISO-2022) and for UTF-16.
constexpr bool KeepsAscii(Encoding enc) {
  return enc != ENC_ISO2022_JP && enc != ENC_ISO2022_KR && enc != ENC_ISO2022_CN &&
         enc != ENC_UTF16BE && enc != ENC_UTF16LE;
}

// labels.cpp
// The encoding of a charset label: blanks and one pair of double quotes
// around it are ignored, case is not. Unknown labels give ENC_NONE.
Encoding LookupCharset(const char* pch, int32_t cb);
// The glibc iconv name of an encoding (null for ENC_NONE and ENC_UTF8).
const char* IconvName(Encoding enc);

// utf8.cpp
// Length of the valid UTF-8 sequence at pch (1 to 4), or 0 when the bytes
// there do not start one (overlong forms and surrogates are invalid).
int32_t Utf8SequenceLength(const unsigned char* pb, int32_t cbLeft);
bool IsValidUtf8(const char* pch, int32_t cb);
// UTF-8 with each invalid byte as U+FFFD.
void CopyUtf8(const char* pch, int32_t cb, TextOut& out);

// charset.cpp
class CharsetConverter {
 public:
  CharsetConverter() = default;
  CharsetConverter(const CharsetConverter&) = delete;
  CharsetConverter& operator=(const CharsetConverter&) = delete;
  ~CharsetConverter();

  // Appends the text, read in the encoding, as UTF-8. ENC_NONE: UTF-8 when
  // the whole text is valid UTF-8, else windows-1252; likewise for an
  // encoding that glibc cannot open.
  void ToUtf8(Encoding enc, const char* pch, int32_t cb, TextOut& out);

 private:
  struct ByteTable {
    unsigned char acb[256];     // UTF-8 length of each byte's character
    unsigned char ach[256][3];  // and its bytes (single-byte encodings stay in the BMP)
  };
  const ByteTable* Table(Encoding enc);
  iconv_t Handle(Encoding enc);
  void ThroughTable(const ByteTable& table, const char* pch, int32_t cb, TextOut& out);
  void ThroughIconv(iconv_t cd, const char* pch, int32_t cb, TextOut& out);

  ByteTable* apTable_[ENC_FIRST_MULTIBYTE] = {};  // made on first use
  iconv_t aCd_[ENC_COUNT] = {};                   // opened on first use; (iconv_t)-1: failed
  bool afTried_[ENC_COUNT] = {};
};
