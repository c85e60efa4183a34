// The result page's body: a backward walk of the selection index, so the
// newest date comes first and undated messages (a blank date) come last.
#include "search/html.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/log.h"
#include "common/stop.h"
#include "search/htmlline.h"
#include "search/keysplit.h"
#include "search/run.h"

namespace {

// Appends the line of one entry to *ps; a key that names no file ends the run.
void AppendLine(std::string* ps, int iLine, const index_entry* pe) {
  char achWork[KEY_MAX + 1];
  char* apszField[HTML_FIELDS];
  bool fSplit = SplitHtmlKey(pe->szKey, achWork, apszField);
  int iFile = apszField[1] != nullptr ? atoi(apszField[1]) : -1;
  if (!fSplit || iFile < 0 || iFile > gRun.iFileNo ||
      gRun.apszFiles == nullptr || gRun.apszFiles[iFile] == nullptr) {
    LogMsg(LOG_FILE, 0, "Bad key in index file:", pe->szKey, "zelk", __LINE__);
    Terminate("Bad key in index file", "zelk", __LINE__);
  }
  AppendHtmlLine(ps, iLine, apszField[0], gRun.apszFiles[iFile], pe->lRecPtr, apszField[2],
                 apszField[3]);
}

}  // namespace

bool SplitHtmlKey(const char* pszKey, char* achWork, char* apszField[HTML_FIELDS]) {
  return SplitKey(pszKey, '>', achWork, apszField, HTML_FIELDS) == HTML_FIELDS;
}

std::string PercentEncodePath(const char* pszPath) {
  size_t cb = strlen(pszPath);
  std::string s(3 * cb, '\0');
  s.resize(static_cast<size_t>(PutPercentEncoded(s.data(), pszPath, cb) - s.data()));
  return s;
}

std::string FormatHtmlLine(int iLine, const index_entry* pe) {
  std::string sLine;
  AppendLine(&sLine, iLine, pe);
  return sLine;
}

void WriteHtmlList() {
  index_entry entry{};
  if (last_key(&entry, &gRun.ixSel) != 1) Terminate("last_key error", "zelk", __LINE__);
  int iLine = 0;
  std::string sLine;  // one line at a time, its buffer kept from line to line
  do {
    sLine.clear();
    AppendLine(&sLine, iLine, &entry);
    fwrite(sLine.data(), 1, sLine.size(), stdout);
    iLine++;
  } while (prev_key(&entry, &gRun.ixSel) == 1);
}
