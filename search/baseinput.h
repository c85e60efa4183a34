// Sequential input of one message-base file for the scanner. A regular file
// is read through read-only memory windows of MAP_WINDOW bytes, mapped one at
// a time: one copy from the page cache instead of two, and a pass-over costs
// nothing. Anything else (a pipe, a directory) is read through its stdio
// stream. Reads never go past the length taken when the input was opened;
// a file that shrinks under a mapped read ends like one that ended there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <csignal>
#include <cstdio>

constexpr size_t MAP_WINDOW = size_t{2} << 20;

class BaseInput {
 public:
  // REQUIRES: pFile is positioned at its start; cbFile is its length.
  BaseInput(FILE* pFile, int64_t cbFile);
  ~BaseInput();
  BaseInput(const BaseInput&) = delete;
  BaseInput& operator=(const BaseInput&) = delete;

  // Copies up to cb bytes; fewer at the end of the file or on an error.
  size_t Read(void* pv, size_t cb);
  // Moves the position forward by cb (past the end is allowed). False on
  // an error of the stream.
  bool Skip(uint32_t cb);
  // Back to the start of the file. False on an error of the stream.
  bool Rewind();

  bool AtEnd() const;
  bool Error() const { return fError_; }
  int64_t Pos() const { return lPos_; }

 private:
  bool MapAt(int64_t lPos);
  void Unmap();
  size_t ReadMapped(void* pv, size_t cb);

  FILE* pFile_;
  int64_t cbFile_;
  int64_t lPos_ = 0;
  bool fMapped_;          // regular file: read through windows
  bool fError_ = false;
  char* pchWin_ = nullptr;  // the mapped window, or null
  int64_t lWinStart_ = 0;   // file offset of its first byte
  size_t cbWin_ = 0;        // its length
  struct sigaction saOld_ {};  // SIGBUS handling before the trap was set
};
