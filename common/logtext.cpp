#include "common/logtext.h"

#include <cstdint>
#include <cstdio>

namespace {

void AppendHex(std::string* pLine, unsigned char ch) {
  char szEsc[8];
  snprintf(szEsc, sizeof szEsc, "\\x%02X", ch);
  *pLine += szEsc;
}

// Code points that would let a text reorder or break the line it sits in.
bool DisplayControl(uint32_t u) {
  return (u >= 0x80 && u <= 0x9F) || u == 0x061C || u == 0x200E || u == 0x200F ||
         (u >= 0x2028 && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069);
}

// The length of the valid UTF-8 sequence at p (1-4) with its code point, or
// 0 when the bytes there are not one.
int Utf8Sequence(const unsigned char* p, uint32_t* pu) {
  int cb;
  uint32_t u;
  uint32_t uMin;
  if (p[0] >= 0xC2 && p[0] <= 0xDF) {
    cb = 2, u = p[0] & 0x1F, uMin = 0x80;
  } else if (p[0] >= 0xE0 && p[0] <= 0xEF) {
    cb = 3, u = p[0] & 0x0F, uMin = 0x800;
  } else if (p[0] >= 0xF0 && p[0] <= 0xF4) {
    cb = 4, u = p[0] & 0x07, uMin = 0x10000;
  } else {
    return 0;
  }
  for (int i = 1; i < cb; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;  // also stops at the NUL
    u = u << 6 | (p[i] & 0x3F);
  }
  if (u < uMin || u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF)) return 0;
  *pu = u;
  return cb;
}

}  // namespace

void AppendLogText(std::string* pLine, const char* psz) {
  const auto* p = reinterpret_cast<const unsigned char*>(psz);
  while (*p) {
    unsigned char ch = *p;
    if (ch < 0x80) {
      if (ch >= 0x20 && ch != 0x7F) {
        *pLine += static_cast<char>(ch);
      } else if (ch == '\t') {
        *pLine += '\t';
      } else if (ch == '\n') {
        *pLine += "\\n";
      } else if (ch == '\r') {
        *pLine += "\\r";
      } else {
        AppendHex(pLine, ch);
      }
      ++p;
      continue;
    }
    uint32_t u = 0;
    int cb = Utf8Sequence(p, &u);
    if (cb == 0) {
      AppendHex(pLine, ch);
      ++p;
    } else if (DisplayControl(u)) {
      char szEsc[16];
      snprintf(szEsc, sizeof szEsc, "\\u{%04X}", static_cast<unsigned>(u));
      *pLine += szEsc;
      p += cb;
    } else {
      pLine->append(reinterpret_cast<const char*>(p), static_cast<size_t>(cb));
      p += cb;
    }
  }
}
