#include "search/deliver/jsontext.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// The length of the valid UTF-8 character at p (at most cbLeft bytes), or
// 0 when the bytes there are no valid character.
size_t Utf8Length(const unsigned char* p, size_t cbLeft) {
  const unsigned char b = p[0];
  size_t cb;
  uint32_t cpMin;
  if (b >= 0xC2 && b <= 0xDF) {
    cb = 2;
    cpMin = 0x80;
  } else if (b >= 0xE0 && b <= 0xEF) {
    cb = 3;
    cpMin = 0x800;
  } else if (b >= 0xF0 && b <= 0xF4) {
    cb = 4;
    cpMin = 0x10000;
  } else {
    return 0;
  }
  if (cb > cbLeft) return 0;
  uint32_t cp = b & (0x7F >> cb);
  for (size_t i = 1; i < cb; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    cp = cp << 6 | (p[i] & 0x3F);
  }
  if (cp < cpMin || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return cb;
}

// The bytes that do not stand for themselves.
constexpr struct Special {
  bool af[256] = {};
  constexpr Special() {
    for (int c = 0; c < 256; ++c) af[c] = c < 0x20 || c == '"' || c == '\\' || c >= 0x7F;
  }
} kSpecial;

// The end of the run of bytes from i (before cb) that stand for
// themselves. Sixteen bytes a step where the machine allows it: three
// values and the ids per listed message.
size_t PlainRunEnd(const unsigned char* pb, size_t i, size_t cb) {
#if defined(__SSE2__)
  // Signed, bytes from 0x80 are below 0x20 too.
  const __m128i v20 = _mm_set1_epi8(0x20), vQuot = _mm_set1_epi8('"'),
                vBack = _mm_set1_epi8('\\'), vDel = _mm_set1_epi8(0x7F);
  while (cb - i >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pb + i));
    const __m128i vHit =
        _mm_or_si128(_mm_or_si128(_mm_cmplt_epi8(v, v20), _mm_cmpeq_epi8(v, vQuot)),
                     _mm_or_si128(_mm_cmpeq_epi8(v, vBack), _mm_cmpeq_epi8(v, vDel)));
    const auto m = static_cast<unsigned>(_mm_movemask_epi8(vHit));
    if (m != 0) return i + __builtin_ctz(m);
    i += 16;
  }
#endif
  while (i < cb && !kSpecial.af[pb[i]]) ++i;
  return i;
}

}  // namespace

char* PutJsonText(char* pch, const char* pchText, size_t cb) {
  static constexpr char achHex[] = "0123456789abcdef";
  const auto* pb = reinterpret_cast<const unsigned char*>(pchText);
  size_t i = 0;
  while (i < cb) {
    // Plain ASCII in runs: most of a header is.
    const size_t iEnd = PlainRunEnd(pb, i, cb);
    memcpy(pch, pb + i, iEnd - i);
    pch += iEnd - i;
    i = iEnd;
    if (i == cb) break;
    const unsigned char b = pb[i];
    if (b == '"' || b == '\\') {
      *pch++ = '\\';
      *pch++ = static_cast<char>(b);
      ++i;
    } else if (b < 0x20 || b == 0x7F) {
      memcpy(pch, "\\u00", 4);
      pch[4] = achHex[b >> 4];
      pch[5] = achHex[b & 0x0F];
      pch += 6;
      ++i;
    } else if (size_t cbChar = Utf8Length(pb + i, cb - i)) {
      memcpy(pch, pb + i, cbChar);
      pch += cbChar;
      i += cbChar;
    } else {
      memcpy(pch, "\xEF\xBF\xBD", 3);
      pch += 3;
      ++i;
    }
  }
  return pch;
}

char* PutJsonString(char* pch, const char* pchText, size_t cb) {
  *pch++ = '"';
  pch = PutJsonText(pch, pchText, cb);
  *pch++ = '"';
  return pch;
}
