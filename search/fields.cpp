// The header walk of one message and the tests that follow it. Values are
// pointers into the message text; nothing is copied or allocated.
#include "search/fields.h"

#include <cstdio>
#include <cstring>

#include "common/log.h"
#include "search/datehdr.h"
#include "search/options.h"

FieldState gField;

void ResetFields() { gField = FieldState{}; }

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

// Header lines still to find, rebuilt for every message: needed ones
// (afHdrNeed) until a line passes its test, shown ones (afHdrShow) until a
// line of theirs is read. Only needed ones left over disqualify.
struct Pending {
  int32_t af[NUM_HDR];
  int c = 0;       // lines still looked for
  int cNeed = 0;   // of them, needed ones

  Pending() {
    for (int i = 0; i < NUM_HDR; ++i) {
      af[i] = gOpt.afHdrNeed[i] != 0 || gOpt.afHdrShow[i] != 0;
      c += af[i];
      cNeed += gOpt.afHdrNeed[i] != 0;
    }
  }
  // A line of header iHdr was read; fPassed: it met its criterion.
  void Seen(int iHdr, bool fPassed) {
    if (fPassed) {
      Clear(iHdr);
    } else if (!gOpt.afHdrNeed[iHdr]) {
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
    if (af[iHdr] && gOpt.afHdrNeed[iHdr]) --cNeed;
    c -= af[iHdr];
    af[iHdr] = 0;
  }
  // The pending header whose name (byte for byte) begins the line at p.
  int Match(const char* p) const {
    for (int i = 0; i < NUM_HDR; ++i) {
      if (af[i] && StartsWith(p, apszHdr[i], gOpt.acbHdr[i])) return i;
    }
    return HDR_NONE;
  }
};

// Header and body split when the walk stopped early at the line pchFrom: the
// first empty line after it, unless the text ends (or holds a NUL) first.
void FindHeaderEnd(char* pchText, char* pchFrom, char* pchEnd) {
  gField.cbHeader = static_cast<int32_t>(pchEnd - pchText);
  gField.pchBody = nullptr;
  char* pchLf = pchFrom;
  for (;;) {
    pchLf = static_cast<char*>(memchr(pchLf, '\n', static_cast<size_t>(pchEnd - pchLf)));
    if (pchLf == nullptr || pchLf + 1 >= pchEnd) return;
    if (pchLf[1] == '\n') break;
    ++pchLf;
  }
  if (memchr(pchFrom, '\0', static_cast<size_t>(pchLf - pchFrom)) != nullptr) return;
  gField.cbHeader = static_cast<int32_t>(pchLf + 1 - pchText);
  gField.pchBody = pchLf + 2;
}

}  // namespace

int TestMessage(char* pchText, uint32_t cbText) {
  const SRCHCRIT* aCrit = gOpt.aCrit;
  if (aCrit[CRIT_WHOLE].Active() && !MatchCrit(CRIT_WHOLE, pchText, static_cast<int32_t>(cbText)))
    return 0;

  // Header and body are told apart only when a test needs them.
  const bool fSplit = gOpt.fSplit || aCrit[CRIT_HEADER].Active() || aCrit[CRIT_BODY].Active();
  char* const pchEnd = pchText + cbText;
  Pending pend;
  gField.cbHeader = static_cast<int32_t>(cbText);
  gField.pchBody = nullptr;
  // A message without one of these lines shows it blank, never the value
  // of the message before.
  gField.pchFromVal = gField.pchGroupsVal = gField.pchSubjectVal = nullptr;
  gField.cbFromVal = gField.cbGroupsVal = gField.cbSubjectVal = 0;

  int iHdr = HDR_NONE;     // header line being read
  char* pchVal = nullptr;  // start of its value
  auto testValue = [&](char* pchValEnd) {
    pend.Seen(iHdr, TestField(iHdr, pchVal, static_cast<int32_t>(pchValEnd - pchVal)) != 0);
    iHdr = HDR_NONE;
  };

  char* pchLine = pchText;
  bool fEarly = pend.c == 0;
  while (!fEarly) {
    if (IsAsciiLetter(*pchLine)) {
      if (iHdr != HDR_NONE) {
        testValue(pchLine);
        if (pend.c == 0) {
          fEarly = true;
          break;
        }
      }
      iHdr = pend.Match(pchLine);
      if (iHdr != HDR_NONE) pchVal = pchLine + gOpt.acbHdr[iHdr];
    }
    char* pchLf = LineEnd(pchLine);
    if (*pchLf == '\0') {  // no empty line: all of the text is header
      if (iHdr != HDR_NONE) testValue(pchLf);
      break;
    }
    pchLine = pchLf + 1;
    if (*pchLine == '\n') {  // the empty line
      gField.cbHeader = static_cast<int32_t>(pchLine - pchText);
      gField.pchBody = pchLine + 1;
      if (iHdr != HDR_NONE) testValue(pchLine);
      break;
    }
  }
  if (fEarly) {
    if (!fSplit) return 1;
    FindHeaderEnd(pchText, pchLine, pchEnd);
  }

  if (pend.cNeed != 0) return 0;  // a needed header is missing or failed
  if (aCrit[CRIT_HEADER].Active() && !MatchCrit(CRIT_HEADER, pchText, gField.cbHeader)) return 0;
  if (aCrit[CRIT_BODY].Active()) {
    if (gField.pchBody == nullptr) return 0;
    char* pchBody = pchText + gField.cbHeader + 1;  // gField.pchBody, writable
    if (!MatchCrit(CRIT_BODY, pchBody, static_cast<int32_t>(pchEnd - pchBody))) return 0;
  }
  return 1;
}

int TestField(int iHdr, char* pchValue, int32_t cbValue) {
  switch (iHdr) {
    case HDR_FROM:
      gField.pchFromVal = pchValue;
      gField.cbFromVal = cbValue;
      return MatchCrit(CRIT_FROM, pchValue, cbValue);
    case HDR_NEWSGROUPS:
      gField.pchGroupsVal = pchValue;
      gField.cbGroupsVal = cbValue;
      return MatchCrit(CRIT_NEWSGROUPS, pchValue, cbValue);
    case HDR_RETURNPATH:
    case HDR_PATH:
      return MatchCrit(CRIT_PATH, pchValue, cbValue);
    case HDR_SUBJECT:
      gField.pchSubjectVal = pchValue;
      gField.cbSubjectVal = cbValue;
      return MatchCrit(CRIT_SUBJECT, pchValue, cbValue);
    case HDR_DATE:
      return TestDate(pchValue, cbValue);
    default:
      if (gLog.ulLogLevel >= LOG_FILE) {
        char szText[64];
        snprintf(szText, sizeof szText, "Got some strange field to test == %d", iHdr);
        LogMsg(LOG_FILE, 0, szText, "", "zelk", __LINE__);
      }
      return 0;
  }
}
