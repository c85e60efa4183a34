#include "search/match/decodedside.h"

#include <cstring>

bool HeaderMayNeedDecoding(const char* pch, int32_t cbHeader) {
  if (cbHeader <= 0) return false;
  if ((pch[0] | 0x20) == 'c') return true;
  int32_t i = 0;
#if defined(__GNUC__)
  typedef signed char V16 __attribute__((vector_size(16)));
  V16 acc = {};
  for (; cbHeader - i >= 17; i += 16) {
    V16 a;
    V16 b;
    memcpy(&a, pch + i, 16);
    memcpy(&b, pch + i + 1, 16);
    acc |= (a < 0) | ((a == '=') & (b == '?')) | ((a == '\n') & ((b | 0x20) == 'c'));
  }
  uint64_t aw[2];
  memcpy(aw, &acc, 16);
  if ((aw[0] | aw[1]) != 0) return true;
#endif
  for (; i < cbHeader; ++i) {
    const unsigned char ch = static_cast<unsigned char>(pch[i]);
    if (ch >= 0x80) return true;
    if (i + 1 < cbHeader && ch == '=' && pch[i + 1] == '?') return true;
    if (i + 1 < cbHeader && ch == '\n' && (pch[i + 1] | 0x20) == 'c') return true;
  }
  return false;
}

bool DecodedSide::AnyField(const DecodedPattern& pat, const char* pszName) {
  int32_t iPos = 0;
  const char* pch = nullptr;
  int32_t cb = 0;
  while (dec_.NextField(pszName, &iPos, &pch, &cb)) {
    if (pat.Match(pch, cb, pFold_)) return true;
  }
  return false;
}

bool DecodedSide::Holds(int iCrit) {
  if (aState_[iCrit] >= 0) return aState_[iCrit] != 0;
  const DecodedPattern& pat = *crit_.aCrit[iCrit].pDec;
  bool fHolds = false;
  switch (iCrit) {
    case CRIT_WHOLE:
      fHolds = pat.Match(dec_.Text(), dec_.Size(), pFold_);
      break;
    case CRIT_HEADER:
      fHolds = pat.Match(dec_.Header(), dec_.HeaderSize(), pFold_);
      break;
    case CRIT_BODY:
      fHolds = pat.Match(dec_.Body(), dec_.BodySize(), pFold_);
      break;
    case CRIT_FROM:
      fHolds = AnyField(pat, "From");
      break;
    case CRIT_NEWSGROUPS:
      fHolds = AnyField(pat, "Newsgroups");
      break;
    case CRIT_SUBJECT:
      fHolds = AnyField(pat, "Subject");
      break;
    case CRIT_PATH:
      fHolds = AnyField(pat, "Return-Path") || AnyField(pat, "Path");
      break;
    default:
      break;
  }
  aState_[iCrit] = fHolds ? 1 : 0;
  return fHolds;
}
