// SOUP keys and the group choice: which newsgroup, and so which area of the
// packet, a selected message goes to.
#include "search/deliver/soupkeysink.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "btree/btree.h"
#include "common/stop.h"
#include "search/module.h"
#include "search/deliver/newsrc.h"

namespace {

constexpr char NG_TAG[] = "Newsgroups:";
constexpr size_t NG_TAG_LEN = sizeof NG_TAG - 1;
constexpr size_t NG_TEXT_MAX = NEWSGROUPS_BUF - 1;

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
size_t NewGroupName(const char* pszGroups, FILE* pfNewsrc, const char** ppName) {
  char szName[NEWSGROUPS_BUF];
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
    if (IsSubscribed(pfNewsrc, szName)) {
      *ppName = pchName;
      return cb;
    }
  }
  *ppName = pchFirst;
  return cbFirst;
}

void NoGroup(GROUPLIST* pGroups) {
  pGroups->iGroupNo = 0;
  pGroups->pCurGD = nullptr;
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

void GROUPLIST::Clear() {
  for (GDNODE* p = pGDList; p != nullptr;) {
    GDNODE* pNext = p->pNext;
    free(p->szName);
    free(p);
    p = pNext;
  }
  pGDList = nullptr;
  pCurGD = nullptr;
  iGroupNo = 0;
}

const GDNODE* GROUPLIST::Group(int iGroup) const {
  if (iGroup < 1) return nullptr;
  const GDNODE* pGD = pGDList;
  for (int i = 1; i < iGroup && pGD != nullptr; i++) pGD = pGD->pNext;
  return pGD;
}

int ChooseGroup(GROUPLIST* pGroups, const char* pszGroups, FILE* pfNewsrc) {
  // Messages of one group tend to come together: try the last one first.
  if (pGroups->pCurGD != nullptr && GroupsHoldName(pszGroups, pGroups->pCurGD->szName))
    return pGroups->iGroupNo;

  int iNo = 1;
  GDNODE* pLast = nullptr;
  for (GDNODE* p = pGroups->pGDList; p != nullptr; p = p->pNext, iNo++) {
    if (GroupsHoldName(pszGroups, p->szName)) {
      pGroups->pCurGD = p;
      pGroups->iGroupNo = iNo;
      return iNo;
    }
    pLast = p;
  }

  const char* pchName;
  size_t cbName = NewGroupName(pszGroups, pfNewsrc, &pchName);
  if (cbName == 0) {  // only blanks and commas: an empty name would match all
    NoGroup(pGroups);
    return 0;
  }
  GDNODE* pNew = static_cast<GDNODE*>(malloc(sizeof(GDNODE)));
  if (pNew == nullptr) Terminate("pCurGD malloc failure", MODULE, __LINE__);
  pNew->pNext = nullptr;
  pNew->szName = static_cast<char*>(malloc(cbName + 1));
  if (pNew->szName == nullptr) Terminate("pCurGD->szName malloc failure", MODULE, __LINE__);
  memcpy(pNew->szName, pchName, cbName);
  pNew->szName[cbName] = '\0';
  if (pLast == nullptr)
    pGroups->pGDList = pNew;
  else
    pLast->pNext = pNew;
  pGroups->pCurGD = pNew;
  pGroups->iGroupNo = iNo;
  return iNo;
}

void AddSoupKey(const FOUNDMSG& msg, Selection* pSel, FILE* pfNewsrc) {
  char szNewsgroups[NEWSGROUPS_BUF];
  int fWarn = 0;
  int fFound = FindNewsgroupsLine(msg.pchText, msg.cbGot, szNewsgroups, &fWarn);
  if (fWarn) fputs("Warning, 'Newsgroups:' identifier not at beginning of line\n", stdout);
  if (fFound)
    ChooseGroup(&pSel->groups, szNewsgroups, pfNewsrc);
  else
    NoGroup(&pSel->groups);

  index_entry entry{};
  FormatSoupKey(entry.szKey, pSel->groups.iGroupNo, msg.pView->szDateText, msg.iFileNo,
                msg.cbMsg);
  entry.lRecPtr = msg.lMsgOfs;
  if (pSel->AddKey(&entry) != 1)
    Terminate("Could not add key to index file", MODULE, __LINE__);
}

void SoupKeySink::Take(const FOUNDMSG& msg) { AddSoupKey(msg, pSel_, pfNewsrc_); }
