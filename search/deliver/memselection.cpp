#include "search/deliver/memselection.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "common/stop.h"
#include "search/module.h"

namespace {

constexpr int REC_EXTRA = 6;                    // the two lengths and the record pointer
constexpr int REC_MAX = KEY_MAX + REC_EXTRA;
constexpr size_t RUN_BUF = 64 * 1024;           // read-back buffer of one run
constexpr size_t HELD_HEAD = 5;                 // record pointer and length before a held key
constexpr size_t REF_SIZE = 24;                 // a held key's HeldRef
constexpr size_t CAP_MIN = 2 * (REC_MAX + REF_SIZE);  // room for two keys
constexpr int PREFIX_LEN = 16;
constexpr long WALK_AHEAD = 8;                  // held keys a walk prefetches ahead

// strcmp's order on unsigned bytes, for keys given with their lengths.
int CompareKeys(const char* pa, int cba, const char* pb, int cbb) {
  int r = memcmp(pa, pb, static_cast<size_t>(std::min(cba, cbb)));
  return r != 0 ? r : cba - cbb;
}

// Eight bytes at pb as a number that orders as they do.
uint64_t WordAt(const unsigned char* pb) {
  uint64_t ul;
  memcpy(&ul, pb, sizeof ul);
  return __builtin_bswap64(ul);
}

[[noreturn]] void ReadFailed() {
  SayWhy("cannot read the selection's temporary file: %s",
         errno != 0 ? strerror(errno) : "it ended early");
  Terminate("Could not read the selection's temporary file", MODULE, __LINE__);
}

}  // namespace

// One sorted run of the file, read forward or backward through a buffer.
class MemSelection::RunReader {
 public:
  RunReader(int fd, int64_t iBegin, int64_t iEnd) : fd_(fd), iBegin_(iBegin), iEnd_(iEnd) {}

  void Start(bool fForward) {
    fForward_ = fForward;
    iPos_ = fForward ? iBegin_ : iEnd_;
    iBufAt_ = iBegin_;
    cbBuf_ = 0;
    Load();
  }
  bool Has() const { return fHas_; }
  const char* Key() const { return pchKey_; }
  int Cb() const { return cbKey_; }
  int32_t RecPtr() const { return lRec_; }
  void Advance() { Load(); }

 private:
  // Makes bytes [iFrom, iTo) of the file present in the buffer.
  const char* Window(int64_t iFrom, int64_t iTo) {
    if (iFrom < iBufAt_ || iTo > iBufAt_ + static_cast<int64_t>(cbBuf_)) {
      // Forward: the buffer starts at iFrom; backward it ends at iTo.
      int64_t iStart = fForward_ ? iFrom : std::max(iBegin_, iTo - static_cast<int64_t>(RUN_BUF));
      int64_t iStop = fForward_ ? std::min(iEnd_, iFrom + static_cast<int64_t>(RUN_BUF)) : iTo;
      size_t cb = static_cast<size_t>(iStop - iStart);
      size_t cbGot = 0;
      while (cbGot < cb) {
        errno = 0;
        ssize_t n = pread(fd_, ab_ + cbGot, cb - cbGot, static_cast<off_t>(iStart) + cbGot);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) ReadFailed();
        cbGot += static_cast<size_t>(n);
      }
      iBufAt_ = iStart;
      cbBuf_ = cb;
    }
    return ab_ + (iFrom - iBufAt_);
  }

  void Load() {
    fHas_ = fForward_ ? iPos_ < iEnd_ : iPos_ > iBegin_;
    if (!fHas_) return;
    int64_t iRec;
    int cb;
    if (fForward_) {
      iRec = iPos_;
      cb = static_cast<unsigned char>(*Window(iRec, iRec + 1));
    } else {
      cb = static_cast<unsigned char>(*Window(iPos_ - 1, iPos_));
      iRec = iPos_ - (cb + REC_EXTRA);
    }
    if (cb > KEY_MAX || iRec < iBegin_ || iRec + cb + REC_EXTRA > iEnd_) {
      errno = 0;
      ReadFailed();
    }
    const char* p = Window(iRec, iRec + cb + REC_EXTRA);
    if (static_cast<unsigned char>(p[0]) != cb ||
        static_cast<unsigned char>(p[cb + REC_EXTRA - 1]) != cb) {
      errno = 0;
      ReadFailed();
    }
    pchKey_ = p + 1;
    cbKey_ = cb;
    memcpy(&lRec_, p + 1 + cb, sizeof lRec_);
    iPos_ = fForward_ ? iRec + cb + REC_EXTRA : iRec;
  }

  int fd_;
  int64_t iBegin_, iEnd_;
  bool fForward_ = true;
  bool fHas_ = false;
  int64_t iPos_ = 0;    // the next record starts (forward) or ends (backward) here
  int64_t iBufAt_ = 0;  // file offset of ab_[0]
  size_t cbBuf_ = 0;
  const char* pchKey_ = nullptr;
  int cbKey_ = 0;
  int32_t lRec_ = 0;
  char ab_[RUN_BUF];
};

MemSelection::MemSelection(size_t cbCap, const char* pszDir)
    : cbCap_(std::clamp<size_t>(cbCap, CAP_MIN, SELECTION_MEM_MAX)), sDir_(pszDir) {
  static_assert(sizeof(HeldRef) == REF_SIZE);
  // Pages of the arena are touched only as keys arrive. Where the address
  // space is limited (a web run's memory cap) a smaller arena spills sooner.
  while (!(pArena_ = std::unique_ptr<char[]>(new (std::nothrow) char[cbCap_])) &&
         cbCap_ > CAP_MIN)
    cbCap_ = std::max(cbCap_ / 2, CAP_MIN);
  if (!pArena_) throw std::bad_alloc();
}

MemSelection::~MemSelection() {
  if (fd_ >= 0) close(fd_);
}

const char* MemSelection::HeldKey(size_t i, int* pcb) const {
  const char* p = pArena_.get() + aiHeld_[i].iOfs;
  *pcb = static_cast<unsigned char>(p[4]);
  return p + HELD_HEAD;
}

int MemSelection::Add(const index_entry* pe) {
  size_t cb = strlen(pe->szKey);
  if (cb > static_cast<size_t>(KEY_MAX)) return 0;
  size_t cbRec = HELD_HEAD + cb;
  if (cbUsed_ + cbRec + (aiHeld_.size() + 1) * sizeof(HeldRef) > cbCap_ && !Spill()) return 0;
  char* p = pArena_.get() + cbUsed_;
  memcpy(p, &pe->lRecPtr, 4);
  p[4] = static_cast<char>(cb);
  memcpy(p + HELD_HEAD, pe->szKey, cb);
  unsigned char ab[PREFIX_LEN] = {};
  memcpy(ab, pe->szKey, std::min(cb, static_cast<size_t>(PREFIX_LEN)));
  aiHeld_.push_back({WordAt(ab), WordAt(ab + 8), static_cast<uint32_t>(cbUsed_)});
  cbUsed_ += cbRec;
  ++cKeys_;
  return 1;
}

void MemSelection::SortHeld() {
  const char* pArena = pArena_.get();
  // The rest of two keys whose prefixes are equal: both keys are longer
  // than the prefix and the rest decides, or both end within it and are the
  // same key. No key holds a NUL, so the zeros past a short key's end cannot
  // pass for its bytes.
  auto compareRest = [pArena](const HeldRef& a, const HeldRef& b) {
    const char* pa = pArena + a.iOfs;
    const char* pb = pArena + b.iOfs;
    const int cba = static_cast<unsigned char>(pa[4]);
    const int cbb = static_cast<unsigned char>(pb[4]);
    return cba > PREFIX_LEN && cbb > PREFIX_LEN
               ? CompareKeys(pa + HELD_HEAD + PREFIX_LEN, cba - PREFIX_LEN,
                             pb + HELD_HEAD + PREFIX_LEN, cbb - PREFIX_LEN)
               : cba - cbb;
  };
  // First by prefix alone, equal prefixes the later key first: no look at
  // the arena. Then each run of equal prefixes by the rest of its keys; a
  // run of one key many times over (a base that holds copies) is in order
  // already, which a pass over it shows.
  std::sort(aiHeld_.begin(), aiHeld_.end(), [](const HeldRef& a, const HeldRef& b) {
    if (a.ulHigh != b.ulHigh) return a.ulHigh < b.ulHigh;
    if (a.ulLow != b.ulLow) return a.ulLow < b.ulLow;
    return a.iOfs > b.iOfs;
  });
  for (auto it = aiHeld_.begin(); it != aiHeld_.end();) {
    auto itEnd = it + 1;
    bool fSame = true;
    while (itEnd != aiHeld_.end() && itEnd->ulHigh == it->ulHigh && itEnd->ulLow == it->ulLow) {
      if (fSame && compareRest(*it, *itEnd) != 0) fSame = false;
      ++itEnd;
    }
    if (!fSame) {
      std::sort(it, itEnd, [&compareRest](const HeldRef& a, const HeldRef& b) {
        int r = compareRest(a, b);
        return r != 0 ? r < 0 : a.iOfs > b.iOfs;  // equal keys: the later one first
      });
    }
    it = itEnd;
  }
}

bool MemSelection::Spill() {
  if (fd_ < 0) {
    std::string sName = sDir_ + "/zelkXXXXXX";
    fd_ = mkstemp(sName.data());
    if (fd_ < 0) {
      SayWhy("cannot make the selection's temporary file in %s: %s", sDir_.c_str(),
             strerror(errno));
      return false;
    }
    unlink(sName.c_str());  // only this descriptor ever reaches it
  }
  SortHeld();
  const int64_t iBegin = cbFile_;
  std::string sOut;
  sOut.reserve(RUN_BUF + REC_MAX);
  auto flush = [&]() {
    size_t cbDone = 0;
    while (cbDone < sOut.size()) {
      ssize_t n = pwrite(fd_, sOut.data() + cbDone, sOut.size() - cbDone, cbFile_);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        if (n == 0) errno = ENOSPC;
        SayWhy("cannot write the selection's temporary file: %s", strerror(errno));
        return false;
      }
      cbDone += static_cast<size_t>(n);
      cbFile_ += n;
    }
    sOut.clear();
    return true;
  };
  for (size_t i = 0; i < aiHeld_.size(); ++i) {
    int cb;
    const char* pchKey = HeldKey(i, &cb);
    sOut.push_back(static_cast<char>(cb));
    sOut.append(pchKey, static_cast<size_t>(cb));
    sOut.append(pchKey - HELD_HEAD, 4);
    sOut.push_back(static_cast<char>(cb));
    if (sOut.size() >= RUN_BUF && !flush()) return false;
  }
  if (!flush()) return false;
  aRuns_.push_back(std::make_unique<RunReader>(fd_, iBegin, cbFile_));
  aiHeld_.clear();
  cbUsed_ = 0;
  return true;
}

void MemSelection::StartWalk(bool fForward) {
  if (iDir_ == 0) SortHeld();
  iDir_ = fForward ? 1 : -1;
  for (auto& pRun : aRuns_) pRun->Start(fForward);
  iHeld_ = fForward ? 0 : static_cast<long>(aiHeld_.size()) - 1;
}

int MemSelection::Pick() const {
  const int iMem = static_cast<int>(aRuns_.size());
  const bool fForward = iDir_ > 0;
  int iBest = -1;
  const char* pchBest = nullptr;
  int cbBest = 0;
  auto consider = [&](int i, const char* pch, int cb) {
    if (iBest >= 0) {
      int r = CompareKeys(pch, cb, pchBest, cbBest);
      // Forward: the least key, and of equals the latest source; backward
      // the greatest key, and of equals the earliest.
      if (fForward ? r > 0 : r <= 0) return;
    }
    iBest = i;
    pchBest = pch;
    cbBest = cb;
  };
  for (int i = 0; i < iMem; ++i) {
    if (aRuns_[i]->Has()) consider(i, aRuns_[i]->Key(), aRuns_[i]->Cb());
  }
  if (iHeld_ >= 0 && iHeld_ < static_cast<long>(aiHeld_.size())) {
    int cb;
    const char* pch = HeldKey(static_cast<size_t>(iHeld_), &cb);
    consider(iMem, pch, cb);
  }
  return iBest;
}

int MemSelection::Step(index_entry* pe) {
  int i = Pick();
  if (i < 0) return BT_END;
  const bool fHeld = i == static_cast<int>(aRuns_.size());
  const char* pch;
  int cb;
  if (fHeld) {
    pch = HeldKey(static_cast<size_t>(iHeld_), &cb);
    memcpy(&pe->lRecPtr, pch - HELD_HEAD, 4);
    // Sorted, the held keys lie all over the arena: ask for one a few
    // steps ahead while this one is handed on.
    const long iAhead = iHeld_ + WALK_AHEAD * iDir_;
    if (iAhead >= 0 && iAhead < static_cast<long>(aiHeld_.size())) {
      const char* pchAhead = pArena_.get() + aiHeld_[static_cast<size_t>(iAhead)].iOfs;
      __builtin_prefetch(pchAhead);
      __builtin_prefetch(pchAhead + 64);
    }
  } else {
    pch = aRuns_[i]->Key();
    cb = aRuns_[i]->Cb();
    pe->lRecPtr = aRuns_[i]->RecPtr();
  }
  memcpy(pe->szKey, pch, static_cast<size_t>(cb));  // before a run's buffer moves on
  pe->szKey[cb] = '\0';
  pe->lChild = -1;
  if (fHeld)
    iHeld_ += iDir_;
  else
    aRuns_[i]->Advance();
  return 1;
}

int MemSelection::First(index_entry* pe) {
  StartWalk(true);
  return Step(pe);
}

int MemSelection::Last(index_entry* pe) {
  StartWalk(false);
  return Step(pe);
}

int MemSelection::Next(index_entry* pe) { return iDir_ > 0 ? Step(pe) : BT_END; }

int MemSelection::Prev(index_entry* pe) { return iDir_ < 0 ? Step(pe) : BT_END; }
