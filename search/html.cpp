// The result page's body: a backward walk of the selection index, so the
// newest date comes first and undated messages (a blank date) come last.
#include "search/html.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/log.h"
#include "common/stop.h"
#include "search/run.h"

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

bool SplitHtmlKey(const char* pszKey, char* achWork, char* apszField[HTML_FIELDS]) {
  snprintf(achWork, KEY_MAX + 1, "%s", pszKey);
  char* pszSave = nullptr;
  char* psz = achWork;
  for (int i = 0; i < HTML_FIELDS; ++i) {
    apszField[i] = strtok_r(psz, ">", &pszSave);
    psz = nullptr;
    if (apszField[i] == nullptr) return false;
  }
  return true;
}

std::string FormatHtmlLine(int iLine, const index_entry* pe) {
  char achWork[KEY_MAX + 1];
  char* apszField[HTML_FIELDS] = {};
  bool fSplit = SplitHtmlKey(pe->szKey, achWork, apszField);
  int iFile = apszField[1] != nullptr ? atoi(apszField[1]) : -1;
  if (!fSplit || iFile < 0 || iFile > gRun.iFileNo ||
      gRun.apszFiles == nullptr || gRun.apszFiles[iFile] == nullptr) {
    LogMsg(LOG_FILE, 0, "Bad key in index file:", pe->szKey, "zelk", __LINE__);
    Terminate("Bad key in index file", "zelk", __LINE__);
  }

  std::string sPath = PercentEncodePath(gRun.apszFiles[iFile]);
  constexpr char szFormat[] =
      "%4d. %s <a href=\"/cgi-bin/fandrel.exe?file=%s&start=%d&size=%s\">%s</a>\n";
  int lOfs = static_cast<int>(pe->lRecPtr);
  int cb = snprintf(nullptr, 0, szFormat, iLine, apszField[0], sPath.c_str(), lOfs, apszField[2],
                    apszField[3]);
  std::string sLine(cb + 1, '\0');
  snprintf(sLine.data(), sLine.size(), szFormat, iLine, apszField[0], sPath.c_str(), lOfs,
           apszField[2], apszField[3]);
  sLine.resize(cb);
  return sLine;
}

void WriteHtmlList() {
  index_entry entry{};
  if (last_key(&entry, &gRun.ixSel) != 1) Terminate("last_key error", "zelk", __LINE__);
  int iLine = 0;
  do {
    fputs(FormatHtmlLine(iLine, &entry).c_str(), stdout);
    iLine++;
  } while (prev_key(&entry, &gRun.ixSel) == 1);
}
