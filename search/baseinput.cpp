/*
 * Feeds sequential reads from a mapped window or from stdio, a choice the constructor makes once.
 * On the mapped route a skip or rewind only changes the position, and the next read moves the
 * window if needed. The SIGBUS handler and the guarded copy work together through gScan, and the
 * destructor puts the earlier handler back, so overlapping objects must end in reverse order of
 * creation.
 */
#include "search/baseinput.h"

#include <sys/mman.h>
#include <sys/stat.h>

#include <csetjmp>
#include <csignal>
#include <cstring>

#include "search/scan.h"

namespace {

// A mapped page whose file bytes vanished (the file was cut short while it
// was read) raises SIGBUS. The trap turns that into an early end of file.
void OnBusError(int iSig) {
  // A fault outside a guarded copy has no jump target, so it is raised again with the default
  // action.
  if (gScan.fFaultArmed) siglongjmp(gScan.jbFault, 1);
  signal(iSig, SIG_DFL);
  raise(iSig);
}

// Copies from a mapped window; false when the pages were gone.
bool GuardedCopy(void* pvTo, const void* pvFrom, size_t cb) {
  // Returns 0 when set and 1 after a fault. The signal mask need not be saved, because SA_NODEFER
  // leaves SIGBUS unblocked.
  if (sigsetjmp(gScan.jbFault, 0) != 0) {
    gScan.fFaultArmed = 0;
    return false;
  }
  gScan.fFaultArmed = 1;
  memcpy(pvTo, pvFrom, cb);
  gScan.fFaultArmed = 0;
  return true;
}

}  // namespace

BaseInput::BaseInput(FILE* pFile, int64_t cbFile) : pFile_(pFile), cbFile_(cbFile) {
  struct stat st {};
  fMapped_ = fstat(fileno(pFile), &st) == 0 && S_ISREG(st.st_mode);
  if (!fMapped_) return;
  struct sigaction sa {};
  sa.sa_handler = OnBusError;
  sa.sa_flags = SA_NODEFER;  // the jump leaves the handler: keep SIGBUS open
  sigemptyset(&sa.sa_mask);
  sigaction(SIGBUS, &sa, &saOld_);
}

BaseInput::~BaseInput() {
  Unmap();
  if (fMapped_) sigaction(SIGBUS, &saOld_, nullptr);
}

void BaseInput::Unmap() {
  if (pchWin_) munmap(pchWin_, cbWin_);
  pchWin_ = nullptr;
  cbWin_ = 0;
}

bool BaseInput::MapAt(int64_t lPos) {
  Unmap();
  // mmap needs a page-aligned offset, so the start is rounded down: position 5000000 gives window
  // start 4194304.
  lWinStart_ = lPos - lPos % static_cast<int64_t>(MAP_WINDOW);
  const int64_t cbLeft = cbFile_ - lWinStart_;
  cbWin_ = cbLeft < static_cast<int64_t>(MAP_WINDOW) ? static_cast<size_t>(cbLeft) : MAP_WINDOW;
  void* pv = mmap(nullptr, cbWin_, PROT_READ, MAP_SHARED, fileno(pFile_), lWinStart_);
  if (pv == MAP_FAILED) {
    cbWin_ = 0;
    return false;
  }
  pchWin_ = static_cast<char*>(pv);
  madvise(pchWin_, cbWin_, MADV_SEQUENTIAL);
  return true;
}

size_t BaseInput::ReadMapped(void* pv, size_t cb) {
  size_t cbDone = 0;
  while (cbDone < cb && lPos_ < cbFile_) {
    if (!pchWin_ || lPos_ < lWinStart_ || lPos_ >= lWinStart_ + static_cast<int64_t>(cbWin_)) {
      if (!MapAt(lPos_)) {
        fError_ = true;
        break;
      }
    }
    const auto iOfs = static_cast<size_t>(lPos_ - lWinStart_);
    size_t cbPart = cbWin_ - iOfs;
    // A request that crosses a window's end is filled over several rounds.
    if (cbPart > cb - cbDone) cbPart = cb - cbDone;
    if (!GuardedCopy(static_cast<char*>(pv) + cbDone, pchWin_ + iOfs, cbPart)) {
      // The failed part is not counted and fError_ stays false, so the caller sees a plain end of
      // file.
      cbFile_ = lPos_;  // what is left of the file ends here
      Unmap();
      break;
    }
    cbDone += cbPart;
    lPos_ += static_cast<int64_t>(cbPart);
  }
  return cbDone;
}

size_t BaseInput::Read(void* pv, size_t cb) {
  if (fMapped_) return ReadMapped(pv, cb);
  size_t cbGot = fread(pv, 1, cb, pFile_);
  lPos_ += static_cast<int64_t>(cbGot);
  if (ferror(pFile_)) fError_ = true;
  return cbGot;
}

bool BaseInput::Skip(uint32_t cb) {
  lPos_ += cb;
  if (fMapped_) return true;
  if (fseek(pFile_, static_cast<long>(cb), SEEK_CUR) != 0) {
    fError_ = true;
    return false;
  }
  return true;
}

bool BaseInput::Rewind() {
  lPos_ = 0;
  if (fMapped_) return true;
  if (fseek(pFile_, 0, SEEK_SET) != 0) {
    fError_ = true;
    return false;
  }
  return true;
}

// The mapped route is at its end once the last byte is taken; a stream only after a read has run
// into the end.
bool BaseInput::AtEnd() const { return fMapped_ ? lPos_ >= cbFile_ : feof(pFile_) != 0; }
