// Internals of the B-tree index: the on-disk layout, the little-endian field
// helpers, the block cache shared by every open index, and the steps that the
// key operations and the deletion build on. Each step takes the descriptor of
// the index it works on and the block image it edits; the cache (gBtree)
// keeps only the slots, the slot last used and the spare of a split.
//
// Header of the index file (1032 bytes, all integers int32 little-endian):
//   OFFSET  SIZE  DESCRIPTION
//   0       1024  root block (layout below); the root never leaves the header
//   1024    4     free-list head: most recently freed block, -1 if none
//   1028    4     number of levels (1 when the tree is only a root)
// Block k (k = 0, 1, ...) lives at 1032 + 1024 * k.
//
// Block (1024 bytes):
//   OFFSET  SIZE  DESCRIPTION
//   0       4     own position (byte offset in the file); in a free block the
//                 next free block (-1 ends the list); in the root 0 at creation
//   4       4     bytes used in the entry area, 0 .. 1012
//   8       4     leftmost child: subtree below the first entry; -1 in a leaf;
//                 -2 marks a free block
//   12      1012  entry area: entries back to back in ascending key order;
//                 bytes past the bytes used are stale
//
// Entry (key length + 9 bytes, unaligned):
//   OFFSET  SIZE  DESCRIPTION
//   0       4     child: subtree between this entry and the next; -1 in a leaf
//   4       4     record pointer, the caller's value
//   8       n+1   key bytes and a terminating zero
//
// Invariant: every entry is stored once, in a leaf or an inner block; all
// leaves lie at depth (levels - 1); a block is a leaf exactly when its
// leftmost child is -1. Blocks read from disk are checked for a sound layout
// before use, so the key operations can trust every cached image.
#pragma once

#include <sys/uio.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "btree/btree.h"
#include "btree/heldblocks.h"

namespace btree {

constexpr int BLK_OWNPOS = 0;
constexpr int BLK_USED = 4;
constexpr int BLK_LEFT = 8;
constexpr int BLK_ENTRIES = 12;
constexpr int AREA_SIZE = BLOCK_SIZE - BLK_ENTRIES;  // 1012
constexpr int HDR_FREE = BLOCK_SIZE;                 // 1024
constexpr int HDR_LEVELS = BLOCK_SIZE + 4;           // 1028

constexpr int ENT_CHILD = 0;
constexpr int ENT_RECPTR = 4;
constexpr int ENT_KEY = 8;
constexpr int ENT_OVERHEAD = 9;  // child, record pointer, terminating zero
constexpr int ENTRY_MAX = KEY_MAX + ENT_OVERHEAD;  // 128

constexpr int32_t NO_BLOCK = -1;
constexpr int32_t FREE_MARK = -2;
constexpr int UNDERFILL = AREA_SIZE / 2;  // 506: a non-root block below it is under-filled
constexpr int CACHE_SLOTS = 63;
constexpr int NO_OWNER = -1;  // slot owned by no file; never a real descriptor

constexpr int KIND_READ = 1;  // io_fatal kinds
constexpr int KIND_WRITE = 2;

constexpr int SEARCH_INSERT = 0;
constexpr int SEARCH_FIND = 1;

inline int32_t get32(const uint8_t* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                              static_cast<uint32_t>(p[2]) << 16 |
                              static_cast<uint32_t>(p[3]) << 24);
}
inline void put32(uint8_t* p, int32_t lValue) {
  uint32_t u = static_cast<uint32_t>(lValue);
  p[0] = static_cast<uint8_t>(u);
  p[1] = static_cast<uint8_t>(u >> 8);
  p[2] = static_cast<uint8_t>(u >> 16);
  p[3] = static_cast<uint8_t>(u >> 24);
}

// Block fields.
inline int32_t own_pos(const uint8_t* pb) { return get32(pb + BLK_OWNPOS); }
inline int used(const uint8_t* pb) { return get32(pb + BLK_USED); }
inline int32_t left_child(const uint8_t* pb) { return get32(pb + BLK_LEFT); }
inline void set_own_pos(uint8_t* pb, int32_t l) { put32(pb + BLK_OWNPOS, l); }
inline void set_used(uint8_t* pb, int cb) { put32(pb + BLK_USED, cb); }
inline void set_left_child(uint8_t* pb, int32_t l) { put32(pb + BLK_LEFT, l); }
inline uint8_t* area(uint8_t* pb) { return pb + BLK_ENTRIES; }
inline const uint8_t* area(const uint8_t* pb) { return pb + BLK_ENTRIES; }

// Entry fields, by offset in the entry area.
inline const char* key_at(const uint8_t* pb, int iOfs) {
  return reinterpret_cast<const char*>(area(pb) + iOfs + ENT_KEY);
}
inline int key_len_at(const uint8_t* pb, int iOfs) {
  return static_cast<int>(std::strlen(key_at(pb, iOfs)));
}
inline int entry_size_at(const uint8_t* pb, int iOfs) {
  return key_len_at(pb, iOfs) + ENT_OVERHEAD;
}
inline int32_t child_at(const uint8_t* pb, int iOfs) {
  return get32(area(pb) + iOfs + ENT_CHILD);
}
inline bool is_block_pos(int64_t l) {
  return l >= HEADER_SIZE && (l - HEADER_SIZE) % BLOCK_SIZE == 0 && l <= INT32_MAX;
}

// Size of an entry record once stored; its key must be at most KEY_MAX bytes.
inline int entry_size(const index_entry& e) {
  return static_cast<int>(strnlen(e.szKey, KEY_MAX + 1)) + ENT_OVERHEAD;
}

struct cache_slot {
  int fModified;      // image differs from the file
  int iOwner;         // handle of the owning index file, NO_OWNER if none
  int32_t iFrame;     // the held frame that is the slot's block image
  uint8_t* pbBlock;   // its bytes; the block's own position says which block
};

// The process-wide state of the component: the block cache shared by every
// open index and what the fatal path needs. The index an operation works on
// and the block it edits are passed to each step, never kept here.
struct BtreeCache {
  std::unique_ptr<cache_slot[]> aSlots;  // CACHE_SLOTS slots, allocated once
  bool fEmptied = false;                 // slots emptied after the first make/open
  int iSlot = 0;                         // slot last found or loaded; a miss takes the next
  int iSpareSlot = -1;                   // slot a split is filling as the new block
  int iLevelLimit = MAX_LEVELS;          // deepest tree allowed; tests lower it
  long cReads = 0;                       // transfers asked for, for tests and benchmarks
  long cWrites = 0;
  HeldBlocks held;                       // the blocks between the slots and the files
  void (*pfnFatalExit)(int) = nullptr;   // null: the fatal path exits; tests
                                         // may install a hook that unwinds
  std::FILE* pfReport = nullptr;         // failures are printed here; null:
                                         // standard output
};

extern BtreeCache gBtree;

// The stream of the failure messages.
inline std::FILE* report_stream() { return gBtree.pfReport ? gBtree.pfReport : stdout; }

inline uint8_t* root_image(index_descriptor* pix) { return pix->abHeader; }
inline int32_t free_head(const index_descriptor* pix) { return get32(pix->abHeader + HDR_FREE); }
inline int levels(const index_descriptor* pix) { return get32(pix->abHeader + HDR_LEVELS); }
inline void set_free_head(index_descriptor* pix, int32_t l) { put32(pix->abHeader + HDR_FREE, l); }
inline void set_levels(index_descriptor* pix, int c) { put32(pix->abHeader + HDR_LEVELS, c); }

// Layout problem of a block image (or of the header when fRoot), or nullptr
// when it is sound: bytes used in range, entries ending exactly at the bytes
// used, keys of at most KEY_MAX bytes, children that are block positions.
const char* block_problem(const uint8_t* pb, int32_t lPos, bool fRoot);
const char* header_problem(const uint8_t* pbHeader);

// blockio.cpp
// The block of the cursor path at iLevel (the root image at level 0, else
// the block at lPos through the cache); its position goes into the path.
uint8_t* load_level_block(index_descriptor* pix, int iLevel, int32_t lPos);
// The block at lPos of the file through the cache; it becomes the slot last
// found or loaded.
uint8_t* fetch_block(int iHandle, int32_t lPos);
// The slot after the one last found or loaded, given to the file.
int take_next_slot(int iHandle);
// The next slot as the spare of a split (a new block with the slot's stale
// image), and the spare made ready to be overwritten whole (a root split).
uint8_t* take_spare(int iHandle);
uint8_t* renew_spare();
void drop_slot(int iSlot);
// Marks an edited block: the root image in the descriptor, else pb must be
// the block last found or loaded.
void mark_modified(index_descriptor* pix, const uint8_t* pb);
int32_t alloc_block(index_descriptor* pix);
void release_block(index_descriptor* pix, int32_t lPos, uint8_t* pbImage);
void read_at(int iHandle, int32_t lPos, void* pBuf, int cb);
// Reads from the file itself, whatever is held.
void file_read(int iHandle, int32_t lPos, void* pBuf, int cb);
void write_at(int iHandle, int32_t lPos, const void* pBuf, int cb);
// Writes a run of neighbouring blocks (or the header) to the file itself;
// aIov is consumed. Failures are fatal.
void write_run(int iHandle, int32_t lPos, iovec* aIov, int cIov);
[[noreturn]] void io_fatal(int iKind, long lPos);
[[noreturn]] void corrupt_fatal(const char* pszWhy, long lPos);

// blockedit.cpp: steps on one block image.
int next_offset(const uint8_t* pb, int iOfs);
int prev_offset(const uint8_t* pb, int iOfs);
int last_offset(const uint8_t* pb);
void insert_at(uint8_t* pb, int iOfs, const index_entry& e);
void remove_at(uint8_t* pb, int iOfs);
void get_entry(const uint8_t* pb, int iOfs, index_entry* pe);
// Compares a key of cb bytes (no zero byte among them, one after them) with
// the key stored at the offset of a sound block, as unsigned bytes, a proper
// prefix first: <0, 0, >0.
int compare_key(const char* pszKey, int cbKey, const uint8_t* pb, int iOfs);

// insert.cpp
// Descends from the root for the key, leaving the cursor on the match (or
// the entry before the key); *ppbBlock becomes the cursor's block.
int search_tree(const index_entry* pe, index_descriptor* pix, int iMode, uint8_t** ppbBlock);
// Inserts after the cursor's entry in pb, the cursor's block, splitting
// blocks up to the root as needed; the cursor ends on the key again.
int insert_entry(const index_entry* pe, index_descriptor* pix, uint8_t* pb,
                 bool* pfSplit = nullptr);

// delete.cpp
// The block at lPos (the cursor's level) holds cbUsed bytes, below half:
// 1 when it merged with a sibling, the cursor then one level up on the
// separator to remove; 0 when an entry moved over through the parent or
// neither fits.
int rebalance_block(index_descriptor* pix, int32_t lPos, int cbUsed);
// Replaces the entry at the cursor with *pe; whether a block split.
bool substitute_entry(index_descriptor* pix, index_entry* pe);

}  // namespace btree
