// Plain patterns by memmem (on folded text when case does not count);
// expressions by glibc's regexec with REG_STARTEND, so the text needs no
// NUL and is never written.
#include "search/decode/dmatch.h"

#include <cstring>

namespace {

// The C.UTF-8 locale for the calling thread while it lives.
class ThreadUtf8 {
 public:
  ThreadUtf8() {
    locale_t loc = Utf8Locale();
    if (loc) old_ = uselocale(loc);
  }
  ~ThreadUtf8() {
    if (old_) uselocale(old_);
  }

 private:
  locale_t old_ = static_cast<locale_t>(0);
};

}  // namespace

DecodedPattern::~DecodedPattern() {
  if (fCompiled_) regfree(&re_);
}

int DecodedPattern::Compile(const char* pszPat, bool fRegex, bool fCase, char* pszErr,
                            size_t cbErr) {
  if (fCompiled_) regfree(&re_);
  fCompiled_ = false;
  fRegex_ = fRegex;
  fCase_ = fCase;
  if (!fRegex) {
    int32_t cb = static_cast<int32_t>(strlen(pszPat));
    if (fCase) {
      sPat_.assign(pszPat, static_cast<size_t>(cb));
    } else {
      sPat_.resize(static_cast<size_t>(cb) * 2 + 4);
      sPat_.resize(static_cast<size_t>(
          FoldUtf8(pszPat, cb, sPat_.data(), static_cast<int32_t>(sPat_.size()))));
    }
    return 0;
  }
  ThreadUtf8 utf8;
  int iFlags = REG_EXTENDED | REG_NEWLINE | REG_NOSUB | (fCase ? 0 : REG_ICASE);
  int iErr = regcomp(&re_, pszPat, iFlags);
  if (iErr != 0) {
    if (pszErr && cbErr) regerror(iErr, &re_, pszErr, cbErr);
    return iErr;
  }
  fCompiled_ = true;
  return 0;
}

bool DecodedPattern::MatchFolded(const char* pchFolded, int32_t cbFolded) const {
  if (sPat_.empty()) return true;
  return memmem(pchFolded, static_cast<size_t>(cbFolded), sPat_.data(), sPat_.size()) != nullptr;
}

bool DecodedPattern::Match(const char* pch, int32_t cb, FoldBuffer* pFold) const {
  if (!fRegex_) {
    if (fCase_) return MatchFolded(pch, cb);
    int32_t cbFolded;
    const char* pchFolded = pFold->Fold(pch, cb, &cbFolded);
    return MatchFolded(pchFolded, cbFolded);
  }
  if (!fCompiled_) return false;
  ThreadUtf8 utf8;
  regmatch_t m[1];
  m[0].rm_so = 0;
  m[0].rm_eo = cb;
  return regexec(&re_, pch, 1, m, REG_STARTEND) == 0;
}
