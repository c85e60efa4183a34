// btreedump: prints an index file (header, every block in file order with its
// entries, the free list) and checks its consistency. Exit status 0 when the
// index is consistent, 1 otherwise (also for usage errors and unreadable
// files).
//
//   btreedump [-u] INDEXFILE
//     -u  the index holds unique keys (checks strict order); by default equal
//         keys are allowed, as in the search program's selection index
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "btree/btree.h"
#include "btree/btree_int.h"

using namespace btree;

namespace {

// Key bytes with anything unprintable (and the quote and backslash) as \xHH.
std::string Printable(const uint8_t* p, int cb) {
  std::string s;
  for (int i = 0; i < cb; ++i) {
    if (p[i] >= 0x20 && p[i] < 0x7F && p[i] != '"' && p[i] != '\\') {
      s += static_cast<char>(p[i]);
    } else {
      char ach[8];
      std::snprintf(ach, sizeof ach, "\\x%02X", p[i]);
      s += ach;
    }
  }
  return s;
}

// Prints a block as it is, trusting none of its fields.
void PrintBlock(const char* pszWhat, long lPos, const uint8_t* pb) {
  int cbUsed = used(pb);
  int32_t lLeft = left_child(pb);
  if (lLeft == FREE_MARK) {
    std::printf("%s at %ld: free, next free %d\n", pszWhat, lPos, own_pos(pb));
    return;
  }
  std::printf("%s at %ld: own position %d, bytes used %d, leftmost child %d\n", pszWhat, lPos,
              own_pos(pb), cbUsed, lLeft);
  if (cbUsed < 0 || cbUsed > AREA_SIZE) {
    std::printf("  (bytes used out of range; entries not shown)\n");
    return;
  }
  const uint8_t* pArea = area(pb);
  for (int o = 0; o < cbUsed;) {
    if (cbUsed - o < ENT_OVERHEAD) {
      std::printf("  (%d stray bytes at offset %d)\n", cbUsed - o, o);
      return;
    }
    int cbRoom = cbUsed - o - ENT_KEY;
    const void* pZero = std::memchr(pArea + o + ENT_KEY, 0, cbRoom);
    int cbKey = pZero ? static_cast<int>(static_cast<const uint8_t*>(pZero) - (pArea + o + ENT_KEY))
                      : cbRoom;
    std::printf("  %4d: child %d, record %d, key \"%s\"%s\n", o, get32(pArea + o + ENT_CHILD),
                get32(pArea + o + ENT_RECPTR), Printable(pArea + o + ENT_KEY, cbKey).c_str(),
                pZero ? "" : " (no terminating zero)");
    if (!pZero) return;
    o += cbKey + ENT_OVERHEAD;
  }
}

class File {
 public:
  explicit File(const char* pszPath) : fd_(::open(pszPath, O_RDONLY | O_CLOEXEC)) {}
  ~File() {
    if (fd_ >= 0) ::close(fd_);
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

int main(int argc, char** argv) {
  int fDup = 1;
  int iArg = 1;
  if (iArg < argc && std::strcmp(argv[iArg], "-u") == 0) {
    fDup = 0;
    ++iArg;
  }
  if (iArg + 1 != argc) {
    std::fprintf(stderr, "usage: btreedump [-u] INDEXFILE\n");
    return 1;
  }
  const char* pszPath = argv[iArg];
  File file(pszPath);
  struct stat st;
  if (file.fd() < 0 || ::fstat(file.fd(), &st) != 0) {
    std::perror(pszPath);
    return 1;
  }
  long cBlocks = st.st_size < HEADER_SIZE ? 0 : (st.st_size - HEADER_SIZE) / BLOCK_SIZE;
  std::printf("index file %s: %lld bytes, %ld blocks after the header\n", pszPath,
              static_cast<long long>(st.st_size), cBlocks);
  uint8_t abHeader[HEADER_SIZE];
  if (st.st_size < HEADER_SIZE || ::pread(file.fd(), abHeader, HEADER_SIZE, 0) != HEADER_SIZE) {
    std::printf("check 1 failed at 0: file shorter than the 1032-byte header\n");
    return 1;
  }
  std::printf("header: levels %d, free-list head %d\n", get32(abHeader + HDR_LEVELS),
              get32(abHeader + HDR_FREE));
  PrintBlock("root", 0, abHeader);
  uint8_t abBlock[BLOCK_SIZE];
  for (long k = 0; k < cBlocks; ++k) {
    long lPos = HEADER_SIZE + k * BLOCK_SIZE;
    if (::pread(file.fd(), abBlock, BLOCK_SIZE, lPos) != BLOCK_SIZE) {
      std::printf("block at %ld: cannot be read\n", lPos);
      return 1;
    }
    PrintBlock("block", lPos, abBlock);
  }
  std::printf("free list:");
  int32_t lFree = get32(abHeader + HDR_FREE);
  for (long i = 0; lFree != NO_BLOCK && i <= cBlocks; ++i) {
    std::printf(" %d", lFree);
    uint8_t ab[4];
    if (!is_block_pos(lFree) || ::pread(file.fd(), ab, 4, lFree) != 4) break;
    lFree = get32(ab);
  }
  std::printf(lFree == NO_BLOCK ? " (end)\n" : " ...\n");

  // The header must be sound before the index component may open the file.
  if (const char* pszWhy = header_problem(abHeader)) {
    std::printf("check 1 failed at 0: %s\ncheck: inconsistent\n", pszWhy);
    return 1;
  }
  index_descriptor ix;
  if (open_index_readonly(pszPath, &ix, fDup) != 1) return 1;
  std::string sReport;
  int iFailed = check_index(&ix, &sReport);
  close_index(&ix);
  std::fputs(sReport.c_str(), stdout);
  if (iFailed != 0) {
    std::printf("check: inconsistent (first failed check %d)\n", iFailed);
    return 1;
  }
  std::printf("check: consistent\n");
  return 0;
}
