/*
 * Gathers a chunk by repeated positioned reads, leaving the descriptor's own offset alone, and
 * words the notice for one that came up short.
 */
#include "common/msgbytes.h"

#include <unistd.h>

#include <cerrno>

ssize_t ReadMessageBytes(int fd, char* pch, size_t cb, int64_t lPos) {
  size_t cbGot = 0;
  while (cbGot < cb) {
    // After 3000 of 8192 bytes, the next pass asks for 5192 at lPos + 3000.
    ssize_t n = pread(fd, pch + cbGot, cb - cbGot, static_cast<off_t>(lPos + cbGot));
    if (n < 0 && errno == EINTR) continue;
    // An error drops the count of bytes already placed in pch.
    if (n < 0) return -1;
    if (n == 0) break;
    cbGot += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(cbGot);
}

void ReportShortRead(FILE* pfReport, size_t cbAsked, size_t cbGot) {
  // End of file is no system error: perror would append "Success".
  fputs("Abnormal end of input file\n", stderr);
  fprintf(pfReport, "Requested: %ld, Actual: %ld -- Writing actual\n", static_cast<long>(cbAsked),
          static_cast<long>(cbGot));
}
