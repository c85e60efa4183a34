#include "common/cgiform.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Splits like strtok without its hidden state: skips a run of separators,
// cuts the token after it with a NUL and leaves *ppszRest behind that NUL.
// Returns null when only separators remain.
char* NextToken(char** ppszRest, char chSep) {
  char* psz = *ppszRest;
  while (*psz == chSep) ++psz;
  if (*psz == '\0') {
    *ppszRest = psz;
    return nullptr;
  }
  char* pszToken = psz;
  while (*psz != '\0' && *psz != chSep) ++psz;
  if (*psz == chSep) *psz++ = '\0';
  *ppszRest = psz;
  return pszToken;
}

// Cuts the working copy into pairs at '&' and decodes each value in place.
CGIENTRY* SplitFormText(char* pszCopy) {
  CGIENTRY* pFirst = nullptr;
  CGIENTRY** ppLink = &pFirst;
  char* pszRest = pszCopy;
  while (char* pszPair = NextToken(&pszRest, '&')) {
    auto* pEntry = static_cast<CGIENTRY*>(malloc(sizeof(CGIENTRY)));
    if (!pEntry) break;  // keep the pairs read so far
    pEntry->szName = pszPair;
    pEntry->szValue = nullptr;
    pEntry->pNext = nullptr;
    if (char* pszEq = strchr(pszPair, '=')) {
      *pszEq = '\0';
      pEntry->szValue = UnescapePercent(PlusToSpace(pszEq + 1));
    }
    *ppLink = pEntry;
    ppLink = &pEntry->pNext;
  }
  if (!pFirst) free(pszCopy);  // nothing points into it
  return pFirst;
}

}  // namespace

CGIENTRY* ReadFormData(int cbLength) {
  if (cbLength < 1) return nullptr;
  auto* pszCopy = static_cast<char*>(malloc(static_cast<size_t>(cbLength) + 1));
  if (!pszCopy) return nullptr;
  // One line of the body: stops at LF, at the end of input or after
  // cbLength characters, whichever comes first.
  int cb = 0;
  while (cb < cbLength) {
    int ch = getchar();
    if (ch == EOF || ch == '\n') break;
    pszCopy[cb++] = static_cast<char>(ch);
  }
  pszCopy[cb] = '\0';
  return SplitFormText(pszCopy);
}

CGIENTRY* SplitQueryString(const char* pszText) {
  if (!pszText) return nullptr;
  size_t cb = strlen(pszText);
  if (cb < 1) return nullptr;
  auto* pszCopy = static_cast<char*>(malloc(cb + 1));
  if (!pszCopy) return nullptr;
  memcpy(pszCopy, pszText, cb + 1);
  return SplitFormText(pszCopy);
}

char* PlusToSpace(char* psz) {
  if (!psz) return psz;
  for (char* p = psz; *p; ++p) {
    if (*p == '+') *p = ' ';
  }
  return psz;
}

char* UnescapePercent(char* psz) {
  if (!psz) return psz;
  char* p = strchr(psz, '%');
  while (p) {
    // Fewer than two characters after the '%': keep it as it stands rather
    // than read past the end of the value.
    if (p[1] == '\0' || p[2] == '\0') break;
    *p = static_cast<char>(16 * HexDigitValue(static_cast<unsigned char>(p[1])) +
                           HexDigitValue(static_cast<unsigned char>(p[2])));
    memmove(p + 1, p + 3, strlen(p + 3) + 1);
    if (*p == '\0') break;  // %00 ends the value here
    // A '%' that decoding produced is never decoded again.
    p = strchr(p + 1, '%');
  }
  return psz;
}

int HexDigitValue(int c) {
  if (c >= '1' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return 0;
}
