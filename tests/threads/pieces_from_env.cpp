// Linked with zelk's own main into zelk_pieces for the tests of the
// threaded scan: before main runs, ZELK_TEST_PIECE (bytes) sets the piece
// size and has every base scanned in pieces, however small, so that a test
// base crosses many piece boundaries. ZELK_THREADS still sets the count.
#include <cstdlib>

#include "search/scan/threadedscan.h"

namespace {

struct PiecesFromEnv {
  PiecesFromEnv() {
    if (const char* psz = std::getenv("ZELK_TEST_PIECE")) {
      gScanThreads.cbPiece = static_cast<size_t>(std::atol(psz));
      gScanThreads.cbMinBase = 0;
    }
  }
};
PiecesFromEnv gPiecesFromEnv;

}  // namespace
