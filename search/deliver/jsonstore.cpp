/*
 * Keeps a growing stream of bytes and gives back ranges of it by offset. Append, or Room followed
 * by Commit, adds at the end, and cbAll_ less cbBase_ tells which block and which byte in it come
 * next. When the blocks run out, NextBlock adds one within the cap or has WriteHeld empty them
 * into the file. Seal comes after the last append and before Put and Prefetch, which read from the
 * mapping if there is one, else from the blocks.
 */
#include "search/deliver/jsonstore.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "common/stop.h"
#include "search/module.h"

namespace {

int OpenListingFile() {
  const char* pszDir = getenv("TMPDIR");
  if (!pszDir || !*pszDir) pszDir = "/tmp";
  // mkstemp overwrites the six X's in place, so the name needs a writable buffer.
  std::string sName = std::string(pszDir) + "/zelkjXXXXXX";
  int fd = mkstemp(sName.data());
  if (fd < 0) Terminate("Could not create the listing file", MODULE, __LINE__);
  unlink(sName.c_str());  // nothing to clean up, however the run ends
  return fd;
}

void WriteAt(int fd, const char* pch, size_t cb, int64_t lAt) {
  while (cb > 0) {
    ssize_t n = pwrite(fd, pch, cb, static_cast<off_t>(lAt));
    if (n < 0 && errno == EINTR) continue;
    // pwrite may write less than asked, and the loop goes on with the rest; a return of 0 counts
    // as failure, as retrying it could loop forever.
    if (n <= 0) Terminate("Could not write the listing file", MODULE, __LINE__);
    pch += n;
    cb -= static_cast<size_t>(n);
    lAt += n;
  }
}

// A block's pages are all made at once: one call rather than a page fault
// for each 4 KiB a line first touches. Null when there is no memory for it.
char* NewBlock() {
  void* pv = mmap(nullptr, JSON_BLOCK, PROT_READ | PROT_WRITE,
                  MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
  return pv == MAP_FAILED ? nullptr : static_cast<char*>(pv);
}

}  // namespace

// Blocks come from mmap, so the default delete would be wrong for them.
void JsonStore::UnmapBlock::operator()(char* p) const { munmap(p, JSON_BLOCK); }

JsonStore::~JsonStore() {
  if (pchMap_ != nullptr) munmap(const_cast<char*>(pchMap_), static_cast<size_t>(cbAll_));
  if (fd_ >= 0) close(fd_);
}

void JsonStore::NextBlock() {
  // With a cap of 3 MiB the fourth block is refused and the lines go to the file; once fd_ is open
  // no block is added here.
  if (fd_ < 0 && (apBlock_.size() + 1) * JSON_BLOCK <= cbHeldMax_) {
    // Short of memory the lines go to the file rather than stop the run.
    if (char* p = NewBlock()) {
      apBlock_.emplace_back(p);
      return;
    }
  }
  WriteHeld();
}

void JsonStore::WriteHeld() {
  if (fd_ < 0) fd_ = OpenListingFile();
  int64_t lAt = cbBase_;
  for (auto& pBlock : apBlock_) {
    if (lAt >= cbAll_) break;
    const size_t cb = static_cast<size_t>(std::min<int64_t>(cbAll_ - lAt, JSON_BLOCK));
    WriteAt(fd_, pBlock.get(), cb, lAt);
    lAt += static_cast<int64_t>(cb);
  }
  // The held bytes are now in the file, so the next append starts at byte 0 of the first block.
  cbBase_ = cbAll_;
  if (apBlock_.empty()) {
    char* p = NewBlock();
    if (p == nullptr) throw std::bad_alloc();
    apBlock_.emplace_back(p);
  }
  apBlock_.resize(1);  // the file's write buffer
}

void JsonStore::MoveToFile() {
  if (fd_ < 0) WriteHeld();
}

int64_t JsonStore::Append(const char* pch, size_t cb) {
  const int64_t lAt = cbAll_;
  while (cb > 0) {
    const auto cbUsed = static_cast<size_t>(cbAll_ - cbBase_);
    const size_t iBlock = cbUsed / JSON_BLOCK;
    // NextBlock leaves room either way: a new block at this index, or cbBase_ moved up so that the
    // index is 0 again. Hence the position is worked out anew.
    if (iBlock == apBlock_.size()) {
      NextBlock();
      continue;
    }
    const size_t iIn = cbUsed % JSON_BLOCK;
    const size_t n = std::min(cb, JSON_BLOCK - iIn);
    memcpy(apBlock_[iBlock].get() + iIn, pch, n);
    pch += n;
    cb -= n;
    cbAll_ += static_cast<int64_t>(n);
  }
  return lAt;
}

char* JsonStore::Room(size_t cb) {
  const auto cbUsed = static_cast<size_t>(cbAll_ - cbBase_);
  const size_t iBlock = cbUsed / JSON_BLOCK;
  const size_t iIn = cbUsed % JSON_BLOCK;
  // With 576 bytes left in the block, Room(600) takes the scratch buffer, and Commit has Append
  // split the line over two blocks.
  fScratch_ = iBlock >= apBlock_.size() || JSON_BLOCK - iIn < cb;
  if (!fScratch_) return apBlock_[iBlock].get() + iIn;
  if (achScratch_.size() < cb) achScratch_.resize(cb);
  return achScratch_.data();
}

int64_t JsonStore::Commit(size_t cb) {
  if (fScratch_) return Append(achScratch_.data(), cb);
  const int64_t lAt = cbAll_;
  cbAll_ += static_cast<int64_t>(cb);
  return lAt;
}

void JsonStore::Seal() {
  // Lines held in memory are read where they are, and mmap refuses a length of 0.
  if (fd_ < 0 || cbAll_ == 0) return;
  WriteHeld();
  apBlock_.clear();
  // Read in key order, which is not the file's: mapped, the lines are
  // copied from the page cache with no read call each.
  void* pv = mmap(nullptr, static_cast<size_t>(cbAll_), PROT_READ, MAP_PRIVATE, fd_, 0);
  if (pv == MAP_FAILED) Terminate("Could not read the listing file", MODULE, __LINE__);
  pchMap_ = static_cast<const char*>(pv);
}

bool JsonStore::Put(int64_t lAt, size_t cb, FILE* pf) const {
  if (lAt < 0 || static_cast<uint64_t>(lAt) + cb > static_cast<uint64_t>(cbAll_)) return false;
  if (pchMap_ != nullptr) {
    fwrite(pchMap_ + lAt, 1, cb, pf);
    return true;
  }
  if (fd_ >= 0) return false;  // not sealed
  while (cb > 0) {
    const auto iBlock = static_cast<size_t>(lAt) / JSON_BLOCK;
    const auto iIn = static_cast<size_t>(lAt) % JSON_BLOCK;
    // A line that straddles blocks is written in pieces, each ending at a block's end.
    const size_t n = std::min(cb, JSON_BLOCK - iIn);
    fwrite(apBlock_[iBlock].get() + iIn, 1, n, pf);
    lAt += static_cast<int64_t>(n);
    cb -= n;
  }
  return true;
}

void JsonStore::Prefetch(int64_t lAt, size_t cb) const {
  if (lAt < 0 || static_cast<uint64_t>(lAt) + cb > static_cast<uint64_t>(cbAll_)) return;
  constexpr size_t CACHE_LINE = 64;
  if (pchMap_ != nullptr) {
    for (size_t i = 0; i < cb; i += CACHE_LINE) __builtin_prefetch(pchMap_ + lAt + i);
    return;
  }
  if (fd_ >= 0) return;
  for (size_t i = 0; i < cb; i += CACHE_LINE) {
    const auto lByte = static_cast<size_t>(lAt) + i;
    __builtin_prefetch(apBlock_[lByte / JSON_BLOCK].get() + lByte % JSON_BLOCK);
  }
}
