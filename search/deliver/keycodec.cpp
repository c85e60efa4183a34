// Format and parse of the selection keys.
#include "search/deliver/keycodec.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "search/deliver/keysplit.h"
#include "search/deliver/outbuf.h"

namespace {

// The bytes an excerpt does not show as they stand.
constexpr struct ExcerptSpecial {
  bool af[256] = {};
  constexpr ExcerptSpecial() {
    for (unsigned char c : {'\n', '\0', '"', '&', '<', '>'}) af[c] = true;
  }
  bool operator[](unsigned char c) const { return af[c]; }
} kExcerptSpecial;

}  // namespace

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
    // Most bytes stand for themselves: copy them in runs.
    int32_t iEnd = i;
    while (iEnd < cbTake && !kExcerptSpecial[static_cast<unsigned char>(pchVal[iEnd])]) ++iEnd;
    memcpy(pch, pchVal + i, static_cast<size_t>(iEnd - i));
    pch += iEnd - i;
    i = iEnd;
    if (i == cbTake) break;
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
      default:  // '>'
        pszEsc = "&gt;";
        break;
    }
    size_t cb = strlen(pszEsc);
    memcpy(pch, pszEsc, cb);
    pch += cb;
  }
  memset(pch, ' ', iWidth - cbTake);
  pch += iWidth - cbTake;
  return pch - pchOut;
}

namespace {

// KeyDateText, returning the length of what it wrote.
size_t PutKeyDate(const char* pszDate, char* pszOut) {
  if (pszDate == nullptr || pszDate[0] == '\0') {
    strcpy(pszOut, " ");
    return 1;
  }
  size_t i = 0;
  for (; i < 8 && pszDate[i] != '\0'; i++) {
    unsigned char c = pszDate[i];
    bool fUnsafe = c < 0x20 || c >= 0x7f || c == ',' || c == '>' || c == '<' || c == '&' || c == '"';
    pszOut[i] = fUnsafe ? '?' : static_cast<char>(c);
  }
  pszOut[i] = '\0';
  return i;
}

}  // namespace

void KeyDateText(const char* pszDate, char* pszOut) { PutKeyDate(pszDate, pszOut); }

int FormatHtmlKey(char* pszOut, const char* pszDate, int iFileNo, int32_t cbMsg,
                  const char* pchSubject, int32_t cbSubject, const char* pchFrom, int32_t cbFrom,
                  const char* pchGroups, int32_t cbGroups) {
  // Put together by hand: a key per selected message, and vfprintf was a
  // tenth of what a listing of a whole base cost.
  char* pch = pszOut + PutKeyDate(pszDate, pszOut);
  *pch++ = '>';
  pch = PutDecimal(pch, iFileNo);
  *pch++ = '>';
  pch = PutDecimal(pch, cbMsg);
  *pch++ = '>';
  int cb = static_cast<int>(pch - pszOut);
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
  char* pch = PutDecimal(pszOut, iGroupNo);
  *pch++ = ',';
  pch += PutKeyDate(pszDate, pch);
  *pch++ = ',';
  pch = PutDecimal(pch, iFileNo);
  *pch++ = ',';
  pch = PutDecimal(pch, cbMsg);
  *pch = '\0';
  return static_cast<int>(pch - pszOut);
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
