// Linked with zelk's own main into zelk_frames for the fault tests: before
// main runs, the index's idle frames are set from ZELK_TEST_IDLE_FRAMES. 0
// sends every block to the file when the slot rule makes it (each miss
// reads, each write-back writes); a few frames make a small selection spill
// as a large one does.
#include <cstdlib>

#include "btree/btree_int.h"

namespace {

struct IdleFramesFromEnv {
  IdleFramesFromEnv() {
    if (const char* psz = std::getenv("ZELK_TEST_IDLE_FRAMES"))
      btree::gBtree.held.cFrameCap = std::atol(psz);
  }
};
IdleFramesFromEnv gIdleFrames;

}  // namespace
