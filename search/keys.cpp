// HTML keys: the date text, the file number and size, and the readable
// excerpts that the result page shows.
#include "search/keys.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "btree/btree.h"
#include "common/log.h"
#include "common/stop.h"

size_t MakeExcerpt(const char* pchVal, int32_t cbVal, int iWidth, char* pchOut) {
  int32_t cbTake = 0;
  if (pchVal != nullptr && cbVal > 0) {
    // The final LF ends the line; it is not part of what is shown. A value
    // that ends the text without one keeps all its characters.
    cbTake = pchVal[cbVal - 1] == '\n' ? cbVal - 1 : cbVal;
    if (cbTake > iWidth) cbTake = iWidth;
  }
  char* pch = pchOut;
  for (int32_t i = 0; i < cbTake; i++) {
    const char* pszEsc = nullptr;
    switch (pchVal[i]) {
      case '\n':
        *pch++ = '^';
        continue;  // a continuation line
      case '\0':
        *pch++ = ' ';
        continue;  // would end the key early
      case '"':
        pszEsc = "&quot;";
        break;
      case '&':
        pszEsc = "&amp;";
        break;
      case '<':
        pszEsc = "&lt;";
        break;
      case '>':
        pszEsc = "&gt;";
        break;
      default:
        *pch++ = pchVal[i];
        continue;
    }
    size_t cb = strlen(pszEsc);
    memcpy(pch, pszEsc, cb);
    pch += cb;
  }
  memset(pch, ' ', iWidth - cbTake);
  pch += iWidth - cbTake;
  return pch - pchOut;
}

void KeyDateText(const char* pszDate, char* pszOut) {
  if (pszDate == nullptr || pszDate[0] == '\0') {
    strcpy(pszOut, " ");
    return;
  }
  int i = 0;
  for (; i < 8 && pszDate[i] != '\0'; i++) {
    unsigned char c = pszDate[i];
    bool fUnsafe = c < 0x20 || c >= 0x7f || strchr(",><&\"", c) != nullptr;
    pszOut[i] = fUnsafe ? '?' : static_cast<char>(c);
  }
  pszOut[i] = '\0';
}

int FormatHtmlKey(char* pszOut, const char* pszDate, int iFileNo, int32_t cbMsg,
                  const char* pchSubject, int32_t cbSubject, const char* pchFrom, int32_t cbFrom,
                  const char* pchGroups, int32_t cbGroups) {
  char szDate[9];
  KeyDateText(pszDate, szDate);
  int cb = snprintf(pszOut, HTML_KEY_BUF, "%s>%d>%d>", szDate, iFileNo, static_cast<int>(cbMsg));
  cb += MakeExcerpt(pchSubject, cbSubject, SUBJECT_WIDTH, pszOut + cb);
  pszOut[cb++] = ' ';
  cb += MakeExcerpt(pchFrom, cbFrom, FROM_WIDTH, pszOut + cb);
  pszOut[cb++] = ' ';
  cb += MakeExcerpt(pchGroups, cbGroups, GROUPS_WIDTH, pszOut + cb);
  pszOut[cb] = '\0';
  return cb;
}

int HtmlKeyCut(const char* pszKey, int cbKey) {
  if (cbKey <= KEY_CUT) return cbKey;
  // Every '&' of the excerpts opens an escape of at most six bytes; if the
  // last one that starts within the cut has no ';' before the cut, the cut
  // falls inside it and moves to just before it.
  for (int i = KEY_CUT - 1; i >= 0 && i > KEY_CUT - ESCAPE_MAX; i--) {
    if (pszKey[i] == ';') break;
    if (pszKey[i] == '&') return i;
  }
  return KEY_CUT;
}

int FormatSoupKey(char* pszOut, int iGroupNo, const char* pszDate, int iFileNo, int32_t cbMsg) {
  char szDate[9];
  KeyDateText(pszDate, szDate);
  return snprintf(pszOut, SOUP_KEY_BUF, "%d,%s,%d,%d", iGroupNo, szDate, iFileNo,
                  static_cast<int>(cbMsg));
}

void AddHtmlKey(const OptionState& opt, const FOUNDMSG& msg, Selection* pSel) {
  char achKey[HTML_KEY_BUF];
  const MSGVIEW& view = *msg.pView;
  int cbKey = FormatHtmlKey(achKey, view.szDateText, msg.iFileNo, msg.cbMsg, view.pchSubjectVal,
                            view.cbSubjectVal, view.pchFromVal, view.cbFromVal,
                            view.pchGroupsVal, view.cbGroupsVal);
  if (cbKey > KEY_CUT) {
    char szText[64];
    snprintf(szText, sizeof szText, "Truncated a key of length %d", cbKey);
    LogMsg(LOG_PROGRESS, !opt.fQuiet, szText, "", "zelk", __LINE__);
    cbKey = HtmlKeyCut(achKey, cbKey);
  }
  index_entry entry{};
  memcpy(entry.szKey, achKey, cbKey);
  entry.szKey[cbKey] = '\0';
  entry.lRecPtr = msg.lMsgOfs;
  if (add_key(&entry, &pSel->ixSel) != 1)
    Terminate("Could not add key to index file", "zelk", __LINE__);
}

void HtmlKeySink::Take(const FOUNDMSG& msg) { AddHtmlKey(opt_, msg, pSel_); }
