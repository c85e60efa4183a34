// A fault layer preloaded into zelk (LD_PRELOAD) by the fault tests. It
// sits between the program and the C library and makes chosen calls fail
// the way a sick disk or a full filesystem makes them fail. Nothing here
// fires unless its environment variable is set:
//
//   ZELK_FAULT_PATH=P         the calls below are faulted only on descriptors
//                             whose file path starts with P
//   ZELK_FAULT_OP=OP          pread, pwrite, fsync or close (pwrite covers
//                             pwritev, the index's writes of block runs)
//   ZELK_FAULT_NTH=N          the N-th such call (from 1) is the faulty one
//   ZELK_FAULT_MODE=M         error: it returns -1 with ZELK_FAULT_ERRNO
//                             (default EIO); short: it moves half its bytes
//                             and every later pread/pwrite on such a
//                             descriptor moves none (end of file for reads,
//                             ENOSPC for writes, as on a full disk); signal:
//                             the process gets signal ZELK_FAULT_SIGNAL
//                             first, then the call goes ahead
//   ZELK_FAULT_COUNT=F        at exit, "pread R pwrite W fsync S close C"
//                             (calls on such descriptors) is written to F
//   ZELK_FAULT_MSG_SPACE=B    area files ("*.MSG") opened for writing share
//                             B bytes of space; past it a write comes up
//                             short, and the next fails with ENOSPC
//   ZELK_FAULT_TRUNCATE=N:L:P the N-th fopen of path P first cuts the file
//                             to L bytes (a base changed while it is read)
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

template <typename Fn>
Fn Real(const char* pszName) {
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, pszName));
}

const char* Env(const char* pszName) {
  const char* psz = getenv(pszName);
  return psz && *psz ? psz : nullptr;
}

bool Faulted(int fd) {
  const char* pszPrefix = Env("ZELK_FAULT_PATH");
  if (!pszPrefix) return false;
  char szLink[64], szPath[4096];
  snprintf(szLink, sizeof szLink, "/proc/self/fd/%d", fd);
  ssize_t cch = readlink(szLink, szPath, sizeof szPath - 1);
  if (cch <= 0) return false;
  szPath[cch] = '\0';
  return strncmp(szPath, pszPrefix, strlen(pszPrefix)) == 0;
}

constexpr const char* OPS[] = {"pread", "pwrite", "fsync", "close"};
constexpr int OP_COUNT = 4;

struct FaultState {
  long cCalls = 0;            // calls of the faulted operation seen so far
  long acOps[OP_COUNT] = {};  // calls of each operation on faulted paths
  bool fDiskGone = false;     // a short transfer happened: nothing moves after it
  long cbMsgUsed = 0;         // bytes written to area files
  long cOpens = 0;            // fopen calls of the truncation path
};
FaultState gFault;

// Writes the call counts at exit, so a test can aim at the last call.
struct CountWriter {
  ~CountWriter() {
    const char* pszFile = Env("ZELK_FAULT_COUNT");
    if (!pszFile) return;
    FILE* pf = fopen(pszFile, "w");
    if (!pf) return;
    for (int i = 0; i < OP_COUNT; i++) fprintf(pf, "%s %ld ", OPS[i], gFault.acOps[i]);
    fclose(pf);
  }
};
CountWriter gCountWriter;

enum class Verdict { kPass, kError, kShort };

// Decides the fate of one call of operation pszOp on descriptor fd.
Verdict Judge(const char* pszOp, int fd) {
  const char* pszWant = Env("ZELK_FAULT_OP");
  if ((!pszWant && !Env("ZELK_FAULT_COUNT")) || !Faulted(fd)) return Verdict::kPass;
  for (int i = 0; i < OP_COUNT; i++)
    if (strcmp(OPS[i], pszOp) == 0) gFault.acOps[i]++;
  if (!pszWant) return Verdict::kPass;
  bool fTransfer = strcmp(pszOp, "pread") == 0 || strcmp(pszOp, "pwrite") == 0;
  if (gFault.fDiskGone && fTransfer) return Verdict::kShort;
  if (strcmp(pszWant, pszOp) != 0) return Verdict::kPass;
  const char* pszNth = Env("ZELK_FAULT_NTH");
  if (++gFault.cCalls != (pszNth ? atol(pszNth) : 1)) return Verdict::kPass;
  const char* pszMode = Env("ZELK_FAULT_MODE");
  if (pszMode && strcmp(pszMode, "short") == 0 && fTransfer) return Verdict::kShort;
  if (pszMode && strcmp(pszMode, "signal") == 0) {
    const char* pszSig = Env("ZELK_FAULT_SIGNAL");
    raise(pszSig ? atoi(pszSig) : SIGTERM);
    return Verdict::kPass;
  }
  const char* pszErrno = Env("ZELK_FAULT_ERRNO");
  errno = pszErrno ? atoi(pszErrno) : EIO;
  return Verdict::kError;
}

template <typename Fn, typename Buf>
ssize_t Transfer(bool fRead, Fn pfnReal, int fd, Buf pBuf, size_t cb, off_t lPos) {
  switch (Judge(fRead ? "pread" : "pwrite", fd)) {
    case Verdict::kError:
      return -1;
    case Verdict::kShort:
      if (gFault.fDiskGone) {
        if (fRead) return 0;  // the file ends here
        errno = ENOSPC;       // the disk is full
        return -1;
      }
      gFault.fDiskGone = true;
      return pfnReal(fd, pBuf, cb / 2, lPos);
    case Verdict::kPass:
      break;
  }
  return pfnReal(fd, pBuf, cb, lPos);
}

// A vector write judged as one pwrite; cut short, it moves the first half
// of its bytes.
template <typename Fn>
ssize_t TransferV(Fn pfnReal, int fd, const iovec* aIov, int cIov, off_t lPos) {
  switch (Judge("pwrite", fd)) {
    case Verdict::kError:
      return -1;
    case Verdict::kShort: {
      if (gFault.fDiskGone) {
        errno = ENOSPC;
        return -1;
      }
      gFault.fDiskGone = true;
      size_t cbAll = 0;
      for (int i = 0; i < cIov; i++) cbAll += aIov[i].iov_len;
      iovec aHalf[1024];
      int cHalf = 0;
      for (size_t cbLeft = cbAll / 2; cbLeft > 0 && cHalf < cIov && cHalf < 1024; cHalf++) {
        aHalf[cHalf] = aIov[cHalf];
        if (aHalf[cHalf].iov_len > cbLeft) aHalf[cHalf].iov_len = cbLeft;
        cbLeft -= aHalf[cHalf].iov_len;
      }
      return pfnReal(fd, aHalf, cHalf, lPos);
    }
    case Verdict::kPass:
      break;
  }
  return pfnReal(fd, aIov, cIov, lPos);
}

// The area files on a disk with little space left: descriptors of files
// "*.MSG" opened for writing, whose writes reach the real file until the
// shared budget runs out; then a write comes up short, and the next one
// fails with ENOSPC.
constexpr int MSG_FD_MAX = 4096;
bool gafMsgFd[MSG_FD_MAX];

bool EndsWith(const char* psz, const char* pszTail) {
  size_t cch = strlen(psz), cchTail = strlen(pszTail);
  return cch >= cchTail && strcmp(psz + cch - cchTail, pszTail) == 0;
}

bool IsMsgFd(int fd) { return fd >= 0 && fd < MSG_FD_MAX && gafMsgFd[fd]; }

void NoteOpen(int fd, const char* pszPath, int iFlags) {
  if (fd < 0 || fd >= MSG_FD_MAX) return;
  gafMsgFd[fd] = Env("ZELK_FAULT_MSG_SPACE") && (iFlags & O_ACCMODE) != O_RDONLY &&
                 EndsWith(pszPath, ".MSG");
}

ssize_t MsgWrite(ssize_t (*pfnReal)(int, const void*, size_t), int fd, const void* pv,
                 size_t cb) {
  long cbSpace = atol(Env("ZELK_FAULT_MSG_SPACE")) - gFault.cbMsgUsed;
  size_t cbTake = cbSpace <= 0 ? 0 : (cb < static_cast<size_t>(cbSpace) ? cb : cbSpace);
  if (cb > 0 && cbTake == 0) {
    errno = ENOSPC;
    return -1;
  }
  ssize_t cbDone = pfnReal(fd, pv, cbTake);
  if (cbDone > 0) gFault.cbMsgUsed += cbDone;
  return cbDone;
}

template <typename Fn>
int FaultyOpen(const char* pszReal, const char* pszPath, int iFlags, va_list ap) {
  mode_t mode = (iFlags & (O_CREAT | O_TMPFILE)) ? va_arg(ap, mode_t) : 0;
  static Fn pfn = nullptr;
  if (!pfn) pfn = Real<Fn>(pszReal);
  int fd = pfn(pszPath, iFlags, mode);
  NoteOpen(fd, pszPath, iFlags);
  return fd;
}

void TruncateOnOpen(const char* pszPath) {
  const char* pszSpec = Env("ZELK_FAULT_TRUNCATE");
  if (!pszSpec) return;
  char* pszEnd = nullptr;
  long iNth = strtol(pszSpec, &pszEnd, 10);
  if (*pszEnd != ':') return;
  long cbKeep = strtol(pszEnd + 1, &pszEnd, 10);
  if (*pszEnd != ':' || strcmp(pszEnd + 1, pszPath) != 0) return;
  if (++gFault.cOpens == iNth && truncate(pszPath, cbKeep) != 0) abort();
}

using OpenFn = FILE* (*)(const char*, const char*);

FILE* FaultyFopen(const char* pszReal, const char* pszPath, const char* pszMode) {
  TruncateOnOpen(pszPath);
  static OpenFn pfn = nullptr;
  if (!pfn) pfn = Real<OpenFn>(pszReal);
  return pfn(pszPath, pszMode);
}

}  // namespace

extern "C" {

ssize_t pread(int fd, void* pBuf, size_t cb, off_t lPos) {
  static auto pfn = Real<ssize_t (*)(int, void*, size_t, off_t)>("pread");
  return Transfer(true, pfn, fd, pBuf, cb, lPos);
}

ssize_t pread64(int fd, void* pBuf, size_t cb, off_t lPos) {
  static auto pfn = Real<ssize_t (*)(int, void*, size_t, off_t)>("pread64");
  return Transfer(true, pfn, fd, pBuf, cb, lPos);
}

ssize_t pwrite(int fd, const void* pBuf, size_t cb, off_t lPos) {
  static auto pfn = Real<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
  return Transfer(false, pfn, fd, pBuf, cb, lPos);
}

ssize_t pwrite64(int fd, const void* pBuf, size_t cb, off_t lPos) {
  static auto pfn = Real<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite64");
  return Transfer(false, pfn, fd, pBuf, cb, lPos);
}

ssize_t pwritev(int fd, const iovec* aIov, int cIov, off_t lPos) {
  static auto pfn = Real<ssize_t (*)(int, const iovec*, int, off_t)>("pwritev");
  return TransferV(pfn, fd, aIov, cIov, lPos);
}

ssize_t pwritev64(int fd, const iovec* aIov, int cIov, off_t lPos) {
  static auto pfn = Real<ssize_t (*)(int, const iovec*, int, off_t)>("pwritev64");
  return TransferV(pfn, fd, aIov, cIov, lPos);
}

int fsync(int fd) {
  static auto pfn = Real<int (*)(int)>("fsync");
  return Judge("fsync", fd) == Verdict::kError ? -1 : pfn(fd);
}

int open(const char* pszPath, int iFlags, ...) {
  va_list ap;
  va_start(ap, iFlags);
  int fd = FaultyOpen<int (*)(const char*, int, mode_t)>("open", pszPath, iFlags, ap);
  va_end(ap);
  return fd;
}

int open64(const char* pszPath, int iFlags, ...) {
  va_list ap;
  va_start(ap, iFlags);
  int fd = FaultyOpen<int (*)(const char*, int, mode_t)>("open64", pszPath, iFlags, ap);
  va_end(ap);
  return fd;
}

ssize_t write(int fd, const void* pBuf, size_t cb) {
  static auto pfn = Real<ssize_t (*)(int, const void*, size_t)>("write");
  return IsMsgFd(fd) ? MsgWrite(pfn, fd, pBuf, cb) : pfn(fd, pBuf, cb);
}

// A failed close still releases the descriptor, as on an NFS write-back error.
int close(int fd) {
  static auto pfn = Real<int (*)(int)>("close");
  if (fd >= 0 && fd < MSG_FD_MAX) gafMsgFd[fd] = false;
  if (Judge("close", fd) != Verdict::kError) return pfn(fd);
  int iErr = errno;
  pfn(fd);
  errno = iErr;
  return -1;
}

FILE* fopen(const char* pszPath, const char* pszMode) {
  return FaultyFopen("fopen", pszPath, pszMode);
}

FILE* fopen64(const char* pszPath, const char* pszMode) {
  return FaultyFopen("fopen64", pszPath, pszMode);
}

}  // extern "C"
