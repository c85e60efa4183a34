// The decoder's output: a caller-sized byte buffer filled from the start,
// never past its capacity. Invariant: the bytes written are whole UTF-8
// characters with LF line ends (CRs before an LF are dropped on the way in),
// so a text cut at the capacity is still valid UTF-8.
#pragma once

#include <cstdint>
#include <cstring>

class TextOut {
 public:
  TextOut(char* pch, int32_t cbMax) : pch_(pch), cbMax_(cbMax) {}

  int32_t Size() const { return cb_; }
  const char* Data() const { return pch_; }
  bool Full() const { return fFull_; }
  // The last byte written, or LF before the first.
  char Last() const { return cb_ ? pch_[cb_ - 1] : '\n'; }
  // Back to an earlier size (a caller that wrote a draft and drops it).
  void Truncate(int32_t cb) {
    if (cb < cb_) cb_ = cb;
  }

  void Put(char ch) {
    if (cb_ < cbMax_) {
      while (ch == '\n' && cb_ && pch_[cb_ - 1] == '\r') --cb_;
      pch_[cb_++] = ch;
    } else {
      fFull_ = true;
    }
  }
  // UTF-8 text (whole characters). Cut at a character boundary when full.
  void Append(const char* pch, int32_t cb) {
    if (cb <= 0) return;
    if (cb > cbMax_ - cb_) {
      cb = CharBoundary(pch, cbMax_ - cb_);
      fFull_ = true;
    }
    if (memchr(pch, '\r', cb) == nullptr) {
      // A CR written last waits for what follows it.
      while (cb_ && pch_[cb_ - 1] == '\r' && pch[0] == '\n') --cb_;
      memcpy(pch_ + cb_, pch, cb);
      cb_ += cb;
      return;
    }
    for (int32_t i = 0; i < cb; ++i) Put(pch[i]);
  }
  // One code point as UTF-8; surrogates and values past U+10FFFF as U+FFFD.
  void PutCodePoint(uint32_t cp) {
    char ach[4];
    int32_t n;
    if (cp < 0x80) {
      Put(static_cast<char>(cp));
      return;
    }
    if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = 0xFFFD;
    if (cp < 0x800) {
      ach[0] = static_cast<char>(0xC0 | (cp >> 6));
      ach[1] = static_cast<char>(0x80 | (cp & 0x3F));
      n = 2;
    } else if (cp < 0x10000) {
      ach[0] = static_cast<char>(0xE0 | (cp >> 12));
      ach[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      ach[2] = static_cast<char>(0x80 | (cp & 0x3F));
      n = 3;
    } else {
      ach[0] = static_cast<char>(0xF0 | (cp >> 18));
      ach[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      ach[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      ach[3] = static_cast<char>(0x80 | (cp & 0x3F));
      n = 4;
    }
    Append(ach, n);
  }
  void PutReplacement() { Append("\xEF\xBF\xBD", 3); }

  // For writers that fill many bytes at once: room for cb more bytes at the
  // end, or null when fewer are left. Bytes put there count once Commit
  // says how many were written; the writer keeps the invariant itself.
  char* Room(int32_t cb) { return cb <= cbMax_ - cb_ ? pch_ + cb_ : nullptr; }
  void Commit(int32_t cb) { cb_ += cb; }
  // All the room that is left, for a writer that cannot tell its length
  // beforehand (iconv); CommitText then takes the CRs before LFs out of
  // what was written, and SetFull says the writer ran out of room.
  char* Tail(int32_t* pcbLeft) {
    *pcbLeft = cbMax_ - cb_;
    return pch_ + cb_;
  }
  void CommitText(int32_t cb) {
    char* p = pch_ + cb_;
    if (cb <= 0) return;
    if (memchr(p, '\r', static_cast<size_t>(cb)) == nullptr && !(cb_ && pch_[cb_ - 1] == '\r')) {
      cb_ += cb;
      return;
    }
    int32_t iOut = cb_;
    for (int32_t i = 0; i < cb; ++i) {
      while (p[i] == '\n' && iOut > 0 && pch_[iOut - 1] == '\r') --iOut;
      pch_[iOut++] = p[i];
    }
    cb_ = iOut;
  }
  void SetFull() { fFull_ = true; }

 private:
  // The longest prefix of at most cb bytes that ends on a character start.
  static int32_t CharBoundary(const char* pch, int32_t cb) {
    if (cb <= 0) return 0;
    int32_t i = cb;
    while (i > 0 && (static_cast<unsigned char>(pch[i]) & 0xC0) == 0x80 && cb - i < 4) --i;
    return i;
  }

  char* pch_;
  int32_t cbMax_;
  int32_t cb_ = 0;
  bool fFull_ = false;
};
