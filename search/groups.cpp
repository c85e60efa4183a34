// SOUP keys and the group choice: which newsgroup, and so which area of the
// packet, a selected message goes to.
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "btree/btree.h"
#include "common/stop.h"
#include "search/fields.h"
#include "search/keys.h"
#include "search/run.h"
#include "search/scan.h"

namespace {

constexpr char NG_TAG[] = "Newsgroups:";
constexpr size_t NG_TAG_LEN = sizeof NG_TAG - 1;
constexpr size_t NG_TEXT_MAX = sizeof KeyState::szNewsgroups - 1;

// Tabs and CRs separate names too: a name holding one would break the
// tab-separated AREAS line, or name a group that no reader knows.
bool IsNameSep(char c) { return c == ' ' || c == ',' || c == '\t' || c == '\r'; }

// Steps *ppch to the next name of a Newsgroups text. Returns its length and
// start (*ppName), or 0 at the end of the text.
size_t NextName(const char** ppch, const char** ppName) {
  const char* pch = *ppch;
  while (*pch != '\0' && IsNameSep(*pch)) pch++;
  const char* pchName = pch;
  while (*pch != '\0' && !IsNameSep(*pch)) pch++;
  *ppch = pch;
  *ppName = pchName;
  return pch - pchName;
}

// The name for a new group: the first subscribed name, else the first
// name. Returns its length (0: the text holds no name).
size_t NewGroupName(const char* pszGroups, const char** ppName) {
  char szName[sizeof KeyState::szNewsgroups];
  const char* pchFirst = nullptr;
  size_t cbFirst = 0;
  const char* pch = pszGroups;
  const char* pchName;
  while (size_t cb = NextName(&pch, &pchName)) {
    if (pchFirst == nullptr) {
      pchFirst = pchName;
      cbFirst = cb;
    }
    memcpy(szName, pchName, cb);
    szName[cb] = '\0';
    if (IsSubscribed(szName)) {
      *ppName = pchName;
      return cb;
    }
  }
  *ppName = pchFirst;
  return cbFirst;
}

void NoGroup() {
  gKeys.szNewsgroups[0] = '\0';
  gKeys.iGroupNo = 0;
  gKeys.pCurGD = nullptr;
}

}  // namespace

int FindNewsgroupsLine(const char* pchText, size_t cbText, char* pszOut, int* pfWarn) {
  pszOut[0] = '\0';
  *pfWarn = 0;
  // An occurrence after the first empty line is in the body; none can
  // straddle it, so the search stops there. The header's end is found line
  // by line and the tag by its first letter: both with memchr, several
  // times faster on a header than a byte-by-byte search for "\n\n".
  const char* pchEnd = pchText + cbText;
  const char* pchLimit = pchEnd;
  for (const char* pch = pchText;
       (pch = static_cast<const char*>(memchr(pch, '\n', pchEnd - pch))) != nullptr; pch++) {
    if (pch + 1 < pchEnd && pch[1] == '\n') {
      pchLimit = pch + 1;
      break;
    }
  }
  const char* pch = pchText;
  const char* pchHit;
  for (;;) {
    pchHit = static_cast<const char*>(memchr(pch, NG_TAG[0], pchLimit - pch));
    if (pchHit == nullptr || pchLimit - pchHit < static_cast<ptrdiff_t>(NG_TAG_LEN)) return 0;
    if (memcmp(pchHit, NG_TAG, NG_TAG_LEN) == 0 &&
        (pchHit == pchText || pchHit[-1] == '\n' || pchHit[-1] == ' '))
      break;
    pch = pchHit + 1;  // another word, or "X-Newsgroups:" and the like
  }
  *pfWarn = pchHit != pchText && pchHit[-1] != '\n';
  const char* pchVal = pchHit + NG_TAG_LEN;
  const char* pchLf = static_cast<const char*>(memchr(pchVal, '\n', pchText + cbText - pchVal));
  if (pchLf == nullptr) return 0;
  size_t cb = pchLf - pchVal;
  if (cb > NG_TEXT_MAX) cb = NG_TEXT_MAX;
  memcpy(pszOut, pchVal, cb);
  pszOut[cb] = '\0';
  return 1;
}

int GroupsHoldName(const char* pszGroups, const char* pszName) {
  size_t cbName = strlen(pszName);
  const char* pch = pszGroups;
  const char* pchName;
  while (size_t cb = NextName(&pch, &pchName)) {
    if (cb == cbName && memcmp(pchName, pszName, cb) == 0) return 1;
  }
  return 0;
}

int ChooseGroup() {
  const char* pszGroups = gKeys.szNewsgroups;
  // Messages of one group tend to come together: try the last one first.
  if (gKeys.pCurGD != nullptr && GroupsHoldName(pszGroups, gKeys.pCurGD->szName))
    return gKeys.iGroupNo;

  int iNo = 1;
  GDNODE* pLast = nullptr;
  for (GDNODE* p = gKeys.pGDList; p != nullptr; p = p->pNext, iNo++) {
    if (GroupsHoldName(pszGroups, p->szName)) {
      gKeys.pCurGD = p;
      gKeys.iGroupNo = iNo;
      return iNo;
    }
    pLast = p;
  }

  const char* pchName;
  size_t cbName = NewGroupName(pszGroups, &pchName);
  if (cbName == 0) {  // only blanks and commas: an empty name would match all
    NoGroup();
    return 0;
  }
  GDNODE* pNew = static_cast<GDNODE*>(malloc(sizeof(GDNODE)));
  if (pNew == nullptr) Terminate("pCurGD malloc failure", "zelk", __LINE__);
  pNew->pNext = nullptr;
  pNew->szName = static_cast<char*>(malloc(cbName + 1));
  if (pNew->szName == nullptr) Terminate("pCurGD->szName malloc failure", "zelk", __LINE__);
  memcpy(pNew->szName, pchName, cbName);
  pNew->szName[cbName] = '\0';
  if (pLast == nullptr)
    gKeys.pGDList = pNew;
  else
    pLast->pNext = pNew;
  gKeys.pCurGD = pNew;
  gKeys.iGroupNo = iNo;
  return iNo;
}

void AddSoupKey() {
  int fWarn = 0;
  int fFound = FindNewsgroupsLine(gScan.pchMsg, gScan.cbGot, gKeys.szNewsgroups, &fWarn);
  if (fWarn) fputs("Warning, 'Newsgroups:' identifier not at beginning of line\n", stdout);
  if (fFound)
    ChooseGroup();
  else
    NoGroup();

  index_entry entry{};
  FormatSoupKey(entry.szKey, gKeys.iGroupNo, gField.szDateText, gRun.iFileNo, gScan.cbMsg);
  entry.lRecPtr = gScan.lMsgOfs;
  if (add_key(&entry, &gRun.ixSel) != 1)
    Terminate("Could not add key to index file", "zelk", __LINE__);
}
