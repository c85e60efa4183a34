#include "search/deliver/soupcopy.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "search/scan/scan.h"

namespace {

// Reads up to cb bytes at lPos; fewer only at end of file. -1 on an error.
ssize_t ReadAt(int fd, char* pch, size_t cb, int64_t lPos) {
  size_t cbGot = 0;
  while (cbGot < cb) {
    ssize_t n = pread(fd, pch + cbGot, cb - cbGot, static_cast<off_t>(lPos + cbGot));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    cbGot += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(cbGot);
}

}  // namespace

CopyResult CopyMessageBytes(int fdIn, int64_t lOfs, int64_t cb, FILE* pfOut, char* pchBuf) {
  for (int64_t cbLeft = cb; cbLeft > 0;) {
    size_t cbChunk =
        cbLeft >= static_cast<int64_t>(MSG_BUF) ? MSG_BUF : static_cast<size_t>(cbLeft);
    ssize_t cbRead = ReadAt(fdIn, pchBuf, cbChunk, lOfs + (cb - cbLeft));
    if (cbRead < 0) return CopyResult::kReadError;
    if (static_cast<size_t>(cbRead) < cbChunk) {
      // End of file is no system error: perror would append "Success".
      fputs("Abnormal end of input file\n", stderr);
      printf("Requested: %ld, Actual: %ld -- Writing actual\n", static_cast<long>(cbChunk),
             static_cast<long>(cbRead));
      // The separator announced the full size: fill up to it.
      memset(pchBuf + cbRead, 0x1A, cbChunk - static_cast<size_t>(cbRead));
    }
    if (fwrite(pchBuf, 1, cbChunk, pfOut) < cbChunk) return CopyResult::kWriteError;
    cbLeft -= static_cast<int64_t>(cbChunk);
  }
  return CopyResult::kDone;
}
