// B-tree index: a disk-resident balanced tree of text keys (at most 119
// bytes, compared as unsigned bytes) with 32-bit record pointers, in a file of
// 1024-byte blocks behind a 63-slot write-back cache shared by every open
// index of the process. The first 1032 bytes of the file are the header: the
// root block, the free-list head and the number of levels (little-endian).
// I/O failures print their message (on standard output, or the stream
// btree_report_to names) and end the process with status 1.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

constexpr int BLOCK_SIZE = 1024;
constexpr int HEADER_SIZE = BLOCK_SIZE + 8;
constexpr int KEY_MAX = 119;
constexpr int MAX_LEVELS = 32;  // cursor path depth

struct index_entry {
  int32_t lChild;    // subtree after this entry; -1 in a leaf
  int32_t lRecPtr;   // caller's value, stored unchanged
  char szKey[KEY_MAX + 1];
};

struct index_path {
  int32_t lPos;  // block position (0 for the root)
  int32_t iOfs;  // entry offset; -1 before the first; bytes used: after the last
};

struct index_descriptor {
  int iHandle = -1;         // open index file, -1 when none
  int fHeaderModified = 0;  // root, free-list head or levels changed
  int iLevel = 0;           // cursor level, 0 = root
  int fDupAllowed = 0;      // several entries may share one key
  index_path aPath[MAX_LEVELS] = {};  // the cursor
  // The 1032-byte file header, byte for byte: root block, free-list head,
  // number of levels. Read and written in one transfer.
  uint8_t abHeader[HEADER_SIZE] = {};
};

// Results of the key operations.
constexpr int BT_FOUND = 1;
constexpr int BT_NOTFOUND = 0;
constexpr int BT_END = -2;

// blockio.cpp: index files and the cache.
// make_index creates the file, or empties an existing one, and writes the
// header; open_index opens an existing index for reading and writing,
// open_index_readonly for reading only. All three return 1, or print the
// reason and return 0 with iHandle -1. A writer holds an exclusive lock, so
// a second writer of the same file fails. fDup: equal keys allowed (0 or 1).
int make_index(const char* pszPath, index_descriptor* pix, int fDup);
// Where the index prints its failures from now on; null: standard output.
// A program whose standard output is its product sends them elsewhere.
void btree_report_to(std::FILE* pf);
// make_index on a file the caller has just created and opened for reading
// and writing (pszPath only names it in a message), so the index is never
// opened by name a second time. The handle becomes the index's, or is
// closed when the result is 0.
int make_index_handle(const char* pszPath, int iHandle, index_descriptor* pix, int fDup);
int open_index(const char* pszPath, index_descriptor* pix, int fDup);
int open_index_readonly(const char* pszPath, index_descriptor* pix, int fDup);
// Writes the header if changed and this index's modified blocks, commits the
// file to disk and closes it; iHandle becomes -1. Returns 1; an index that is
// not open is left alone.
int close_index(index_descriptor* pix);
// Like close_index without closing. Returns 1.
int flush_index(index_descriptor* pix);
// Closes an index whose file the caller deletes next: nothing more is
// written or committed (the file keeps only what had to go out earlier, so
// its bytes mean nothing), and the index's cached and held blocks are let
// go. A failed close is fatal, as in close_index. Returns 1; an index that
// is not open is left alone.
int discard_index(index_descriptor* pix);

// insert.cpp, cursor.cpp: the key operations. Lookups take the key (and record
// pointer) from *pe; an operation that returns an entry copies it into *pe
// (child, record pointer, key and its zero; the rest of szKey stays).
// add_key: 1 added (pe->lChild set to -1); 0 refused: the key is present and
// duplicates are not allowed, the key is longer than KEY_MAX bytes, or the
// tree would need more than MAX_LEVELS levels. An equal key goes before the
// entries that share it.
int add_key(index_entry* pe, index_descriptor* pix);
// 1 found (with duplicates, the first in key order); 0 not found.
int find_key(index_entry* pe, index_descriptor* pix);
// 1 found; 0 not found, the next greater entry copied in; BT_END none greater.
int locate_key(index_entry* pe, index_descriptor* pix);
// As find_key, but with duplicates the record pointer must match too.
int find_exact(index_entry* pe, index_descriptor* pix);
// Walks: 1 an entry copied in; BT_END at either end, *pe unchanged. After an
// open the cursor stands before the first entry.
int first_key(index_entry* pe, index_descriptor* pix);
int last_key(index_entry* pe, index_descriptor* pix);
int next_key(index_entry* pe, index_descriptor* pix);
int prev_key(index_entry* pe, index_descriptor* pix);

// delete.cpp: removes the entry find_exact finds, copying it into *pe first.
// 1 removed; 0 no such entry (the index is unchanged).
int delete_key(index_entry* pe, index_descriptor* pix);

// check.cpp: verifies an open index (modified cached blocks included) without
// moving its cursor or the cache. Returns 0 when consistent, else the number
// of the first failed check:
//   1 header (levels, free-list head, file length)
//   2 block layout (bytes used, entries, keys, own position, empty non-root)
//   3 key order (within blocks and within the bounds their parents set)
//   4 equal leaf depth (leaves at levels - 1, children -1 exactly in leaves)
//   5 every block reached once (by the tree or the free list)
//   6 free blocks marked -2, free list ends without a cycle
// Each failure adds a line to *psReport when it is given.
int check_index(index_descriptor* pix, std::string* psReport = nullptr);

// Forgets the block cache and all component state (tests). REQUIRES: no index
// is open.
void ResetBtree();
