// Criterion matching: plain-text search (exact or ASCII case-folded, with
// negation) and POSIX regular expressions. Neither allocates nor copies; the
// only byte written into a text is the temporary NUL regexec needs, put back
// before returning.
#include <cstring>

#include "common/log.h"
#include "search/fields.h"
#include "search/options.h"

namespace {

constexpr int REGERR_MAX = 100;  // regerror message, NUL included

// ASCII upper case of every byte; bytes outside a-z map to themselves.
constexpr struct UpperTable {
  unsigned char ach[256];
  constexpr UpperTable() : ach() {
    for (int i = 0; i < 256; ++i) ach[i] = static_cast<unsigned char>(i >= 'a' && i <= 'z' ? i - 32 : i);
  }
} kUpper;

constexpr unsigned char AsciiLower(unsigned char ch) {
  return (ch >= 'A' && ch <= 'Z') ? static_cast<unsigned char>(ch + 32) : ch;
}

// Writes NUL at one byte for as long as it lives, then puts the byte back.
class TempNul {
 public:
  explicit TempNul(char* pch) : pch_(pch), chSaved_(*pch) { *pch_ = '\0'; }
  ~TempNul() { *pch_ = chSaved_; }
  TempNul(const TempNul&) = delete;
  TempNul& operator=(const TempNul&) = delete;

 private:
  char* pch_;
  char chSaved_;
};

// Exact search: the first pattern byte with memchr, then the whole pattern.
// REQUIRES: 1 <= cbPat <= length of the text.
bool FindExact(const char* pchText, const char* pchEnd, const char* pchPat, int32_t cbPat) {
  const unsigned char ch0 = static_cast<unsigned char>(pchPat[0]);
  const char* pchLast = pchEnd - cbPat;  // last position a match can start at
  for (const char* p = pchText; p <= pchLast;) {
    const char* q = static_cast<const char*>(memchr(p, ch0, static_cast<size_t>(pchLast - p) + 1));
    if (q == nullptr) return false;
    if (memcmp(q + 1, pchPat + 1, static_cast<size_t>(cbPat) - 1) == 0) return true;
    p = q + 1;
  }
  return false;
}

// Text bytes upper-cased one by one against an upper-case pattern.
bool EqualFolded(const char* pch, const char* pchPat, int32_t cb) {
  for (int32_t i = 0; i < cb; ++i) {
    if (kUpper.ach[static_cast<unsigned char>(pch[i])] != static_cast<unsigned char>(pchPat[i])) return false;
  }
  return true;
}

// Case-folded search of an upper-case pattern: the next upper- and the next
// lower-case form of the first byte are each found with memchr, the earlier
// one is tried; each form is searched again only once it has been passed.
// REQUIRES: 1 <= cbPat <= length of the text.
bool FindFolded(const char* pchText, const char* pchEnd, const char* pchPat, int32_t cbPat) {
  const unsigned char chUp = static_cast<unsigned char>(pchPat[0]);
  const unsigned char chLo = AsciiLower(chUp);
  const char* pchLast = pchEnd - cbPat;
  auto next = [pchLast](const char* p, unsigned char ch) {
    return p > pchLast ? nullptr
                       : static_cast<const char*>(memchr(p, ch, static_cast<size_t>(pchLast - p) + 1));
  };
  const char* qUp = next(pchText, chUp);
  const char* qLo = chLo == chUp ? nullptr : next(pchText, chLo);
  while (qUp != nullptr || qLo != nullptr) {
    const char* q = (qLo == nullptr || (qUp != nullptr && qUp < qLo)) ? qUp : qLo;
    if (EqualFolded(q + 1, pchPat + 1, cbPat - 1)) return true;
    if (q == qUp) qUp = next(q + 1, chUp);
    if (q == qLo) qLo = next(q + 1, chLo);
  }
  return false;
}

int MatchRegex(const regex_t* pRe, char* pchText, int32_t cbText) {
  int iRc;
  {
    TempNul nul(pchText + cbText);
    iRc = regexec(pRe, pchText, 0, nullptr, 0);
  }
  if (iRc == 0) return 1;
  if (iRc != REG_NOMATCH && gLog.ulLogLevel >= LOG_FILE) {
    char szErr[REGERR_MAX];
    regerror(iRc, pRe, szErr, sizeof szErr);
    LogMsg(LOG_FILE, 0, "Regular expression failed from ", szErr, "zelk", __LINE__);
  }
  return 0;
}

}  // namespace

int MatchCrit(int iCrit, char* pchText, int32_t cbText) {
  if (iCrit < 0 || iCrit >= NUM_CRIT) return 0;
  const SRCHCRIT& crit = gOpt.aCrit[iCrit];
  if (crit.fRegex && crit.pRegex != nullptr) return MatchRegex(crit.pRegex->get(), pchText, cbText < 0 ? 0 : cbText);
  if (crit.pPat == nullptr) return 1;
  return FindPlain(iCrit, pchText, cbText);
}

int FindPlain(int iCrit, const char* pchText, int32_t cbText) {
  if (iCrit < 0 || iCrit >= NUM_CRIT) return 0;
  const SRCHCRIT& crit = gOpt.aCrit[iCrit];
  const char* pchPat = crit.pPat.get();
  if (pchPat == nullptr) return 1;
  const char* pchEnd = pchText + (cbText < 0 ? 0 : cbText);
  bool fMet;
  if (crit.cbPat <= 0 || pchPat[0] == '*') {
    fMet = true;  // any pattern that begins with '*' matches every text
  } else if (pchEnd - pchText < crit.cbPat) {
    fMet = false;
  } else if (crit.fCase) {
    fMet = FindExact(pchText, pchEnd, pchPat, crit.cbPat);
  } else {
    fMet = FindFolded(pchText, pchEnd, pchPat, crit.cbPat);
  }
  return fMet != (crit.fNot != 0) ? 1 : 0;
}
