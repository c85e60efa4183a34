// Held blocks: the memory behind the 63 cache slots. Every block image lives
// in a 1024-byte frame; a slot points at the frame of the block it holds
// instead of holding a copy, and when the slot moves on, the frame stays
// held, so the next miss on that block costs neither a read nor a copy. A
// block written back from a slot, or written at once (a split half, a freed
// block), lands in its frame; the file receives the frames when they must
// give way (more than cFrameCap frames idle) and when the index is flushed
// or closed, in runs of neighbouring blocks, one system call per run of up
// to 1 MiB.
//
// The slots keep their rule: which slot a block takes, when a slot is
// written back and which stale bytes a new block inherits from its slot are
// exactly as with slots of their own; the file ends with the same bytes, only
// the transfers that carry them change.
//
// Invariants:
//   - every slot has exactly one frame; a frame belongs to at most one slot
//   - a block of a file has at most one frame (registered in the file's
//     table); a slot holding a block points at that block's frame, so the
//     table finds the slot; a slot holding no block (dropped, or a spare being
//     filled) has a frame of its own, registered nowhere
//   - a frame no slot points at ("idle") is registered, or free; a dirty
//     frame is newer than the file
//   - the 1032-byte header is never held: it goes to the file at once
//   - only files opened for writing keep idle frames, and only while
//     cFrameCap > 0; otherwise every transfer goes to the file when the slot
//     rule makes it, as it did without frames, and a read-only index sees
//     what another process wrote
//   - cbLength, the file's length as the index sees it, covers every block
//     written; blocks past the file's end on disk are held dirty
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace btree {

// At most 48 MiB of idle frames: a whole-base selection of a few hundred MB
// of news (an index of some 25 MB) stays in memory; beyond it frames spill.
constexpr long HELD_FRAMES_MAX = 48L * 1024;
// Frames come in arenas of 2 MiB, each asking for a huge page: one page
// fault an arena instead of 512 (a fault costs microseconds on a virtual
// machine). The first one, which holds the slots' frames, is resident in
// full from the first index on: 2 MiB more for a run that selects little.
constexpr int FRAMES_PER_ARENA = 2048;
constexpr int PAGE_BLOCKS = 1024;  // entries per page of a file's frame table

struct held_frame {
  int32_t iFile = -1;  // index in HeldBlocks::aFiles; -1: registered nowhere
  int32_t lBlock = 0;  // block number k: the block at 1032 + 1024 * k
  int16_t iSlot = -1;  // the slot pointing at this frame, -1 when idle or free
  uint8_t fDirty = 0;  // newer than the file
  uint8_t fRef = 0;    // used since the clock hand last passed
  uint8_t fTrusted = 0;  // layout known sound: checked, or kept up by the key operations
  uint8_t fStale = 0;    // the file holds a caller's other bytes: not kept once idle
  uint8_t fFree = 1;
};

struct held_file {
  int iHandle = -1;     // -1: the record is unused
  bool fHold = false;   // keeps idle frames (opened for writing, cap above 0)
  int64_t cbLength = 0;  // -1: not kept (opened for reading)
  long cDirty = 0;
  // Frame of each block number, -1 when not held; pages made as the file grows.
  std::vector<std::unique_ptr<int32_t[]>> aPages;
};

struct ArenaUnmap {
  void operator()(uint8_t* pb) const;
};

struct HeldBlocks {
  long cFrameCap = HELD_FRAMES_MAX;  // idle frames kept; 0: none, every transfer at once
  std::vector<std::unique_ptr<uint8_t, ArenaUnmap>> aArenas;
  std::vector<held_frame> aFrames;
  std::vector<int32_t> aFree;
  std::vector<held_file> aFiles;
  long cIdle = 0;
  size_t iHand = 0;    // clock hand over aFrames
  int iLastFile = -1;  // the file found last
  long cSysReads = 0;  // system calls on index files, for tests and benchmarks
  long cSysWrites = 0;
};

// Makes sure the first frames' memory exists; false when it cannot be had.
bool held_reserve();
uint8_t* frame_bytes(int32_t iFrame);
// A free frame registered nowhere (its bytes are whatever it held last).
// Fatal when no memory can be had.
int32_t frame_new();
// Points slot iSlot at iFrame; the slot's former frame (if any) goes idle,
// or free when it is registered nowhere or its file keeps no idle frames.
void frame_bind(int iSlot, int32_t iFrame);

// A file starts holding blocks when it is made or opened; fWritable: opened
// for writing; cbLength: its length, -1 when not kept (a reader's).
void held_attach(int iHandle, bool fWritable, int64_t cbLength);
// Forgets the file's frames (write them back first; no slot may point at
// them).
void held_detach(int iHandle);
// The file's frames stop being newer than the file: what they hold will
// never be written (the file is about to be deleted).
void held_forget_dirty(int iHandle);
// The file's length as the index sees it; -1 when not kept or not attached.
int64_t held_length(int iHandle);
// The frame of the block at lPos, or -1.
int32_t held_find(int iHandle, int32_t lPos);
// A new frame with the block at lPos read from the file, registered for it
// and not trusted yet.
int32_t held_load(int iHandle, int32_t lPos);
// Copies cb bytes at lPos from a held frame; false when the block is not held.
bool held_read(int iHandle, int32_t lPos, void* pBuf, int cb);
// Takes a whole block written to lPos into its frame: the frame itself
// (nothing to copy), the spare a split filled (its frame is registered for
// lPos) or a copy of a buffer of the caller. False when it must go to the
// file at once.
bool held_write(int iHandle, int32_t lPos, const void* pBuf, int cb, int iSpareSlot);
// Writes the dirty frames of the file (of every file for -1) in position
// order, neighbouring blocks in one transfer.
void held_write_back(int iHandle);
// The first broken invariant of the slots and frames, or nullptr (tests).
const char* held_problem();

}  // namespace btree
