#include "search/deliver/newsrc.h"

#include <cstring>

int StripNewline(char* psz) {
  char* pch = strchr(psz, '\n');
  if (pch == nullptr) return 0;
  *pch = '\0';
  return 1;
}

void SkipLineRest(FILE* pf) {
  char achPiece[SKIP_PIECE];
  while (fgets(achPiece, sizeof achPiece, pf) != nullptr) {
    if (strchr(achPiece, '\n') != nullptr) return;
  }
}

int ReadLine(FILE* pf, char* pszBuf, int cbBuf) {
  if (fgets(pszBuf, cbBuf, pf) == nullptr) return 0;
  if (!StripNewline(pszBuf)) SkipLineRest(pf);
  return 1;
}

int IsSubscribed(FILE* pfNewsrc, const char* pszGroup) {
  FILE* pf = pfNewsrc;
  if (pf == nullptr) return 0;
  rewind(pf);
  size_t cbGroup = strlen(pszGroup);
  char achLine[NEWSRC_LINE];
  while (ReadLine(pf, achLine, sizeof achLine)) {
    // The name must begin the line: comp.b is not subscribed by a line for
    // alt.comp.b, nor comp.os by one for comp.os.misc.
    const char* pch = achLine;
    while (*pch == ' ' || *pch == '\t') pch++;
    if (strncmp(pch, pszGroup, cbGroup) != 0) continue;
    pch += cbGroup;
    while (*pch == ' ' || *pch == '\t') pch++;
    if (*pch == ':') return 1;
    if (*pch == '!') return 0;
  }
  return 0;
}
