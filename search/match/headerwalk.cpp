// The header walk of one message and the tests that follow it. Values are
// pointers into the message text; nothing is copied or allocated.
#include "search/match/headerwalk.h"

#include <cstdio>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/log.h"
#include "search/decode/decode.h"
#include "search/match/datehdr.h"
#include "search/match/decodedside.h"
#include "search/match/pattern.h"
#include "search/module.h"

namespace {

constexpr int HDR_NONE = -1;

// The needs-decoding check made along the first test's walk of a decoding
// run, so that a message with nothing to decode is not read again: the
// Content-Type and Content-Transfer-Encoding lines are examined where the
// walk meets them, and the bytes the walk reads are watched for "=?", CR
// and bytes >= 0x80 (then the full check decides: rare, and it keeps the
// answer the check's own).
struct HeaderLook {
  NeedsFieldCache& cache;
  const char* pchText;
  int32_t cbCap;          // the message's bytes the check reads
  bool fDoubt = false;    // "=?", CR, 8-bit, an empty first line or a header past cbCap
  NeedsFields fields;

  HeaderLook(NeedsFieldCache& cacheIn, const char* pch, uint32_t cbText)
      : cache(cacheIn),
        pchText(pch),
        cbCap(cbText > static_cast<uint32_t>(DECODE_INPUT_MAX) ? DECODE_INPUT_MAX
                                                               : static_cast<int32_t>(cbText)) {
    if (cbCap > 0 && pch[0] == '\n') fDoubt = true;
  }
  // The header line at p starts with 'C' or 'c'.
  void Field(const char* p) {
    const auto i = static_cast<int32_t>(p - pchText);
    if (i >= cbCap) {
      fDoubt = true;
    } else {
      cache.Examine(pchText, cbCap, i, &fields);
    }
  }
  static bool Odd(const char* p) {
    return static_cast<unsigned char>(*p) >= 0x80 || *p == '\r' || (p[0] == '=' && p[1] == '?');
  }
};

#if defined(__SSE2__)
// Bits of the bytes of a and b (b the bytes one further) that make the look
// doubt: >= 0x80, CR, "=?".
inline unsigned OddBits(__m128i a, __m128i b) {
  const __m128i m = _mm_or_si128(_mm_cmpeq_epi8(a, _mm_set1_epi8('\r')),
                                 _mm_and_si128(_mm_cmpeq_epi8(a, _mm_set1_epi8('=')),
                                               _mm_cmpeq_epi8(b, _mm_set1_epi8('?'))));
  return static_cast<unsigned>(_mm_movemask_epi8(a) | _mm_movemask_epi8(m));
}
#endif

// LineEnd (below) that also watches the line's bytes for the look. A step
// flags every '=' (one vector compare less than "=?"); the few flagged
// bytes are then read one by one.
char* LineEndLook(char* p, const char* pEnd, HeaderLook* pLook) {
#if defined(__SSE2__)
  // Bits m of the sixteen bytes at q: any but an '=' before anything but
  // '?' makes the look doubt (q[16] is readable).
  auto doubt = [pLook](const char* q, unsigned m) {
    for (; m != 0; m &= m - 1) {
      const int j = __builtin_ctz(m);
      if (q[j] != '=' || q[j + 1] == '?') {
        pLook->fDoubt = true;
        return;
      }
    }
  };
  while (pEnd - p >= 17) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const auto mEnd = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_or_si128(_mm_cmpeq_epi8(a, _mm_set1_epi8('\n')), _mm_cmpeq_epi8(a, _mm_setzero_si128()))));
    // Top bit set: a byte >= 0x80, or a CR or '=' (compare gives 0xFF).
    unsigned mOdd = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(
        a, _mm_or_si128(_mm_cmpeq_epi8(a, _mm_set1_epi8('\r')), _mm_cmpeq_epi8(a, _mm_set1_epi8('='))))));
    if (mEnd != 0) {
      const int k = __builtin_ctz(mEnd);
      mOdd &= (2u << k) - 1;
      if (mOdd != 0) doubt(p, mOdd);
      return p + k;
    }
    if (mOdd != 0) doubt(p, mOdd);
    p += 16;
  }
#endif
  // The text ends in a NUL, so p[1] is always there to read.
  for (; *p != '\n' && *p != '\0'; ++p) {
    if (HeaderLook::Odd(p)) pLook->fDoubt = true;
  }
  return p;
}

int TestFieldSide(const Criteria& crit, int iHdr, char* pchValue, int32_t cbValue, MSGVIEW* pView,
                  TestReporter& rep, DecodedSide* pSide);

// A criterion on a text of the stored bytes, joined with the decoded text
// when the message is tested the second time (pSide set).
inline int Judge(const Criteria& crit, int iCrit, char* pchText, int32_t cbText,
                 TestReporter& rep, DecodedSide* pSide) {
  const int iStored = MatchCrit(crit.aCrit[iCrit], pchText, cbText, rep);
  return pSide == nullptr ? iStored : pSide->Combine(iCrit, iStored);
}

bool IsAsciiLetter(char ch) { return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z'); }

// The LF that ends the line at p, or the NUL that ends the text before it.
char* LineEnd(char* p) {
#ifdef __GLIBC__
  return strchrnul(p, '\n');
#else
  while (*p != '\n' && *p != '\0') ++p;
  return p;
#endif
}

// The line at p begins with the name (which holds no NUL, so the compare
// stops at the end of the text).
bool StartsWith(const char* p, const char* pszName, int32_t cbName) {
  for (int32_t i = 0; i < cbName; ++i) {
    if (p[i] != pszName[i]) return false;
  }
  return true;
}

// Header lines still to find in one walk, rebuilt for every message: needed
// ones (afHdrNeed) until a line passes its test, shown ones (afHdrShow) until
// a line of theirs is read. Only needed ones left over disqualify. The
// tests walk for the needed lines; the lines shown only are looked for in a
// second walk, made only for a message that passed.
struct Pending {
  const Criteria& crit;
  int32_t af[NUM_HDR];
  int c = 0;       // lines still looked for
  int cNeed = 0;   // of them, needed ones

  enum Lines { NEEDED, SHOWN_ONLY };
  Pending(const Criteria& critIn, Lines lines) : crit(critIn) {
    for (int i = 0; i < NUM_HDR; ++i) {
      const bool fNeed = crit.afHdrNeed[i] != 0;
      af[i] = lines == NEEDED ? fNeed : !fNeed && crit.afHdrShow[i] != 0;
      c += af[i];
      cNeed += af[i] && fNeed;
    }
  }
  // A line of header iHdr was read; fPassed: it met its criterion.
  void Seen(int iHdr, bool fPassed) {
    if (fPassed) {
      Clear(iHdr);
    } else if (!crit.afHdrNeed[iHdr]) {
      Clear1(iHdr);  // shown only: one line is all the listing takes
    }
  }
  // Path: and Return-Path: share one criterion that one passing line meets,
  // so a pass clears both.
  void Clear(int iHdr) {
    Clear1(iHdr);
    if (iHdr == HDR_PATH) Clear1(HDR_RETURNPATH);
    if (iHdr == HDR_RETURNPATH) Clear1(HDR_PATH);
  }
  void Clear1(int iHdr) {
    if (af[iHdr] && crit.afHdrNeed[iHdr]) --cNeed;
    c -= af[iHdr];
    af[iHdr] = 0;
  }
  // The pending header whose name (byte for byte) begins the line at p.
  int Match(const char* p) const {
    for (int i = 0; i < NUM_HDR; ++i) {
      if (af[i] && StartsWith(p, apszHdr[i], crit.acbHdr[i])) return i;
    }
    return HDR_NONE;
  }
};

// FindEmptyLine (below) that also makes the look over the bytes it reads.
const char* FindEmptyLineLook(const char* p, const char* pEnd, HeaderLook* pLook) {
  // One byte: 1 at the empty line, -1 at a NUL.
  auto step = [pLook](const char* q) {
    if (*q == '\0') return -1;
    if (*q == '\n') {
      if (q[1] == '\n') return 1;
      if ((q[1] | 0x20) == 'c') pLook->Field(q + 1);
    } else if (HeaderLook::Odd(q)) {
      pLook->fDoubt = true;
    }
    return 0;
  };
#if defined(__SSE2__)
  const __m128i vLf = _mm_set1_epi8('\n');
  while (pEnd - p >= 17) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
    const __m128i aLf = _mm_cmpeq_epi8(a, vLf);
    const __m128i bNext = _mm_or_si128(
        _mm_cmpeq_epi8(b, vLf), _mm_cmpeq_epi8(_mm_or_si128(b, _mm_set1_epi8(0x20)),
                                               _mm_set1_epi8('c')));
    const auto mHit = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_or_si128(_mm_and_si128(aLf, bNext), _mm_cmpeq_epi8(a, _mm_setzero_si128()))));
    if (mHit == 0) {
      if (OddBits(a, b) != 0) pLook->fDoubt = true;
    } else {
      for (const char* q = p; q < p + 16; ++q) {
        const int i = step(q);
        if (i != 0) return i > 0 ? q : nullptr;
      }
    }
    p += 16;
  }
#endif
  for (; p + 1 < pEnd; ++p) {
    const int i = step(p);
    if (i != 0) return i > 0 ? p : nullptr;
  }
  return nullptr;
}

// The first of: an empty line (the LF before it, returned) or a NUL (null
// returned) in [p, pEnd), or null when neither comes. Sixteen bytes a step:
// a header is read once, not line by line.
const char* FindEmptyLine(const char* p, const char* pEnd) {
#if defined(__GNUC__)
  typedef char V16 __attribute__((vector_size(16)));
  while (pEnd - p >= 17) {
    V16 a;
    V16 b;
    memcpy(&a, p, 16);
    memcpy(&b, p + 1, 16);
    const V16 m = ((a == '\n') & (b == '\n')) | (a == '\0');
    uint64_t aw[2];
    memcpy(aw, &m, 16);
    if ((aw[0] | aw[1]) != 0) break;  // the byte is among these sixteen
    p += 16;
  }
#endif
  for (; p + 1 < pEnd; ++p) {
    if (*p == '\0') return nullptr;
    if (p[0] == '\n' && p[1] == '\n') return p;
  }
  return nullptr;
}

// Header and body split when the walk stopped early at the line pchFrom: the
// first empty line after it, unless the text ends (or holds a NUL) first.
// kLook: with the look (pLook set); without, the code of a run that does
// not decode, which pays nothing for it.
template <bool kLook>
void FindHeaderEnd(char* pchText, char* pchFrom, char* pchEnd, MSGVIEW* pView,
                   HeaderLook* pLook) {
  pView->cbHeader = static_cast<int32_t>(pchEnd - pchText);
  pView->pchBody = nullptr;
  const char* pchLf;
  if constexpr (kLook) {
    if (pchFrom == pchText && (*pchText | 0x20) == 'c') pLook->Field(pchText);
    pchLf = FindEmptyLineLook(pchFrom, pchEnd, pLook);
  } else {
    pchLf = FindEmptyLine(pchFrom, pchEnd);
  }
  if (pchLf == nullptr) return;
  pView->cbHeader = static_cast<int32_t>(pchLf + 1 - pchText);
  pView->pchBody = pchLf + 2;
}

// Where the tests' walk left the Date: value when its parse waits for the
// second walk.
struct DateLine {
  bool fDefer = false;
  const char* pch = nullptr;
  int32_t cb = 0;
};

// Tests the value of header line iHdr, which runs from pchVal to pchValEnd,
// and marks the line read.
__attribute__((always_inline)) inline void TestValue(const Criteria& crit, Pending* pPend, int iHdr, char* pchVal,
                      char* pchValEnd, MSGVIEW* pView, DateLine* pDate, TestReporter& rep,
                      DecodedSide* pSide) {
  const auto cbVal = static_cast<int32_t>(pchValEnd - pchVal);
  if (iHdr == HDR_DATE && pDate->fDefer) {
    // With no limits the date test passes whatever the value holds.
    pDate->pch = pchVal;
    pDate->cb = cbVal;
    pPend->Seen(iHdr, true);
    return;
  }
  pPend->Seen(iHdr, TestFieldSide(crit, iHdr, pchVal, cbVal, pView, rep, pSide) != 0);
}

// Walks the header lines from pchText, testing each pending one, until no
// line is pending (returns the line it stopped at) or the header ends
// (returns null, with the split in the view when fSetSplit).
template <bool kLook>
char* WalkHeader(const Criteria& crit, Pending* pPend, char* pchText, const char* pchEnd,
                 bool fSetSplit, MSGVIEW* pView, DateLine* pDate, TestReporter& rep,
                 DecodedSide* pSide, HeaderLook* pLook) {
  int iHdr = HDR_NONE;     // header line being read
  char* pchVal = nullptr;  // start of its value
  char* pchLine = pchText;
  for (;;) {
    if constexpr (kLook) {
      if ((*pchLine | 0x20) == 'c') pLook->Field(pchLine);
    }
    if (IsAsciiLetter(*pchLine)) {
      if (iHdr != HDR_NONE) {
        TestValue(crit, pPend, iHdr, pchVal, pchLine, pView, pDate, rep, pSide);
        iHdr = HDR_NONE;
        if (pPend->c == 0) return pchLine;
      }
      iHdr = pPend->Match(pchLine);
      if (iHdr != HDR_NONE) pchVal = pchLine + crit.acbHdr[iHdr];
    }
    char* pchLf;
    if constexpr (kLook) {
      pchLf = LineEndLook(pchLine, pchEnd, pLook);
    } else {
      pchLf = LineEnd(pchLine);
    }
    if (*pchLf == '\0') {  // no empty line: all of the text is header
      if (iHdr != HDR_NONE) TestValue(crit, pPend, iHdr, pchVal, pchLf, pView, pDate, rep, pSide);
      return nullptr;
    }
    pchLine = pchLf + 1;
    if (*pchLine == '\n') {  // the empty line
      if (fSetSplit) {
        pView->cbHeader = static_cast<int32_t>(pchLine - pchText);
        pView->pchBody = pchLine + 1;
      }
      if (iHdr != HDR_NONE) TestValue(crit, pPend, iHdr, pchVal, pchLine, pView, pDate, rep, pSide);
      return nullptr;
    }
  }
}

// The tests of one message; with pSide, each criterion is met by the
// stored bytes or the decoded text.
// pLook: make the needs-decoding check along the way (a decoding run's
// first test).
int TestSide(const Criteria& crit, char* pchText, uint32_t cbText, MSGVIEW* pView,
             TestReporter& rep, DecodedSide* pSide, HeaderLook* pLook) {
  const SRCHCRIT* aCrit = crit.aCrit;
  // A message without one of these lines shows it blank, never the value
  // of the message before.
  *pView = MSGVIEW{};
  pView->cbHeader = static_cast<int32_t>(cbText);
  if (aCrit[CRIT_WHOLE].Active() &&
      !Judge(crit, CRIT_WHOLE, pchText, static_cast<int32_t>(cbText), rep, pSide))
    return 0;

  // Header and body are told apart only when a test needs them.
  const bool fSplit = crit.fSplit || aCrit[CRIT_HEADER].Active() || aCrit[CRIT_BODY].Active();
  char* const pchEnd = pchText + cbText;
  // Without limits the date is parsed only for a message that passed,
  // unless the parser's notes are logged (they follow the scan's order).
  DateLine date;
  date.fDefer = crit.szStartDate[0] == '\0' && crit.szEndDate[0] == '\0' &&
                gLog.ulLogLevel < LOG_DATE;

  Pending pend(crit, Pending::NEEDED);
  if (pend.c != 0) {
    char* pchStop =
        pLook != nullptr
            ? WalkHeader<true>(crit, &pend, pchText, pchEnd, true, pView, &date, rep, pSide, pLook)
            : WalkHeader<false>(crit, &pend, pchText, pchEnd, true, pView, &date, rep, pSide,
                                nullptr);
    if (pchStop != nullptr && fSplit) {
      if (pLook != nullptr) {
        FindHeaderEnd<true>(pchText, pchStop, pchEnd, pView, pLook);
      } else {
        FindHeaderEnd<false>(pchText, pchStop, pchEnd, pView, nullptr);
      }
    }
  } else if (fSplit) {
    if (pLook != nullptr) {
      FindHeaderEnd<true>(pchText, pchText, pchEnd, pView, pLook);
    } else {
      FindHeaderEnd<false>(pchText, pchText, pchEnd, pView, nullptr);
    }
  }

  if (pend.cNeed != 0) return 0;  // a needed header is missing or failed
  if (aCrit[CRIT_HEADER].Active() &&
      !Judge(crit, CRIT_HEADER, pchText, pView->cbHeader, rep, pSide))
    return 0;
  if (aCrit[CRIT_BODY].Active()) {
    if (pView->pchBody == nullptr) return 0;
    char* pchBody = pchText + pView->cbHeader + 1;  // pView->pchBody, writable
    if (!Judge(crit, CRIT_BODY, pchBody, static_cast<int32_t>(pchEnd - pchBody), rep, pSide))
      return 0;
  }

  // Passed: the lines the listing shows, and the date held back.
  Pending show(crit, Pending::SHOWN_ONLY);
  if (show.c != 0)
    WalkHeader<false>(crit, &show, pchText, pchEnd, false, pView, &date, rep, pSide, nullptr);
  if (date.pch != nullptr) {
    pView->pchDateVal = date.pch;
    pView->cbDateVal = date.cb;
    TestDate(crit, date.pch, date.cb, pView->szDateText, rep);
  }
  return 1;
}

// The second test of a message: only when it has something to decode,
// with this thread's decoder; else the first answer, iPassed, stands.
// The reasons to decode a message after the first test: from what its walk
// saw when that read the whole header (it found the body) without doubt.
unsigned NeedsAfterWalk(const char* pchText, int32_t cb, const MSGVIEW& view,
                        const HeaderLook& look) {
  if (view.pchBody != nullptr && view.cbHeader < look.cbCap) {
    if (!look.fDoubt) return FinishNeeds(pchText, cb, view.cbHeader, look.fields);
    // Most doubt is an encoded word, reason enough to decode: looked for
    // by memchr of '?' in the header as the full check ends it (no later
    // than an LF, CR, LF), where that check would find it too.
    auto cbEnd = static_cast<size_t>(pchText[0] == '\n' ? 0 : view.cbHeader);
    for (const char* q = pchText; (q = static_cast<const char*>(memchr(
                                       q, '\r', cbEnd - static_cast<size_t>(q - pchText))));
         ++q) {
      if ((q == pchText || q[-1] == '\n') && q[1] == '\n') {  // (at the start: no header)
        cbEnd = static_cast<size_t>(q - pchText);
        break;
      }
    }
    for (const char* q = pchText + 1; q < pchText + cbEnd;) {
      q = static_cast<const char*>(memchr(q, '?', static_cast<size_t>(pchText + cbEnd - q)));
      if (q == nullptr) break;
      if (q[-1] == '=') return NEED_ENCODED_WORD;
      ++q;
    }
  }
  return NeedsDecoding(pchText, cb);
}

// look: what the first test's walk saw; it read the whole header when it
// split the message (the body found).
int TestDecoded(const Criteria& crit, char* pchText, uint32_t cbText, MSGVIEW* pView,
                TestReporter& rep, int iPassed, const HeaderLook& look) {
  const auto cb = static_cast<int32_t>(cbText);
  if (NeedsAfterWalk(pchText, cb, *pView, look) == 0) return iPassed;
  Criteria::DecodeScratch* pScratch = crit.Scratch();
  if (pScratch == nullptr) return iPassed;  // no memory: the stored bytes' answer stands
  // Only the text parts that can hold a body pattern are undone.
  pScratch->dec.Decode(pchText, cb, crit.fDecodeParts,
                       pScratch->probe.Active() ? &pScratch->probe : nullptr);
  DecodedSide side(crit, pScratch->dec, &pScratch->fold);
  // Nothing found in the decoded text: the tests would meet every
  // criterion as the first did (and write its log records again).
  if (!side.AnyHolds()) return iPassed;
  return TestSide(crit, pchText, cbText, pView, rep, &side, nullptr);
}

int TestFieldSide(const Criteria& crit, int iHdr, char* pchValue, int32_t cbValue, MSGVIEW* pView,
                  TestReporter& rep, DecodedSide* pSide) {
  switch (iHdr) {
    case HDR_FROM:
      pView->pchFromVal = pchValue;
      pView->cbFromVal = cbValue;
      return Judge(crit, CRIT_FROM, pchValue, cbValue, rep, pSide);
    case HDR_NEWSGROUPS:
      pView->pchGroupsVal = pchValue;
      pView->cbGroupsVal = cbValue;
      return Judge(crit, CRIT_NEWSGROUPS, pchValue, cbValue, rep, pSide);
    case HDR_RETURNPATH:
    case HDR_PATH:
      return Judge(crit, CRIT_PATH, pchValue, cbValue, rep, pSide);
    case HDR_SUBJECT:
      pView->pchSubjectVal = pchValue;
      pView->cbSubjectVal = cbValue;
      return Judge(crit, CRIT_SUBJECT, pchValue, cbValue, rep, pSide);
    case HDR_DATE:
      pView->pchDateVal = pchValue;
      pView->cbDateVal = cbValue;
      return TestDate(crit, pchValue, cbValue, pView->szDateText, rep);
    default:
      if (gLog.ulLogLevel >= LOG_FILE) {
        char szText[64];
        snprintf(szText, sizeof szText, "Got some strange field to test == %d", iHdr);
        rep.Log(LOG_FILE, 0, szText, "", MODULE, __LINE__);
      }
      return 0;
  }
}

}  // namespace

int TestMessage(const Criteria& crit, char* pchText, uint32_t cbText, MSGVIEW* pView,
                TestReporter& rep) {
  if (!crit.fDecode) return TestSide(crit, pchText, cbText, pView, rep, nullptr, nullptr);
  HeaderLook look(crit.needsCache, pchText, cbText);
  const int iPassed = TestSide(crit, pchText, cbText, pView, rep, nullptr, &look);
  // A pass stands unless a negated criterion may yet find its pattern in
  // the decoded text.
  if (iPassed != 0 && !crit.fDecodeNot) return iPassed;
  return TestDecoded(crit, pchText, cbText, pView, rep, iPassed, look);
}

unsigned NeedsDecodingAlongWalk(const Criteria& crit, char* pchText, uint32_t cbText) {
  HeaderLook look(crit.needsCache, pchText, cbText);
  MSGVIEW view;
  TestSide(crit, pchText, cbText, &view, LogAtOnce(), nullptr, &look);
  return NeedsAfterWalk(pchText, static_cast<int32_t>(cbText), view, look);
}

int TestField(const Criteria& crit, int iHdr, char* pchValue, int32_t cbValue, MSGVIEW* pView,
              TestReporter& rep) {
  return TestFieldSide(crit, iHdr, pchValue, cbValue, pView, rep, nullptr);
}
