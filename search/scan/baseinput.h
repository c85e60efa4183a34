// Sequential input of one message-base file for the scanner, read(2) into
// the scan's input buffer (a ScanBuffer, SCAN_BUF + 1 bytes, or a piece of
// the threaded scan) in reads of READ_CHUNK: one
// copy from the page cache, and the message text tested where it lies. Peek
// makes the bytes asked for contiguous, moving the unread tail to the
// buffer's start when they would run past its end. An input that keeps its
// bytes (the threaded scan's) never moves them: its owner checks Room and
// gives it a fresh buffer with Continue before it runs out. A regular file
// is read only up to the length taken when the input was opened; one that
// shrinks under the scan ends where read(2) finds its end.
// Invariant: iPos_ <= iEnd_ <= cbBuf_, and achIn[i] holds the file byte at
// lBufStart_ + i for every i from iPos_ below iEnd_.
#pragma once

#include <cstddef>
#include <cstdint>

// Bytes of a message tested at most (where they lie in the buffer).
constexpr uint32_t MSG_BUF = 65536;

// The input buffer: a megabyte of file, plus room for one message's tested
// bytes, which must lie in it whole, when they are moved to its start.
constexpr size_t SCAN_BUF = (size_t{1} << 20) + MSG_BUF;

// The input buffer of one scan; the last byte is room for a NUL after a
// text. One per scanning thread, owned by whoever runs the scans.
struct ScanBuffer {
  char achIn[SCAN_BUF + 1];
};

// Bytes asked of one read(2): what is read is tested while it is still in
// the processor's cache.
constexpr size_t READ_CHUNK = size_t{128} << 10;

class BaseInput {
 public:
  // REQUIRES: pchBuf holds cbBuf + 1 bytes, cbBuf >= MSG_BUF;
  // fd is positioned at its start; cbFile is its length; fRegular when it
  // is a regular file. With fKeep the bytes read stay where they are until
  // Continue: what Peek delivered may still be in use.
  BaseInput(char* pchBuf, int fd, int64_t cbFile, bool fRegular, size_t cbBuf = SCAN_BUF,
            bool fKeep = false);
  BaseInput(const BaseInput&) = delete;
  BaseInput& operator=(const BaseInput&) = delete;

  // The next cb bytes (REQUIRES: cb <= MSG_BUF) in the buffer, contiguous,
  // without moving past them; *pcbGot is fewer than cb only at the end of
  // the file or on an error. The buffer byte after them may be overwritten
  // until the next call (the room for a NUL).
  char* Peek(size_t cb, size_t* pcbGot);
  // Moves past cb bytes that Peek delivered.
  void Advance(size_t cb) { iPos_ += cb; }
  // Copies up to cb bytes and moves past them; fewer at the end of the file
  // or on an error.
  size_t Read(void* pv, size_t cb);
  // Moves the position forward by cb: within the buffer when the bytes are
  // there, else by a seek (past the end is allowed). False when the seek
  // failed.
  bool Skip(uint32_t cb);
  // Back to the start of the file. False when the seek failed.
  bool Rewind();

  // Bytes the buffer still has from the position on (read or not).
  size_t Room() const { return cbBuf_ - iPos_; }
  // Goes on in a fresh buffer of the same size (cbBuf + 1 bytes), which
  // gets the bytes read but not passed yet.
  void Continue(char* pchBuf);

  bool AtEnd() const;
  // A read or seek failed; errno tells why.
  bool Error() const { return fError_; }
  int64_t Pos() const { return lBufStart_ + static_cast<int64_t>(iPos_); }

 private:
  bool SeekTo(int64_t lPos);

  // The buffer is full at iPos_: the unread tail moves to its start.
  void Restart();

  char* pchBuf_;            // the scan buffer
  const size_t cbBuf_;      // its size, less the byte for a NUL
  const bool fKeep_;        // bytes stay where they were read
  int fd_;
  int64_t cbFile_;
  bool fRegular_;
  bool fEof_ = false;       // a read delivered nothing
  bool fError_ = false;
  int64_t lBufStart_ = 0;   // file offset of pchBuf_[0]
  size_t iPos_ = 0;         // the position, in the buffer
  size_t iEnd_ = 0;         // end of the bytes read
};
