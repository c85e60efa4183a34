// Criterion matching: plain-text search (exact or ASCII case-folded, with
// negation) and POSIX regular expressions. Neither allocates nor copies; the
// only byte written into a text is the temporary NUL regexec needs, put back
// before returning.
#include "search/match/pattern.h"

#include <cassert>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "common/log.h"
#include "search/match/testreport.h"
#include "search/match/heldnul.h"
#include "search/module.h"
#include "search/match/regextext.h"

namespace {

constexpr int REGERR_MAX = 100;  // regerror message, NUL included

// ASCII upper case of every byte; bytes outside a-z map to themselves.
constexpr struct UpperTable {
  unsigned char ach[256];
  constexpr UpperTable() : ach() {
    for (int i = 0; i < 256; ++i)
      ach[i] = static_cast<unsigned char>(i >= 'a' && i <= 'z' ? i - 32 : i);
  }
} kUpper;

constexpr unsigned char AsciiLower(unsigned char ch) {
  return (ch >= 'A' && ch <= 'Z') ? static_cast<unsigned char>(ch + 32) : ch;
}

// How often a byte occurs in mail and news text, on a rough 0-255 scale:
// blanks and common lower-case letters high, 8-bit and control bytes low.
constexpr struct ByteScore {
  unsigned char ach[256];
  constexpr ByteScore() : ach() {
    for (int i = 0; i < 256; ++i) ach[i] = i >= 0x20 && i < 0x7f ? 80 : 20;
    constexpr const char* pszLetters = "etaoinsrhldcumfpgwybvkxjqz";  // most frequent first
    for (int i = 0; pszLetters[i] != '\0'; ++i) {
      const int iScore = 250 - 6 * i;
      ach[static_cast<unsigned char>(pszLetters[i])] = static_cast<unsigned char>(iScore);
      ach[static_cast<unsigned char>(pszLetters[i] - 32)] = static_cast<unsigned char>(iScore / 2);
    }
    ach[static_cast<unsigned char>(' ')] = 255;
    ach[static_cast<unsigned char>('\n')] = 200;
    ach[static_cast<unsigned char>('\t')] = 100;
    for (int ch = '0'; ch <= '9'; ++ch) ach[ch] = 140;
    for (const char* p = ".,-:>/'\"()"; *p != '\0'; ++p) ach[static_cast<unsigned char>(*p)] = 130;
  }
} kScore;

// Exact search: memchr finds pattern byte k, then the whole pattern is
// compared around it. Returns the first place of the pattern, or null.
// REQUIRES: 1 <= cbPat <= length of the text; 0 <= k < cbPat.
const char* FindExact(const char* pchText, const char* pchEnd, const char* pchPat, int32_t cbPat,
                      int32_t k) {
  const unsigned char ch = static_cast<unsigned char>(pchPat[k]);
  const char* pchLast = pchEnd - cbPat + k;  // last place the byte can stand
  for (const char* p = pchText + k; p <= pchLast;) {
    const char* q = static_cast<const char*>(memchr(p, ch, static_cast<size_t>(pchLast - p) + 1));
    if (q == nullptr) return nullptr;
    // The last byte first: most false hits fail there without a call.
    if (q[cbPat - 1 - k] == pchPat[cbPat - 1] &&
        memcmp(q - k, pchPat, static_cast<size_t>(cbPat)) == 0) {
      return q - k;
    }
    p = q + 1;
  }
  return nullptr;
}

// Text bytes upper-cased one by one against an upper-case pattern.
bool EqualFolded(const char* pch, const char* pchPat, int32_t cb) {
  for (int32_t i = 0; i < cb; ++i) {
    if (kUpper.ach[static_cast<unsigned char>(pch[i])] != static_cast<unsigned char>(pchPat[i]))
      return false;
  }
  return true;
}

// Case-folded search of an upper-case pattern: two memchr searches, for the
// upper- and the lower-case form of pattern byte k; the earlier hit is
// compared with folding. Each form is searched again only once passed, so
// the hits come in text order: returns the first place, or null.
// REQUIRES: 1 <= cbPat <= length of the text; 0 <= k < cbPat.
const char* FindFolded(const char* pchText, const char* pchEnd, const char* pchPat, int32_t cbPat,
                       int32_t k) {
  const unsigned char chUp = static_cast<unsigned char>(pchPat[k]);
  const unsigned char chLo = AsciiLower(chUp);
  const char* pchLast = pchEnd - cbPat + k;
  auto next = [pchLast](const char* p, unsigned char ch) {
    return p > pchLast
               ? nullptr
               : static_cast<const char*>(memchr(p, ch, static_cast<size_t>(pchLast - p) + 1));
  };
  const char* qUp = next(pchText + k, chUp);
  const char* qLo = chLo == chUp ? nullptr : next(pchText + k, chLo);
  while (qUp != nullptr || qLo != nullptr) {
    const char* q = (qLo == nullptr || (qUp != nullptr && qUp < qLo)) ? qUp : qLo;
    if (EqualFolded(q - k, pchPat, cbPat)) return q - k;
    if (q == qUp) qUp = next(q + 1, chUp);
    if (q == qLo) qLo = next(q + 1, chLo);
  }
  return nullptr;
}

}  // namespace

int32_t RarestByte(const char* pchPat, int32_t cbPat, bool fFold) {
  auto score = [fFold](unsigned char ch) {
    return fFold ? kScore.ach[ch] + kScore.ach[AsciiLower(ch)] : 2 * kScore.ach[ch];
  };
  int32_t iBest = 0;
  for (int32_t i = 1; i < cbPat; ++i) {
    if (score(static_cast<unsigned char>(pchPat[i])) <
        score(static_cast<unsigned char>(pchPat[iBest])))
      iBest = i;
  }
  return iBest;
}

const char* FindLiteral(const char* pchText, const char* pchEnd, const char* pchPat,
                        int32_t cbPat, int32_t k, bool fFold) {
  if (pchEnd - pchText < cbPat) return nullptr;
  return fFold ? FindFolded(pchText, pchEnd, pchPat, cbPat, k)
               : FindExact(pchText, pchEnd, pchPat, cbPat, k);
}

namespace {

// 0 when the text lacks the literal that every match of the expression
// contains (so regexec need not run), else 1.
int MayMatch(const CompiledRegex& re, const char* pchText, int32_t cbText) {
  const RegexLiteral& lit = re.literal;
  if (lit.cb <= 0) return 1;
  if (cbText < lit.cb) return 0;
  const bool fFold = (re.Flags() & REG_ICASE) != 0;
  const char* pchEnd = pchText + cbText;
  return (fFold ? FindFolded(pchText, pchEnd, lit.ach, lit.cb, lit.iRare)
                : FindExact(pchText, pchEnd, lit.ach, lit.cb, lit.iRare)) != nullptr;
}

// The prefilter of a compiled expression, from its text.
void MakeLiteral(CompiledRegex* pRe) {
  RegexLiteral& lit = pRe->literal;
  const bool fFold = (pRe->Flags() & REG_ICASE) != 0;
  lit.cb = RequiredLiteral(pRe->Text(), lit.ach, RegexLiteral::MAX);
  for (int32_t i = 0; fFold && i < lit.cb; ++i) {
    lit.ach[i] = static_cast<char>(kUpper.ach[static_cast<unsigned char>(lit.ach[i])]);
  }
  lit.iRare = lit.cb > 0 ? RarestByte(lit.ach, lit.cb, fFold) : 0;
}

int MatchRegex(const regex_t* pRe, char* pchText, int32_t cbText, TestReporter& rep) {
  int iRc;
  {
    HeldNul nul(pchText + cbText);
    iRc = regexec(pRe, pchText, 0, nullptr, 0);
  }
  if (iRc == 0) return 1;
  if (iRc != REG_NOMATCH && gLog.ulLogLevel >= LOG_FILE) {
    char szErr[REGERR_MAX];
    regerror(iRc, pRe, szErr, sizeof szErr);
    rep.Log(LOG_FILE, 0, "Regular expression failed from ", szErr, MODULE, __LINE__);
  }
  return 0;
}

}  // namespace

int MatchCrit(const SRCHCRIT& crit, char* pchText, int32_t cbText, TestReporter& rep) {
  if (crit.fRegex && crit.pRegex != nullptr) {
    const int32_t cb = cbText < 0 ? 0 : cbText;
    if (!MayMatch(*crit.pRegex, pchText, cb)) return 0;
    return MatchRegex(crit.pRegex->get(), pchText, cb, rep);
  }
  if (crit.pPat == nullptr) return 1;
  return FindPlain(crit, pchText, cbText);
}

int FindPlain(const SRCHCRIT& crit, const char* pchText, int32_t cbText) {
  const char* pchPat = crit.pPat.get();
  if (pchPat == nullptr) return 1;
  const char* pchEnd = pchText + (cbText < 0 ? 0 : cbText);
  bool fMet;
  if (crit.cbPat <= 0 || pchPat[0] == '*') {
    fMet = true;  // any pattern that begins with '*' matches every text
  } else if (pchEnd - pchText < crit.cbPat) {
    fMet = false;
  } else if (crit.fCase) {
    fMet = FindExact(pchText, pchEnd, pchPat, crit.cbPat, crit.iRare) != nullptr;
  } else {
    fMet = FindFolded(pchText, pchEnd, pchPat, crit.cbPat, crit.iRare) != nullptr;
  }
  return fMet != (crit.fNot != 0) ? 1 : 0;
}

int MakeCriterion(const char* pszPat, int fRegex, int fCase, int fNot, SRCHCRIT* pCrit,
                  char* pszErr, size_t cbErr) {
  *pCrit = SRCHCRIT{};
  if (fRegex) {
    std::unique_ptr<CompiledRegex> pRegex(new (std::nothrow) CompiledRegex);
    if (!pRegex) return CRIT_NOMEM;
    int iFlags = REG_EXTENDED | REG_NEWLINE | REG_NOSUB | (fCase ? 0 : REG_ICASE);
    int iErr = pRegex->Compile(pszPat, iFlags);
    if (iErr != 0) {
      if (pszErr != nullptr) pRegex->Error(pszErr, cbErr);
      return iErr;
    }
    MakeLiteral(pRegex.get());
    pCrit->pRegex = std::move(pRegex);
  } else {
    size_t cb = strlen(pszPat);
    char* pPat = static_cast<char*>(malloc(cb + 1));
    if (!pPat) return CRIT_NOMEM;
    memcpy(pPat, pszPat, cb + 1);
    // Upper-cased once here, so the matcher folds only the message text.
    if (!fCase) {
      for (size_t i = 0; i < cb; ++i) {
        pPat[i] = static_cast<char>(toupper(static_cast<unsigned char>(pPat[i])));
      }
    }
    pCrit->pPat.reset(pPat);
    pCrit->cbPat = static_cast<int32_t>(cb);
    pCrit->iRare = cb > 0 ? RarestByte(pPat, pCrit->cbPat, !fCase) : 0;
  }
  pCrit->fRegex = fRegex;
  pCrit->fCase = fCase;
  pCrit->fNot = fNot;
  pCrit->sTyped = pszPat;
  // The criteria's invariant: one kind of pattern, '!' only on plain text.
  assert((pCrit->pPat != nullptr) != (pCrit->pRegex != nullptr) && !(fRegex && fNot));
  return 0;
}
