#include "search/match/partprobe.h"

#include <cstring>

#include "search/decode/dmatch.h"
#include "search/decode/transfer.h"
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
  if (QuotedPrintableMayGive(pch, cb, fHtml ? afHtml_ : afText_)) return -1;
  // Every wanted byte of the undone text is one of the stored bytes, and
  // no two of them were joined: what Wants looks for stands as stored.
  return Wants(enc, fHtml, pch, cb) ? 1 : 0;
}
