// HeldNul: a NUL written over one byte for as long as the object lives, the
// byte put back when it goes. Lets the C library's string functions (regexec)
// work on a message where it lies in a buffer, bounded by its length, without
// a copy; the byte after the text may belong to the next record.
#pragma once

class HeldNul {
 public:
  explicit HeldNul(char* pch) : pch_(pch), chSaved_(*pch) { *pch_ = '\0'; }
  ~HeldNul() { *pch_ = chSaved_; }
  HeldNul(const HeldNul&) = delete;
  HeldNul& operator=(const HeldNul&) = delete;

 private:
  char* pch_;
  char chSaved_;
};
