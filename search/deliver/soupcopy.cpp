/*
 * Gathers the bytes of one output file in a heap buffer and hands them to write. Put and Copy both
 * append at cbHeld_ and call Flush first when the next piece would not fit, so bytes reach the
 * file in call order. Open comes before either, since it sets cbHeld_ to 0.
 */
#include "search/deliver/soupcopy.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/msgbytes.h"
#include "search/deliver/soup.h"
#include "search/scan/baseinput.h"

// Copy flushes at most once per chunk, so an emptied buffer must have room for a whole one.
static_assert(AREA_BUF >= MSG_BUF, "a chunk fits in the area's buffer");

AreaFile::AreaFile() : pchBuf_(new char[AREA_BUF]) {}

AreaFile::~AreaFile() {
  if (fd_ < 0) return;
  Flush();
  close(fd_);
}

bool AreaFile::Open(const char* pszName) {
  fd_ = open(pszName, O_WRONLY | O_CREAT | O_TRUNC, 0666);
  cbHeld_ = 0;
  return fd_ >= 0;
}

bool AreaFile::Flush() {
  size_t cbDone = 0;
  while (cbDone < cbHeld_) {
    ssize_t n = write(fd_, pchBuf_.get() + cbDone, cbHeld_ - cbDone);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that returns 0 sets no errno, and callers print the reason from it.
      if (n == 0) errno = ENOSPC;
      // What was not written stays, so that a second try gives no duplicate.
      memmove(pchBuf_.get(), pchBuf_.get() + cbDone, cbHeld_ - cbDone);
      cbHeld_ -= cbDone;
      return false;
    }
    cbDone += static_cast<size_t>(n);
  }
  cbHeld_ = 0;
  return true;
}

bool AreaFile::Close() {
  if (fd_ < 0) return true;
  bool fOk = Flush();
  // Unwritten bytes of a failed flush are dropped with the file.
  cbHeld_ = 0;
  if (close(fd_) != 0) fOk = false;
  fd_ = -1;
  return fOk;
}

bool AreaFile::Put(const void* pv, size_t cb) {
  // Compared by subtraction: cbHeld_ never passes AREA_BUF, whereas cbHeld_ + cb could wrap.
  if (cb > AREA_BUF - cbHeld_ && !Flush()) return false;
  if (cb > AREA_BUF) {
    // Larger than the buffer (no caller's is): straight out.
    for (size_t cbDone = 0; cbDone < cb;) {
      ssize_t n = write(fd_, static_cast<const char*>(pv) + cbDone, cb - cbDone);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        if (n == 0) errno = ENOSPC;
        return false;
      }
      cbDone += static_cast<size_t>(n);
    }
    return true;
  }
  memcpy(pchBuf_.get() + cbHeld_, pv, cb);
  cbHeld_ += cb;
  return true;
}

CopyResult AreaFile::Copy(int fdIn, int64_t lOfs, int64_t cb) {
  for (int64_t cbLeft = cb; cbLeft > 0;) {
    size_t cbChunk =
        cbLeft >= static_cast<int64_t>(MSG_BUF) ? MSG_BUF : static_cast<size_t>(cbLeft);
    if (cbChunk > AREA_BUF - cbHeld_ && !Flush()) return CopyResult::kWriteError;
    char* pchTo = pchBuf_.get() + cbHeld_;
    // With cb = MSG_BUF + 10, the second pass has cbLeft = 10 and reads 10 bytes at lOfs +
    // MSG_BUF.
    ssize_t cbRead = ReadMessageBytes(fdIn, pchTo, cbChunk, lOfs + (cb - cbLeft));
    if (cbRead < 0) return CopyResult::kReadError;
    if (static_cast<size_t>(cbRead) < cbChunk) {
      ReportShortRead(stdout, cbChunk, static_cast<size_t>(cbRead));
      // The separator announced the full size: fill up to it.
      memset(pchTo + cbRead, 0x1A, cbChunk - static_cast<size_t>(cbRead));
    }
    // Counted only now, so a failed read leaves no part of its chunk in the buffer.
    cbHeld_ += cbChunk;
    cbLeft -= static_cast<int64_t>(cbChunk);
  }
  return CopyResult::kDone;
}
