// Index files, the block cache, block allocation and the positioned transfers
// with their fatal error path. The OS/2 file services of the original design
// map onto open/pread/pwrite/fsync/close; printed codes are errno values.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "btree/btree_int.h"

namespace btree {

BtreeCache gBtree;

namespace {

constexpr int KIND_READ = 1;
constexpr int KIND_WRITE = 2;

enum class FileWay { kCreate, kOpenWrite, kOpenRead };

// The slot memory is allocated on the first make or open; a failure is
// reported and tried again next time. It starts zeroed: the unused tail of
// a new block goes to the file as it stands, and must not carry whatever
// the heap held before.
bool ensure_slots() {
  if (gBtree.aSlots) return true;
  gBtree.aSlots.reset(new (std::nothrow) cache_slot[CACHE_SLOTS]());
  if (!gBtree.aSlots) {
    std::printf("Error %d allocating BTREE memory\n", ENOMEM & 0xFFFF);
    return false;
  }
  return true;
}

void empty_slots_once() {
  if (gBtree.fEmptied) return;
  for (int i = 0; i < CACHE_SLOTS; ++i) drop_slot(i);
  gBtree.fEmptied = true;
}

// Writers lock the file so that a second writer fails; readers take no lock,
// which lets them read beside a writer.
int get_file(const char* pszPath, FileWay way) {
  if (!ensure_slots()) return -1;
  int iFlags = way == FileWay::kOpenRead ? O_RDONLY : O_RDWR;
  if (way == FileWay::kCreate) iFlags |= O_CREAT;
  int iHandle = ::open(pszPath, iFlags | O_CLOEXEC, 0666);
  int iErr = errno;
  if (iHandle >= 0 && way != FileWay::kOpenRead) {
    // Truncate only once the lock is ours, so a writer's file is never cut.
    if (::flock(iHandle, LOCK_EX | LOCK_NB) != 0 ||
        (way == FileWay::kCreate && ::ftruncate(iHandle, 0) != 0)) {
      iErr = errno;
      ::close(iHandle);
      iHandle = -1;
    }
  }
  if (iHandle < 0) {
    if (way == FileWay::kCreate)
      std::printf("Error %d creating index file %s\n", iErr & 0xFFFF, pszPath);
    else
      std::printf("Error %d opening existing index file %s\n", iErr & 0xFFFF, pszPath);
  }
  return iHandle;
}

int open_any(const char* pszPath, index_descriptor* pix, int fDup, FileWay way) {
  gBtree.pCur = pix;
  pix->iHandle = get_file(pszPath, way);
  if (pix->iHandle < 0) return 0;
  pix->fHeaderModified = 0;
  pix->fDupAllowed = fDup;
  read_at(0, pix->abHeader, HEADER_SIZE);
  if (const char* pszWhy = header_problem(pix->abHeader)) corrupt_fatal(pszWhy, 0);
  empty_slots_once();
  // The cursor starts before the first entry rather than anywhere, so a
  // next_key without positioning still walks from the start.
  pix->iLevel = 0;
  pix->aPath[0] = {own_pos(pix->abHeader), -1};
  return 1;
}

// Commits one file's buffers (the disk commit of the original design).
void commit(int iHandle) {
  if (::fsync(iHandle) != 0) {
    std::printf("Error %d flushing index file handle %d\n", errno & 0xFFFF, iHandle);
    io_fatal(KIND_WRITE, 0);
  }
}

}  // namespace

void load_level_block(int iLevel, int32_t lPos) {
  index_descriptor* pix = gBtree.pCur;
  if (iLevel >= MAX_LEVELS) corrupt_fatal("tree deeper than the cursor path", lPos);
  if (iLevel == 0)
    gBtree.pbBlock = root_image(pix);
  else
    fetch_block(lPos);
  pix->aPath[iLevel].lPos = own_pos(gBtree.pbBlock);
}

void fetch_block(int32_t lPos) {
  int iHandle = gBtree.pCur->iHandle;
  cache_slot* aSlots = gBtree.aSlots.get();
  // A block is held by at most one slot, so trying the current slot first
  // finds the same slot as the scan; walks mostly stay in it.
  cache_slot& cur = aSlots[gBtree.iSlot];
  if (cur.iOwner == iHandle && own_pos(cur.abBlock) == lPos) {
    gBtree.pbBlock = cur.abBlock;
    return;
  }
  for (int i = 0; i < CACHE_SLOTS; ++i) {
    if (aSlots[i].iOwner == iHandle && own_pos(aSlots[i].abBlock) == lPos) {
      gBtree.iSlot = i;
      gBtree.pbBlock = aSlots[i].abBlock;
      return;
    }
  }
  int i = take_next_slot();
  gBtree.iSlot = i;
  if (!is_block_pos(lPos)) {
    drop_slot(i);
    corrupt_fatal("child is not a block position", lPos);
  }
  read_at(lPos, aSlots[i].abBlock, BLOCK_SIZE);
  if (const char* pszWhy = block_problem(aSlots[i].abBlock, lPos, false)) {
    drop_slot(i);
    corrupt_fatal(pszWhy, lPos);
  }
  gBtree.pbBlock = aSlots[i].abBlock;
}

// The slot after the one used last is replaced, whoever owns it; a modified
// block goes back to its own file first.
int take_next_slot() {
  int i = (gBtree.iSlot + 1) % CACHE_SLOTS;
  cache_slot& slot = gBtree.aSlots[i];
  if (slot.fModified)
    write_at(slot.iOwner, own_pos(slot.abBlock), slot.abBlock, BLOCK_SIZE);
  slot.iOwner = gBtree.pCur->iHandle;
  slot.fModified = 0;
  return i;
}

void drop_slot(int iSlot) {
  cache_slot& slot = gBtree.aSlots[iSlot];
  slot.fModified = 0;
  slot.iOwner = NO_OWNER;
  set_own_pos(slot.abBlock, NO_BLOCK);
}

void mark_modified() {
  if (gBtree.pbBlock == root_image(gBtree.pCur))
    gBtree.pCur->fHeaderModified = 1;
  else
    gBtree.aSlots[gBtree.iSlot].fModified = 1;
}

int32_t alloc_block() {
  index_descriptor* pix = gBtree.pCur;
  int32_t lHead = free_head(pix);
  if (lHead == NO_BLOCK) {
    struct stat st;
    if (::fstat(pix->iHandle, &st) != 0) {
      std::printf("DosQueryFileInfo fail: %d\n", errno & 0xFFFF);
      io_fatal(KIND_READ, 0);
    }
    // Positions are 32-bit: a file that would pass 2 GiB cannot grow.
    if (st.st_size > INT32_MAX - BLOCK_SIZE) {
      std::printf("Index file full at %lld bytes\n", static_cast<long long>(st.st_size));
      io_fatal(KIND_WRITE, static_cast<long>(st.st_size));
    }
    if (!is_block_pos(st.st_size))
      corrupt_fatal("file length is not 1032 + 1024 * k bytes", st.st_size);
    return static_cast<int32_t>(st.st_size);
  }
  uint8_t abNext[4];
  read_at(lHead, abNext, 4);
  int32_t lNext = get32(abNext);
  if (lNext != NO_BLOCK && !is_block_pos(lNext)) corrupt_fatal("bad free-list link", lHead);
  set_free_head(pix, lNext);
  pix->fHeaderModified = 1;
  return lHead;
}

void release_block(int32_t lPos, uint8_t* pbImage) {
  index_descriptor* pix = gBtree.pCur;
  set_left_child(pbImage, FREE_MARK);
  set_own_pos(pbImage, free_head(pix));
  write_at(pix->iHandle, lPos, pbImage, BLOCK_SIZE);
  set_free_head(pix, lPos);
  pix->fHeaderModified = 1;
}

// pread/pwrite position and transfer in one call, so the pointer can only
// miss when the position itself is unusable.
void read_at(int32_t lPos, void* pBuf, int cb) {
  ++gBtree.cReads;
  if (lPos < 0) {
    std::printf("DosChgFilePtr fail: %d\n", EINVAL);
    io_fatal(KIND_READ, lPos);
  }
  int iHandle = gBtree.pCur->iHandle;
  int cbDone = 0;
  while (cbDone < cb) {
    ssize_t n = ::pread(iHandle, static_cast<char*>(pBuf) + cbDone, cb - cbDone, lPos + cbDone);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      std::printf("DosRead fail: %d\n", errno & 0xFFFF);
      io_fatal(KIND_READ, lPos);
    }
    if (n == 0) break;
    cbDone += static_cast<int>(n);
  }
  if (cbDone < cb) {
    std::printf("DosRead missed by: %d\n", cb - cbDone);
    io_fatal(KIND_READ, lPos);
  }
}

void write_at(int iHandle, int32_t lPos, const void* pBuf, int cb) {
  ++gBtree.cWrites;
  if (lPos < 0) {
    std::printf("DosChgFilePtr fail: %d\n", EINVAL);
    io_fatal(KIND_WRITE, lPos);
  }
  int cbDone = 0;
  while (cbDone < cb) {
    ssize_t n =
        ::pwrite(iHandle, static_cast<const char*>(pBuf) + cbDone, cb - cbDone, lPos + cbDone);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      std::printf("DosWrite fail: %d\n", errno & 0xFFFF);
      io_fatal(KIND_WRITE, lPos);
    }
    if (n == 0) break;
    cbDone += static_cast<int>(n);
  }
  if (cbDone < cb) {
    std::printf("DosWrite missed by: %d\n", cb - cbDone);
    io_fatal(KIND_WRITE, lPos);
  }
}

void io_fatal(int iKind, long lPos) {
  std::printf("\n  %s - Record Number %ld\n",
              iKind == KIND_READ ? "ERROR WHILE READING FILE" : "ERROR WHILE WRITING FILE", lPos);
  std::fflush(stdout);
  // A test hook may unwind from here instead; one that returns still exits.
  if (gBtree.pfnFatalExit) gBtree.pfnFatalExit(1);
  std::exit(1);
}

// A block that fails its layout check is treated like a failed read: the
// tree cannot be trusted past it.
void corrupt_fatal(const char* pszWhy, long lPos) {
  std::printf("Index file corrupt: %s\n", pszWhy);
  io_fatal(KIND_READ, lPos);
}

}  // namespace btree

using namespace btree;

namespace {

// A new, empty index in the descriptor's open file.
int start_index(index_descriptor* pix, int fDup) {
  pix->fDupAllowed = fDup;
  pix->fHeaderModified = 0;
  std::memset(pix->abHeader, 0, HEADER_SIZE);
  set_levels(pix, 1);
  set_free_head(pix, NO_BLOCK);
  uint8_t* pbRoot = root_image(pix);
  set_own_pos(pbRoot, 0);
  set_used(pbRoot, 0);
  set_left_child(pbRoot, NO_BLOCK);
  pix->iLevel = 0;
  pix->aPath[0] = {0, -1};
  write_at(pix->iHandle, 0, pix->abHeader, HEADER_SIZE);
  empty_slots_once();
  return 1;
}

}  // namespace

int make_index(const char* pszPath, index_descriptor* pix, int fDup) {
  gBtree.pCur = pix;
  pix->iHandle = get_file(pszPath, FileWay::kCreate);
  if (pix->iHandle < 0) return 0;
  return start_index(pix, fDup);
}

int make_index_handle(const char* pszPath, int iHandle, index_descriptor* pix, int fDup) {
  gBtree.pCur = pix;
  pix->iHandle = -1;
  if (!ensure_slots()) {
    ::close(iHandle);
    return 0;
  }
  if (::flock(iHandle, LOCK_EX | LOCK_NB) != 0 || ::ftruncate(iHandle, 0) != 0) {
    std::printf("Error %d creating index file %s\n", errno & 0xFFFF, pszPath);
    ::close(iHandle);
    return 0;
  }
  pix->iHandle = iHandle;
  return start_index(pix, fDup);
}

int open_index(const char* pszPath, index_descriptor* pix, int fDup) {
  return open_any(pszPath, pix, fDup, FileWay::kOpenWrite);
}

int open_index_readonly(const char* pszPath, index_descriptor* pix, int fDup) {
  return open_any(pszPath, pix, fDup, FileWay::kOpenRead);
}

int flush_index(index_descriptor* pix) {
  gBtree.pCur = pix;
  if (pix->fHeaderModified) {
    write_at(pix->iHandle, 0, pix->abHeader, HEADER_SIZE);
    pix->fHeaderModified = 0;
  }
  for (int i = 0; i < CACHE_SLOTS; ++i) {
    cache_slot& slot = gBtree.aSlots[i];
    if (slot.iOwner == pix->iHandle && slot.fModified) {
      write_at(pix->iHandle, own_pos(slot.abBlock), slot.abBlock, BLOCK_SIZE);
      slot.fModified = 0;
    }
  }
  commit(pix->iHandle);
  return 1;
}

// Closing an index that is not open does nothing, so a stop routine may close
// whatever the run left behind.
int close_index(index_descriptor* pix) {
  if (pix->iHandle < 0) return 1;
  flush_index(pix);
  for (int i = 0; i < CACHE_SLOTS; ++i)
    if (gBtree.aSlots[i].iOwner == pix->iHandle) drop_slot(i);
  if (::close(pix->iHandle) != 0) {
    std::printf("Error %d closing index file handle %d\n", errno & 0xFFFF, pix->iHandle);
    io_fatal(KIND_WRITE, 0);
  }
  pix->iHandle = -1;
  if (gBtree.pCur == pix) {
    gBtree.pCur = nullptr;
    gBtree.pbBlock = nullptr;
  }
  return 1;
}

void ResetBtree() {
  gBtree.aSlots.reset();
  gBtree = BtreeCache{};
}
