// UTF-8 validation by the Unicode table of well-formed byte sequences
// (no overlong forms, no surrogates, nothing past U+10FFFF).
#include "search/decode/charset.h"

namespace {

// Eight bytes at once: any byte with its top bit set.
inline bool AnyHighBit(const unsigned char* pb) {
  uint64_t w;
  memcpy(&w, pb, 8);
  return (w & 0x8080808080808080ULL) != 0;
}

}  // namespace

// Needs cbLeft of at least 1, as pb[0] is read unchecked; gives 0 for an ill-formed or cut-off
// sequence.
int32_t Utf8SequenceLength(const unsigned char* pb, int32_t cbLeft) {
  unsigned char b0 = pb[0];
  if (b0 < 0x80) return 1;
  // 80 to BF only continue a character, C0 and C1 could start only overlong forms, and F5 up would
  // pass U+10FFFF.
  if (b0 < 0xC2 || b0 > 0xF4) return 0;
  auto cont = [&](int32_t i, unsigned char lo, unsigned char hi) {
    return i < cbLeft && pb[i] >= lo && pb[i] <= hi;
  };
  if (b0 < 0xE0) return cont(1, 0x80, 0xBF) ? 2 : 0;
  if (b0 < 0xF0) {
    // After E0 a second byte below A0 would be overlong; after ED one above 9F would give a
    // surrogate (ED A0 80 is U+D800).
    unsigned char lo = b0 == 0xE0 ? 0xA0 : 0x80, hi = b0 == 0xED ? 0x9F : 0xBF;
    return cont(1, lo, hi) && cont(2, 0x80, 0xBF) ? 3 : 0;
  }
  unsigned char lo = b0 == 0xF0 ? 0x90 : 0x80, hi = b0 == 0xF4 ? 0x8F : 0xBF;
  return cont(1, lo, hi) && cont(2, 0x80, 0xBF) && cont(3, 0x80, 0xBF) ? 4 : 0;
}

bool IsValidUtf8(const char* pch, int32_t cb) {
  auto pb = reinterpret_cast<const unsigned char*>(pch);
  int32_t i = 0;
  while (i < cb) {
    if (i + 8 <= cb && !AnyHighBit(pb + i)) {
      i += 8;
      continue;
    }
    int32_t n = Utf8SequenceLength(pb + i, cb - i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

// Valid stretches go out whole from iRun; each byte that starts no valid sequence becomes one
// U+FFFD, so 'a' E2 82 'z' gives 'a', two replacements and 'z'.
void CopyUtf8(const char* pch, int32_t cb, TextOut& out) {
  auto pb = reinterpret_cast<const unsigned char*>(pch);
  int32_t iRun = 0, i = 0;
  while (i < cb) {
    if (i + 8 <= cb && !AnyHighBit(pb + i)) {
      i += 8;
      continue;
    }
    int32_t n = Utf8SequenceLength(pb + i, cb - i);
    if (n > 0) {
      i += n;
      continue;
    }
    out.Append(pch + iRun, i - iRun);
    out.PutReplacement();
    iRun = ++i;
  }
  out.Append(pch + iRun, cb - iRun);
}
