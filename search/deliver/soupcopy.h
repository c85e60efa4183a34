// Copying one message of a packet: the bytes at an offset of a message-base
// file, read by the one reader of message bytes (common/msgbytes.h) in
// chunks of at most MSG_BUF, each chunk written whole to the area stream. A base that
// ends early still gives the announced number of bytes: the missing ones
// are 0x1A, and each short chunk is reported ("Abnormal end of input file"
// on standard error, "Requested: %ld, Actual: %ld -- Writing actual" on
// standard output).
#pragma once

#include <cstdint>
#include <cstdio>

enum class CopyResult { kDone, kReadError, kWriteError };  // errno tells why

// Copies cb bytes from offset lOfs of fdIn to pfOut through pchBuf (MSG_BUF
// bytes). A read or write error returns at once with errno set.
CopyResult CopyMessageBytes(int fdIn, int64_t lOfs, int64_t cb, FILE* pfOut, char* pchBuf);
