// The selection keys of a run whose index nobody sees (log threshold below
// 400, where the index file would be deleted unread): kept in memory and
// sorted once, then walked as the index would be walked.
// Order: keys compared as unsigned bytes, a key before its longer
// extensions; equal keys latest-added first, as the index places an equal
// key before the entries that share it.
// Past a memory cap the keys held are sorted and appended as one sorted run
// to a temporary file (unlinked as soon as it is made, so no stop has to
// remove it); a walk merges the runs and what memory still holds. A record
// of a run: [cb: 1 byte][key: cb bytes][record pointer: 4 bytes][cb: 1 byte],
// the trailing length letting a run be read backward.
// Invariants: keys are added before the first walk; a walk goes one way
// (First then Next, or Last then Prev).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "btree/btree.h"

// The default cap on memory held by keys before they spill, and the largest
// (arena offsets are 32 bits).
constexpr size_t SELECTION_MEM_DEFAULT = 24u << 20;
constexpr size_t SELECTION_MEM_MAX = size_t{1} << 30;

class MemSelection {
 public:
  // cbCap: bytes of keys and their places held before a run spills (raised
  // to room for two keys, lowered to SELECTION_MEM_MAX, and halved while the
  // arena cannot be had). pszDir: where the run file
  // goes.
  MemSelection(size_t cbCap, const char* pszDir);
  ~MemSelection();
  MemSelection(const MemSelection&) = delete;
  MemSelection& operator=(const MemSelection&) = delete;

  // 1 added; 0 refused: a key longer than KEY_MAX, or a run that could not
  // be written (the reason is given to SayWhy first).
  int Add(const index_entry* pe);

  // The walks, as the index's: 1 an entry copied into *pe (record pointer,
  // key and its zero), BT_END at either end. A run that cannot be read back
  // ends the process through Terminate.
  int First(index_entry* pe);
  int Next(index_entry* pe);
  int Last(index_entry* pe);
  int Prev(index_entry* pe);

  long Count() const { return cKeys_; }
  int Runs() const { return static_cast<int>(aRuns_.size()); }
  size_t Cap() const { return cbCap_; }  // after the constructor's adjustments

 private:
  class RunReader;
  bool Spill();
  void SortHeld();
  void StartWalk(bool fForward);
  int Step(index_entry* pe);
  // The source holding the next entry of the walk, or -1; sources are the
  // runs in the order written, then memory.
  int Pick() const;
  const char* HeldKey(size_t i, int* pcb) const;

  // A held key's first 16 bytes as two big-endian numbers, zeros past its
  // end, and its place in the arena: most comparisons of the sort end at
  // the prefix, without a look at the arena (the date alone, the first
  // eight bytes of a listing key, is shared by thousands of keys).
  struct HeldRef {
    uint64_t ulHigh, ulLow;
    uint32_t iOfs;
  };

  size_t cbCap_;
  std::string sDir_;
  std::unique_ptr<char[]> pArena_;  // [record pointer 4][cb 1][key cb] ...
  size_t cbUsed_ = 0;
  std::vector<HeldRef> aiHeld_;     // the held keys, sorted before a walk
  std::vector<std::unique_ptr<RunReader>> aRuns_;
  int fd_ = -1;                     // the run file
  int64_t cbFile_ = 0;
  long cKeys_ = 0;
  int iDir_ = 0;                    // walk direction: 1 forward, -1 backward, 0 none
  long iHeld_ = 0;                  // next held key of the walk
};
