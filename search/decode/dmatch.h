// Matching on decoded text (UTF-8). Case-insensitive means folded as
// Unicode's simple case mapping folds (É/é, Ü/ü, Ж/ж, Σ/σ/ς); in a regular
// expression '.' and a bracket expression take one character. Expressions
// are compiled and run by glibc under its C.UTF-8 locale, set for the
// calling thread only (uselocale), so the stored-bytes side keeps the C
// locale and any number of threads may match one compiled pattern at once.
#pragma once

#include <locale.h>
#include <regex.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "search/decode/decode.h"

// fold.cpp
// The C.UTF-8 locale, made once; (locale_t)0 when the system has none (then
// only ASCII letters fold and expressions read bytes).
locale_t Utf8Locale();
// The text with every letter folded to its simple lower case form ('ς' and
// 'ſ' through their upper case to 'σ' and 's'). Writes at most cbOut
// bytes, cut at a character boundary; returns the length. REQUIRES: the
// text is valid UTF-8 (decoded text always is).
int32_t FoldUtf8(const char* pch, int32_t cb, char* pchOut, int32_t cbOut);

// A folded letter takes at most half again its bytes.
constexpr int32_t FOLD_MAX = DECODE_OUTPUT_MAX + DECODE_OUTPUT_MAX / 2 + 4;

// A caller's buffer for folded text, allocated once.
class FoldBuffer {
 public:
  FoldBuffer() : p_(new char[FOLD_MAX]) {}
  // The folded text (valid until the next Fold); its length in *pcb.
  const char* Fold(const char* pch, int32_t cb, int32_t* pcb) {
    *pcb = FoldUtf8(pch, cb, p_.get(), FOLD_MAX);
    return p_.get();
  }

 private:
  std::unique_ptr<char[]> p_;
};

// dmatch.cpp
// A criterion's pattern for decoded text, compiled once. Negation and the
// match-all '*' are the caller's: Match says only whether the text holds
// the pattern.
class DecodedPattern {
 public:
  DecodedPattern() = default;
  DecodedPattern(const DecodedPattern&) = delete;
  DecodedPattern& operator=(const DecodedPattern&) = delete;
  ~DecodedPattern();

  // pszPat is UTF-8. A regular expression is extended POSIX, newline-aware
  // (as on the stored bytes). Returns 0, or regcomp's error code with its
  // message in pszErr (cbErr bytes) when given.
  int Compile(const char* pszPat, bool fRegex, bool fCase, char* pszErr = nullptr,
              size_t cbErr = 0);

  // True when the text holds the pattern. A case-insensitive plain pattern
  // folds the text into *pFold first.
  bool Match(const char* pch, int32_t cb, FoldBuffer* pFold) const;
  // The same on text the caller folded already (FoldUtf8): for several
  // case-insensitive plain patterns on one text.
  bool MatchFolded(const char* pchFolded, int32_t cbFolded) const;
  bool NeedsFolding() const { return !fRegex_ && !fCase_; }

 private:
  std::string sPat_;  // plain: the pattern, folded when case-insensitive
  regex_t re_{};
  bool fCompiled_ = false;
  bool fRegex_ = false;
  bool fCase_ = true;
};
