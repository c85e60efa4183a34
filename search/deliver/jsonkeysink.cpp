/*
 * Take has the message's object written straight into the store, commits its length, and adds a
 * key that carries the place Commit returned, so the line must be committed before its key is
 * formatted.
 */
#include "search/deliver/jsonkeysink.h"

#include <cstring>

#include "btree/btree.h"
#include "common/stop.h"
#include "search/deliver/jsontext.h"
#include "search/deliver/keycodec.h"
#include "search/module.h"

const std::string& JsonKeySink::FileText(int iFileNo) {
  if (static_cast<size_t>(iFileNo) >= asFileText_.size()) asFileText_.resize(iFileNo + 1);
  std::string& s = asFileText_[iFileNo];
  // A finished name has at least its two quotes, so an empty string means it is not made yet.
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
  if (!fStarted_) {
    fStarted_ = true;
    store_.SetHeldMax(pSel_->pMem ? 2 * pSel_->pMem->Cap() : 0);
  }
  // Asked again at each message, as the selection can spill a run midway through the scan; the
  // lines held so far then move too.
  if (pSel_->pMem != nullptr && pSel_->pMem->Runs() > 0) store_.MoveToFile();
  const std::string& sFile = FileText(msg.iFileNo);
  size_t cbLine = 0;
  bool fDated = false;
  MSGDATE date{};
  maker_.Make(msg, sFile.data(), sFile.size(), &cbLine, &fDated, &date, &store_);
  const int64_t lAt = store_.Commit(cbLine);
  index_entry entry{};
  FormatJsonKey(entry.szKey, fDated, date.lUtc, msg.iFileNo, msg.lMsgOfs, lAt,
                static_cast<int32_t>(cbLine));
  entry.lRecPtr = msg.lMsgOfs;
  if (pSel_->AddKey(&entry) != 1)
    Terminate("Could not add key to index file", MODULE, __LINE__);
}

const JsonStore& JsonKeySink::Lines() {
  store_.Seal();
  return store_;
}
