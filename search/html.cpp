// The result page's body: a backward walk of the selection index, so the
// newest date comes first and undated messages (a blank date) come last.
#include "search/html.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/log.h"
#include "common/stop.h"
#include "search/module.h"
#include "search/selkey.h"

namespace {

bool IsUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~' || c == '/';
}

}  // namespace

std::string PercentEncodePath(const char* pszPath) {
  static constexpr char achHex[] = "0123456789ABCDEF";
  std::string s;
  s.reserve(strlen(pszPath) * 3);
  for (const unsigned char* pch = reinterpret_cast<const unsigned char*>(pszPath); *pch != '\0';
       pch++) {
    if (IsUnreserved(*pch)) {
      s += static_cast<char>(*pch);
    } else {
      s += '%';
      s += achHex[*pch >> 4];
      s += achHex[*pch & 0x0f];
    }
  }
  return s;
}

std::string FormatHtmlLine(int iLine, const index_entry* pe, const Selection& sel) {
  HTMLKEY key;
  bool fParsed = ParseHtmlKey(pe->szKey, &key);
  const char* pszFile = sel.FileName(key.iFileNo);
  if (!fParsed || pszFile == nullptr) {
    LogMsg(LOG_FILE, 0, "Bad key in index file:", pe->szKey, MODULE, __LINE__);
    Terminate("Bad key in index file", MODULE, __LINE__);
  }

  std::string sPath = PercentEncodePath(pszFile);
  constexpr char szFormat[] =
      "%4d. %s <a href=\"/cgi-bin/fandrel.exe?file=%s&start=%d&size=%s\">%s</a>\n";
  int lOfs = static_cast<int>(pe->lRecPtr);
  int cb = snprintf(nullptr, 0, szFormat, iLine, key.pszDate, sPath.c_str(), lOfs, key.pszSize,
                    key.pszListing);
  std::string sLine(cb + 1, '\0');
  snprintf(sLine.data(), sLine.size(), szFormat, iLine, key.pszDate, sPath.c_str(), lOfs,
           key.pszSize, key.pszListing);
  sLine.resize(cb);
  return sLine;
}

void WriteHtmlList(Selection* pSel) {
  index_entry entry{};
  if (last_key(&entry, &pSel->ixSel) != 1) Terminate("last_key error", MODULE, __LINE__);
  int iLine = 0;
  do {
    fputs(FormatHtmlLine(iLine, &entry, *pSel).c_str(), stdout);
    iLine++;
  } while (prev_key(&entry, &pSel->ixSel) == 1);
}
