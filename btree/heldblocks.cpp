// Held blocks: the frames, their tables per file, the clock that chooses an
// idle frame to give way, and the write-back in runs of neighbouring blocks.
#include "btree/heldblocks.h"

#include <sys/mman.h>
#include <sys/uio.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "btree/btree_int.h"

namespace btree {
namespace {

constexpr int RUN_BLOCKS_MAX = 1024;  // 1 MiB a transfer; within IOV_MAX
constexpr size_t ARENA_BYTES = size_t{FRAMES_PER_ARENA} * BLOCK_SIZE;

// A new mapping is zeroed, so the tail of a new block never carries what
// the process held before. An arena aligned to its 2 MiB can be one huge
// page: one fault instead of 512, and one TLB entry for frames that are
// visited in no particular order. Null when no memory can be had.
uint8_t* map_arena() {
  size_t cb = 2 * ARENA_BYTES;
  void* pv = ::mmap(nullptr, cb, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (pv == MAP_FAILED) return nullptr;
  uintptr_t u = reinterpret_cast<uintptr_t>(pv);
  uintptr_t a = (u + ARENA_BYTES - 1) & ~(ARENA_BYTES - 1);
  if (a > u) ::munmap(pv, a - u);
  if (u + cb > a + ARENA_BYTES) ::munmap(reinterpret_cast<void*>(a + ARENA_BYTES), u + cb - a - ARENA_BYTES);
  ::madvise(reinterpret_cast<void*>(a), ARENA_BYTES, MADV_HUGEPAGE);
  return reinterpret_cast<uint8_t*>(a);
}

HeldBlocks& H() { return gBtree.held; }

held_frame& frame(int32_t iFrame) { return H().aFrames[static_cast<size_t>(iFrame)]; }

held_file* find_file(int iHandle) {
  HeldBlocks& h = H();
  if (iHandle < 0) return nullptr;
  if (h.iLastFile >= 0 && static_cast<size_t>(h.iLastFile) < h.aFiles.size() &&
      h.aFiles[static_cast<size_t>(h.iLastFile)].iHandle == iHandle)
    return &h.aFiles[static_cast<size_t>(h.iLastFile)];
  for (size_t i = 0; i < h.aFiles.size(); ++i) {
    if (h.aFiles[i].iHandle == iHandle) {
      h.iLastFile = static_cast<int>(i);
      return &h.aFiles[i];
    }
  }
  return nullptr;
}

int32_t file_index(const held_file* pf) { return static_cast<int32_t>(pf - H().aFiles.data()); }

int32_t block_number(int32_t lPos) { return (lPos - HEADER_SIZE) / BLOCK_SIZE; }

// The table entry of a block; with fMake its page is made when missing,
// else nullptr means the block is not held.
int32_t* table_entry(held_file* pf, int32_t lBlock, bool fMake) {
  size_t iPage = static_cast<size_t>(lBlock / PAGE_BLOCKS);
  if (iPage >= pf->aPages.size()) {
    if (!fMake) return nullptr;
    pf->aPages.resize(iPage + 1);
  }
  std::unique_ptr<int32_t[]>& page = pf->aPages[iPage];
  if (!page) {
    if (!fMake) return nullptr;
    page.reset(new int32_t[PAGE_BLOCKS]);
    std::fill_n(page.get(), PAGE_BLOCKS, -1);
  }
  return &page[lBlock % PAGE_BLOCKS];
}

void register_frame(held_file* pf, int32_t lBlock, int32_t iFrame) {
  *table_entry(pf, lBlock, true) = iFrame;
  held_frame& fr = frame(iFrame);
  fr.iFile = file_index(pf);
  fr.lBlock = lBlock;
  fr.fDirty = 0;
}

void set_dirty(held_frame& fr) {
  if (fr.fDirty) return;
  fr.fDirty = 1;
  ++H().aFiles[static_cast<size_t>(fr.iFile)].cDirty;
}

// Takes a frame out of its file's table; an idle one goes to the free list.
void unregister_frame(int32_t iFrame) {
  HeldBlocks& h = H();
  held_frame& fr = frame(iFrame);
  held_file& f = h.aFiles[static_cast<size_t>(fr.iFile)];
  *table_entry(&f, fr.lBlock, false) = -1;
  if (fr.fDirty) --f.cDirty;
  fr.iFile = -1;
  fr.fDirty = 0;
  fr.fTrusted = 0;
  fr.fStale = 0;
  if (fr.iSlot < 0) {
    --h.cIdle;
    fr.fFree = 1;
    h.aFree.push_back(iFrame);
  }
}

struct DirtyBlock {
  int32_t iFile;
  int32_t lBlock;
  int32_t iFrame;
  bool operator<(const DirtyBlock& o) const {
    return iFile != o.iFile ? iFile < o.iFile : lBlock < o.lBlock;
  }
};

// Writes the dirty frames of a file (of every file for -1; only idle ones
// with fIdleOnly) in position order, neighbouring blocks in one transfer.
void write_back(int iHandle, bool fIdleOnly) {
  HeldBlocks& h = H();
  int32_t iOnly = -1;
  if (iHandle >= 0) {
    held_file* pf = find_file(iHandle);
    if (!pf || pf->cDirty == 0) return;
    iOnly = file_index(pf);
  }
  std::vector<DirtyBlock> aDirty;
  for (size_t i = 0; i < h.aFrames.size(); ++i) {
    const held_frame& fr = h.aFrames[i];
    if (!fr.fFree && fr.fDirty && (iOnly < 0 || fr.iFile == iOnly) && !(fIdleOnly && fr.iSlot >= 0))
      aDirty.push_back({fr.iFile, fr.lBlock, static_cast<int32_t>(i)});
  }
  std::sort(aDirty.begin(), aDirty.end());
  iovec aIov[RUN_BLOCKS_MAX];
  for (size_t i = 0; i < aDirty.size();) {
    size_t iEnd = i + 1;
    while (iEnd < aDirty.size() && iEnd - i < RUN_BLOCKS_MAX &&
           aDirty[iEnd].iFile == aDirty[i].iFile &&
           aDirty[iEnd].lBlock == aDirty[iEnd - 1].lBlock + 1)
      ++iEnd;
    for (size_t j = i; j < iEnd; ++j) aIov[j - i] = {frame_bytes(aDirty[j].iFrame), BLOCK_SIZE};
    held_file& f = h.aFiles[static_cast<size_t>(aDirty[i].iFile)];
    write_run(f.iHandle, HEADER_SIZE + aDirty[i].lBlock * BLOCK_SIZE, aIov,
              static_cast<int>(iEnd - i));
    for (size_t j = i; j < iEnd; ++j) h.aFrames[static_cast<size_t>(aDirty[j].iFrame)].fDirty = 0;
    f.cDirty -= static_cast<long>(iEnd - i);
    i = iEnd;
  }
}

// Frees one idle frame, the first the clock finds unused since its last
// pass. A dirty one is written back together with every other dirty idle
// frame, so the file sees long runs rather than single blocks; a frame a
// slot holds is written when the slot lets go of it.
void evict_one() {
  HeldBlocks& h = H();
  for (;;) {
    if (h.iHand >= h.aFrames.size()) h.iHand = 0;
    held_frame& fr = h.aFrames[h.iHand];
    if (fr.fFree || fr.iSlot >= 0 || fr.iFile < 0) {
      ++h.iHand;
      continue;
    }
    if (fr.fRef) {
      fr.fRef = 0;
      ++h.iHand;
      continue;
    }
    if (fr.fDirty) write_back(-1, true);
    unregister_frame(static_cast<int32_t>(h.iHand++));
    return;
  }
}


}  // namespace

void ArenaUnmap::operator()(uint8_t* pb) const { ::munmap(pb, ARENA_BYTES); }

bool held_reserve() {
  HeldBlocks& h = H();
  if (!h.aArenas.empty()) return true;
  uint8_t* pb = map_arena();
  if (!pb) return false;
  h.aArenas.emplace_back(pb);
  return true;
}

uint8_t* frame_bytes(int32_t iFrame) {
  return H().aArenas[static_cast<size_t>(iFrame / FRAMES_PER_ARENA)].get() +
         static_cast<size_t>(iFrame % FRAMES_PER_ARENA) * BLOCK_SIZE;
}

int32_t frame_new() {
  HeldBlocks& h = H();
  int32_t iFrame;
  if (!h.aFree.empty()) {
    iFrame = h.aFree.back();
    h.aFree.pop_back();
  } else {
    if (h.aFrames.size() == h.aArenas.size() * FRAMES_PER_ARENA) {
      uint8_t* pb = map_arena();
      if (!pb) {
        if (h.cIdle > 0) {
          evict_one();
          return frame_new();
        }
        std::fprintf(report_stream(), "Error %d allocating BTREE memory\n", ENOMEM);
        io_fatal(KIND_WRITE, 0);
      }
      h.aArenas.emplace_back(pb);
    }
    h.aFrames.emplace_back();
    iFrame = static_cast<int32_t>(h.aFrames.size() - 1);
  }
  held_frame& fr = frame(iFrame);
  fr = held_frame{};
  fr.fFree = 0;
  return iFrame;
}

void frame_bind(int iSlot, int32_t iFrame) {
  HeldBlocks& h = H();
  cache_slot& slot = gBtree.aSlots[iSlot];
  int32_t iOld = slot.iFrame;
  held_frame& fr = frame(iFrame);
  if (fr.iSlot < 0 && fr.iFile >= 0) --h.cIdle;
  fr.iSlot = static_cast<int16_t>(iSlot);
  fr.fRef = 1;
  slot.iFrame = iFrame;
  slot.pbBlock = frame_bytes(iFrame);
  if (iOld < 0 || iOld == iFrame) return;
  held_frame& old = frame(iOld);
  old.iSlot = -1;
  if (old.iFile < 0) {
    old.fFree = 1;
    h.aFree.push_back(iOld);
    return;
  }
  ++h.cIdle;
  const held_file& f = h.aFiles[static_cast<size_t>(old.iFile)];
  // Without idle frames a block the slot wrote back is already in the file.
  if (!f.fHold || old.fStale) {
    unregister_frame(iOld);
    return;
  }
  old.fRef = 1;
  while (h.cIdle > h.cFrameCap) evict_one();
}

void held_attach(int iHandle, bool fWritable, int64_t cbLength) {
  HeldBlocks& h = H();
  held_file* pf = nullptr;
  for (held_file& f : h.aFiles)
    if (f.iHandle < 0) pf = &f;
  if (!pf) pf = &h.aFiles.emplace_back();
  pf->iHandle = iHandle;
  pf->fHold = fWritable && h.cFrameCap > 0;
  pf->cbLength = cbLength;
  pf->cDirty = 0;
  pf->aPages.clear();
}

void held_detach(int iHandle) {
  held_file* pf = find_file(iHandle);
  if (!pf) return;
  HeldBlocks& h = H();
  int32_t iFile = file_index(pf);
  for (size_t i = 0; i < h.aFrames.size(); ++i)
    if (!h.aFrames[i].fFree && h.aFrames[i].iFile == iFile)
      unregister_frame(static_cast<int32_t>(i));
  pf->iHandle = -1;
  pf->aPages.clear();
  pf->aPages.shrink_to_fit();
}

void held_forget_dirty(int iHandle) {
  held_file* pf = find_file(iHandle);
  if (!pf || pf->cDirty == 0) return;
  int32_t iFile = file_index(pf);
  for (held_frame& fr : H().aFrames)
    if (!fr.fFree && fr.iFile == iFile) fr.fDirty = 0;
  pf->cDirty = 0;
}

int64_t held_length(int iHandle) {
  held_file* pf = find_file(iHandle);
  return pf ? pf->cbLength : -1;
}

int32_t held_find(int iHandle, int32_t lPos) {
  held_file* pf = find_file(iHandle);
  if (!pf || !is_block_pos(lPos)) return -1;
  int32_t* pi = table_entry(pf, block_number(lPos), false);
  return pi ? *pi : -1;
}

int32_t held_load(int iHandle, int32_t lPos) {
  int32_t iFrame = frame_new();
  // A failed read ends the process: the new frame need not be given back.
  file_read(iHandle, lPos, frame_bytes(iFrame), BLOCK_SIZE);
  if (held_file* pf = find_file(iHandle)) {
    register_frame(pf, block_number(lPos), iFrame);
    ++H().cIdle;  // idle until bound to a slot
  }
  return iFrame;
}

bool held_read(int iHandle, int32_t lPos, void* pBuf, int cb) {
  if (lPos < HEADER_SIZE) return false;
  int32_t lBlockPos = lPos - (lPos - HEADER_SIZE) % BLOCK_SIZE;
  if (lPos - lBlockPos + cb > BLOCK_SIZE) return false;
  int32_t iFrame = held_find(iHandle, lBlockPos);
  if (iFrame < 0) return false;
  std::memcpy(pBuf, frame_bytes(iFrame) + (lPos - lBlockPos), static_cast<size_t>(cb));
  return true;
}

bool held_write(int iHandle, int32_t lPos, const void* pBuf, int cb, int iSpareSlot) {
  held_file* pf = find_file(iHandle);
  if (!pf || cb != BLOCK_SIZE || !is_block_pos(lPos)) return false;
  if (pf->cbLength >= 0) pf->cbLength = std::max<int64_t>(pf->cbLength, int64_t{lPos} + BLOCK_SIZE);
  const auto* pb = static_cast<const uint8_t*>(pBuf);
  int32_t lBlock = block_number(lPos);
  int32_t iFrame = held_find(iHandle, lPos);
  if (iFrame < 0 || frame_bytes(iFrame) != pb) {
    int32_t iSpare = iSpareSlot >= 0 ? gBtree.aSlots[iSpareSlot].iFrame : -1;
    if (iSpare >= 0 && frame_bytes(iSpare) == pb && frame(iSpare).iFile < 0) {
      // The spare a split filled: its frame becomes the block's. Whatever
      // frame the position had (a freed block's) holds nothing a slot uses.
      if (iFrame >= 0) unregister_frame(iFrame);
      register_frame(pf, lBlock, iSpare);
      iFrame = iSpare;
    } else if (!pf->fHold || (iFrame >= 0 && frame(iFrame).iSlot >= 0)) {
      // A caller's buffer for a block a slot holds (never the index's own
      // doing): the file gets the buffer and the slot keeps its image, as
      // with slots of their own; once the slot lets go, the block is read
      // from the file again.
      if (iFrame >= 0) frame(iFrame).fStale = 1;
      return false;
    } else {
      if (iFrame < 0) {
        iFrame = frame_new();
        register_frame(pf, lBlock, iFrame);
        ++H().cIdle;
      }
      std::memcpy(frame_bytes(iFrame), pb, BLOCK_SIZE);
      frame(iFrame).fTrusted = 0;
      frame(iFrame).fRef = 1;
      set_dirty(frame(iFrame));
      while (H().cIdle > H().cFrameCap) evict_one();
      return true;
    }
  }
  held_frame& fr = frame(iFrame);
  // A freed block is no tree block: a lookup that reaches it must check it.
  fr.fTrusted = left_child(pb) != FREE_MARK;
  fr.fStale = 0;
  if (!pf->fHold) return false;
  set_dirty(fr);
  return true;
}

void held_write_back(int iHandle) { write_back(iHandle, false); }

const char* held_problem() {
  HeldBlocks& h = H();
  if (!gBtree.aSlots) return nullptr;
  std::vector<uint8_t> aSeen(h.aFrames.size());
  for (int i = 0; i < CACHE_SLOTS; ++i) {
    const cache_slot& slot = gBtree.aSlots[i];
    if (slot.iFrame < 0 || static_cast<size_t>(slot.iFrame) >= h.aFrames.size())
      return "slot without a frame";
    const held_frame& fr = frame(slot.iFrame);
    if (fr.fFree || fr.iSlot != i || slot.pbBlock != frame_bytes(slot.iFrame))
      return "slot and frame do not point at each other";
    if (aSeen[static_cast<size_t>(slot.iFrame)]++) return "frame of two slots";
    if (fr.iFile >= 0 && (slot.iOwner != h.aFiles[static_cast<size_t>(fr.iFile)].iHandle ||
                          own_pos(slot.pbBlock) != HEADER_SIZE + fr.lBlock * BLOCK_SIZE))
      return "slot holds another block than its frame is registered for";
  }
  for (int32_t i : h.aFree)
    if (!frame(i).fFree || aSeen[static_cast<size_t>(i)]++) return "free list wrong";
  long cIdle = 0;
  std::vector<long> acDirty(h.aFiles.size());
  for (size_t i = 0; i < h.aFrames.size(); ++i) {
    const held_frame& fr = h.aFrames[i];
    if (fr.fFree) {
      if (!aSeen[i]) return "free frame not on the free list";
      continue;
    }
    if (fr.iSlot < 0 && fr.iFile < 0) return "frame of no slot and no block";
    if (fr.iFile < 0) continue;
    const held_file& f = h.aFiles[static_cast<size_t>(fr.iFile)];
    if (f.iHandle < 0) return "frame of a closed file";
    if (held_find(f.iHandle, HEADER_SIZE + fr.lBlock * BLOCK_SIZE) != static_cast<int32_t>(i))
      return "frame not in its file's table";
    if (f.cbLength >= 0 && HEADER_SIZE + int64_t{fr.lBlock} * BLOCK_SIZE >= f.cbLength)
      return "frame past the file";
    if (fr.iSlot < 0) ++cIdle;
    if (fr.fDirty) ++acDirty[static_cast<size_t>(fr.iFile)];
  }
  if (cIdle != h.cIdle) return "idle count wrong";
  if (cIdle > h.cFrameCap) return "more idle frames than the cap";
  for (size_t i = 0; i < h.aFiles.size(); ++i)
    if (h.aFiles[i].iHandle >= 0 && h.aFiles[i].cDirty != acDirty[i]) return "dirty count wrong";
  return nullptr;
}

}  // namespace btree
