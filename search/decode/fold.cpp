// Case folding of UTF-8 text: ASCII inline, other letters through glibc's
// towupper_l/towlower_l in C.UTF-8 (upper then lower, so that final sigma,
// long s and the like meet their ordinary lower case form).
#include <wctype.h>

#include <cstring>
#include <initializer_list>

#include "search/decode/dmatch.h"

locale_t Utf8Locale() {
  static const locale_t loc = [] {
    for (const char* psz : {"C.UTF-8", "C.utf8", "en_US.UTF-8"}) {
      locale_t l = newlocale(LC_ALL_MASK, psz, static_cast<locale_t>(0));
      if (l) return l;
    }
    return static_cast<locale_t>(0);
  }();
  return loc;
}

int32_t FoldUtf8(const char* pch, int32_t cb, char* pchOut, int32_t cbOut) {
  locale_t loc = Utf8Locale();
  auto pb = reinterpret_cast<const unsigned char*>(pch);
  int32_t iOut = 0;
  int32_t i = 0;
  while (i < cb) {
    // Eight ASCII bytes at once: a byte at or past 'A' and not past 'Z'
    // gets its 0x20 bit.
    if (i + 8 <= cb && iOut + 8 <= cbOut) {
      uint64_t w;
      memcpy(&w, pb + i, 8);
      if ((w & 0x8080808080808080ULL) == 0) {
        uint64_t fAtLeastA = w + 0x3F3F3F3F3F3F3F3FULL;
        uint64_t fPastZ = w + 0x2525252525252525ULL;
        w |= ((fAtLeastA & ~fPastZ) & 0x8080808080808080ULL) >> 2;
        memcpy(pchOut + iOut, &w, 8);
        i += 8;
        iOut += 8;
        continue;
      }
    }
    unsigned char b = pb[i];
    if (b < 0x80) {
      if (iOut >= cbOut) break;
      pchOut[iOut++] = static_cast<char>((b >= 'A' && b <= 'Z') ? b + 32 : b);
      ++i;
      continue;
    }
    int32_t n = Utf8SequenceLength(pb + i, cb - i);
    if (n == 0) n = 1;  // not from the decoder: copied as it is
    uint32_t cp = n == 2   ? ((b & 0x1Fu) << 6) | (pb[i + 1] & 0x3Fu)
                  : n == 3 ? ((b & 0x0Fu) << 12) | ((pb[i + 1] & 0x3Fu) << 6) | (pb[i + 2] & 0x3Fu)
                  : n == 4 ? ((b & 0x07u) << 18) | ((pb[i + 1] & 0x3Fu) << 12) |
                                 ((pb[i + 2] & 0x3Fu) << 6) | (pb[i + 3] & 0x3Fu)
                           : 0;
    uint32_t cpFold = cp;
    if (n > 1 && loc)
      cpFold = static_cast<uint32_t>(towlower_l(towupper_l(static_cast<wint_t>(cp), loc), loc));
    if (cpFold == cp || cpFold < 0x80) {
      if (cpFold < 0x80 && cpFold != cp) {  // e.g. the Kelvin sign, dotless i
        if (iOut >= cbOut) break;
        pchOut[iOut++] = static_cast<char>(cpFold);
      } else {
        if (iOut + n > cbOut) break;
        memcpy(pchOut + iOut, pch + i, static_cast<size_t>(n));
        iOut += n;
      }
    } else {
      char ach[4];
      TextOut one(ach, 4);
      one.PutCodePoint(cpFold);
      if (iOut + one.Size() > cbOut) break;
      memcpy(pchOut + iOut, ach, static_cast<size_t>(one.Size()));
      iOut += one.Size();
    }
    i += n;
  }
  return iOut;
}
