// Owner of one compiled POSIX regular expression (regfree on destruction)
// and of a copy of its text, from which the matcher takes a literal that
// every match must contain.
#pragma once

#include <regex.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

// A literal that every match contains, worked out when the criterion is
// built and kept with the expression it belongs to.
struct RegexLiteral {
  static constexpr int32_t MAX = 64;
  int32_t cb = -1;    // its length; 0 or less: none (-1: not worked out)
  int32_t iRare = 0;  // its byte looked for first
  char ach[MAX];      // upper-cased when the expression ignores case
};

class CompiledRegex {
 public:
  CompiledRegex() = default;
  CompiledRegex(const CompiledRegex&) = delete;
  CompiledRegex& operator=(const CompiledRegex&) = delete;
  ~CompiledRegex() {
    if (fCompiled_) regfree(&re_);
    free(pszText_);
  }

  // regcomp with the flags; returns its result (0 on success). On failure
  // the compiler's message is available through Error().
  int Compile(const char* pszPattern, int iFlags) {
    if (fCompiled_) regfree(&re_);
    free(pszText_);
    pszText_ = strdup(pszPattern);  // null when out of memory: no literal then
    iFlags_ = iFlags;
    literal.cb = -1;
    iErr_ = regcomp(&re_, pszPattern, iFlags);
    fCompiled_ = (iErr_ == 0);
    return iErr_;
  }
  // regerror for the last Compile, into a caller's buffer.
  void Error(char* pszOut, size_t cbOut) const { regerror(iErr_, &re_, pszOut, cbOut); }
  const regex_t* get() const { return &re_; }
  // The text and flags of the last Compile; the text may be null.
  const char* Text() const { return pszText_; }
  int Flags() const { return iFlags_; }

  RegexLiteral literal;  // the matcher's prefilter for this expression

 private:
  regex_t re_{};
  char* pszText_ = nullptr;
  int iFlags_ = 0;
  int iErr_ = 0;
  bool fCompiled_ = false;
};
