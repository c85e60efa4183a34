#include "search/scan/piecefind.h"

#include <cstring>

#include "common/log.h"
#include "search/decode/decode.h"
#include "search/match/headerwalk.h"
#include "search/match/partprobe.h"
#include "search/match/pattern.h"
#include "search/match/regex.h"
#include "search/scan/headerpass.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// A criterion's literal that every text meeting it holds, or false.
bool PositiveLiteral(const SRCHCRIT& c, PieceFinder* pFind) {
  if (c.fRegex) {
    if (c.pRegex == nullptr || c.pRegex->literal.cb <= 0) return false;
    pFind->sLit.assign(c.pRegex->literal.ach, static_cast<size_t>(c.pRegex->literal.cb));
    pFind->fFold = (c.pRegex->Flags() & REG_ICASE) != 0;
    pFind->k1 = c.pRegex->literal.iRare;
    return true;
  }
  // A pattern that begins with '*' matches every text.
  if (c.pPat == nullptr || c.fNot || c.cbPat <= 0 || c.pPat.get()[0] == '*') return false;
  pFind->sLit.assign(c.pPat.get(), static_cast<size_t>(c.cbPat));
  pFind->fFold = c.fCase == 0;
  pFind->k1 = c.iRare;
  return true;
}

// A criterion whose test may write a log record: a failed regexec is
// logged at LOG_FILE.
bool MayLog(const SRCHCRIT& c) { return c.pRegex != nullptr && gLog.ulLogLevel >= LOG_FILE; }

}  // namespace

PieceFinder MakePieceFinder(const Criteria& crit) {
  PieceFinder f;
  if (!crit.fTest) return f;
  const SRCHCRIT* a = crit.aCrit;
  // The tests run: the whole message, the header walk (the field
  // criteria, the date), the header, the body. A message that fails the
  // chosen criterion is not tested, so no criterion tested before it may
  // log; the date's notes are kept by a date walk (see the scans).
  bool fAfterWalk = true;
  bool fFieldsMayLog = false;
  for (int i : {CRIT_FROM, CRIT_NEWSGROUPS, CRIT_PATH, CRIT_SUBJECT})
    fFieldsMayLog = fFieldsMayLog || MayLog(a[i]);
  int iChosen = -1;
  if (PositiveLiteral(a[CRIT_WHOLE], &f)) {
    iChosen = CRIT_WHOLE;
    fAfterWalk = false;
  } else if (!MayLog(a[CRIT_WHOLE]) && !fFieldsMayLog) {
    if (PositiveLiteral(a[CRIT_HEADER], &f)) {
      iChosen = CRIT_HEADER;
    } else if (!MayLog(a[CRIT_HEADER]) && PositiveLiteral(a[CRIT_BODY], &f)) {
      iChosen = CRIT_BODY;
    }
  }
  if (iChosen < 0) return PieceFinder{};
  f.fOn = true;
  f.fTriggers = crit.fDecode != 0;
  const SRCHCRIT& c = a[iChosen];
  if (f.fTriggers && iChosen != CRIT_HEADER && c.fRegex == 0 && c.pDec != nullptr) {
    std::string sRun = PartProbe::AsciiRun(c.sTyped, c.fCase == 0, true);
    if (!sRun.empty()) {
      f.sLit = std::move(sRun);
      f.k1 = RarestByte(f.sLit.data(), static_cast<int32_t>(f.sLit.size()), c.fCase == 0);
      f.fTriggers = false;
      f.fSources = true;
    }
  }
  if (fAfterWalk && crit.afHdrNeed[HDR_DATE] && gLog.ulLogLevel >= LOG_DATE) {
    f.fDateWalk = true;
  }
  if (f.k1 < 0 || static_cast<size_t>(f.k1) >= f.sLit.size()) f.k1 = 0;
  return f;
}

namespace {

// The literal: memchr (glibc's vector search) for its rarest byte, in both
// cases when folded, and a compare at each hit. The rarest byte of a
// pattern that matches nothing is rare in the text too, so memchr runs
// through most texts in one call.
bool HasLiteral(const PieceFinder& f, const char* pch, size_t cb) {
  return FindLiteral(pch, pch + cb, f.sLit.data(), static_cast<int32_t>(f.sLit.size()), f.k1,
                     f.fFold) != nullptr;
}

}  // namespace

bool MayPass(const PieceFinder& f, const char* pch, size_t cb, size_t* piDate) {
  if (piDate != nullptr) *piDate = 0;
  if (HasLiteral(f, pch, cb)) return true;
  if (f.fSources) {
    // Whatever the new-ASCII check finds is a trigger too, so a text
    // without a trigger needs no more than the trigger pass. News seldom
    // has one; mail names a charset in nearly every header, and there the
    // trigger pass is wasted. Each thread remembers how its last 32 texts
    // went (a sample of one in 32 while it skips the pass).
    thread_local uint32_t uHistory = 0;  // a bit a text: 1 = a trigger
    thread_local uint32_t cSkipped = 0;
    const bool fDates = f.fDateWalk && piDate != nullptr;
    const bool fSkip = __builtin_popcount(uHistory) > 16 && (++cSkipped & 31) != 0;
    if (!fSkip) {
      const HeaderPass pass = ScanHeader(pch, cb, fDates);
      uHistory = (uHistory << 1) | (pass.fTrigger ? 1 : 0);
      if (!pass.fTrigger) {
        if (piDate != nullptr) *piDate = pass.iDate;
        return false;
      }
    }
    // The header (and a multipart's parts) for what the decoder could make
    // of them, and the first Date: line.
    int32_t iDate = 0;
    const bool fNew = MayDecodeNewAscii(
        pch, cb < INT32_MAX ? static_cast<int32_t>(cb) : INT32_MAX, fDates ? &iDate : nullptr);
    if (piDate != nullptr) *piDate = static_cast<size_t>(iDate);
    return fNew;
  }
  if (!f.fTriggers) return false;
  // One pass over the header for the triggers and, for the date walk that
  // follows when there is none, its first Date: line.
  const HeaderPass pass = ScanHeader(pch, cb, f.fDateWalk && piDate != nullptr);
  if (piDate != nullptr) *piDate = pass.iDate;
  return pass.fTrigger;
}

namespace {

bool IsAsciiLetter(char ch) { return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z'); }

constexpr char kDate[] = "Date: ";
constexpr size_t CB_DATE = sizeof kDate - 1;

// The next byte from i on that may end the search for a Date: line: a NUL,
// or an LF before 'D' or LF; cb when there is none. Sixteen bytes a step.
size_t NextStop(const char* pch, size_t cb, size_t i) {
#if defined(__SSE2__)
  const __m128i vLf = _mm_set1_epi8('\n');
  const __m128i vD = _mm_set1_epi8('D');
  const __m128i vZero = _mm_setzero_si128();
  for (; i + 17 <= cb; i += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pch + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pch + i + 1));
    const __m128i m = _mm_or_si128(
        _mm_and_si128(_mm_cmpeq_epi8(a, vLf),
                      _mm_or_si128(_mm_cmpeq_epi8(b, vD), _mm_cmpeq_epi8(b, vLf))),
        _mm_cmpeq_epi8(a, vZero));
    const auto r = static_cast<unsigned>(_mm_movemask_epi8(m));
    if (r != 0) return i + static_cast<size_t>(__builtin_ctz(r));
  }
#endif
  for (; i < cb; ++i) {
    if (pch[i] == '\0') return i;
    if (pch[i] == '\n' && i + 1 < cb && (pch[i + 1] == 'D' || pch[i + 1] == '\n')) return i;
  }
  return cb;
}

bool DateAt(const char* pch, size_t cb, size_t i) {
  return cb - i >= CB_DATE && memcmp(pch + i, kDate, CB_DATE) == 0;
}

// The first line at or after the line start i that begins with "Date: ",
// before the header ends (at an LF pair or a NUL, the text's end standing
// for one); cb when there is none.
size_t NextDateLine(const char* pch, size_t cb, size_t i) {
  if (DateAt(pch, cb, i)) return i;
  for (;;) {
    i = NextStop(pch, cb, i);
    if (i >= cb || pch[i] == '\0' || pch[i + 1] == '\n') return cb;
    if (DateAt(pch, cb, i + 1)) return i + 1;
    ++i;
  }
}

// The end of a value that starts at i, as the header walk ends it: at the
// next line that begins with a letter or is empty, at a NUL, or at the
// text's end.
size_t ValueEnd(const char* pch, size_t cb, size_t i) {
  for (;;) {
    const char* pLf = static_cast<const char*>(memchr(pch + i, '\n', cb - i));
    const size_t iLf = pLf ? static_cast<size_t>(pLf - pch) : cb;
    const char* pNul = static_cast<const char*>(memchr(pch + i, '\0', iLf - i));
    if (pNul != nullptr) return static_cast<size_t>(pNul - pch);
    if (iLf + 1 >= cb) return cb;
    const char ch = pch[iLf + 1];
    if (ch == '\n' || ch == '\0' || IsAsciiLetter(ch)) return iLf + 1;
    i = iLf + 1;
  }
}

}  // namespace

void WalkDates(const Criteria& crit, char* pchText, size_t cb, TestReporter& rep, size_t iStart) {
  MSGVIEW view;
  size_t i = iStart;
  for (;;) {
    i = NextDateLine(pchText, cb, i);
    if (i >= cb) return;
    const size_t iVal = i + CB_DATE;
    const size_t iEnd = ValueEnd(pchText, cb, iVal);
    if (TestField(crit, HDR_DATE, pchText + iVal, static_cast<int32_t>(iEnd - iVal), &view, rep))
      return;
    if (iEnd >= cb || pchText[iEnd] == '\0' || pchText[iEnd] == '\n') return;
    i = iEnd;
  }
}

void LogAsTested(const PieceFinder& f, const Criteria& crit, char* pchText, size_t cb,
                 TestReporter& rep, size_t iDate) {
  if (!f.fDateWalk) return;
  // A whole-message criterion is tested before the walk (a plain one here:
  // an expression would have barred the piece test).
  const SRCHCRIT& whole = crit.aCrit[CRIT_WHOLE];
  if (whole.Active() && !MatchCrit(whole, pchText, static_cast<int32_t>(cb), rep)) return;
  WalkDates(crit, pchText, cb, rep, iDate);
}
