#include "search/deliver/jsonkeysink.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "btree/btree.h"
#include "common/stop.h"
#include "search/deliver/jsontext.h"
#include "search/deliver/keycodec.h"
#include "search/module.h"

namespace {

constexpr size_t LIST_BUF = 256 * 1024;  // few writes for many short lines

FILE* OpenListingFile() {
  const char* pszDir = getenv("TMPDIR");
  if (!pszDir || !*pszDir) pszDir = "/tmp";
  std::string sName = std::string(pszDir) + "/zelkjXXXXXX";
  int fd = mkstemp(sName.data());
  if (fd < 0) Terminate("Could not create the listing file", MODULE, __LINE__);
  unlink(sName.c_str());  // nothing to clean up, however the run ends
  FILE* pf = fdopen(fd, "w+");
  if (pf == nullptr) Terminate("Could not create the listing file", MODULE, __LINE__);
  setvbuf(pf, nullptr, _IOFBF, LIST_BUF);
  return pf;
}

}  // namespace

JsonKeySink::~JsonKeySink() {
  if (pfList_) fclose(pfList_);
}

const std::string& JsonKeySink::FileText(int iFileNo) {
  if (static_cast<size_t>(iFileNo) >= asFileText_.size()) asFileText_.resize(iFileNo + 1);
  std::string& s = asFileText_[iFileNo];
  if (s.empty()) {
    const char* pszName = pSel_->FileName(iFileNo);
    if (fWeb_) pszName = pSel_->RootName(iFileNo);
    if (pszName == nullptr) pszName = "";
    const size_t cb = strlen(pszName);
    s.resize(JSON_ESCAPE_MAX * cb + 2);
    s.resize(static_cast<size_t>(PutJsonString(s.data(), pszName, cb) - s.data()));
  }
  return s;
}

void JsonKeySink::Take(const FOUNDMSG& msg) {
  if (pfList_ == nullptr) pfList_ = OpenListingFile();
  const std::string& sFile = FileText(msg.iFileNo);
  size_t cbLine = 0;
  bool fDated = false;
  MSGDATE date{};
  const char* pchLine = maker_.Make(msg, sFile.data(), sFile.size(), &cbLine, &fDated, &date);
  if (fwrite(pchLine, 1, cbLine, pfList_) != cbLine)
    Terminate("Could not write the listing file", MODULE, __LINE__);
  index_entry entry{};
  FormatJsonKey(entry.szKey, fDated, date.lUtc, msg.iFileNo, msg.lMsgOfs, lListed_,
                static_cast<int32_t>(cbLine));
  lListed_ += static_cast<long long>(cbLine);
  entry.lRecPtr = msg.lMsgOfs;
  if (pSel_->AddKey(&entry) != 1)
    Terminate("Could not add key to index file", MODULE, __LINE__);
}

int JsonKeySink::ListingFile() {
  if (pfList_ == nullptr) return -1;
  if (fflush(pfList_) != 0) Terminate("Could not write the listing file", MODULE, __LINE__);
  return fileno(pfList_);
}
