// The quick look that spares most messages any decoding: one pass over the
// header bytes, reading closely only the lines that start with 'C' or 'c'.
#include <strings.h>

#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "search/decode/base64vec.h"
#include "search/decode/decode.h"
#include "search/decode/mimehdr.h"
#include "search/decode/transfer.h"

namespace {

// Eight bytes at a time, without a branch per word.
inline bool AnyHighBit(const char* pch, int32_t cb) {
  uint64_t acc = 0;
  int32_t i = 0;
  for (; i + 8 <= cb; i += 8) {
    uint64_t w;
    memcpy(&w, pch + i, 8);
    acc |= w;
  }
  for (; i < cb; ++i) acc |= static_cast<unsigned char>(pch[i]);
  return (acc & 0x8080808080808080ULL) != 0;
}

constexpr char kType[] = "content-type:";
constexpr char kCte[] = "content-transfer-encoding:";
constexpr int32_t CB_TYPE = sizeof kType - 1;
constexpr int32_t CB_CTE = sizeof kCte - 1;

// A charset that needs no conversion: its stored bytes are what is read.
bool IsPlainCharset(const char* pch, int32_t cb) {
  if (cb == 0) return true;
  // The two labels most mail carries, before the table.
  if ((cb == 8 && strncasecmp(pch, "us-ascii", 8) == 0) ||
      (cb == 5 && strncasecmp(pch, "utf-8", 5) == 0))
    return true;
  return LookupCharset(pch, cb) == ENC_UTF8;
}

// A header field that starts with 'C' or 'c' at iStart: when it is
// Content-Type or Content-Transfer-Encoding, what it asks to decode.
void ExamineField(const char* pch, int32_t cb, int32_t iStart, unsigned* pfNeed, bool* pfCharset,
                  Encoding* penc) {
  const char* pLf =
      static_cast<const char*>(memchr(pch + iStart, '\n', static_cast<size_t>(cb - iStart)));
  int32_t i = pLf ? static_cast<int32_t>(pLf - pch) + 1 : cb;
  int32_t cbName = 0;
  if (i - iStart > CB_TYPE && strncasecmp(pch + iStart, kType, CB_TYPE) == 0)
    cbName = CB_TYPE;
  else if (i - iStart > CB_CTE && strncasecmp(pch + iStart, kCte, CB_CTE) == 0)
    cbName = CB_CTE;
  if (cbName == 0) return;
  // The value with its continuation lines.
  while (i < cb && (pch[i] == ' ' || pch[i] == '\t')) {
    pLf = static_cast<const char*>(memchr(pch + i, '\n', static_cast<size_t>(cb - i)));
    i = pLf ? static_cast<int32_t>(pLf - pch) + 1 : cb;
  }
  const char* pchValue = pch + iStart + cbName;
  int32_t cbValue = i - iStart - cbName;
  if (cbName == CB_CTE) {
    TransferEncoding cte = LookupTransferEncoding(pchValue, cbValue);
    if (cte == CTE_QP) *pfNeed |= NEED_QP;
    if (cte == CTE_BASE64) *pfNeed |= NEED_BASE64;
    return;
  }
  MediaType type;
  ParseMediaType(pchValue, cbValue, &type);
  if (strcmp(type.szType, "multipart") == 0 || strcmp(type.szType, "message") == 0)
    *pfNeed |= NEED_MULTIPART;
  if (strcmp(type.szType, "text") == 0 && strcmp(type.szSubtype, "html") == 0) *pfNeed |= NEED_HTML;
  char szCharset[64];
  int32_t cbCharset = FindParameter(pchValue, cbValue, "charset", szCharset, sizeof szCharset);
  if (cbCharset >= 0) {
    *pfCharset = true;
    // Quotes and blanks around the label do not make it another charset.
    const char* p = szCharset;
    while (cbCharset > 0 && (*p == '"' || *p == ' ')) ++p, --cbCharset;
    while (cbCharset > 0 && (p[cbCharset - 1] == '"' || p[cbCharset - 1] == ' ')) --cbCharset;
    if (!IsPlainCharset(p, cbCharset)) {
      *pfNeed |= NEED_CHARSET;
      *penc = LookupCharset(p, cbCharset);
    }
  }
}

// A single part in an ASCII-based charset, with nothing to undo and no
// 8-bit byte: its bytes read as they are stored (most mail that says
// iso-8859-1 is ASCII). Not so the 7-bit encodings (ISO-2022) or UTF-16.
unsigned AsciiBodyRule(const char* pch, int32_t cb, int32_t iEnd, unsigned fNeed, Encoding enc) {
  if (fNeed == NEED_CHARSET && iEnd < cb && KeepsAscii(enc) && !AnyHighBit(pch + iEnd, cb - iEnd))
    return 0;
  return fNeed;
}

// What the header scan is after, byte by byte: an LF that starts the empty
// line or a line beginning with 'C' or 'c', and "=?". Returns true at the
// end of the header (*piEnd: where the empty line starts).
struct HeaderScan {
  const char* pch;
  int32_t cb;
  unsigned fNeed = 0;
  bool fCharset = false;
  Encoding enc = ENC_NONE;  // of a charset that needs conversion
  uint64_t acc = 0;         // every header byte ORed: its top bit says 8-bit
  int32_t iEnd;

  bool At(int32_t j) {
    char ch = pch[j];
    acc |= static_cast<unsigned char>(ch);
    if (ch == '\n' && j + 1 < cb) {
      char chNext = pch[j + 1];
      if (chNext == '\n' || (chNext == '\r' && j + 2 < cb && pch[j + 2] == '\n')) {
        iEnd = j + 1;
        return true;
      }
      if ((chNext | 0x20) == 'c') ExamineField(pch, cb, j + 1, &fNeed, &fCharset, &enc);
    } else if (ch == '=' && j + 1 < cb && pch[j + 1] == '?') {
      fNeed |= NEED_ENCODED_WORD;
    }
    return false;
  }
};

}  // namespace

// One pass over the header, sixteen bytes a step: a step whose bytes hold
// nothing of interest (most of them) only adds its bytes to the 8-bit
// test; the others are read byte by byte.
unsigned NeedsDecoding(const char* pch, int32_t cb, bool fBody8Bit) {
  if (cb > DECODE_INPUT_MAX) cb = DECODE_INPUT_MAX;
  HeaderScan scan{pch, cb, 0, false, ENC_NONE, 0, cb};
  bool fEnd = false;
  int32_t j = 0;
  if (cb > 0) {
    if (pch[0] == '\n' || (pch[0] == '\r' && cb > 1 && pch[1] == '\n')) {
      scan.iEnd = 0;
      fEnd = true;
    } else if ((pch[0] | 0x20) == 'c') {
      ExamineField(pch, cb, 0, &scan.fNeed, &scan.fCharset, &scan.enc);
    }
  }
#if defined(__GNUC__)
  typedef signed char V16 __attribute__((vector_size(16)));
  V16 vHigh = {};
  // Thirty-two bytes a step when nothing is found in them (most steps): an
  // LF before 'C', 'c', LF or CR (the empty line), or "=?". Continuation
  // lines (LF before a blank or tab) are no finds: mail has many.
  auto hits = [&](int32_t i, V16* pa) {
    V16 a, b;
    memcpy(&a, pch + i, 16);
    memcpy(&b, pch + i + 1, 16);
    *pa = a;
    return ((a == '\n') & (((b | 0x20) == 'c') | (b == '\n') | (b == '\r'))) |
           ((a == '=') & (b == '?'));
  };
  while (!fEnd && cb - j >= 33) {
    V16 a0, a1;
    const V16 m = hits(j, &a0) | hits(j + 16, &a1);
    uint64_t aw[2];
    memcpy(aw, &m, 16);
    if ((aw[0] | aw[1]) == 0) {
      vHigh |= a0 | a1;
    } else {
      for (int32_t k = j; k < j + 32 && !fEnd; ++k) fEnd = scan.At(k);
    }
    j += 32;
  }
  uint64_t aw[2];
  memcpy(aw, &vHigh, 16);
  scan.acc |= aw[0] | aw[1];
#endif
  for (; !fEnd && j < cb; ++j) fEnd = scan.At(j);

  unsigned fNeed = scan.fNeed;
  int32_t i = scan.iEnd;
  // Valid UTF-8 reads as it is stored; other 8-bit text as windows-1252.
  if ((scan.acc & 0x8080808080808080ULL) && !IsValidUtf8(pch, i)) fNeed |= NEED_8BIT_HEADER;
  fNeed = AsciiBodyRule(pch, cb, i, fNeed, scan.enc);
  if (fBody8Bit && !scan.fCharset && i < cb && AnyHighBit(pch + i, cb - i) &&
      !IsValidUtf8(pch + i, cb - i))
    fNeed |= NEED_8BIT_BODY;
  return fNeed;
}

void ExamineNeedsField(const char* pch, int32_t cb, int32_t iStart, NeedsFields* pFields) {
  ExamineField(pch, cb, iStart, &pFields->fNeed, &pFields->fCharset, &pFields->enc);
}

void NeedsFieldCache::Examine(const char* pch, int32_t cb, int32_t iStart, NeedsFields* pFields) {
  // The field's bytes as ExamineField reads them: its line and the lines
  // that start with a blank, up to cb.
  const char* pLf =
      static_cast<const char*>(memchr(pch + iStart, '\n', static_cast<size_t>(cb - iStart)));
  int32_t i = pLf ? static_cast<int32_t>(pLf - pch) + 1 : cb;
  // Not one of the two fields (Cc:, Comments:, ...): nothing to do.
  if (i - iStart <= CB_TYPE || (pch[iStart + 1] | 0x20) != 'o' || (pch[iStart + 8] | 0x20) != 't')
    return;
  while (i < cb && (pch[i] == ' ' || pch[i] == '\t')) {
    pLf = static_cast<const char*>(memchr(pch + i, '\n', static_cast<size_t>(cb - i)));
    i = pLf ? static_cast<int32_t>(pLf - pch) + 1 : cb;
  }
  const int32_t cbField = i - iStart;
  const char* pchField = pch + iStart;
  if (cbField > FIELD_MAX) return ExamineNeedsField(pch, cb, iStart, pFields);
  // The slot by the length and sixteen bytes of the value (memcmp decides).
  uint64_t w1, w2;
  memcpy(&w1, pchField + cbField - 8, 8);
  memcpy(&w2, pchField + cbField / 2 - 4, 8);
  const uint64_t h = (w1 ^ (w2 * 0x9E3779B97F4A7C15ULL) ^ static_cast<uint64_t>(cbField)) *
                     0xFF51AFD7ED558CCDULL;
  static_assert(ENTRIES == 32, "the slot is the hash's top five bits");
  Entry& e = a_[h >> 59];
  if (e.cb != cbField || memcmp(e.ach, pchField, static_cast<size_t>(cbField)) != 0) {
    // The field alone, read as ExamineField reads it in its message.
    e.cb = cbField;
    memcpy(e.ach, pchField, static_cast<size_t>(cbField));
    e.add = NeedsFields{};
    ExamineField(e.ach, cbField, 0, &e.add.fNeed, &e.add.fCharset, &e.add.enc);
    e.fEnc = (e.add.fNeed & NEED_CHARSET) != 0;
  }
  pFields->fNeed |= e.add.fNeed;
  pFields->fCharset |= e.add.fCharset;
  if (e.fEnc) pFields->enc = e.add.enc;
}

unsigned FinishNeeds(const char* pch, int32_t cb, int32_t cbHeader, const NeedsFields& fields) {
  if (cb > DECODE_INPUT_MAX) cb = DECODE_INPUT_MAX;
  return AsciiBodyRule(pch, cb, cbHeader, fields.fNeed, fields.enc);
}

namespace {

// What the search for new ASCII found so far.
struct NewAsciiScan {
  const char* pch;
  int32_t cb;
  bool fHeader;           // in the header: stops at its end
  bool fParts = false;    // a multipart or message type was met
  bool fEnd = false;      // the header's end was met
  bool fNew = false;      // new ASCII is possible
  bool fDateOpen = false; // a Date: line is looked for and not met yet
  int32_t iDate = -1;     // where it starts

  // A Content-Type or Content-Transfer-Encoding field at a line start i.
  void Field(int32_t i) {
    // The piece test calls this with no state of its own: each thread
    // keeps the fields it met lately here (most mail carries a few alike).
    static thread_local NeedsFieldCache cache;
    NeedsFields fields;
    cache.Examine(pch, cb, i, &fields);
    fNew = (fields.fNeed & (NEED_QP | NEED_BASE64 | NEED_HTML)) != 0 ||
           (fields.enc != ENC_NONE && !KeepsAscii(fields.enc));
    if ((fields.fNeed & NEED_MULTIPART) != 0) fParts = true;
  }

  // True when the scan is over at i: "=?", or an LF before a field named
  // "content-t...", or in the header the LF pair that ends it.
  // With a Date: line looked for, also an LF before 'D' and a NUL (where
  // the date walk stops).
  bool At(int32_t i) {
    if (pch[i] == '=') return fNew = i + 1 < cb && pch[i + 1] == '?';
    if (pch[i] == '\0') fDateOpen = false;
    if (pch[i] != '\n' || i + 1 >= cb) return false;
    if (pch[i + 1] == '\n') return fEnd = fHeader;
    if (pch[i + 1] == 'D') {
      if (fDateOpen && DateLineAt(i + 1)) {
        iDate = i + 1;
        fDateOpen = false;
      }
      return false;
    }
    return FieldAt(i + 1);
  }
  bool DateLineAt(int32_t i) const { return cb - i >= 6 && memcmp(pch + i, "Date: ", 6) == 0; }
  bool FieldAt(int32_t i) {
    if (cb - i < 9 || strncasecmp(pch + i, "content-t", 9) != 0) return false;
    Field(i);
    return fNew;
  }

  // From i on (a line start), 32 or 16 bytes a step: '=' before '?', LF
  // before LF, LF before 'C' or 'c'. Most steps hold none. Returns where
  // the scan ended.
  int32_t Run(int32_t i) {
    if ((pch[i] | 0x20) == 'c' && FieldAt(i)) return i;
#if defined(__x86_64__)
    if (CpuVectorLevel() == VECTOR_AVX2) return RunAvx2(i);
#endif
#if defined(__SSE2__)
    const __m128i vEq = _mm_set1_epi8('='), vQuery = _mm_set1_epi8('?');
    const __m128i vLf = _mm_set1_epi8('\n'), vC = _mm_set1_epi8('c'), v20 = _mm_set1_epi8(0x20);
    const __m128i vD = _mm_set1_epi8('D'), vNul = _mm_setzero_si128();
    for (; i + 17 <= cb; i += 16) {
      const __m128i t0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pch + i));
      const __m128i t1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pch + i + 1));
      const __m128i fNext =
          _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(t1, vLf), _mm_cmpeq_epi8(t1, vD)),
                       _mm_cmpeq_epi8(_mm_or_si128(t1, v20), vC));
      const __m128i m = _mm_or_si128(
          _mm_or_si128(_mm_and_si128(_mm_cmpeq_epi8(t0, vEq), _mm_cmpeq_epi8(t1, vQuery)),
                       _mm_cmpeq_epi8(t0, vNul)),
          _mm_and_si128(_mm_cmpeq_epi8(t0, vLf), fNext));
      for (auto r = static_cast<unsigned>(_mm_movemask_epi8(m)); r != 0; r &= r - 1) {
        const int32_t j = i + __builtin_ctz(r);
        if (At(j)) return j;
      }
    }
#endif
    return RunBytes(i);
  }
  int32_t RunBytes(int32_t i) {
    for (; i < cb; ++i)
      if (At(i)) return i;
    return cb;
  }
#if defined(__x86_64__)
  // The step's flags, as Run's: 32 bytes from p (33 are read).
  __attribute__((target("avx2"))) static uint32_t Flags32(const char* p) {
    const __m256i t0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i t1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1));
    const __m256i fNext = _mm256_or_si256(
        _mm256_or_si256(_mm256_cmpeq_epi8(t1, _mm256_set1_epi8('\n')),
                        _mm256_cmpeq_epi8(t1, _mm256_set1_epi8('D'))),
        _mm256_cmpeq_epi8(_mm256_or_si256(t1, _mm256_set1_epi8(0x20)), _mm256_set1_epi8('c')));
    const __m256i m = _mm256_or_si256(
        _mm256_or_si256(_mm256_and_si256(_mm256_cmpeq_epi8(t0, _mm256_set1_epi8('=')),
                                         _mm256_cmpeq_epi8(t1, _mm256_set1_epi8('?'))),
                        _mm256_cmpeq_epi8(t0, _mm256_setzero_si256())),
        _mm256_and_si256(_mm256_cmpeq_epi8(t0, _mm256_set1_epi8('\n')), fNext));
    return static_cast<uint32_t>(_mm256_movemask_epi8(m));
  }
  // 64 bytes a step: one test of the flags for most steps.
  __attribute__((target("avx2"))) int32_t RunAvx2(int32_t i) {
    for (; i + 65 <= cb; i += 64) {
      const uint64_t m =
          Flags32(pch + i) | (static_cast<uint64_t>(Flags32(pch + i + 32)) << 32);
      for (uint64_t r = m; r != 0; r &= r - 1) {
        const int32_t j = i + __builtin_ctzll(r);
        if (At(j)) return j;
      }
    }
    return RunBytes(i);
  }
#endif
};

}  // namespace

bool MayDecodeNewAscii(const char* pch, int32_t cb, int32_t* piDate) {
  const int32_t cbAll = cb;
  if (cb > DECODE_INPUT_MAX) cb = DECODE_INPUT_MAX;
  if (piDate != nullptr) *piDate = 0;
  if (cb <= 0) return false;
  // The header first. Its end is taken at the first LF pair, never before
  // the decoder's (which also ends it at an LF, CR, LF).
  NewAsciiScan scan{pch, cb, true};
  if (piDate != nullptr) {
    scan.fDateOpen = !scan.DateLineAt(0);
    if (!scan.fDateOpen) scan.iDate = 0;
  }
  const int32_t iEnd = scan.Run(0);
  if (scan.fNew) return true;
  if (piDate != nullptr) {
    // No Date: line before the walk stops: it has nothing to read (but a
    // header longer than what was read is walked whole).
    if (scan.iDate >= 0)
      *piDate = scan.iDate;
    else if (scan.fEnd || !scan.fDateOpen || cb == cbAll)
      *piDate = cbAll;
  }
  // A single part's body is text as it stands: encoded words and fields
  // there are not read. A multipart's parts have headers of their own.
  if (!scan.fParts || !scan.fEnd) return false;
  scan.fHeader = false;
  scan.fDateOpen = false;
  if (iEnd + 2 < cb) scan.Run(iEnd + 2);
  return scan.fNew;
}
