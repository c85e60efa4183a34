/*
 * Searches one message's decoded text for the criteria's patterns: Holds picks the text or header
 * fields by criterion and keeps the answer, which AnyHolds may already have filled in before
 * Combine asks.
 */
#include "search/match/decodedside.h"

#include <cstring>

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
  // The callers, Combine and AnyHolds, check pDec for null first; nothing here does.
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
      // Path is searched only when no Return-Path value matches.
      fHolds = AnyField(pat, "Return-Path") || AnyField(pat, "Path");
      break;
    default:
      break;
  }
  aState_[iCrit] = fHolds ? 1 : 0;
  return fHolds;
}

bool DecodedSide::AnyHolds() {
  // fNot is ignored here: finding a negated criterion's pattern can turn a pass into a failure.
  for (int i = 0; i < NUM_CRIT; ++i)
    if (crit_.aCrit[i].pDec != nullptr && Holds(i)) return true;
  return false;
}
