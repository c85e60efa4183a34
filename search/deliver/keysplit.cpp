#include "search/deliver/keysplit.h"

#include <cstring>

#include "btree/btree.h"

int SplitKey(const char* pszKey, char chSep, char* achWork, char** apszField, int cFields) {
  size_t cb = strnlen(pszKey, KEY_MAX);
  memcpy(achWork, pszKey, cb);
  achWork[cb] = '\0';
  char* pch = achWork;
  int cFound = 0;
  for (int i = 0; i < cFields; i++) apszField[i] = nullptr;
  while (cFound < cFields) {
    while (*pch == chSep) pch++;
    if (*pch == '\0') break;
    apszField[cFound++] = pch;
    // A key per listed message: the search for the field's end is glibc's
    // vectorised one, not a byte loop.
    pch = strchrnul(pch, chSep);
    if (*pch == '\0') break;
    *pch++ = '\0';
  }
  return cFound;
}
