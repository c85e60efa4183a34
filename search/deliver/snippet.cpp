/*
 * Finds where the chosen criterion matches a message and copies a one-line excerpt around that
 * place. The constructor picks the criterion once; Make then tries the decoded text through
 * FindDecoded and, when that is skipped or misses, the stored bytes through FindStored. Either
 * hands a regular expression to FindRegex. The hit comes back as a byte offset and length into the
 * text searched, so Cut must be given that same text. The decoder, folded pattern and compiled
 * expressions are kept between calls, while achOut_ is overwritten by each cut.
 */
#include "search/deliver/snippet.h"

#include <cstring>

#include "search/match/pattern.h"

namespace {

constexpr int32_t WORD_EDGE = 20;  // characters given up to start or end at a word's edge

bool IsCont(unsigned char b) { return (b & 0xC0) == 0x80; }
// Blanks, line breaks and control characters all become one space.
bool IsBlank(unsigned char b) { return b <= 0x20 || b == 0x7f; }

// The bytes of the character at pch (at most cbLeft): a lead byte with its
// continuation bytes, or one byte where the sequence is broken.
int32_t CharLen(const char* pch, int32_t cbLeft) {
  const auto b = static_cast<unsigned char>(pch[0]);
  int32_t n = b < 0xC0 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
  // A sequence cut off by the end of the text counts as one byte, so callers stay within cbLeft
  // and still move on.
  if (n > cbLeft) return 1;
  for (int32_t i = 1; i < n; ++i) {
    if (!IsCont(static_cast<unsigned char>(pch[i]))) return 1;
  }
  return n;
}

// The body of a message's stored bytes: after the first empty line.
void StoredBody(const char** ppch, int32_t* pcb) {
  const char* pch = *ppch;
  const char* const pchEnd = pch + *pcb;
  const char* p = pch;
  // p stands at a line's start on each pass, so a break found there is an empty line: "A: b\n\nHi"
  // steps from 0 to 5, then gives "Hi". Without an empty line the body is empty.
  while (p < pchEnd) {
    if (*p == '\n') {
      p += 1;
      break;
    }
    if (*p == '\r' && p + 1 < pchEnd && p[1] == '\n') {
      p += 2;
      break;
    }
    const void* pvLf = memchr(p, '\n', static_cast<size_t>(pchEnd - p));
    p = pvLf ? static_cast<const char*>(pvLf) + 1 : pchEnd;
  }
  *ppch = p;
  *pcb = static_cast<int32_t>(pchEnd - p);
}

}  // namespace

SnippetMaker::SnippetMaker(const Criteria* pCrit) {
  if (pCrit == nullptr) return;
  for (int iCrit : {CRIT_BODY, CRIT_WHOLE}) {
    const SRCHCRIT& c = pCrit->aCrit[iCrit];
    if (c.Active() && !c.fNot) {
      // Points into the caller's criteria, which must outlive the maker.
      pCrit_ = &c;
      fWhole_ = iCrit == CRIT_WHOLE;
      fDecode_ = c.pDec != nullptr;
      break;
    }
  }
}

SnippetMaker::~SnippetMaker() {
  if (iBytes_ == 1) regfree(&reBytes_);
  if (iUtf8_ == 1) regfree(&reUtf8_);
}

bool SnippetMaker::FindRegex(bool fUtf8, const char* pch, int32_t cb, int32_t* piHit,
                             int32_t* pcbHit) {
  locale_t loc = fUtf8 ? Utf8Locale() : static_cast<locale_t>(nullptr);
  if (fUtf8 && loc == static_cast<locale_t>(nullptr)) fUtf8 = false;
  // Chosen after the fallback above, so an expression is compiled and run in the same locale.
  int& iState = fUtf8 ? iUtf8_ : iBytes_;
  regex_t& re = fUtf8 ? reUtf8_ : reBytes_;
  locale_t locWas = fUtf8 ? uselocale(loc) : static_cast<locale_t>(nullptr);
  if (iState == 0) {
    const char* pszPat = !pCrit_->sTyped.empty() ? pCrit_->sTyped.c_str()
                         : pCrit_->pRegex ? pCrit_->pRegex->Text() : nullptr;
    const int iFlags = REG_EXTENDED | REG_NEWLINE | (pCrit_->fCase ? 0 : REG_ICASE);
    // A refusal is kept as -1, so a bad pattern is not compiled again for the next message.
    iState = pszPat != nullptr && regcomp(&re, pszPat, iFlags) == 0 ? 1 : -1;
  }
  regmatch_t m{};
  m.rm_so = 0;
  m.rm_eo = cb;
  // REG_STARTEND bounds the search by rm_eo, so the text needs no NUL at its end.
  const bool fFound = iState == 1 && regexec(&re, pch, 1, &m, REG_STARTEND) == 0;
  if (fUtf8) uselocale(locWas);
  if (!fFound) return false;
  *piHit = static_cast<int32_t>(m.rm_so);
  *pcbHit = static_cast<int32_t>(m.rm_eo - m.rm_so);
  return true;
}

bool SnippetMaker::FindStored(const char* pch, int32_t cb, int32_t* piHit, int32_t* pcbHit) {
  if (pCrit_->fRegex) return FindRegex(false, pch, cb, piHit, pcbHit);
  const char* pchPat = pCrit_->pPat.get();
  const int32_t cbPat = pCrit_->cbPat;
  // An empty hit at 0 makes Cut begin at the text's start.
  if (cbPat <= 0 || pchPat[0] == '*') {
    *piHit = 0;
    *pcbHit = 0;
    return true;
  }
  const char* pchHit = FindLiteral(pch, pch + cb, pchPat, cbPat, pCrit_->iRare, pCrit_->fCase == 0);
  if (pchHit == nullptr) return false;
  *piHit = static_cast<int32_t>(pchHit - pch);
  *pcbHit = cbPat;
  return true;
}

bool SnippetMaker::FindDecoded(const char* pch, int32_t cb, int32_t* piHit, int32_t* pcbHit) {
  if (pCrit_->fRegex) return FindRegex(true, pch, cb, piHit, pcbHit);
  const std::string& sPat = pCrit_->sTyped;
  if (sPat.empty() || sPat[0] == '*') {
    *piHit = 0;
    *pcbHit = 0;
    return true;
  }
  if (pCrit_->fCase) {
    const void* pv = memmem(pch, static_cast<size_t>(cb), sPat.data(), sPat.size());
    if (pv == nullptr) return false;
    *piHit = static_cast<int32_t>(static_cast<const char*>(pv) - pch);
    *pcbHit = static_cast<int32_t>(sPat.size());
    return true;
  }
  // Folded text and pattern, as the decoded side matches; the place found
  // is carried back to the text a character at a time (a folded letter
  // may take other bytes than its own).
  if (!pFold_) {
    pFold_ = std::make_unique<FoldBuffer>();
    sFoldedPat_.resize(sPat.size() * 2 + 8);
    sFoldedPat_.resize(static_cast<size_t>(FoldUtf8(sPat.data(), static_cast<int32_t>(sPat.size()),
                                                    sFoldedPat_.data(),
                                                    static_cast<int32_t>(sFoldedPat_.size()))));
  }
  int32_t cbFolded = 0;
  const char* pchFolded = pFold_->Fold(pch, cb, &cbFolded);
  const void* pv = memmem(pchFolded, static_cast<size_t>(cbFolded), sFoldedPat_.data(),
                          sFoldedPat_.size());
  if (pv == nullptr) return false;
  const auto iFoldHit = static_cast<int32_t>(static_cast<const char*>(pv) - pchFolded);
  const int32_t iFoldEnd = iFoldHit + static_cast<int32_t>(sFoldedPat_.size());
  // Walks text and folded lengths side by side. If a three-byte character folds to one byte and
  // "ab" follows, a hit on "ab" has iFoldHit 1 and iFoldEnd 3: the first step gives iText 3, iFold
  // 1, so iHit is 3, and the walk ends at iText 5, a hit of 2 bytes.
  int32_t iText = 0, iFold = 0, iHit = -1;
  char ach[16];
  while (iText < cb && iFold < iFoldEnd) {
    if (iHit < 0 && iFold >= iFoldHit) iHit = iText;
    const int32_t n = CharLen(pch + iText, cb - iText);
    iFold += static_cast<unsigned char>(pch[iText]) < 0x80
                 ? 1
                 : FoldUtf8(pch + iText, n, ach, static_cast<int32_t>(sizeof ach));
    iText += n;
  }
  // One character's fold can pass the whole hit in a single step, leaving no start noted; the hit
  // is then empty, just after that character.
  if (iHit < 0) iHit = iText;
  *piHit = iHit;
  *pcbHit = iText - iHit;
  return true;
}

void SnippetMaker::Cut(const char* pch, int32_t cb, int32_t iHit, int32_t cbHit) {
  // Back SNIPPET_BEFORE characters, then on to a word's start if one is near.
  int32_t i = iHit;
  // Only bytes that begin a character are counted, so in ASCII text a hit at 100 gives 60.
  for (int32_t n = 0; i > 0 && n < SNIPPET_BEFORE;) {
    --i;
    if (!IsCont(static_cast<unsigned char>(pch[i]))) ++n;
  }
  if (i > 0 && !IsBlank(static_cast<unsigned char>(pch[i - 1]))) {
    for (int32_t j = i, n = 0; j < iHit && n < WORD_EDGE; ++j, ++n) {
      if (IsBlank(static_cast<unsigned char>(pch[j]))) {
        i = j + 1;
        break;
      }
    }
  }
  int32_t o = 0, cChars = 0, oSpace = -1, cAtSpace = 0, oHitEnd = -1;
  bool fSpace = false;
  int32_t j = i;
  while (j < cb && cChars < SNIPPET_CHARS) {
    // Stays -1 while the hit is still being copied, which keeps the trimming at the end from
    // cutting into it.
    if (oHitEnd < 0 && j >= iHit + cbHit) oHitEnd = o;
    const auto b = static_cast<unsigned char>(pch[j]);
    if (IsBlank(b)) {
      // Leading blanks are dropped; later ones wait for a following character, so a run gives one
      // space.
      fSpace = o > 0;
      ++j;
      continue;
    }
    if (fSpace) {
      // Remembers the output as it was before the space, for the trimming below: with 120
      // characters written and 110 before the last space, 10 are dropped, within WORD_EDGE.
      oSpace = o;
      cAtSpace = cChars;
      achOut_[o++] = ' ';
      fSpace = false;
      if (++cChars == SNIPPET_CHARS) break;
    }
    const int32_t n = CharLen(pch + j, cb - j);
    memcpy(achOut_ + o, pch + j, static_cast<size_t>(n));
    o += n;
    j += n;
    ++cChars;
  }
  // Cut inside a word after the hit: end at the word before it instead.
  if (j < cb && !IsBlank(static_cast<unsigned char>(pch[j])) && oHitEnd >= 0 &&
      oSpace >= oHitEnd && cChars - cAtSpace <= WORD_EDGE)
    o = oSpace;
  cbOut_ = o;
}

bool SnippetMaker::Make(const char* pchText, int32_t cbText, const char** ppch, int32_t* pcb) {
  if (pCrit_ == nullptr) return false;
  int32_t iHit = 0, cbHit = 0;
  bool fFound = false;
  if (fDecode_ && NeedsDecoding(pchText, cbText, true) != 0) {
    if (!pDec_) pDec_ = std::make_unique<MimeDecoder>();
    pDec_->Decode(pchText, cbText);
    const char* pch = fWhole_ ? pDec_->Text() : pDec_->Body();
    const int32_t cb = fWhole_ ? pDec_->Size() : pDec_->BodySize();
    if (FindDecoded(pch, cb, &iHit, &cbHit)) {
      Cut(pch, cb, iHit, cbHit);
      fFound = true;
    }
  }
  if (!fFound) {
    const char* pch = pchText;
    int32_t cb = cbText;
    if (!fWhole_) StoredBody(&pch, &cb);
    if (FindStored(pch, cb, &iHit, &cbHit)) {
      Cut(pch, cb, iHit, cbHit);
      fFound = true;
    }
  }
  if (!fFound) return false;
  *ppch = achOut_;
  *pcb = cbOut_;
  return true;
}
