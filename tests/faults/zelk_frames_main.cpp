// zelk for the fault tests, with the index's idle frames set from
// ZELK_TEST_IDLE_FRAMES: 0 sends every block to the file when the slot rule
// makes it (each miss reads, each write-back writes), a few frames make a
// small selection spill as a large one does. Otherwise it is zelk.
#include <cstdlib>

#include "btree/btree_int.h"
#include "common/log.h"
#include "common/stop.h"
#include "search/cgifront.h"
#include "search/options.h"
#include "search/run.h"

int main(int argc, char** argv) {
  if (const char* psz = std::getenv("ZELK_TEST_IDLE_FRAMES"))
    btree::gBtree.held.cFrameCap = std::atol(psz);
  LogInit("zelk.log", 300);
  gStop.pfnTrailer = HtmlTrailer;
  gStop.pfnCleanup = CleanupIndex;
  char** ppArgs = CgiFrontEnd(&argc, argv);
  ReadSwitches(argc, ppArgs);
  return RunSearch();
}
