// The decoded side of the field tests: whether a criterion's pattern is in
// the decoded text of one message (the field's decoded values, the decoded
// header, body or whole text), and the rule that joins it with the stored
// bytes' result: a criterion is met when the stored bytes or the decoded
// text hold its pattern; a negated one only when neither does. Each
// criterion's decoded text is matched at most once per message, and only
// when the stored bytes left it undecided.
#pragma once

#include "search/decode/decode.h"
#include "search/decode/dmatch.h"
#include "search/match/criteria.h"

class DecodedSide {
 public:
  // dec holds the message decoded; fold is the thread's fold buffer.
  DecodedSide(const Criteria& crit, const MimeDecoder& dec, FoldBuffer* pFold)
      : crit_(crit), dec_(dec), pFold_(pFold) {}

  // The result of criterion iCrit, given its result on the stored bytes
  // (MatchCrit's, negation applied).
  int Combine(int iCrit, int iStored) {
    const SRCHCRIT& c = crit_.aCrit[iCrit];
    if (c.pDec == nullptr) return iStored;
    if (c.fNot) return iStored != 0 && !Holds(iCrit) ? 1 : 0;
    return iStored != 0 || Holds(iCrit) ? 1 : 0;
  }

  // True when the decoded text of criterion iCrit's field holds its pattern.
  bool Holds(int iCrit);
  // True when the decoded text holds some criterion's pattern; when none
  // does, each criterion is met exactly as by the stored bytes.
  bool AnyHolds();

 private:
  bool AnyField(const DecodedPattern& pat, const char* pszName);

  const Criteria& crit_;
  const MimeDecoder& dec_;
  FoldBuffer* pFold_;
  signed char aState_[NUM_CRIT] = {-1, -1, -1, -1, -1, -1, -1};  // -1: not matched yet
};
