// The threaded scan of a large message base, a pipeline of pieces: the main
// thread fills a piece (a buffer of cbPiece bytes of file plus room for one
// record's tested bytes) with what the record cursor meets, as the
// one-thread scan walks it; worker threads test the candidate messages of a
// full piece; the main thread then replays each tested piece in file order:
// the walk's reports, the log records of the tests, and each selected
// message handed to the sink. With the piece test (piecefind.h) a worker
// first searches its piece's texts and tests only those with a find. With
// one thread there are no workers: the main thread tests and replays each
// piece as soon as it is full. So
// the index, the output, the log and the exit code are those of one thread,
// and a stop in the sink (or a signal, which only the main thread takes)
// ends the run where one thread would end it.
// Invariant: a piece belongs to one thread at a time: the reader while it
// fills it, then one worker (or the main thread helping) while its messages
// are tested, then the main thread while it replays it. A worker touches
// nothing but its piece and its own clone of the criteria (and reads the
// piece finder, which is the scan's and written by no one): the log, standard
// output, the sink and the stop routines are the main thread's. A stop ends
// the process with the workers still running; nothing they touch is torn
// down by exit() (the criteria they read are their own clones, the pieces
// belong to the scan's object, which only its scope ends).
#pragma once

#include <sys/stat.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "search/scan/baseinput.h"
#include "search/scan/piecefind.h"
#include "search/match/criteria.h"

constexpr int THREADS_DEFAULT_MAX = 8;  // the default: the cores, at most this
constexpr int THREADS_MAX = 64;         // ZELK_THREADS at most
constexpr size_t PIECE_BYTES = size_t{1} << 20;  // fewer hand-overs, each a wake-up
// One thread tests a piece as soon as it is read: small enough that it is
// still in the processor's cache.
constexpr size_t ONE_THREAD_PIECE = size_t{128} << 10;
// Smaller bases are scanned by one thread: starting the workers would cost
// more than they save.
constexpr int64_t THREADED_BASE_MIN = int64_t{4} << 20;
// Pieces: one being tested per thread, one being filled, one waiting.
constexpr int PIECES_PER_THREAD = 1;
constexpr int PIECES_EXTRA = 2;

// How a run scans its large bases, handed to each scan.
struct ScanThreadState {
  int cThreads = 1;                       // testing threads; 1: the one-thread scan
  size_t cbPiece = PIECE_BYTES;           // file bytes a piece holds, at least
  int64_t cbMinBase = THREADED_BASE_MIN;  // smallest base scanned in pieces
  bool fPieceTest = true;  // the piece test where the criteria allow it (piecefind.h)
};

// The built-in sizes a run starts from: process-wide only so that a test
// build of zelk can change them before main runs; the scan never reads it.
extern ScanThreadState gScanThreads;

// The thread count from ZELK_THREADS into *pThreads: 1 to THREADS_MAX;
// unset or empty, the processors this process may run on, at most
// THREADS_DEFAULT_MAX; anything else gives that default and a warning
// record.
void ReadScanThreads(ScanThreadState* pThreads);

// True when a base of this kind and size is scanned in pieces.
bool UseThreads(const ScanThreadState& threads, const struct stat& st);

struct FileScan;
struct PIECE;
struct WALKITEM;

class PieceScan {
 public:
  // Sets up the pieces; the workers start with Run. One thread: no
  // workers, and each piece is tested and replayed as soon as it is full
  // (while it is still in the processor's cache). finder: the piece test,
  // or one that is off.
  PieceScan(const Criteria& crit, const ScanThreadState& settings, PieceFinder finder);
  // Stops the workers, whatever state the scan was left in.
  ~PieceScan();
  PieceScan(const PieceScan&) = delete;
  PieceScan& operator=(const PieceScan&) = delete;

  // The buffer the input starts in, and the size of every buffer.
  char* FirstBuffer();
  size_t BufferSize() const { return cbBuf_; }

  // Walks the records from the input's position, has the candidates tested
  // and replays every piece in order. REQUIRES: the scan's input keeps its
  // texts and reads into this object's buffers.
  void Run(FileScan* pScan, int iVersion);

 private:
  void StartWorkers();
  void StopWorkers();
  void Work(const Criteria* pCrit);
  // The next free piece, emptied.
  PIECE* TakeFree();
  // Hands the piece being filled to the workers (or back, when empty).
  void HandOn(PIECE* pPiece);
  // Replays the oldest piece handed on once it is tested. With fWait it
  // tests the pieces no worker has taken yet, oldest first, until that one
  // is tested, and then waits for the worker that has it; without, it
  // replays only a piece tested already. False when there was none.
  bool ReplayOldest(bool fWait);
  void Replay(PIECE* pPiece);
  // Keeps what the walk met in the piece being filled.
  void Keep(const WALKITEM& item);
  // The piece being filled is full: the reading goes on in a free one
  // (waiting, replaying, while every piece is in use) and the full one goes
  // to the workers.
  void NextPiece();

  const Criteria& crit_;
  const PieceFinder finder_;  // read by every worker, written by none
  const int cThreads_;
  const size_t cbBuf_;
  FileScan* pScan_ = nullptr;
  std::vector<std::unique_ptr<PIECE>> apPieces_;       // every piece, owned here
  std::vector<std::unique_ptr<Criteria>> apCrits_;  // each worker's criteria
  std::vector<std::thread> aThreads_;
  PIECE* pCur_ = nullptr;

  std::mutex mu_;  // guards what follows
  std::condition_variable cvWork_;    // a piece to test, or the stop
  std::condition_variable cvTested_;  // a piece was tested
  std::vector<PIECE*> apFree_;
  std::deque<PIECE*> apWork_;   // handed on, not yet taken by a worker
  std::deque<PIECE*> apOrder_;  // handed on, not yet replayed, in file order
  bool fStop_ = false;
};
