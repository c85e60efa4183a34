// Plumbing shared by the fuzz targets: stops that unwind instead of ending
// the process, fresh process state for every input, a private scratch
// directory for the files a target writes, and a check that aborts (which
// libFuzzer and the replay program both report as a failure).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz {

// Thrown by the stop hooks in place of exit(); iCode is the exit code.
struct Stopped {
  int iCode;
};

// Once per process: standard output to a scratch file emptied for every
// input (the programs print progress, pages and the index's messages there;
// a failure shows what the input printed), the log to /dev/null, the
// scratch directory.
void Init();

// Every state struct back to its start values, with the stop hook
// installed and the log pointed at /dev/null. REQUIRES: no index is open.
void ResetAll();

// A path inside this process's scratch directory (removed at exit).
std::string ScratchPath(const char* pszName);

// Writes the bytes to a scratch file and returns its path.
std::string WriteScratch(const char* pszName, const uint8_t* pb, size_t cb);

// Reports the failed condition and what the input printed on stderr, and
// also in the file named by ZELK_FUZZ_FAILS when that is set (libFuzzer's
// -close_fd_mask hides stderr), then aborts.
[[noreturn]] void Fail(const char* pszWhat, const char* pszFile, int iLine);

// Reads input bytes one after another; past the end every read gives 0.
class ByteReader {
 public:
  ByteReader(const uint8_t* pb, size_t cb) : pb_(pb), cb_(cb) {}
  bool Empty() const { return i_ >= cb_; }
  size_t Left() const { return Empty() ? 0 : cb_ - i_; }
  uint8_t Byte() { return Empty() ? 0 : pb_[i_++]; }
  // Up to cb of the next bytes as a string.
  std::string Bytes(size_t cb) {
    size_t n = cb < Left() ? cb : Left();
    std::string s(reinterpret_cast<const char*>(pb_ + i_), n);
    i_ += n;
    return s;
  }
  // The bytes up to the next NUL (consumed) or to the end.
  std::string Text() {
    std::string s;
    while (!Empty()) {
      char ch = static_cast<char>(pb_[i_++]);
      if (ch == '\0') break;
      s += ch;
    }
    return s;
  }
  std::string Rest() { return Bytes(Left()); }

 private:
  const uint8_t* pb_;
  size_t cb_;
  size_t i_ = 0;
};

}  // namespace fuzz

#define FUZZ_CHECK(cond)                                 \
  do {                                                   \
    if (!(cond)) ::fuzz::Fail(#cond, __FILE__, __LINE__); \
  } while (0)
