// The frames behind the slots: whatever they hold, an index file ends with
// exactly the bytes it gets without them (every block going to the file when
// the slot rule makes it), the idle frames stay within their cap, and a
// selection that fits reads nothing back and writes in long runs.
#include <functional>
#include <random>

#include "tests/btree/btree_fixture.h"

namespace btreetest {
namespace {

using namespace btree;

class HeldTest : public IndexTest {
 protected:
  std::mt19937 rng_{1998u};
  int Rand(int n) { return static_cast<int>(rng_() % static_cast<unsigned>(n)); }

  // Random keys of 1 to 119 bytes from a small alphabet: many equal keys.
  std::string RandomKey() {
    static const char kAlpha[] = "aAb0\xe9";
    int cb = Rand(4) == 0 ? 100 + Rand(20) : 1 + Rand(12);
    std::string s;
    for (int i = 0; i < cb; ++i) s += kAlpha[Rand(5)];
    return s;
  }

  // Runs a workload from a fixed seed with the given idle frames, checking
  // the frames on the way, and returns the bytes of every file it leaves.
  std::vector<std::string> FilesAfter(long cFrames, const std::function<void()>& work) {
    IdleFrames(cFrames);
    rng_.seed(1998u);
    work();
    close_index(&ix_);
    std::vector<std::string> a{testutil::ReadFile(Path())};
    if (!testutil::ReadFile(dir_ / "other.idx").empty()) a.push_back(testutil::ReadFile(dir_ / "other.idx"));
    return a;
  }

  void Check(int iStep) {
    if (iStep % 500 != 0) return;
    const char* psz = held_problem();
    ASSERT_EQ(psz, nullptr) << psz << " at step " << iStep;
  }
};

TEST_F(HeldTest, FilesEndTheSameWhateverTheFramesHold) {
  const struct {
    const char* pszName;
    std::function<void()> work;
  } aCases[] = {
      {"ascending keys of 119 bytes",
       [&] {
         Make();
         for (int i = 0; i < 3000; ++i) {
           ASSERT_EQ(Add(SizedKey(i, KEY_MAX), i), 1);
           Check(i);
         }
       }},
      {"random keys, many equal",
       [&] {
         Make();
         for (int i = 0; i < 6000; ++i) {
           ASSERT_EQ(Add(RandomKey(), i), 1);
           Check(i);
         }
       }},
      {"adds and deletes: freed blocks taken again",
       [&] {
         Make();
         std::vector<std::pair<std::string, int>> aIn;
         for (int i = 0; i < 8000; ++i) {
           if (aIn.empty() || Rand(3) != 0) {
             aIn.emplace_back(RandomKey(), i);
             ASSERT_EQ(Add(aIn.back().first, i), 1);
           } else {
             size_t k = static_cast<size_t>(Rand(static_cast<int>(aIn.size())));
             ASSERT_EQ(Delete(aIn[k].first, aIn[k].second), 1);
             aIn.erase(aIn.begin() + static_cast<long>(k));
           }
           Check(i);
         }
       }},
      {"two indexes at once, closed and reopened half way",
       [&] {
         Make();
         index_descriptor ixOther;
         const std::string sOther = dir_ / "other.idx";
         ASSERT_EQ(make_index(sOther.c_str(), &ixOther, 1), 1);
         for (int i = 0; i < 6000; ++i) {
           if (i == 3000) {
             Reopen();
             close_index(&ixOther);
             ASSERT_EQ(open_index(sOther.c_str(), &ixOther, 1), 1);
           }
           index_entry e = Entry(RandomKey(), i);
           ASSERT_EQ(add_key(&e, Rand(2) ? &ix_ : &ixOther), 1);
           Check(i);
         }
         EXPECT_EQ(check_index(&ixOther), 0);
         close_index(&ixOther);
       }},
  };
  for (const auto& c : aCases) {
    SCOPED_TRACE(c.pszName);
    std::remove((dir_ / "other.idx").c_str());
    const std::vector<std::string> aWant = FilesAfter(0, c.work);
    ASSERT_GT(aWant[0].size(), 64u * BLOCK_SIZE) << "the index must outgrow the slots";
    for (long cFrames : {1L, 7L, 200L, HELD_FRAMES_MAX}) {
      SCOPED_TRACE("idle frames " + std::to_string(cFrames));
      EXPECT_TRUE(FilesAfter(cFrames, c.work) == aWant) << "the files differ";
    }
  }
}

TEST_F(HeldTest, IdleFramesStayWithinTheCapAndSpillToTheFile) {
  IdleFrames(64);
  Make();
  for (int i = 0; i < 4000; ++i) {
    ASSERT_EQ(Add(RandomKey(), i), 1);
    Check(i);
  }
  EXPECT_LE(gBtree.held.cIdle, 64);
  // 63 slots, 64 idle frames, and the one a split fills beside them.
  EXPECT_LE(gBtree.held.aFrames.size(), size_t{63 + 64 + 1});
  EXPECT_GT(gBtree.held.cSysReads, 0) << "blocks that gave way come back from the file";
  EXPECT_EQ(Forward().size(), 4000u);
  ExpectConsistent();
}

TEST_F(HeldTest, ASelectionThatFitsReadsNothingAndWritesInRuns) {
  Make();
  for (int i = 0; i < 20000; ++i) ASSERT_EQ(Add(SizedKey(Rand(1000000), 100), i), 1);
  EXPECT_EQ(Backward().size(), 20000u);
  EXPECT_EQ(gBtree.held.cSysReads, 0);
  EXPECT_EQ(gBtree.held.cSysWrites, 1);  // the header, when the index was made
  close_index(&ix_);
  const size_t cBlocks = (testutil::ReadFile(Path()).size() - HEADER_SIZE) / BLOCK_SIZE;
  ASSERT_GT(cBlocks, 2048u);
  // The header again, then the blocks in runs of 1024.
  EXPECT_EQ(gBtree.held.cSysWrites, long(2 + (cBlocks + 1023) / 1024));
}

// A discarded index gets nothing past what had to go out before (its header,
// and with few idle frames what spilled), is never committed, and leaves the
// component as a close does: an index made afterwards ends with the same
// bytes (its new blocks inherit the same stale slot images).
TEST_F(HeldTest, ADiscardedIndexWritesNothingMoreAndLeavesTheSlotsAsACloseDoes) {
  const std::string sNext = dir_ / "next.idx";
  auto NextAfter = [&](long cFrames, bool fDiscard, size_t* pcbLeft, long* pcWrites) {
    IdleFrames(cFrames);
    rng_.seed(1998u);
    Make();
    for (int i = 0; i < 4000; ++i) ASSERT_EQ(Add(RandomKey(), i), 1);
    long cWritesBefore = gBtree.held.cSysWrites;
    if (fDiscard)
      ASSERT_EQ(discard_index(&ix_), 1);
    else
      ASSERT_EQ(close_index(&ix_), 1);
    *pcWrites = gBtree.held.cSysWrites - cWritesBefore;
    EXPECT_EQ(ix_.iHandle, -1);
    EXPECT_EQ(gBtree.held.cIdle, 0);
    const char* psz = held_problem();
    EXPECT_EQ(psz, nullptr) << psz;
    *pcbLeft = testutil::ReadFile(Path()).size();
    index_descriptor ixNext;
    ASSERT_EQ(make_index(sNext.c_str(), &ixNext, 1), 1);
    for (int i = 0; i < 300; ++i) {
      index_entry e = Entry(SizedKey(Rand(1000000), 60), i);
      ASSERT_EQ(add_key(&e, &ixNext), 1);
    }
    close_index(&ixNext);
  };
  for (long cFrames : {HELD_FRAMES_MAX, 16L}) {
    SCOPED_TRACE("idle frames " + std::to_string(cFrames));
    size_t cbClosed = 0, cbDiscarded = 0;
    long cClosedWrites = 0, cDiscardWrites = 0;
    NextAfter(cFrames, false, &cbClosed, &cClosedWrites);
    const std::string sWant = testutil::ReadFile(sNext);
    NextAfter(cFrames, true, &cbDiscarded, &cDiscardWrites);
    EXPECT_TRUE(testutil::ReadFile(sNext) == sWant) << "the next index differs";
    EXPECT_EQ(cDiscardWrites, 0);
    EXPECT_GT(cClosedWrites, 0);
    ASSERT_GT(cbClosed, 64u * BLOCK_SIZE);
    if (cFrames == HELD_FRAMES_MAX)
      EXPECT_EQ(cbDiscarded, size_t{HEADER_SIZE}) << "only the header went out";
    else
      EXPECT_LT(cbDiscarded, cbClosed);
  }
}

}  // namespace
}  // namespace btreetest
