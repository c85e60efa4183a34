// Index files, the block cache, block allocation and the positioned transfers
// with their fatal error path. The OS/2 file services of the original design
// map onto open/pread/pwrite(v)/fsync/close; printed codes are errno values.
// Blocks pass through the held blocks (heldblocks.h) on their way between
// the slots and a file opened for writing.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "btree/btree_int.h"

namespace btree {

// Constant-initialized: ready before any dynamic initializer of the program
// runs, so one may set it up (the fault tests' zelk sets its idle frames).
constinit BtreeCache gBtree;

namespace {

enum class FileWay { kCreate, kOpenWrite, kOpenRead };

// The slot memory is allocated on the first make or open; a failure is
// reported and tried again next time. The slots' frames start zeroed: the
// unused tail of a new block goes to the file as it stands, and must not
// carry whatever the heap held before.
bool ensure_slots() {
  if (gBtree.aSlots) return true;
  gBtree.aSlots.reset(new (std::nothrow) cache_slot[CACHE_SLOTS]());
  if (!gBtree.aSlots || !held_reserve()) {
    gBtree.aSlots.reset();
    std::fprintf(report_stream(), "Error %d allocating BTREE memory\n", ENOMEM & 0xFFFF);
    return false;
  }
  for (int i = 0; i < CACHE_SLOTS; ++i) {
    gBtree.aSlots[i].iFrame = -1;
    frame_bind(i, frame_new());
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
      std::fprintf(report_stream(), "Error %d creating index file %s\n", iErr & 0xFFFF, pszPath);
    else
      std::fprintf(report_stream(), "Error %d opening existing index file %s\n", iErr & 0xFFFF, pszPath);
  }
  return iHandle;
}

// The length of the file on disk, asked once when it is opened for writing;
// from then on the held blocks keep count of it.
int64_t file_length(int iHandle) {
  struct stat st;
  if (::fstat(iHandle, &st) != 0) {
    std::fprintf(report_stream(), "DosQueryFileInfo fail: %d\n", errno & 0xFFFF);
    io_fatal(KIND_READ, 0);
  }
  return st.st_size;
}

int open_any(const char* pszPath, index_descriptor* pix, int fDup, FileWay way) {
  pix->iHandle = get_file(pszPath, way);
  if (pix->iHandle < 0) return 0;
  pix->fHeaderModified = 0;
  pix->fDupAllowed = fDup;
  read_at(pix->iHandle, 0, pix->abHeader, HEADER_SIZE);
  if (const char* pszWhy = header_problem(pix->abHeader)) corrupt_fatal(pszWhy, 0);
  // A reader's file may grow under it (another process writes): its length
  // is not kept.
  held_attach(pix->iHandle, way == FileWay::kOpenWrite,
              way == FileWay::kOpenWrite ? file_length(pix->iHandle) : -1);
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
    std::fprintf(report_stream(), "Error %d flushing index file handle %d\n", errno & 0xFFFF, iHandle);
    io_fatal(KIND_WRITE, 0);
  }
}

}  // namespace

// Reads from the file itself; failures are fatal.
void file_read(int iHandle, int32_t lPos, void* pBuf, int cb) {
  ++gBtree.held.cSysReads;
  int cbDone = 0;
  while (cbDone < cb) {
    ssize_t n = ::pread(iHandle, static_cast<char*>(pBuf) + cbDone, cb - cbDone, lPos + cbDone);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      std::fprintf(report_stream(), "DosRead fail: %d\n", errno & 0xFFFF);
      io_fatal(KIND_READ, lPos);
    }
    if (n == 0) break;
    cbDone += static_cast<int>(n);
  }
  if (cbDone < cb) {
    std::fprintf(report_stream(), "DosRead missed by: %d\n", cb - cbDone);
    io_fatal(KIND_READ, lPos);
  }
}

uint8_t* load_level_block(index_descriptor* pix, int iLevel, int32_t lPos) {
  if (iLevel >= MAX_LEVELS) corrupt_fatal("tree deeper than the cursor path", lPos);
  uint8_t* pb = iLevel == 0 ? root_image(pix) : fetch_block(pix->iHandle, lPos);
  pix->aPath[iLevel].lPos = own_pos(pb);
  return pb;
}

uint8_t* fetch_block(int iHandle, int32_t lPos) {
  cache_slot* aSlots = gBtree.aSlots.get();
  // A block is held by at most one slot, which points at the block's frame:
  // the frame table finds the slot the scan of the slots would find.
  cache_slot& cur = aSlots[gBtree.iSlot];
  if (cur.iOwner == iHandle && own_pos(cur.pbBlock) == lPos) return cur.pbBlock;
  int32_t iFrame = held_find(iHandle, lPos);
  if (iFrame >= 0) {
    int iHeld = gBtree.held.aFrames[static_cast<size_t>(iFrame)].iSlot;
    if (iHeld >= 0 && aSlots[iHeld].iOwner == iHandle) {
      gBtree.iSlot = iHeld;
      return aSlots[iHeld].pbBlock;
    }
  }
  int i = take_next_slot(iHandle);
  gBtree.iSlot = i;
  if (!is_block_pos(lPos)) {
    drop_slot(i);
    corrupt_fatal("child is not a block position", lPos);
  }
  ++gBtree.cReads;
  if (iFrame < 0) iFrame = held_load(iHandle, lPos);
  frame_bind(i, iFrame);
  // A block this process wrote from a slot is sound; one from the file is
  // checked before any key operation trusts it.
  held_frame& fr = gBtree.held.aFrames[static_cast<size_t>(iFrame)];
  if (!fr.fTrusted) {
    if (const char* pszWhy = block_problem(aSlots[i].pbBlock, lPos, false)) {
      drop_slot(i);
      corrupt_fatal(pszWhy, lPos);
    }
    fr.fTrusted = 1;
  }
  return aSlots[i].pbBlock;
}

// The slot after the one used last is replaced, whoever owns it; a modified
// block goes back to its own file first.
int take_next_slot(int iHandle) {
  int i = (gBtree.iSlot + 1) % CACHE_SLOTS;
  cache_slot& slot = gBtree.aSlots[i];
  if (slot.fModified)
    write_at(slot.iOwner, own_pos(slot.pbBlock), slot.pbBlock, BLOCK_SIZE);
  slot.iOwner = iHandle;
  slot.fModified = 0;
  return i;
}

// The new block starts as the slot's old image: its stale tail goes to the
// file as it stands. The copy gets a frame of its own, since the old frame
// stays the image of the block the slot held.
uint8_t* take_spare(int iHandle) {
  int i = take_next_slot(iHandle);
  cache_slot& slot = gBtree.aSlots[i];
  if (gBtree.held.aFrames[static_cast<size_t>(slot.iFrame)].iFile >= 0) {
    int32_t iFrame = frame_new();
    std::memcpy(frame_bytes(iFrame), slot.pbBlock, BLOCK_SIZE);
    frame_bind(i, iFrame);
  }
  gBtree.iSpareSlot = i;
  return slot.pbBlock;
}

// The spare is about to be overwritten whole, while the block it was
// written as keeps its image: a frame of its own.
uint8_t* renew_spare() {
  cache_slot& slot = gBtree.aSlots[gBtree.iSpareSlot];
  if (gBtree.held.aFrames[static_cast<size_t>(slot.iFrame)].iFile >= 0)
    frame_bind(gBtree.iSpareSlot, frame_new());
  return slot.pbBlock;
}

// The slot forgets its block; its image stays as it was (the stale tail of
// some later block), in a frame of its own when the block keeps its frame.
void drop_slot(int iSlot) {
  cache_slot& slot = gBtree.aSlots[iSlot];
  slot.fModified = 0;
  slot.iOwner = NO_OWNER;
  if (gBtree.held.aFrames[static_cast<size_t>(slot.iFrame)].iFile >= 0) {
    int32_t iFrame = frame_new();
    std::memcpy(frame_bytes(iFrame), slot.pbBlock, BLOCK_SIZE);
    frame_bind(iSlot, iFrame);
  }
  set_own_pos(slot.pbBlock, NO_BLOCK);
}

void mark_modified(index_descriptor* pix, const uint8_t* pb) {
  if (pb == root_image(pix))
    pix->fHeaderModified = 1;
  else
    gBtree.aSlots[gBtree.iSlot].fModified = 1;
}

int32_t alloc_block(index_descriptor* pix) {
  int32_t lHead = free_head(pix);
  if (lHead == NO_BLOCK) {
    int64_t cbFile = held_length(pix->iHandle);
    if (cbFile < 0) cbFile = file_length(pix->iHandle);  // a reader's
    // Positions are 32-bit: a file that would pass 2 GiB cannot grow.
    if (cbFile > INT32_MAX - BLOCK_SIZE) {
      std::fprintf(report_stream(), "Index file full at %lld bytes\n", static_cast<long long>(cbFile));
      io_fatal(KIND_WRITE, static_cast<long>(cbFile));
    }
    if (!is_block_pos(cbFile))
      corrupt_fatal("file length is not 1032 + 1024 * k bytes", static_cast<long>(cbFile));
    return static_cast<int32_t>(cbFile);
  }
  uint8_t abNext[4];
  read_at(pix->iHandle, lHead, abNext, 4);
  int32_t lNext = get32(abNext);
  if (lNext != NO_BLOCK && !is_block_pos(lNext)) corrupt_fatal("bad free-list link", lHead);
  set_free_head(pix, lNext);
  pix->fHeaderModified = 1;
  return lHead;
}

void release_block(index_descriptor* pix, int32_t lPos, uint8_t* pbImage) {
  set_left_child(pbImage, FREE_MARK);
  set_own_pos(pbImage, free_head(pix));
  write_at(pix->iHandle, lPos, pbImage, BLOCK_SIZE);
  set_free_head(pix, lPos);
  pix->fHeaderModified = 1;
}

// pread/pwrite position and transfer in one call, so the pointer can only
// miss when the position itself is unusable.
void read_at(int iHandle, int32_t lPos, void* pBuf, int cb) {
  ++gBtree.cReads;
  if (lPos < 0) {
    std::fprintf(report_stream(), "DosChgFilePtr fail: %d\n", EINVAL);
    io_fatal(KIND_READ, lPos);
  }
  if (!held_read(iHandle, lPos, pBuf, cb)) file_read(iHandle, lPos, pBuf, cb);
}

void write_at(int iHandle, int32_t lPos, const void* pBuf, int cb) {
  ++gBtree.cWrites;
  if (lPos < 0) {
    std::fprintf(report_stream(), "DosChgFilePtr fail: %d\n", EINVAL);
    io_fatal(KIND_WRITE, lPos);
  }
  if (held_write(iHandle, lPos, pBuf, cb, gBtree.iSpareSlot)) return;
  iovec iov{const_cast<void*>(pBuf), static_cast<size_t>(cb)};
  write_run(iHandle, lPos, &iov, 1);
}

// A failure is reported at the block the transfer had reached (the start of
// the transfer for the header).
void write_run(int iHandle, int32_t lPos, iovec* aIov, int cIov) {
  ++gBtree.held.cSysWrites;
  int64_t cbDone = 0, cbAll = 0;
  for (int i = 0; i < cIov; ++i) cbAll += static_cast<int64_t>(aIov[i].iov_len);
  auto lAt = [&] {
    int64_t l = lPos + cbDone;
    return l < HEADER_SIZE ? static_cast<long>(lPos)
                           : static_cast<long>(l - (l - HEADER_SIZE) % BLOCK_SIZE);
  };
  int iFirst = 0;
  while (cbDone < cbAll) {
    // One block or the header: a plain pwrite.
    ssize_t n = cIov - iFirst == 1 ? ::pwrite(iHandle, aIov[iFirst].iov_base,
                                              aIov[iFirst].iov_len, lPos + cbDone)
                                   : ::pwritev(iHandle, aIov + iFirst, cIov - iFirst, lPos + cbDone);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      std::fprintf(report_stream(), "DosWrite fail: %d\n", errno & 0xFFFF);
      io_fatal(KIND_WRITE, lAt());
    }
    if (n == 0) break;
    cbDone += n;
    // Step past what was written; a vector cut short resumes where it stopped.
    for (size_t cbLeft = static_cast<size_t>(n); cbLeft > 0;) {
      if (cbLeft >= aIov[iFirst].iov_len) {
        cbLeft -= aIov[iFirst].iov_len;
        ++iFirst;
      } else {
        aIov[iFirst].iov_base = static_cast<char*>(aIov[iFirst].iov_base) + cbLeft;
        aIov[iFirst].iov_len -= cbLeft;
        cbLeft = 0;
      }
    }
  }
  if (cbDone < cbAll) {
    std::fprintf(report_stream(), "DosWrite missed by: %lld\n", static_cast<long long>(cbAll - cbDone));
    io_fatal(KIND_WRITE, lAt());
  }
}

void io_fatal(int iKind, long lPos) {
  std::fprintf(report_stream(), "\n  %s - Record Number %ld\n",
              iKind == KIND_READ ? "ERROR WHILE READING FILE" : "ERROR WHILE WRITING FILE", lPos);
  std::fflush(report_stream());
  // A test hook may unwind from here instead; one that returns still exits.
  if (gBtree.pfnFatalExit) gBtree.pfnFatalExit(1);
  std::exit(1);
}

// A block that fails its layout check is treated like a failed read: the
// tree cannot be trusted past it.
void corrupt_fatal(const char* pszWhy, long lPos) {
  std::fprintf(report_stream(), "Index file corrupt: %s\n", pszWhy);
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
  held_attach(pix->iHandle, true, HEADER_SIZE);
  empty_slots_once();
  return 1;
}

}  // namespace

void btree_report_to(std::FILE* pf) { gBtree.pfReport = pf; }

int make_index(const char* pszPath, index_descriptor* pix, int fDup) {
  pix->iHandle = get_file(pszPath, FileWay::kCreate);
  if (pix->iHandle < 0) return 0;
  return start_index(pix, fDup);
}

int make_index_handle(const char* pszPath, int iHandle, index_descriptor* pix, int fDup) {
  pix->iHandle = -1;
  if (!ensure_slots()) {
    ::close(iHandle);
    return 0;
  }
  if (::flock(iHandle, LOCK_EX | LOCK_NB) != 0 || ::ftruncate(iHandle, 0) != 0) {
    std::fprintf(report_stream(), "Error %d creating index file %s\n", errno & 0xFFFF, pszPath);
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
  if (pix->fHeaderModified) {
    write_at(pix->iHandle, 0, pix->abHeader, HEADER_SIZE);
    pix->fHeaderModified = 0;
  }
  for (int i = 0; i < CACHE_SLOTS; ++i) {
    cache_slot& slot = gBtree.aSlots[i];
    if (slot.iOwner == pix->iHandle && slot.fModified) {
      write_at(pix->iHandle, own_pos(slot.pbBlock), slot.pbBlock, BLOCK_SIZE);
      slot.fModified = 0;
    }
  }
  held_write_back(pix->iHandle);
  commit(pix->iHandle);
  return 1;
}

// Closing an index that is not open does nothing, so a stop routine may close
// whatever the run left behind.
int close_index(index_descriptor* pix) {
  if (pix->iHandle < 0) return 1;
  flush_index(pix);
  return discard_index(pix);
}

int discard_index(index_descriptor* pix) {
  if (pix->iHandle < 0) return 1;
  // Clean first: frames the slots let go of would otherwise push the idle
  // ones past their cap and be written back on the way out.
  held_forget_dirty(pix->iHandle);
  for (int i = 0; i < CACHE_SLOTS; ++i)
    if (gBtree.aSlots[i].iOwner == pix->iHandle) drop_slot(i);
  held_detach(pix->iHandle);
  pix->fHeaderModified = 0;
  if (::close(pix->iHandle) != 0) {
    std::fprintf(report_stream(), "Error %d closing index file handle %d\n", errno & 0xFFFF, pix->iHandle);
    io_fatal(KIND_WRITE, 0);
  }
  pix->iHandle = -1;
  return 1;
}

void ResetBtree() {
  gBtree.aSlots.reset();
  gBtree = BtreeCache{};
}
