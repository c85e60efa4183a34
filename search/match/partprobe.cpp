#include "search/match/partprobe.h"

#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "search/decode/dmatch.h"
#include "search/match/criteria.h"
#include "search/match/pattern.h"

namespace {

// A byte the decoded text of a plain part can only have where the part's
// bytes have it: ASCII, not a line end (a CR before an LF is dropped).
inline bool RunByte(unsigned char ch, bool fFold, bool fNoBlanks) {
  if (ch >= 0x80 || ch == '\r' || ch == '\n') return false;
  if (fNoBlanks && (ch == ' ' || ch == '\t')) return false;
  return !fFold || strchr(PartProbe::FOLD_TARGETS, ch) == nullptr;
}

inline bool IsAlnum(unsigned char ch) {
  return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z');
}

inline char AsciiUpper(char ch) { return ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 32) : ch; }
inline char AsciiLower(char ch) { return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch + 32) : ch; }

inline int HexValue(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  return -1;
}

inline bool IsBlank(char ch) { return ch == ' ' || ch == '\t'; }

// The '=' at i as the quoted-printable decoder reads it: true when it
// gives a byte of afWanted (an escape of it) or ends a line softly right
// after one, so that it may join that byte to the next line's. Read in
// order, so what stands before a soft break was judged already when it is
// an escape, and when it is the LF of another soft break, the byte that
// break joins was.
bool EqualsMatters(const char* pch, int32_t cb, int32_t i, const bool* afWanted) {
  if (i + 2 < cb && HexValue(pch[i + 1]) >= 0 && HexValue(pch[i + 2]) >= 0)
    return afWanted[HexValue(pch[i + 1]) * 16 + HexValue(pch[i + 2])];
  int32_t j = i + 1;
  while (j < cb && IsBlank(pch[j])) ++j;
  if (j < cb && pch[j] == '\r' && j + 1 < cb && pch[j + 1] == '\n') ++j;
  if (j >= cb || pch[j] != '\n' || i == 0) return false;  // no line joined to another
  if (i >= 3 && pch[i - 3] == '=' && HexValue(pch[i - 2]) >= 0 && HexValue(pch[i - 1]) >= 0)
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

// Whether some '=' of quoted-printable text matters (EqualsMatters). Only
// an '=' before '0' to '7' (an escape of an ASCII byte) or before a blank
// or line end (a soft break) can: 64 bytes a step (AVX2) or sixteen find
// those.
bool AnyEqualsMatters(const char* pch, int32_t cb, const bool* afWanted) {
  int32_t i = 0;
#if defined(__x86_64__)
  static const bool fAvx2 = __builtin_cpu_supports("avx2") != 0;
  if (fAvx2 && AnyEqualsMattersAvx2(pch, cb, afWanted, &i)) return true;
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

}  // namespace

std::string PartProbe::AsciiRun(const std::string& sTyped, bool fFold, bool fNoBlanks) {
  std::string s = sTyped;
  if (fFold) {
    // The decoded side looks for the folded pattern in folded text.
    s.resize(sTyped.size() * 2 + 4);
    s.resize(static_cast<size_t>(FoldUtf8(sTyped.data(), static_cast<int32_t>(sTyped.size()),
                                          s.data(), static_cast<int32_t>(s.size()))));
  }
  size_t iBest = 0, cbBest = 0;
  for (size_t i = 0; i < s.size();) {
    size_t j = i;
    while (j < s.size() && RunByte(static_cast<unsigned char>(s[j]), fFold, fNoBlanks)) ++j;
    if (j - i > cbBest) {
      iBest = i;
      cbBest = j - i;
    }
    i = j + 1;
  }
  std::string sRun = s.substr(iBest, cbBest);
  if (fFold)
    for (char& ch : sRun) ch = AsciiUpper(ch);
  return sRun;
}

bool PartProbe::MakeLiteral(const std::string& sTyped, bool fFold, Literal* pLit) {
  pLit->sRun = AsciiRun(sTyped, fFold, false);
  if (pLit->sRun.empty()) return false;
  pLit->fFold = fFold;
  pLit->iRare = RarestByte(pLit->sRun.data(), static_cast<int32_t>(pLit->sRun.size()), fFold);
  // The letters and digits for HTML, rarest first (no named reference
  // gives one).
  std::string sLeft = pLit->sRun;
  pLit->cHtml = 0;
  while (pLit->cHtml < 3) {
    std::string sAlnum;
    for (char ch : sLeft)
      if (IsAlnum(static_cast<unsigned char>(ch))) sAlnum += ch;
    if (sAlnum.empty()) break;
    char ch = sAlnum[static_cast<size_t>(
        RarestByte(sAlnum.data(), static_cast<int32_t>(sAlnum.size()), fFold))];
    pLit->achHtml[pLit->cHtml++] = ch;
    std::string sRest;
    for (char c : sLeft)
      if (c != ch) sRest += c;
    sLeft = sRest;
  }
  return true;
}

void PartProbe::Make(const Criteria& crit) {
  cLit_ = 0;
  for (int iCrit : {CRIT_BODY, CRIT_WHOLE}) {
    const SRCHCRIT& c = crit.aCrit[iCrit];
    if (!c.Active() || c.pDec == nullptr) continue;
    if (c.fNot != 0 || c.fRegex != 0 || !MakeLiteral(c.sTyped, c.fCase == 0, &aLit_[cLit_])) {
      cLit_ = 0;
      return;
    }
    ++cLit_;
  }
  memset(afText_, 0, sizeof afText_);
  memset(afHtml_, 0, sizeof afHtml_);
  auto mark = [](bool* af, char ch, bool fFold) {
    af[static_cast<unsigned char>(ch)] = true;
    if (fFold) af[static_cast<unsigned char>(AsciiLower(ch))] = true;
  };
  for (int i = 0; i < cLit_; ++i) {
    const Literal& lit = aLit_[i];
    for (char ch : lit.sRun) mark(afText_, ch, lit.fFold);
    for (int k = 0; k < lit.cHtml; ++k) mark(afHtml_, lit.achHtml[k], lit.fFold);
  }
  afHtml_[static_cast<unsigned char>('&')] = true;
  afHtml_[static_cast<unsigned char>('#')] = true;
}

bool PartProbe::HtmlMayHold(const Literal& lit, const char* pch, int32_t cb) {
  if (lit.cHtml == 0) return true;
  const auto n = static_cast<size_t>(cb);
  // A numeric character reference can give any character. (memchr: a
  // memmem of "&#" cost the probe more than all its other searches.)
  const char* const pchEnd = pch + cb;
  for (const char* p = pch; p < pchEnd; ++p) {
    p = static_cast<const char*>(memchr(p, '&', static_cast<size_t>(pchEnd - p)));
    if (p == nullptr) break;
    if (p + 1 < pchEnd && p[1] == '#') return true;
  }
  for (int i = 0; i < lit.cHtml; ++i) {
    const char ch = lit.achHtml[i];
    const bool fFound = memchr(pch, ch, n) != nullptr ||
                        (lit.fFold && AsciiLower(ch) != ch && memchr(pch, AsciiLower(ch), n));
    if (!fFound) return false;
  }
  return true;
}

bool PartProbe::Wants(Encoding enc, bool fHtml, const char* pch, int32_t cb) const {
  if (!KeepsAscii(enc)) return true;
  for (int i = 0; i < cLit_; ++i) {
    const Literal& lit = aLit_[i];
    if (fHtml ? HtmlMayHold(lit, pch, cb)
              : cb >= static_cast<int32_t>(lit.sRun.size()) &&
                    FindLiteral(pch, pch + cb, lit.sRun.data(),
                                static_cast<int32_t>(lit.sRun.size()), lit.iRare,
                                lit.fFold) != nullptr)
      return true;
  }
  return false;
}

int PartProbe::WantsQuotedPrintable(Encoding enc, bool fHtml, const char* pch, int32_t cb) const {
  if (!KeepsAscii(enc)) return 1;
  if (AnyEqualsMatters(pch, cb, fHtml ? afHtml_ : afText_)) return -1;
  // Every wanted byte of the undone text is one of the stored bytes, and
  // no two of them were joined: what Wants looks for stands as stored.
  return Wants(enc, fHtml, pch, cb) ? 1 : 0;
}
