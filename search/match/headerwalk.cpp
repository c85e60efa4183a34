// The header walk of one message and the tests that follow it. Values are
// pointers into the message text; nothing is copied or allocated.
#include "search/match/headerwalk.h"

#include <cstdio>
#include <cstring>

#include "common/log.h"
#include "search/match/datehdr.h"
#include "search/match/pattern.h"
#include "search/module.h"

namespace {

constexpr int HDR_NONE = -1;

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
void FindHeaderEnd(char* pchText, char* pchFrom, char* pchEnd, MSGVIEW* pView) {
  pView->cbHeader = static_cast<int32_t>(pchEnd - pchText);
  pView->pchBody = nullptr;
  const char* pchLf = FindEmptyLine(pchFrom, pchEnd);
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
inline void TestValue(const Criteria& crit, Pending* pPend, int iHdr, char* pchVal,
                      char* pchValEnd, MSGVIEW* pView, DateLine* pDate, TestReporter& rep) {
  const auto cbVal = static_cast<int32_t>(pchValEnd - pchVal);
  if (iHdr == HDR_DATE && pDate->fDefer) {
    // With no limits the date test passes whatever the value holds.
    pDate->pch = pchVal;
    pDate->cb = cbVal;
    pPend->Seen(iHdr, true);
    return;
  }
  pPend->Seen(iHdr, TestField(crit, iHdr, pchVal, cbVal, pView, rep) != 0);
}

// Walks the header lines from pchText, testing each pending one, until no
// line is pending (returns the line it stopped at) or the header ends
// (returns null, with the split in the view when fSetSplit).
char* WalkHeader(const Criteria& crit, Pending* pPend, char* pchText, bool fSetSplit,
                 MSGVIEW* pView, DateLine* pDate, TestReporter& rep) {
  int iHdr = HDR_NONE;     // header line being read
  char* pchVal = nullptr;  // start of its value
  char* pchLine = pchText;
  for (;;) {
    if (IsAsciiLetter(*pchLine)) {
      if (iHdr != HDR_NONE) {
        TestValue(crit, pPend, iHdr, pchVal, pchLine, pView, pDate, rep);
        iHdr = HDR_NONE;
        if (pPend->c == 0) return pchLine;
      }
      iHdr = pPend->Match(pchLine);
      if (iHdr != HDR_NONE) pchVal = pchLine + crit.acbHdr[iHdr];
    }
    char* pchLf = LineEnd(pchLine);
    if (*pchLf == '\0') {  // no empty line: all of the text is header
      if (iHdr != HDR_NONE) TestValue(crit, pPend, iHdr, pchVal, pchLf, pView, pDate, rep);
      return nullptr;
    }
    pchLine = pchLf + 1;
    if (*pchLine == '\n') {  // the empty line
      if (fSetSplit) {
        pView->cbHeader = static_cast<int32_t>(pchLine - pchText);
        pView->pchBody = pchLine + 1;
      }
      if (iHdr != HDR_NONE) TestValue(crit, pPend, iHdr, pchVal, pchLine, pView, pDate, rep);
      return nullptr;
    }
  }
}

}  // namespace

int TestMessage(const Criteria& crit, char* pchText, uint32_t cbText, MSGVIEW* pView,
                TestReporter& rep) {
  const SRCHCRIT* aCrit = crit.aCrit;
  // A message without one of these lines shows it blank, never the value
  // of the message before.
  *pView = MSGVIEW{};
  pView->cbHeader = static_cast<int32_t>(cbText);
  if (aCrit[CRIT_WHOLE].Active() &&
      !MatchCrit(aCrit[CRIT_WHOLE], pchText, static_cast<int32_t>(cbText), rep))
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
    char* pchStop = WalkHeader(crit, &pend, pchText, true, pView, &date, rep);
    if (pchStop != nullptr && fSplit) FindHeaderEnd(pchText, pchStop, pchEnd, pView);
  } else if (fSplit) {
    FindHeaderEnd(pchText, pchText, pchEnd, pView);
  }

  if (pend.cNeed != 0) return 0;  // a needed header is missing or failed
  if (aCrit[CRIT_HEADER].Active() && !MatchCrit(aCrit[CRIT_HEADER], pchText, pView->cbHeader, rep))
    return 0;
  if (aCrit[CRIT_BODY].Active()) {
    if (pView->pchBody == nullptr) return 0;
    char* pchBody = pchText + pView->cbHeader + 1;  // pView->pchBody, writable
    if (!MatchCrit(aCrit[CRIT_BODY], pchBody, static_cast<int32_t>(pchEnd - pchBody), rep))
      return 0;
  }

  // Passed: the lines the listing shows, and the date held back.
  Pending show(crit, Pending::SHOWN_ONLY);
  if (show.c != 0) WalkHeader(crit, &show, pchText, false, pView, &date, rep);
  if (date.pch != nullptr) {
    pView->pchDateVal = date.pch;
    pView->cbDateVal = date.cb;
    TestDate(crit, date.pch, date.cb, pView->szDateText, rep);
  }
  return 1;
}

int TestField(const Criteria& crit, int iHdr, char* pchValue, int32_t cbValue, MSGVIEW* pView,
              TestReporter& rep) {
  switch (iHdr) {
    case HDR_FROM:
      pView->pchFromVal = pchValue;
      pView->cbFromVal = cbValue;
      return MatchCrit(crit.aCrit[CRIT_FROM], pchValue, cbValue, rep);
    case HDR_NEWSGROUPS:
      pView->pchGroupsVal = pchValue;
      pView->cbGroupsVal = cbValue;
      return MatchCrit(crit.aCrit[CRIT_NEWSGROUPS], pchValue, cbValue, rep);
    case HDR_RETURNPATH:
    case HDR_PATH:
      return MatchCrit(crit.aCrit[CRIT_PATH], pchValue, cbValue, rep);
    case HDR_SUBJECT:
      pView->pchSubjectVal = pchValue;
      pView->cbSubjectVal = cbValue;
      return MatchCrit(crit.aCrit[CRIT_SUBJECT], pchValue, cbValue, rep);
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
