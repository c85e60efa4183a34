#include "search/scan/baseinput.h"

#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cstring>

BaseInput::BaseInput(char* pchBuf, int fd, int64_t cbFile, bool fRegular, size_t cbBuf,
                     bool fKeep)
    : pchBuf_(pchBuf), cbBuf_(cbBuf), fKeep_(fKeep), fd_(fd), cbFile_(cbFile),
      fRegular_(fRegular) {}

void BaseInput::Restart() {
  assert(!fKeep_);  // its owner gives a fresh buffer first
  const size_t cbTail = iEnd_ - iPos_;
  memmove(pchBuf_, pchBuf_ + iPos_, cbTail);
  lBufStart_ += static_cast<int64_t>(iPos_);
  iPos_ = 0;
  iEnd_ = cbTail;
}

void BaseInput::Continue(char* pchBuf) {
  assert(fKeep_);
  const size_t cbTail = iEnd_ - iPos_;
  if (cbTail > 0) memcpy(pchBuf, pchBuf_ + iPos_, cbTail);
  pchBuf_ = pchBuf;
  lBufStart_ += static_cast<int64_t>(iPos_);
  iPos_ = 0;
  iEnd_ = cbTail;
}

char* BaseInput::Peek(size_t cb, size_t* pcbGot) {
  assert(cb <= MSG_BUF);
  if (iEnd_ - iPos_ < cb && !fEof_ && !fError_) {
    // The unread tail moves to the start only when the bytes asked for
    // cannot fit behind it: at most MSG_BUF bytes once per buffer of file.
    if (cbBuf_ - iPos_ < cb) Restart();
    while (iEnd_ - iPos_ < cb) {
      size_t cbRoom = cbBuf_ - iEnd_;
      if (cbRoom > READ_CHUNK) cbRoom = READ_CHUNK;
      if (fRegular_) {
        const int64_t cbLeft = cbFile_ - lBufStart_ - static_cast<int64_t>(iEnd_);
        if (cbLeft <= 0) {
          fEof_ = true;
          break;
        }
        if (static_cast<uint64_t>(cbLeft) < cbRoom) cbRoom = static_cast<size_t>(cbLeft);
      }
      const ssize_t cbRead = read(fd_, pchBuf_ + iEnd_, cbRoom);
      if (cbRead < 0) {
        if (errno == EINTR) continue;
        fError_ = true;  // errno stays for the caller's perror
        break;
      }
      if (cbRead == 0) {  // the end, or a file cut short under the scan
        fEof_ = true;
        break;
      }
      iEnd_ += static_cast<size_t>(cbRead);
    }
  }
  assert(iPos_ <= iEnd_ && iEnd_ <= cbBuf_);
  const size_t cbHave = iEnd_ - iPos_;
  *pcbGot = cbHave < cb ? cbHave : cb;
  return pchBuf_ + iPos_;
}

size_t BaseInput::Read(void* pv, size_t cb) {
  size_t cbGot = 0;
  const char* pch = Peek(cb, &cbGot);
  memcpy(pv, pch, cbGot);
  iPos_ += cbGot;
  return cbGot;
}

bool BaseInput::SeekTo(int64_t lPos) {
  if (lseek(fd_, lPos, SEEK_SET) < 0) {
    fError_ = true;
    return false;
  }
  if (fKeep_) {
    // Reading goes on behind the bytes kept.
    lBufStart_ = lPos - static_cast<int64_t>(iEnd_);
    iPos_ = iEnd_;
  } else {
    lBufStart_ = lPos;
    iPos_ = 0;
    iEnd_ = 0;
  }
  fEof_ = false;
  return true;
}

bool BaseInput::Skip(uint32_t cb) {
  if (cb <= iEnd_ - iPos_) {
    iPos_ += cb;
    return true;
  }
  return SeekTo(Pos() + cb);
}

bool BaseInput::Rewind() {
  if (lBufStart_ == 0) {  // the first bytes are still in the buffer
    iPos_ = 0;
    return true;
  }
  return SeekTo(0);
}

bool BaseInput::AtEnd() const {
  return fRegular_ ? Pos() >= cbFile_ : fEof_ && iPos_ == iEnd_;
}
