// The two transfer decoders: each runs one pass over its input with a
// lookup table and vector steps over the common runs (text between escapes
// and line ends; whole base64 groups), never writing past the input's
// length at pchOut. And quoted-printable read by the same rules without
// undoing it, for a caller that only asks what undoing could give.
#include "search/decode/transfer.h"

#include <cstring>
#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "search/decode/base64vec.h"

namespace {

constexpr signed char kNone = -1;  // not a base64 or hex character

struct Tables {
  signed char aBase64[256];
  signed char aHex[256];
  constexpr Tables() : aBase64(), aHex() {
    for (int i = 0; i < 256; ++i) aBase64[i] = aHex[i] = kNone;
    const char* psz = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i)
      aBase64[static_cast<unsigned char>(psz[i])] = static_cast<signed char>(i);
    for (int i = 0; i < 10; ++i) aHex['0' + i] = static_cast<signed char>(i);
    for (int i = 0; i < 6; ++i) {
      aHex['A' + i] = static_cast<signed char>(10 + i);
      aHex['a' + i] = static_cast<signed char>(10 + i);
    }
  }
};
constexpr Tables kTables;

bool EqualsNoCase(const char* pch, int32_t cb, const char* psz) {
  int32_t n = static_cast<int32_t>(strlen(psz));
  if (cb != n) return false;
  for (int32_t i = 0; i < n; ++i) {
    char ch = pch[i];
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch + 32);
    if (ch != psz[i]) return false;
  }
  return true;
}

inline bool IsBlank(char ch) { return ch == ' ' || ch == '\t'; }

inline int Hex(char ch) { return kTables.aHex[static_cast<unsigned char>(ch)]; }

// The '=' at i as the quoted-printable decoder reads it: true when it
// gives a byte of afWanted (an escape of it) or ends a line softly right
// after one, so that it may join that byte to the next line's. Read in
// order, so what stands before a soft break was judged already when it is
// an escape, and when it is the LF of another soft break, the byte that
// break joins was.
bool EqualsMatters(const char* pch, int32_t cb, int32_t i, const bool* afWanted) {
  if (i + 2 < cb && Hex(pch[i + 1]) >= 0 && Hex(pch[i + 2]) >= 0)
    return afWanted[Hex(pch[i + 1]) * 16 + Hex(pch[i + 2])];
  int32_t j = i + 1;
  while (j < cb && IsBlank(pch[j])) ++j;
  if (j < cb && pch[j] == '\r' && j + 1 < cb && pch[j + 1] == '\n') ++j;
  if (j >= cb || pch[j] != '\n' || i == 0) return false;  // no line joined to another
  if (i >= 3 && pch[i - 3] == '=' && Hex(pch[i - 2]) >= 0 && Hex(pch[i - 1]) >= 0)
    return false;
  return afWanted[static_cast<unsigned char>(pch[i - 1])];
}

#if defined(__x86_64__)
// The '=' before '0' to '7' or a blank or line end among 32 bytes at p (33
// are read).
__attribute__((target("avx2"))) inline uint32_t EqualsFlags32(const char* p) {
  const __m256i t0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  const __m256i t1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1));
  const __m256i fDigit0To7 =
      _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_max_epu8(t1, _mm256_set1_epi8('0')), t1),
                       _mm256_cmpeq_epi8(_mm256_min_epu8(t1, _mm256_set1_epi8('7')), t1));
  // A blank, CR or LF: the bytes 9, 10, 13 and 32.
  const __m256i fBreak = _mm256_or_si256(
      _mm256_or_si256(_mm256_cmpeq_epi8(t1, _mm256_set1_epi8('\r')),
                      _mm256_cmpeq_epi8(t1, _mm256_set1_epi8('\n'))),
      _mm256_or_si256(_mm256_cmpeq_epi8(t1, _mm256_set1_epi8(' ')),
                      _mm256_cmpeq_epi8(t1, _mm256_set1_epi8('\t'))));
  const __m256i m = _mm256_and_si256(_mm256_cmpeq_epi8(t0, _mm256_set1_epi8('=')),
                                     _mm256_or_si256(fDigit0To7, fBreak));
  return static_cast<uint32_t>(_mm256_movemask_epi8(m));
}

__attribute__((target("avx2"))) bool AnyEqualsMattersAvx2(const char* pch, int32_t cb,
                                                          const bool* afWanted, int32_t* pi) {
  int32_t i = 0;
  for (; i + 65 <= cb; i += 64) {
    const uint64_t m =
        EqualsFlags32(pch + i) | (static_cast<uint64_t>(EqualsFlags32(pch + i + 32)) << 32);
    for (uint64_t r = m; r != 0; r &= r - 1)
      if (EqualsMatters(pch, cb, i + __builtin_ctzll(r), afWanted)) return true;
  }
  *pi = i;
  return false;
}
#endif

}  // namespace

// Whether some '=' of quoted-printable text matters (EqualsMatters). Only
// an '=' before '0' to '7' (an escape of an ASCII byte) or before a blank
// or line end (a soft break) can: 64 bytes a step (AVX2) or sixteen find
// those.
bool QuotedPrintableMayGive(const char* pch, int32_t cb, const bool* afWanted) {
  int32_t i = 0;
#if defined(__x86_64__)
  if (CpuVectorLevel() == VECTOR_AVX2 && AnyEqualsMattersAvx2(pch, cb, afWanted, &i)) return true;
#endif
#if defined(__SSE2__)
  const __m128i vEq = _mm_set1_epi8('='), v0 = _mm_set1_epi8('0'), v7 = _mm_set1_epi8('7');
  const __m128i vCr = _mm_set1_epi8('\r'), vLf = _mm_set1_epi8('\n');
  const __m128i vSp = _mm_set1_epi8(' '), vTab = _mm_set1_epi8('\t');
  for (; i + 17 <= cb; i += 16) {
    const __m128i t0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pch + i));
    const __m128i t1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pch + i + 1));
    const __m128i fDigit0To7 = _mm_and_si128(_mm_cmpeq_epi8(_mm_max_epu8(t1, v0), t1),
                                             _mm_cmpeq_epi8(_mm_min_epu8(t1, v7), t1));
    const __m128i fBreak =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(t1, vCr), _mm_cmpeq_epi8(t1, vLf)),
                     _mm_or_si128(_mm_cmpeq_epi8(t1, vSp), _mm_cmpeq_epi8(t1, vTab)));
    const __m128i m = _mm_and_si128(_mm_cmpeq_epi8(t0, vEq), _mm_or_si128(fDigit0To7, fBreak));
    for (auto r = static_cast<unsigned>(_mm_movemask_epi8(m)); r != 0; r &= r - 1)
      if (EqualsMatters(pch, cb, i + __builtin_ctz(r), afWanted)) return true;
  }
#endif
  for (; i < cb; ++i)
    if (pch[i] == '=' && EqualsMatters(pch, cb, i, afWanted)) return true;
  return false;
}

TransferEncoding LookupTransferEncoding(const char* pch, int32_t cb) {
  while (cb > 0 && (IsBlank(*pch) || *pch == '"' || *pch == '\n' || *pch == '\r')) ++pch, --cb;
  while (cb > 0 && (IsBlank(pch[cb - 1]) || pch[cb - 1] == '"' || pch[cb - 1] == '\n' ||
                    pch[cb - 1] == '\r' || pch[cb - 1] == ';'))
    --cb;
  if (EqualsNoCase(pch, cb, "quoted-printable")) return CTE_QP;
  if (EqualsNoCase(pch, cb, "base64")) return CTE_BASE64;
  return CTE_IDENTITY;
}

int32_t DecodeQuotedPrintable(const char* pch, int32_t cb, char* pchOut, bool fWord) {
  if (!fWord) return DecodeQuotedPrintableText(pch, cb, pchOut);
  int32_t iOut = 0;
  int32_t iBlank = -1;  // where the blanks at the end of the output began
  for (int32_t i = 0; i < cb; ++i) {
    char ch = pch[i];
    if (ch == '=') {
      int32_t j = i + 1;
      if (j + 1 < cb && kTables.aHex[static_cast<unsigned char>(pch[j])] != kNone &&
          kTables.aHex[static_cast<unsigned char>(pch[j + 1])] != kNone) {
        pchOut[iOut++] = static_cast<char>(kTables.aHex[static_cast<unsigned char>(pch[j])] * 16 +
                                           kTables.aHex[static_cast<unsigned char>(pch[j + 1])]);
        iBlank = -1;
        i = j + 1;
        continue;
      }
      // A soft line break: "=", maybe blanks, then the line end (or the
      // end of the text, where a cut line ends).
      while (j < cb && IsBlank(pch[j])) ++j;
      if (j < cb && pch[j] == '\r' && j + 1 < cb && pch[j + 1] == '\n') ++j;
      if (!fWord && (j >= cb || pch[j] == '\n')) {
        i = j;
        continue;
      }
      pchOut[iOut++] = '=';
      iBlank = -1;
      continue;
    }
    if (ch == '\n' && !fWord) {
      if (iBlank >= 0) iOut = iBlank;  // transport added them; they are not text
      if (iOut > 0 && pchOut[iOut - 1] == '\r') {
        pchOut[iOut - 1] = '\n';
        iBlank = -1;
        continue;
      }
      pchOut[iOut++] = '\n';
      iBlank = -1;
      continue;
    }
    if (fWord && ch == '_') ch = ' ';
    if (IsBlank(ch)) {
      if (iBlank < 0) iBlank = iOut;
    } else if (ch != '\r') {
      iBlank = -1;
    }
    pchOut[iOut++] = ch;
  }
  return iOut;
}

namespace {

// At a line end: the blanks that end the output go, but only those after
// iFloor (where the last escape left the output: an escaped blank is
// text). CRs neither start nor end a run of blanks; a CR left at the end
// is the line end's. Returns the new output length.
inline int32_t EndLine(char* pchOut, int32_t iOut, int32_t iFloor) {
  int32_t k = iOut;
  while (k > iFloor && (IsBlank(pchOut[k - 1]) || pchOut[k - 1] == '\r')) --k;
  for (; k < iOut; ++k) {
    if (IsBlank(pchOut[k])) {
      iOut = k;
      break;
    }
  }
  if (iOut > 0 && pchOut[iOut - 1] == '\r') {
    pchOut[iOut - 1] = '\n';
    return iOut;
  }
  pchOut[iOut] = '\n';
  return iOut + 1;
}

}  // namespace

// The body form: text is copied sixteen bytes a step up to the next '='
// or LF (the step stores all sixteen; the bytes after the '=' or LF are
// written again by what follows), so text with few escapes costs little
// more than a copy. The same output as the byte loop above, fWord false.
int32_t DecodeQuotedPrintableText(const char* pch, int32_t cb, char* pchOut) {
  int32_t iOut = 0;
  int32_t iFloor = 0;  // output before here is an escape's or before one: no blank there goes
  int32_t i = 0;
  for (;;) {
#if defined(__SSE2__)
    const __m128i vEq = _mm_set1_epi8('=');
    const __m128i vLf = _mm_set1_epi8('\n');
    unsigned m = 0;
    while (cb - i >= 16) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pch + i));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(pchOut + iOut), a);
      m = static_cast<unsigned>(
          _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(a, vEq), _mm_cmpeq_epi8(a, vLf))));
      if (m != 0) break;
      i += 16;
      iOut += 16;
    }
    if (m != 0) {
      const int32_t t = __builtin_ctz(m);
      i += t;
      iOut += t;
    } else
#endif
    {
      while (i < cb && pch[i] != '=' && pch[i] != '\n') pchOut[iOut++] = pch[i++];
      if (i >= cb) break;
    }
    if (pch[i] == '\n') {
      iOut = EndLine(pchOut, iOut, iFloor);
      ++i;
      continue;
    }
    int32_t j = i + 1;
    if (j + 1 < cb && kTables.aHex[static_cast<unsigned char>(pch[j])] != kNone &&
        kTables.aHex[static_cast<unsigned char>(pch[j + 1])] != kNone) {
      // Escapes come in runs (every byte of a non-ASCII character): the
      // next ones are taken here, without a scan each.
      do {
        pchOut[iOut++] = static_cast<char>(kTables.aHex[static_cast<unsigned char>(pch[j])] * 16 +
                                           kTables.aHex[static_cast<unsigned char>(pch[j + 1])]);
        j += 3;
      } while (j + 1 < cb && pch[j - 1] == '=' &&
               kTables.aHex[static_cast<unsigned char>(pch[j])] != kNone &&
               kTables.aHex[static_cast<unsigned char>(pch[j + 1])] != kNone);
      iFloor = iOut;
      i = j - 1;
      continue;
    }
    // A soft line break: "=", maybe blanks, then the line end (or the end
    // of the text, where a cut line ends); the lines join.
    while (j < cb && IsBlank(pch[j])) ++j;
    if (j < cb && pch[j] == '\r' && j + 1 < cb && pch[j + 1] == '\n') ++j;
    if (j >= cb || pch[j] == '\n') {
      i = j + 1;
      continue;
    }
    pchOut[iOut++] = '=';
    ++i;
  }
  return iOut;
}

int32_t DecodeBase64(const char* pch, int32_t cb, char* pchOut) {
  return DecodeBase64At(CpuVectorLevel(), pch, cb, pchOut);
}

int32_t DecodeBase64At(VectorLevel level, const char* pch, int32_t cb, char* pchOut) {
  if (level > CpuVectorLevel()) level = CpuVectorLevel();
  const int32_t cbBlock = VectorBlock(level);
  int32_t iOut = 0;
  uint32_t acc = 0;
  int n = 0;  // characters in the group so far
  auto flush = [&] {
    if (n >= 2) pchOut[iOut++] = static_cast<char>(acc >> (6 * n - 8));
    if (n >= 3) pchOut[iOut++] = static_cast<char>(acc >> (6 * n - 16));
    acc = 0;
    n = 0;
  };
  for (int32_t i = 0; i < cb; ++i) {
    // A line's worth of alphabet characters a few steps at a time, then
    // what is left of whole groups four at a time. No step from a byte
    // outside the alphabet (a CRLF's CR): it would take nothing.
    if (n == 0 && cbBlock > 0 && cb - i >= cbBlock &&
        kTables.aBase64[static_cast<unsigned char>(pch[i])] != kNone) {
      const int32_t c = DecodeBase64Groups(level, pch + i, cb - i, pchOut + iOut);
      i += c;
      iOut += c / 4 * 3;
    }
    while (n == 0 && cb - i >= 4) {
      const auto* pb = reinterpret_cast<const unsigned char*>(pch + i);
      const int v0 = kTables.aBase64[pb[0]], v1 = kTables.aBase64[pb[1]];
      const int v2 = kTables.aBase64[pb[2]], v3 = kTables.aBase64[pb[3]];
      if ((v0 | v1 | v2 | v3) < 0) break;
      const auto w = static_cast<uint32_t>(v0 << 18 | v1 << 12 | v2 << 6 | v3);
      pchOut[iOut] = static_cast<char>(w >> 16);
      pchOut[iOut + 1] = static_cast<char>(w >> 8);
      pchOut[iOut + 2] = static_cast<char>(w);
      iOut += 3;
      i += 4;
    }
    if (i >= cb) break;
    unsigned char b = static_cast<unsigned char>(pch[i]);
    signed char v = kTables.aBase64[b];
    if (v == kNone) {
      if (b == '=') flush();
      continue;
    }
    acc = (acc << 6) | static_cast<uint32_t>(v);
    if (++n == 4) {
      pchOut[iOut++] = static_cast<char>(acc >> 16);
      pchOut[iOut++] = static_cast<char>(acc >> 8);
      pchOut[iOut++] = static_cast<char>(acc);
      acc = 0;
      n = 0;
    }
  }
  flush();
  return iOut;
}
