// Owner of one compiled POSIX regular expression (regfree on destruction).
#pragma once

#include <regex.h>

class CompiledRegex {
 public:
  CompiledRegex() = default;
  CompiledRegex(const CompiledRegex&) = delete;
  CompiledRegex& operator=(const CompiledRegex&) = delete;
  ~CompiledRegex() {
    if (fCompiled_) regfree(&re_);
  }

  // regcomp with the flags; returns its result (0 on success). On failure
  // the compiler's message is available through Error().
  int Compile(const char* pszPattern, int iFlags) {
    if (fCompiled_) regfree(&re_);
    iErr_ = regcomp(&re_, pszPattern, iFlags);
    fCompiled_ = (iErr_ == 0);
    return iErr_;
  }
  // regerror for the last Compile, into a caller's buffer.
  void Error(char* pszOut, size_t cbOut) const { regerror(iErr_, &re_, pszOut, cbOut); }
  const regex_t* get() const { return &re_; }

 private:
  regex_t re_{};
  int iErr_ = 0;
  bool fCompiled_ = false;
};
