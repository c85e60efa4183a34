// One reader of a message's bytes, shared by every copy of a message out of
// a base (the SOUP packet, the mbox, fandrel's page): pread at the
// message's offset, with no seek and no stdio buffer in between, in chunks
// the caller sizes. A chunk the base cannot fill is its end there; the
// caller reports it where its output goes (ReportShortRead).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Reads up to cb bytes at lPos of fd into pch; fewer only at the end of the
// file; -1 on an error (errno tells why).
ssize_t ReadMessageBytes(int fd, char* pch, size_t cb, int64_t lPos);

// A chunk the base could not fill: "Abnormal end of input file" on
// standard error, then "Requested: N, Actual: M -- Writing actual" on
// pfReport.
void ReportShortRead(FILE* pfReport, size_t cbAsked, size_t cbGot);
