// An area file of the packet and the copy of one message into it. The area
// is written through a buffer of its own (AREA_BUF): separators are put in
// it, and each message's bytes are read into it straight from the base by
// the one reader of message bytes (common/msgbytes.h), in chunks of at most
// MSG_BUF, so that user space copies none of them. A base that ends early
// still gives the announced number of bytes: the missing ones are 0x1A, and
// each short chunk is reported ("Abnormal end of input file" on standard
// error, "Requested: %ld, Actual: %ld -- Writing actual" on standard output).
// Invariant: the file holds every byte put before the last Flush; the rest
// is in the buffer, in order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

enum class CopyResult { kDone, kReadError, kWriteError };  // errno tells why

class AreaFile {
 public:
  AreaFile();
  // Writes what it holds (a writer left by a stop), errors unseen, and
  // closes the file.
  ~AreaFile();
  AreaFile(const AreaFile&) = delete;
  AreaFile& operator=(const AreaFile&) = delete;

  // Creates or empties the file, as fopen's "wb" does; false on failure.
  bool Open(const char* pszName);
  bool IsOpen() const { return fd_ >= 0; }

  // false: a write error (errno tells why).
  bool Put(const void* pv, size_t cb);

  // Copies cb bytes from offset lOfs of fdIn. A read or write error returns
  // at once with errno set.
  CopyResult Copy(int fdIn, int64_t lOfs, int64_t cb);

  // Writes what the buffer holds; false on a write error.
  bool Flush();
  // Flush, then close; false when either failed. Nothing when not open.
  bool Close();

 private:
  int fd_ = -1;
  size_t cbHeld_ = 0;
  std::unique_ptr<char[]> pchBuf_;
};
