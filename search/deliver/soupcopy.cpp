#include "search/deliver/soupcopy.h"

#include <cstring>

#include "common/msgbytes.h"
#include "search/scan/baseinput.h"

CopyResult CopyMessageBytes(int fdIn, int64_t lOfs, int64_t cb, FILE* pfOut, char* pchBuf) {
  for (int64_t cbLeft = cb; cbLeft > 0;) {
    size_t cbChunk =
        cbLeft >= static_cast<int64_t>(MSG_BUF) ? MSG_BUF : static_cast<size_t>(cbLeft);
    ssize_t cbRead = ReadMessageBytes(fdIn, pchBuf, cbChunk, lOfs + (cb - cbLeft));
    if (cbRead < 0) return CopyResult::kReadError;
    if (static_cast<size_t>(cbRead) < cbChunk) {
      ReportShortRead(stdout, cbChunk, static_cast<size_t>(cbRead));
      // The separator announced the full size: fill up to it.
      memset(pchBuf + cbRead, 0x1A, cbChunk - static_cast<size_t>(cbRead));
    }
    if (fwrite(pchBuf, 1, cbChunk, pfOut) < cbChunk) return CopyResult::kWriteError;
    cbLeft -= static_cast<int64_t>(cbChunk);
  }
  return CopyResult::kDone;
}
