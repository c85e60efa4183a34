// The objects of a JSON listing between the scan and the writer, each
// written once into the store and once out of it. A line's place is its
// offset in the stream of every line appended, the same wherever the bytes
// are: in memory, in blocks of JSON_BLOCK bytes, while the run holds its
// selection in memory and the lines stay within the cap; else in an
// unlinked temporary file in TMPDIR (gone with the process however the run
// ends). Moving to the file writes the held blocks out in order, keeps one
// block as the file's write buffer, and stays there for the rest of the
// run. A line may straddle two blocks; most are made in place in their
// block (Room, Commit), the others copied in from a scratch buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "search/deliver/jsonline.h"

constexpr size_t JSON_BLOCK = 1u << 20;

class JsonStore : public LineRoom {
 public:
  JsonStore() = default;
  ~JsonStore();
  JsonStore(const JsonStore&) = delete;
  JsonStore& operator=(const JsonStore&) = delete;

  // The most the blocks held may take; 0 puts every line in the file.
  // Before the first Append.
  void SetHeldMax(size_t cbHeldMax) { cbHeldMax_ = cbHeldMax; }

  // Appends cb bytes; returns their place. A file that cannot be made or
  // written stops the run.
  int64_t Append(const char* pch, size_t cb);

  // A line made in place: room for cb bytes (in the current block when it
  // has that much, else in a scratch buffer), then Commit with the bytes
  // used, which returns their place.
  char* Room(size_t cb) override;
  int64_t Commit(size_t cb);

  // From now on the lines go to the file (those held first).
  void MoveToFile();
  bool InFile() const { return fd_ >= 0; }

  // Done appending: the file's last bytes written and the file mapped.
  void Seal();

  // Writes bytes [lAt, lAt + cb) to pf; false when they are not all in
  // the store. REQUIRES: Seal.
  bool Put(int64_t lAt, size_t cb, FILE* pf) const;

  // Asks the processor to bring bytes [lAt, lAt + cb) into the cache: the
  // writer reads the lines in key order, all over the store. A hint only;
  // bytes not in the store are passed over. REQUIRES: Seal.
  void Prefetch(int64_t lAt, size_t cb) const;

  int64_t Size() const { return cbAll_; }

 private:
  void NextBlock();
  void WriteHeld();

  size_t cbHeldMax_ = 0;
  struct UnmapBlock {
    void operator()(char* p) const;
  };
  std::vector<std::unique_ptr<char, UnmapBlock>> apBlock_;  // apBlock_[0] starts at cbBase_
  int64_t cbBase_ = 0;  // bytes before the blocks: in the file
  int64_t cbAll_ = 0;   // bytes appended
  int fd_ = -1;
  const char* pchMap_ = nullptr;  // the file, mapped by Seal
  bool fScratch_ = false;          // the last Room was the scratch buffer
  std::vector<char> achScratch_;
};
