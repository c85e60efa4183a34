// Block allocation and the 63-slot cache: the order in which positions come
// back, and which slot a miss replaces, including a modified block of another
// index.
#include "tests/btree/btree_fixture.h"

namespace btreetest {
namespace {

using namespace btree;

class CacheTest : public IndexTest {
 protected:
  // An index of c 100-byte keys at the path, closed again.
  void Build(const std::string& sPath, int c, char chPrefix = '0') {
    index_descriptor ix;
    ASSERT_EQ(make_index(sPath.c_str(), &ix, 1), 1);
    for (int i = 0; i < c; ++i) {
      index_entry e = Entry(chPrefix + SizedKey(i, 99), i);
      ASSERT_EQ(add_key(&e, &ix), 1);
    }
    close_index(&ix);
  }
  static int32_t BlockPos(int k) { return HEADER_SIZE + BLOCK_SIZE * k; }
};

TEST_F(CacheTest, PositionsComeFromTheEndThenFromTheFreeListLastInFirstOut) {
  Make();
  uint8_t abBlock[BLOCK_SIZE] = {};
  std::vector<int32_t> aGot;
  for (int i = 0; i < 3; ++i) {
    int32_t l = alloc_block(&ix_);
    aGot.push_back(l);
    write_at(ix_.iHandle, l, abBlock, BLOCK_SIZE);
  }
  EXPECT_EQ(aGot, (std::vector<int32_t>{1032, 2056, 3080}));
  release_block(&ix_, 2056, abBlock);
  release_block(&ix_, 1032, abBlock);
  EXPECT_EQ(free_head(&ix_), 1032);
  EXPECT_EQ(alloc_block(&ix_), 1032);
  EXPECT_EQ(alloc_block(&ix_), 2056);
  EXPECT_EQ(free_head(&ix_), -1);
  EXPECT_EQ(alloc_block(&ix_), 4104);
}

// With no idle frames kept the write reaches file A when the slot is taken;
// with them it waits in A's frame until A is flushed.
TEST_F(CacheTest, MissTakesTheSlotAfterTheLastHitAndWritesItsBlockToItsOwnFile) {
  for (long cCap : {0L, HELD_FRAMES_MAX}) {
    SCOPED_TRACE("idle frames " + std::to_string(cCap));
    ResetBtree();
    gBtree.held.cFrameCap = cCap;
    const std::string sA = dir_ / "a.idx";
    const std::string sB = dir_ / "b.idx";
    Build(sA, 60);
    Build(sB, 60);
    index_descriptor ixA, ixB;
    ASSERT_EQ(open_index(sA.c_str(), &ixA, 1), 1);
    ASSERT_EQ(open_index(sB.c_str(), &ixB, 1), 1);

    // Slot 41: a modified block of A.
    gBtree.iSlot = 40;
    uint8_t* pbA = fetch_block(ixA.iHandle, BlockPos(3));
    ASSERT_EQ(gBtree.iSlot, 41);
    put32(area(pbA) + ENT_RECPTR, 0x5eed);
    mark_modified(&ixA, pbA);

    // Slot 40: a block of B, then B works with slot 5 current.
    gBtree.iSlot = 39;
    fetch_block(ixB.iHandle, BlockPos(1));
    ASSERT_EQ(gBtree.iSlot, 40);
    gBtree.iSlot = 5;
    long cWrites = gBtree.cWrites;
    fetch_block(ixB.iHandle, BlockPos(1));
    EXPECT_EQ(gBtree.iSlot, 40);  // a hit moves the current slot
    fetch_block(ixB.iHandle, BlockPos(2));
    EXPECT_EQ(gBtree.iSlot, 41);
    EXPECT_EQ(gBtree.cWrites, cWrites + 1);
    EXPECT_EQ(gBtree.aSlots[41].iOwner, ixB.iHandle);
    EXPECT_EQ(own_pos(gBtree.aSlots[41].pbBlock), BlockPos(2));
    EXPECT_EQ(gBtree.aSlots[41].fModified, 0);

    if (cCap > 0) {
      EXPECT_NE(Word(testutil::ReadFile(sA), BlockPos(3) + BLK_ENTRIES + ENT_RECPTR), 0x5eed);
      flush_index(&ixA);
    }
    std::string sFileA = testutil::ReadFile(sA);
    EXPECT_EQ(Word(sFileA, BlockPos(3) + BLK_ENTRIES + ENT_RECPTR), 0x5eed);
    std::string sFileB = testutil::ReadFile(sB);
    EXPECT_NE(Word(sFileB, BlockPos(3) + BLK_ENTRIES + ENT_RECPTR), 0x5eed);
    close_index(&ixA);
    close_index(&ixB);
  }
}

TEST_F(CacheTest, SixtyThreeMissesFillEverySlotOnceTheNextReusesTheFirst) {
  Build(Path(), 700);  // more than 64 blocks
  ASSERT_EQ(open_index(Path().c_str(), &ix_, 1), 1);
  ASSERT_GE(testutil::ReadFile(Path()).size(), size_t(BlockPos(64)));
  gBtree.iSlot = 10;
  std::vector<int> aSlots;
  for (int k = 0; k < 63; ++k) {
    fetch_block(ix_.iHandle, BlockPos(k));
    aSlots.push_back(gBtree.iSlot);
  }
  std::vector<int> aSorted = aSlots;
  std::sort(aSorted.begin(), aSorted.end());
  for (int i = 0; i < 63; ++i) ASSERT_EQ(aSorted[i], i);
  EXPECT_EQ(aSlots.front(), 11);
  fetch_block(ix_.iHandle, BlockPos(63));
  EXPECT_EQ(gBtree.iSlot, aSlots.front());
  // The first block is gone from the cache, the second still there.
  long cReads = gBtree.cReads;
  fetch_block(ix_.iHandle, BlockPos(1));
  EXPECT_EQ(gBtree.cReads, cReads);
  fetch_block(ix_.iHandle, BlockPos(0));
  EXPECT_EQ(gBtree.cReads, cReads + 1);
}

TEST_F(CacheTest, SlotsOfAClosedIndexNeverServeTheNextFileOnTheSameHandle) {
  const std::string sA = dir_ / "a.idx";
  Build(sA, 300, 'a');
  Build(Path(), 300, 'b');
  index_descriptor ixA;
  ASSERT_EQ(open_index(sA.c_str(), &ixA, 1), 1);
  index_entry e = Entry("");
  for (int r = first_key(&e, &ixA); r == 1; r = next_key(&e, &ixA)) {
  }
  int iHandleA = ixA.iHandle;
  close_index(&ixA);
  ASSERT_EQ(open_index(Path().c_str(), &ix_, 1), 1);
  ASSERT_EQ(ix_.iHandle, iHandleA);  // the handle number came back
  Walk w = Forward();
  ASSERT_EQ(w.size(), 300u);
  for (const auto& [sKey, lRecPtr] : w) ASSERT_EQ(sKey[0], 'b') << sKey;
  ExpectConsistent();
}

}  // namespace
}  // namespace btreetest
