#include "search/scan/headerpass.h"

#include <cstdint>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define HEADERPASS_X86 1
#endif

namespace {

constexpr char kContentT[] = "content-t";
constexpr size_t CB_CONTENT_T = sizeof kContentT - 1;
constexpr char kDate[] = "Date: ";
constexpr size_t CB_DATE = sizeof kDate - 1;

// The pass read byte by byte: At(j) is what byte j means. The vector ways
// call it only at the bytes their steps flag, a superset of those where it
// does anything.
struct Walk {
  const char* pch;
  size_t cb;
  bool fDateOpen;  // dates asked, and the date walk goes on without one yet
  HeaderPass pass;

  Walk(const char* p, size_t n, bool fDates) : pch(p), cb(n), fDateOpen(fDates) {
    if (!fDates) return;
    pass.iDate = cb;
    if (DateAt(0)) {
      pass.iDate = 0;
      fDateOpen = false;
    }
  }
  bool DateAt(size_t i) const { return cb - i >= CB_DATE && memcmp(pch + i, kDate, CB_DATE) == 0; }
  // At i, a 'c' or 'C': "content-t" in any case.
  bool ContentTAt(size_t i) const {
    if (cb - i < CB_CONTENT_T) return false;
    for (size_t k = 1; k < CB_CONTENT_T; ++k) {
      const auto ch = static_cast<unsigned char>(pch[i + k]);
      if ((ch >= 'A' && ch <= 'Z' ? ch | 0x20 : ch) != static_cast<unsigned char>(kContentT[k]))
        return false;
    }
    return true;
  }
  bool Found() {
    pass.fTrigger = true;
    pass.iDate = 0;
    return true;
  }
  // True when the pass ends at j: a trigger, or the LF pair.
  bool At(size_t j) {
    const auto ch = static_cast<unsigned char>(pch[j]);
    switch (ch) {
      case '\n':
        if (j + 1 >= cb) return false;
        if (pch[j + 1] == '\n') return true;
        if (fDateOpen && DateAt(j + 1)) {
          pass.iDate = j + 1;
          fDateOpen = false;
        }
        return false;
      case '\0':
        fDateOpen = false;  // where the date walk stops
        return false;
      case '=':
        return j + 1 < cb && pch[j + 1] == '?' && Found();
      case 'c':
      case 'C':
        return ContentTAt(j) && Found();
      default:
        return ch >= 0x80 && Found();
    }
  }
};

HeaderPass ScanBytes(const char* pch, size_t cb, bool fDates) {
  Walk w(pch, cb, fDates);
  for (size_t j = 0; j < cb; ++j) {
    if (w.At(j)) break;
  }
  return w.pass;
}

// The flagged bytes of a step: an LF before LF (or before 'D' with dates),
// '=' (At looks for the '?'), 'c' or 'C' seven bytes before '-', a byte of
// 0x80 or more, and with dates a NUL. Bytes past the step's end are read
// (up to seven more than its width), so the loops leave the last bytes to
// At.
#if defined(__SSE2__)
template <bool kDates>
inline unsigned Flags16(const char* p) {
  const __m128i t0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i t1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
  const __m128i t7 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 7));
  __m128i next = _mm_cmpeq_epi8(t1, _mm_set1_epi8('\n'));
  if constexpr (kDates) next = _mm_or_si128(next, _mm_cmpeq_epi8(t1, _mm_set1_epi8('D')));
  __m128i m = _mm_and_si128(_mm_cmpeq_epi8(t0, _mm_set1_epi8('\n')), next);
  m = _mm_or_si128(m, _mm_cmpeq_epi8(t0, _mm_set1_epi8('=')));
  m = _mm_or_si128(m, _mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(t0, _mm_set1_epi8(0x20)),
                                                   _mm_set1_epi8('c')),
                                    _mm_cmpeq_epi8(t7, _mm_set1_epi8('-'))));
  // Signed, a byte below 1 is a NUL or 0x80 and more; without dates the
  // top bits alone.
  if constexpr (kDates) {
    m = _mm_or_si128(m, _mm_cmplt_epi8(t0, _mm_set1_epi8(1)));
  } else {
    m = _mm_or_si128(m, t0);
  }
  return static_cast<unsigned>(_mm_movemask_epi8(m));
}

template <bool kDates>
HeaderPass ScanSse2(const char* pch, size_t cb) {
  Walk w(pch, cb, kDates);
  size_t i = 0;
  for (; i + 32 + 7 <= cb; i += 32) {
    const unsigned m = Flags16<kDates>(pch + i) | (Flags16<kDates>(pch + i + 16) << 16);
    for (unsigned r = m; r != 0; r &= r - 1) {
      if (w.At(i + static_cast<size_t>(__builtin_ctz(r)))) return w.pass;
    }
  }
  for (; i < cb; ++i) {
    if (w.At(i)) break;
  }
  return w.pass;
}
#endif

#if defined(HEADERPASS_X86)
template <bool kDates>
__attribute__((target("avx2"))) inline uint32_t Flags32(const char* p) {
  const __m256i t0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  const __m256i t1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1));
  const __m256i t7 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 7));
  __m256i next = _mm256_cmpeq_epi8(t1, _mm256_set1_epi8('\n'));
  if constexpr (kDates) next = _mm256_or_si256(next, _mm256_cmpeq_epi8(t1, _mm256_set1_epi8('D')));
  __m256i m = _mm256_and_si256(_mm256_cmpeq_epi8(t0, _mm256_set1_epi8('\n')), next);
  m = _mm256_or_si256(m, _mm256_cmpeq_epi8(t0, _mm256_set1_epi8('=')));
  m = _mm256_or_si256(
      m, _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_or_si256(t0, _mm256_set1_epi8(0x20)),
                                            _mm256_set1_epi8('c')),
                          _mm256_cmpeq_epi8(t7, _mm256_set1_epi8('-'))));
  if constexpr (kDates) {
    m = _mm256_or_si256(m, _mm256_cmpgt_epi8(_mm256_set1_epi8(1), t0));
  } else {
    m = _mm256_or_si256(m, t0);
  }
  return static_cast<uint32_t>(_mm256_movemask_epi8(m));
}

template <bool kDates>
__attribute__((target("avx2"))) HeaderPass ScanAvx2(const char* pch, size_t cb) {
  Walk w(pch, cb, kDates);
  size_t i = 0;
  for (; i + 64 + 7 <= cb; i += 64) {
    const uint64_t m = Flags32<kDates>(pch + i) |
                       (static_cast<uint64_t>(Flags32<kDates>(pch + i + 32)) << 32);
    for (uint64_t r = m; r != 0; r &= r - 1) {
      if (w.At(i + static_cast<size_t>(__builtin_ctzll(r)))) return w.pass;
    }
  }
  for (; i < cb; ++i) {
    if (w.At(i)) break;
  }
  return w.pass;
}

bool HasAvx2() {
  static const bool fAvx2 = __builtin_cpu_supports("avx2") != 0;
  return fAvx2;
}
#endif

using ScanFn = HeaderPass (*)(const char*, size_t);

template <bool kDates>
HeaderPass ScanBytesFn(const char* pch, size_t cb) {
  return ScanBytes(pch, cb, kDates);
}

// The fastest way this processor runs, chosen once.
struct Best {
  ScanFn pfnDates = ScanBytesFn<true>;
  ScanFn pfnPlain = ScanBytesFn<false>;
  Best() {
#if defined(__SSE2__)
    pfnDates = ScanSse2<true>;
    pfnPlain = ScanSse2<false>;
#endif
#if defined(HEADERPASS_X86)
    if (HasAvx2()) {
      pfnDates = ScanAvx2<true>;
      pfnPlain = ScanAvx2<false>;
    }
#endif
  }
};

}  // namespace

HeaderPass ScanHeader(const char* pch, size_t cb, bool fDates) {
  static const Best best;
  return fDates ? best.pfnDates(pch, cb) : best.pfnPlain(pch, cb);
}

bool ScanHeaderWay(HeaderPassWay way, const char* pch, size_t cb, bool fDates, HeaderPass* pPass) {
  switch (way) {
    case HeaderPassWay::BYTES:
      *pPass = ScanBytes(pch, cb, fDates);
      return true;
    case HeaderPassWay::SSE2:
#if defined(__SSE2__)
      *pPass = fDates ? ScanSse2<true>(pch, cb) : ScanSse2<false>(pch, cb);
      return true;
#else
      return false;
#endif
    case HeaderPassWay::AVX2:
#if defined(HEADERPASS_X86)
      if (!HasAvx2()) return false;
      *pPass = fDates ? ScanAvx2<true>(pch, cb) : ScanAvx2<false>(pch, cb);
      return true;
#else
      return false;
#endif
  }
  return false;
}
