/*
 * Decides whether a request may be answered with bytes of a file, judging the path text in one
 * step and the open file in another. The file step picks the version from the head, then compares
 * the length record just ahead of the start with the size asked for. Nothing is kept between
 * calls.
 */
#include "retrieve/msgcheck.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstring>

#include "common/byteorder.h"

namespace {

constexpr int64_t V9_HEADER = 20;
constexpr int64_t V9_WRAPPER = 12;
constexpr int64_t V8_LENGTH = 4;
constexpr uint32_t V9_MAGIC = 8;

// A short read counts as failure, so callers never look at a half-filled buffer; pread leaves the
// descriptor's position alone.
bool ReadAt(int fd, int64_t lOfs, unsigned char* pb, size_t cb) {
  return pread(fd, pb, cb, static_cast<off_t>(lOfs)) == static_cast<ssize_t>(cb);
}

int32_t NumberAt(const unsigned char* pb) { return static_cast<int32_t>(DecodeLe32(pb)); }

// As the scanner tells a version-8 file: its first length fits in the file
// and its first text bytes could begin a header line ("Path", "From",
// ">Fro", "X-Ne", "To: ").
bool LooksLikeV8(const unsigned char* pb, int64_t cbFile) {
  int32_t lFirst = NumberAt(pb);
  // Lengths are signed here: bytes FF FF FF FF read as -1 and are turned away.
  if (lFirst < 0 || lFirst > cbFile) return false;
  const unsigned char* pch = pb + 4;
  return (isalpha(pch[0]) || pch[0] == '>') && (isalpha(pch[1]) || pch[1] == '-') &&
         (isalpha(pch[2]) || pch[2] == ':') && (isalpha(pch[3]) || pch[3] == ' ');
}

}  // namespace

bool ServableName(const char* pszBelowRoot) {
  if (!*pszBelowRoot) return false;
  for (const char* p = pszBelowRoot; *p;) {
    // Tested at the start of each component only: "a.b/c.9x" passes, "a/.b/c.9x" does not.
    if (*p == '.') return false;  // a component that begins with '.'
    const char* pSlash = strchr(p, '/');
    if (!pSlash) break;
    p = pSlash + 1;
  }
  size_t cb = strlen(pszBelowRoot);
  return cb > 3 && pszBelowRoot[cb - 3] == '.' &&
         (pszBelowRoot[cb - 2] == '8' || pszBelowRoot[cb - 2] == '9') &&
         (pszBelowRoot[cb - 1] == 'x' || pszBelowRoot[cb - 1] == 'X');
}

const char* RangeRefusal(int fd, int64_t lStart, int64_t lSize) {
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return "not a regular file";
  const int64_t cbFile = st.st_size;
  // Subtracting after lStart is known to be within the file avoids an overflowing sum. In a
  // 100-byte file, start 90 allows size 10 but not 11.
  if (lStart < 0 || lSize <= 0 || lStart > cbFile || lSize > cbFile - lStart)
    return "range outside the file";
  unsigned char abHead[V9_HEADER];
  if (!ReadAt(fd, 0, abHead, sizeof abHead)) return "not a message base";
  if (DecodeLe32(abHead + 4) == V9_MAGIC && DecodeLe32(abHead + 8) == 0) {
    // The first text can start at 20 + 12 = 32; the bound also keeps the wrapper's offset from
    // falling inside the header.
    if (lStart < V9_HEADER + V9_WRAPPER) return "not a message's range";
    unsigned char abWrap[V9_WRAPPER];
    if (!ReadAt(fd, lStart - V9_WRAPPER, abWrap, sizeof abWrap)) return "not a message's range";
    int32_t lWrapper = NumberAt(abWrap + 4);
    int32_t lUsage = NumberAt(abWrap + 8);
    if (lUsage == 0) return "deleted message";
    // The wrapper may be larger than the usage, never smaller.
    if (lUsage != lSize || lWrapper < lUsage) return "not a message's range";
    return nullptr;
  }
  if (LooksLikeV8(abHead, cbFile)) {
    if (lStart < V8_LENGTH) return "not a message's range";
    unsigned char abLength[V8_LENGTH];
    if (!ReadAt(fd, lStart - V8_LENGTH, abLength, sizeof abLength) || NumberAt(abLength) != lSize)
      return "not a message's range";
    return nullptr;
  }
  return "not a message base";
}
