#include "search/scan/threadedscan.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <system_error>
#include <utility>

#include "common/decsetting.h"
#include "common/log.h"
#include "common/stop.h"
#include "search/module.h"
#include "search/scan/recordcursor.h"
#include "search/match/testreport.h"

ScanThreadState gScanThreads;

namespace {

int DefaultThreads() {
  int c = 0;
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) c = CPU_COUNT(&set);
  if (c < 1) c = static_cast<int>(std::thread::hardware_concurrency());
  if (c < 1) c = 1;
  return c < THREADS_DEFAULT_MAX ? c : THREADS_DEFAULT_MAX;
}

}  // namespace

void ReadScanThreads(ScanThreadState* pThreads) {
  const int cDefault = DefaultThreads();
  pThreads->cThreads = cDefault;
  const char* psz = getenv("ZELK_THREADS");
  if (psz == nullptr || *psz == '\0') return;
  unsigned long ul = 0;
  if (ReadDecimalSetting(psz, THREADS_MAX + 1, &ul) && ul >= 1 && ul <= THREADS_MAX) {
    pThreads->cThreads = static_cast<int>(ul);
    return;
  }
  char szWhat[160];
  snprintf(szWhat, sizeof szWhat, "ZELK_THREADS=%.100s", psz);
  LogMsg(LOG_WARN, 0, "Thread count setting is not a number from 1 to 64, default used:", szWhat,
         MODULE, __LINE__);
  Say("%s is not a number from 1 to %d; %d threads used", szWhat, THREADS_MAX, cDefault);
}

bool UseThreads(const ScanThreadState& threads, const struct stat& st) {
  return threads.cThreads > 1 && S_ISREG(st.st_mode) &&
         static_cast<int64_t>(st.st_size) >= threads.cbMinBase;
}

// What the walk met, in file order: a report, or a candidate message.
struct SCANITEM {
  enum Kind : uint8_t { MESSAGE, LOG, SHORT_PASS, READ_ERROR, PASS_ERROR };
  Kind kind;
  bool fSelected = false;  // MESSAGE: it passed its tests
  bool fFound = true;      // MESSAGE: the piece test found something in it
  int iErrno = 0;          // READ_ERROR, PASS_ERROR: the error
  uint32_t ofsText = 0;    // MESSAGE: where its text lies in the piece
  uint32_t cbGot = 0;      // MESSAGE: bytes tested; SHORT_PASS: bytes got
  uint32_t ofsDate = 0;    // MESSAGE without a find: where its date walk starts in its text
  uint32_t cbAsked = 0;    // SHORT_PASS: bytes asked
  int32_t cbMsg = 0;       // MESSAGE: message size
  int32_t lMsgOfs = 0;     // MESSAGE: message offset
  uint32_t iRecFirst = 0;  // LOG: its record; MESSAGE: the records of its
  uint32_t iRecEnd = 0;    // tests
  uint32_t iView = 0;      // MESSAGE, selected: what its tests found
};

struct PIECE {
  std::unique_ptr<char[]> pchBuf;  // BufferSize() + 1 bytes
  std::vector<SCANITEM> aItems;
  std::vector<TESTLOGREC> aRecs;
  std::vector<MSGVIEW> aViews;
  bool fTested = false;

  void Clear() {
    aItems.clear();
    aRecs.clear();
    aViews.clear();
    fTested = false;
  }
};

namespace {

constexpr int PIECE_TEST_SAMPLE = 8;

// Tests the candidates of a piece; their log records are kept in the piece.
// With the piece test on, the texts are searched first, one after the
// other, and only those with a find are tested.
void TestPiece(const Criteria& crit, const PieceFinder& finder, PIECE* pPiece) {
  if (finder.fOn) {
    // Where most texts have a find (mail, whose headers nearly all hold a
    // Content-Type line, with decoded matching; a common literal), the
    // search is only work the message test does again: past the first
    // PIECE_TEST_SAMPLE texts of a piece, once more than half of them had a
    // find, the rest of the piece goes to the message test directly.
    int cLooked = 0, cFound = 0;
    for (SCANITEM& item : pPiece->aItems) {
      if (item.kind != SCANITEM::MESSAGE) continue;
      if (cLooked >= PIECE_TEST_SAMPLE && 2 * cFound > cLooked) {
        item.fFound = true;
        continue;
      }
      size_t iDate = 0;
      item.fFound = MayPass(finder, pPiece->pchBuf.get() + item.ofsText, item.cbGot, &iDate);
      item.ofsDate = static_cast<uint32_t>(iDate);
      ++cLooked;
      cFound += item.fFound ? 1 : 0;
    }
  }
  KeepRecords rep(&pPiece->aRecs);
  for (SCANITEM& item : pPiece->aItems) {
    if (item.kind != SCANITEM::MESSAGE) continue;
    char* pchText = pPiece->pchBuf.get() + item.ofsText;
    item.iRecFirst = static_cast<uint32_t>(pPiece->aRecs.size());
    MSGVIEW view;
    if (!item.fFound) {
      // Cannot be selected; its date is parsed only for the log's notes.
      LogAsTested(finder, crit, pchText, item.cbGot, rep, item.ofsDate);
      item.iRecEnd = static_cast<uint32_t>(pPiece->aRecs.size());
      continue;
    }
    const bool fPassed = TestCandidate(crit, pchText, item.cbGot, &view, rep);
    item.iRecEnd = static_cast<uint32_t>(pPiece->aRecs.size());
    item.fSelected = fPassed;
    if (fPassed) {
      item.iView = static_cast<uint32_t>(pPiece->aViews.size());
      pPiece->aViews.push_back(view);
    }
  }
}

}  // namespace

PieceScan::PieceScan(const Criteria& crit, const ScanThreadState& settings, PieceFinder finder)
    : crit_(crit),
      finder_(std::move(finder)),
      cThreads_(settings.cThreads),
      cbBuf_((settings.cbPiece > 0 ? settings.cbPiece : 1) + RECORD_ROOM) {
  // One thread: the piece being filled and the one it goes on from.
  const int cPieces = cThreads_ > 1 ? PIECES_PER_THREAD * cThreads_ + PIECES_EXTRA : 2;
  for (int i = 0; i < cPieces; ++i) {
    apPieces_.push_back(std::make_unique<PIECE>());
    // Left uninitialised: a piece's pages count only once it is read into.
    apPieces_.back()->pchBuf.reset(new char[cbBuf_ + 1]);
    apFree_.push_back(apPieces_.back().get());
  }
}

PieceScan::~PieceScan() { StopWorkers(); }

char* PieceScan::FirstBuffer() {
  if (pCur_ == nullptr) pCur_ = TakeFree();
  return pCur_->pchBuf.get();
}

void PieceScan::StartWorkers() {
  if (cThreads_ <= 1) return;
  for (int i = 0; i < cThreads_; ++i) {
    std::unique_ptr<Criteria> pCrit = crit_.Clone();
    if (pCrit == nullptr) break;  // the main thread tests alone
    apCrits_.push_back(std::move(pCrit));
  }
  // Signals are the main thread's: its handlers remove the index and stop
  // the run, as in a scan without workers. The workers start with every
  // signal blocked.
  sigset_t all;
  sigset_t old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  for (const auto& pCrit : apCrits_) {
    try {
      aThreads_.emplace_back(&PieceScan::Work, this, pCrit.get());
    } catch (const std::system_error&) {
      break;  // fewer workers; the main thread helps
    }
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

void PieceScan::StopWorkers() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    fStop_ = true;
  }
  cvWork_.notify_all();
  for (std::thread& t : aThreads_) t.join();
  aThreads_.clear();
}

void PieceScan::Work(const Criteria* pCrit) {
  for (;;) {
    PIECE* pPiece;
    {
      std::unique_lock<std::mutex> lock(mu_);
      cvWork_.wait(lock, [this] { return fStop_ || !apWork_.empty(); });
      if (fStop_) return;
      pPiece = apWork_.front();
      apWork_.pop_front();
    }
    TestPiece(*pCrit, finder_, pPiece);
    {
      std::lock_guard<std::mutex> lock(mu_);
      pPiece->fTested = true;
    }
    cvTested_.notify_one();
  }
}

PIECE* PieceScan::TakeFree() {
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (!apFree_.empty()) {
        PIECE* pPiece = apFree_.back();
        apFree_.pop_back();
        pPiece->Clear();
        return pPiece;
      }
    }
    ReplayOldest(true);
  }
}

void PieceScan::HandOn(PIECE* pPiece) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (pPiece->aItems.empty()) {
      apFree_.push_back(pPiece);
      return;
    }
    apOrder_.push_back(pPiece);
    apWork_.push_back(pPiece);
  }
  cvWork_.notify_one();
}

void PieceScan::Keep(const WALKITEM& walk) {
  PIECE& piece = *pCur_;
  SCANITEM item{SCANITEM::MESSAGE};
  switch (walk.kind) {
    case WALKITEM::MESSAGE:
      item.ofsText = static_cast<uint32_t>(walk.pchText - piece.pchBuf.get());
      item.cbGot = walk.cbGot;
      item.cbMsg = walk.cbMsg;
      item.lMsgOfs = walk.lMsgOfs;
      break;
    case WALKITEM::LOG:
      item.kind = SCANITEM::LOG;
      item.iRecFirst = static_cast<uint32_t>(piece.aRecs.size());
      piece.aRecs.push_back(TESTLOGREC{walk.ulLevel, walk.fEcho, walk.pszText, walk.pszExtra,
                                       MODULE, walk.iLine});
      break;
    case WALKITEM::SHORT_PASS:
      item.kind = SCANITEM::SHORT_PASS;
      item.cbAsked = walk.cbAsked;
      item.cbGot = walk.cbGot;
      break;
    default:  // READ_ERROR, PASS_ERROR
      item.kind = walk.kind == WALKITEM::READ_ERROR ? SCANITEM::READ_ERROR : SCANITEM::PASS_ERROR;
      item.iErrno = walk.iErrno;
      break;
  }
  piece.aItems.push_back(item);
}

void PieceScan::NextPiece() {
  while (ReplayOldest(false)) {
  }
  PIECE* pNext = TakeFree();
  // The unread tail is copied before the full piece is handed on: from
  // then on a worker may write into it (the NUL after a text).
  pScan_->in.Continue(pNext->pchBuf.get());
  HandOn(pCur_);
  pCur_ = pNext;
  if (aThreads_.empty()) ReplayOldest(true);
}

bool PieceScan::ReplayOldest(bool fWait) {
  PIECE* pPiece = nullptr;
  for (;;) {
    PIECE* pHelp = nullptr;  // a piece no worker has taken yet
    {
      std::unique_lock<std::mutex> lock(mu_);
      if (apOrder_.empty()) return false;
      pPiece = apOrder_.front();
      if (pPiece->fTested) {
        apOrder_.pop_front();
        break;
      }
      if (!fWait) return false;
      if (apWork_.empty()) {
        cvTested_.wait(lock, [pPiece] { return pPiece->fTested; });
        apOrder_.pop_front();
        break;
      }
      // Rather than wait for the workers, the main thread tests the oldest
      // piece still waiting for one.
      pHelp = apWork_.front();
      apWork_.pop_front();
    }
    TestPiece(crit_, finder_, pHelp);
    std::lock_guard<std::mutex> lock(mu_);
    pHelp->fTested = true;
  }
  Replay(pPiece);
  std::lock_guard<std::mutex> lock(mu_);
  apFree_.push_back(pPiece);
  return true;
}

void PieceScan::Replay(PIECE* pPiece) {
  FileScan* pScan = pScan_;
  for (const SCANITEM& item : pPiece->aItems) {
    WALKITEM walk;
    switch (item.kind) {
      case SCANITEM::LOG:
        WriteTestLog(pPiece->aRecs[item.iRecFirst]);
        break;
      case SCANITEM::MESSAGE:
        for (uint32_t i = item.iRecFirst; i < item.iRecEnd; ++i) WriteTestLog(pPiece->aRecs[i]);
        if (item.fSelected)
          DeliverSelected(pScan, pPiece->aViews[item.iView], pPiece->pchBuf.get() + item.ofsText,
                          item.cbGot, item.cbMsg, item.lMsgOfs);
        break;
      case SCANITEM::SHORT_PASS:
        walk.kind = WALKITEM::SHORT_PASS;
        walk.cbAsked = item.cbAsked;
        walk.cbGot = item.cbGot;
        ActOnReport(pScan, walk);
        break;
      case SCANITEM::READ_ERROR:
      case SCANITEM::PASS_ERROR:
        walk.kind = item.kind == SCANITEM::READ_ERROR ? WALKITEM::READ_ERROR : WALKITEM::PASS_ERROR;
        walk.iErrno = item.iErrno;
        ActOnReport(pScan, walk);  // ends the run
        break;
    }
  }
}

// Fill, test, replay: the main thread walks the records into the piece
// being filled; a full piece goes to the workers; the pieces they have
// tested are replayed in file order.
void PieceScan::Run(FileScan* pScan, int iVersion) {
  pScan_ = pScan;
  StartWorkers();
  RecordCursor cursor(pScan, iVersion, true);
  for (const WALKITEM* pItem = &cursor.Next(); pItem->kind != WALKITEM::END;
       pItem = &cursor.Next()) {
    if (pItem->kind == WALKITEM::PIECE_FULL) {
      NextPiece();
    } else {
      Keep(*pItem);
    }
  }
  HandOn(pCur_);
  pCur_ = nullptr;
  while (ReplayOldest(true)) {
  }
  StopWorkers();
}
