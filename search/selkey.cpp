// Format and parse of the selection keys.
#include "search/selkey.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "search/keysplit.h"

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


bool ParseHtmlKey(const char* pszKey, HTMLKEY* pKey) {
  char* apszField[HTML_FIELDS] = {};
  int c = SplitKey(pszKey, '>', pKey->achWork, apszField, HTML_FIELDS);
  pKey->pszDate = apszField[0];
  pKey->iFileNo = apszField[1] != nullptr ? atoi(apszField[1]) : -1;
  pKey->pszSize = apszField[2];
  pKey->pszListing = apszField[3];
  return c == HTML_FIELDS;
}

bool ParseSoupKey(const char* pszKey, SOUPKEY* pKey) {
  char achWork[KEY_MAX + 1];
  char* apszField[SOUP_FIELDS] = {};
  if (SplitKey(pszKey, ',', achWork, apszField, SOUP_FIELDS) < SOUP_FIELDS) return false;
  pKey->iGroupNo = atoi(apszField[0]);
  pKey->iFileNo = atoi(apszField[2]);
  pKey->cbSize = strtol(apszField[3], nullptr, 10);
  return true;
}
