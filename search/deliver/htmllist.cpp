// The result page's body: a backward walk of the selection index, so the
// newest date comes first and undated messages (a blank date) come last.
#include "search/deliver/htmllist.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/log.h"
#include "common/stop.h"
#include "search/deliver/htmlline.h"
#include "search/module.h"
#include "search/deliver/keycodec.h"

namespace {

// The links' paths, percent-encoded once per file of the selection.
class LinkPaths {
 public:
  explicit LinkPaths(const Selection& sel) : sel_(sel) {}
  // The encoded path of file number iFile, or null when no file has it.
  const std::string* Get(int iFile) {
    const char* pszFile = sel_.FileName(iFile);
    if (pszFile == nullptr) return nullptr;
    size_t i = static_cast<size_t>(iFile);
    if (i >= asPath_.size()) {
      asPath_.resize(i + 1);
      afDone_.resize(i + 1);
    }
    if (!afDone_[i]) {
      asPath_[i] = PercentEncodePath(pszFile);
      afDone_[i] = true;
    }
    return &asPath_[i];
  }

 private:
  const Selection& sel_;
  std::vector<std::string> asPath_;
  std::vector<bool> afDone_;
};

// Appends the line of one entry to *ps; a key that cannot be read, or names
// no file of the selection, ends the run.
void AppendLine(std::string* ps, int iLine, const index_entry* pe, LinkPaths* pPaths) {
  HTMLKEY key;
  bool fParsed = ParseHtmlKey(pe->szKey, &key);
  const std::string* psPath = fParsed ? pPaths->Get(key.iFileNo) : nullptr;
  if (psPath == nullptr) {
    LogMsg(LOG_FILE, 0, "Bad key in index file:", pe->szKey, MODULE, __LINE__);
    Terminate("Bad key in index file", MODULE, __LINE__);
  }
  AppendHtmlLine(ps, iLine, key.pszDate, *psPath, pe->lRecPtr, key.pszSize, key.pszListing);
}

}  // namespace

std::string PercentEncodePath(const char* pszPath) {
  size_t cb = strlen(pszPath);
  std::string s(3 * cb, '\0');
  s.resize(static_cast<size_t>(PutPercentEncoded(s.data(), pszPath, cb) - s.data()));
  return s;
}

std::string FormatHtmlLine(int iLine, const index_entry* pe, const Selection& sel) {
  std::string sLine;
  LinkPaths paths(sel);
  AppendLine(&sLine, iLine, pe, &paths);
  return sLine;
}

void WriteHtmlList(Selection* pSel) {
  index_entry entry{};
  if (pSel->LastKey(&entry) != 1) Terminate("last_key error", MODULE, __LINE__);
  int iLine = 0;
  LinkPaths paths(*pSel);
  std::string sLine;  // one line at a time, its buffer kept from line to line
  do {
    sLine.clear();
    AppendLine(&sLine, iLine, &entry, &paths);
    fwrite(sLine.data(), 1, sLine.size(), stdout);
    iLine++;
  } while (pSel->PrevKey(&entry) == 1);
}
