// The tables, for a byte with high nibble h and low nibble l:
//   bad:   kBadLo[l] & kBadHi[h] != 0 when the byte is not in the alphabet.
//          kBadHi gives each row of the ASCII table a bit (0x01 "+/",
//          0x02 digits, 0x04 "@A-O" and "`a-o", 0x08 "P-Z[" and "p-z{",
//          0x10 rows with no alphabet character); kBadLo[l] holds the bits
//          of the rows where column l is not in the alphabet.
//   value: the byte plus kShift[h] ('A' -65, 'a' -71, digits +4, '+' +19),
//          '/' apart (+16) by taking the entry before its row's.
#include "search/decode/base64vec.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>

#include <cstring>

#define ZELK_BASE64_VECTOR 1
#endif

#if ZELK_BASE64_VECTOR

namespace {

alignas(16) constexpr signed char kBadLo[16] = {0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
                                                0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A};
alignas(16) constexpr signed char kBadHi[16] = {0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08,
                                                0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10};
alignas(16) constexpr signed char kShift[16] = {0, 16, 19, 4, -65, -65, -71, -71,
                                                0, 0,  0,  0, 0,   0,   0,   0};
// After the two multiply-adds each 32-bit lane holds its group's 24 bits
// with the first byte highest: the three bytes of each lane, reversed.
alignas(16) constexpr signed char kPack[16] = {2, 1,  0,  6,  5,  4,  10, 9,
                                               8, 14, 13, 12, -1, -1, -1, -1};

inline __m128i Load16(const signed char* a) {
  return _mm_load_si128(reinterpret_cast<const __m128i*>(a));
}

__attribute__((target("ssse3"))) int32_t Groups16(const char* pch, int32_t cb, char* pchOut) {
  const __m128i vBadLo = Load16(kBadLo);
  const __m128i vBadHi = Load16(kBadHi);
  const __m128i vShift = Load16(kShift);
  const __m128i vPack = Load16(kPack);
  const __m128i vNibble = _mm_set1_epi8(0x0F);
  const __m128i vSlash = _mm_set1_epi8('/');
  const __m128i vZero = _mm_setzero_si128();
  int32_t i = 0;
  int32_t iOut = 0;
  while (cb - i >= 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pch + i));
    const __m128i hi = _mm_and_si128(_mm_srli_epi32(a, 4), vNibble);
    const __m128i bad = _mm_and_si128(_mm_shuffle_epi8(vBadLo, _mm_and_si128(a, vNibble)),
                                      _mm_shuffle_epi8(vBadHi, hi));
    const auto mBad =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bad, vZero))) ^ 0xFFFFu;
    const __m128i val =
        _mm_add_epi8(a, _mm_shuffle_epi8(vShift, _mm_add_epi8(_mm_cmpeq_epi8(a, vSlash), hi)));
    const __m128i w = _mm_maddubs_epi16(val, _mm_set1_epi32(0x01400140));
    const __m128i out = _mm_shuffle_epi8(_mm_madd_epi16(w, _mm_set1_epi32(0x00011000)), vPack);
    if (mBad == 0) {
      _mm_storel_epi64(reinterpret_cast<__m128i*>(pchOut + iOut), out);
      const int32_t w32 = _mm_cvtsi128_si32(_mm_srli_si128(out, 8));
      memcpy(pchOut + iOut + 8, &w32, 4);
      i += 16;
      iOut += 12;
      continue;
    }
    const int32_t cGroup = __builtin_ctz(mBad) / 4;
    alignas(16) char a16[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(a16), out);
    memcpy(pchOut + iOut, a16, static_cast<size_t>(3 * cGroup));
    i += 4 * cGroup;
    break;
  }
  return i;
}

__attribute__((target("avx2"))) int32_t Groups32(const char* pch, int32_t cb, char* pchOut) {
  // pshufb looks up within each 128-bit half: the tables in both.
  const __m256i vBadLo = _mm256_broadcastsi128_si256(Load16(kBadLo));
  const __m256i vBadHi = _mm256_broadcastsi128_si256(Load16(kBadHi));
  const __m256i vShift = _mm256_broadcastsi128_si256(Load16(kShift));
  const __m256i vPack = _mm256_broadcastsi128_si256(Load16(kPack));
  // Each 128-bit half packs its twelve bytes at its start; the two twelves
  // side by side.
  const __m256i vJoin = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
  const __m256i vNibble = _mm256_set1_epi8(0x0F);
  const __m256i vSlash = _mm256_set1_epi8('/');
  const __m256i vZero = _mm256_setzero_si256();
  int32_t i = 0;
  int32_t iOut = 0;
  while (cb - i >= 32) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pch + i));
    const __m256i hi = _mm256_and_si256(_mm256_srli_epi32(a, 4), vNibble);
    const __m256i bad = _mm256_and_si256(_mm256_shuffle_epi8(vBadLo, _mm256_and_si256(a, vNibble)),
                                         _mm256_shuffle_epi8(vBadHi, hi));
    const auto mBad = ~static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(bad, vZero)));
    const __m256i val = _mm256_add_epi8(
        a, _mm256_shuffle_epi8(vShift, _mm256_add_epi8(_mm256_cmpeq_epi8(a, vSlash), hi)));
    const __m256i w = _mm256_maddubs_epi16(val, _mm256_set1_epi32(0x01400140));
    const __m256i out = _mm256_permutevar8x32_epi32(
        _mm256_shuffle_epi8(_mm256_madd_epi16(w, _mm256_set1_epi32(0x00011000)), vPack), vJoin);
    if (mBad == 0) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(pchOut + iOut), _mm256_castsi256_si128(out));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(pchOut + iOut + 16),
                       _mm256_extracti128_si256(out, 1));
      i += 32;
      iOut += 24;
      continue;
    }
    const int32_t cGroup = __builtin_ctz(mBad) / 4;
    alignas(32) char a32[32];
    _mm256_store_si256(reinterpret_cast<__m256i*>(a32), out);
    memcpy(pchOut + iOut, a32, static_cast<size_t>(3 * cGroup));
    i += 4 * cGroup;
    break;
  }
  return i;
}

}  // namespace

VectorLevel CpuVectorLevel() {
  static const VectorLevel level = [] {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) return VECTOR_AVX2;
    if (__builtin_cpu_supports("ssse3")) return VECTOR_SSSE3;
    return VECTOR_NONE;
  }();
  return level;
}

int32_t DecodeBase64Groups(VectorLevel level, const char* pch, int32_t cb, char* pchOut) {
  return level == VECTOR_AVX2 ? Groups32(pch, cb, pchOut) : Groups16(pch, cb, pchOut);
}

#else

VectorLevel CpuVectorLevel() { return VECTOR_NONE; }

int32_t DecodeBase64Groups(VectorLevel, const char*, int32_t, char*) { return 0; }

#endif

int32_t VectorBlock(VectorLevel level) {
  return level == VECTOR_AVX2 ? 32 : level == VECTOR_SSSE3 ? 16 : 0;
}
