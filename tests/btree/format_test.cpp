// The index file byte for byte: a new file, the first split, where a full
// block splits, the messages of failed makes and opens, and the fatal path.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

#include <functional>

#include "tests/btree/btree_fixture.h"

namespace btreetest {
namespace {

using namespace btree;

constexpr int kKey = 100;  // 100-byte keys make 109-byte entries: 9 fill 981 bytes

class FormatTest : public IndexTest {
 protected:
  void AddSized(int iFirst, int iLast) {
    for (int i = iFirst; i <= iLast; ++i) ASSERT_EQ(Add(SizedKey(i, kKey), i), 1);
  }
  // Keys of the block at a file position, as the file holds it.
  static std::vector<std::string> BlockKeys(const std::string& sFile, size_t iPos) {
    std::vector<std::string> a;
    const uint8_t* pb = reinterpret_cast<const uint8_t*>(sFile.data()) + iPos;
    for (int o = 0; o < used(pb); o += entry_size_at(pb, o)) a.emplace_back(key_at(pb, o));
    return a;
  }
  static std::vector<std::string> Keys(int iFirst, int iLast) {
    std::vector<std::string> a;
    for (int i = iFirst; i <= iLast; ++i) a.push_back(SizedKey(i, kKey));
    return a;
  }
};

TEST_F(FormatTest, NewFileIsTheHeaderAlone) {
  Make();
  std::string s = testutil::ReadFile(Path());
  ASSERT_EQ(s.size(), 1032u);
  EXPECT_EQ(Word(s, 0), 0);      // root's own position
  EXPECT_EQ(Word(s, 4), 0);      // bytes used
  EXPECT_EQ(Word(s, 8), -1);     // leftmost child: a leaf
  EXPECT_EQ(Word(s, 1024), -1);  // free-list head
  EXPECT_EQ(Word(s, 1028), 1);   // levels
  ExpectConsistent();
}

TEST_F(FormatTest, MakeReplacesAnExistingFile) {
  dir_.Write("sel.idx", std::string(5000, 'z'));
  Make();
  EXPECT_EQ(testutil::ReadFile(Path()).size(), 1032u);
  ExpectConsistent();
}

TEST_F(FormatTest, CloseRightAfterMakeOnlyCommits) {
  Make();
  EXPECT_EQ(gBtree.cWrites, 1);
  close_index(&ix_);
  EXPECT_EQ(gBtree.cWrites, 1);
  EXPECT_EQ(testutil::ReadFile(Path()).size(), 1032u);
}

// Both halves are written at once. Without idle frames they reach the file
// then; with frames they wait there and reach it, the same bytes, when the
// index is flushed.
TEST_F(FormatTest, FirstSplitWritesRightHalfThenLeftHalf) {
  for (long cFrames : {0L, HELD_FRAMES_MAX}) {
    SCOPED_TRACE("idle frames " + std::to_string(cFrames));
    IdleFrames(cFrames);
    Make();
    AddSized(0, 8);
    EXPECT_EQ(Levels(), 1);
    EXPECT_EQ(gBtree.cWrites, 1);
    AddSized(9, 9);
    EXPECT_EQ(gBtree.cWrites, 3);  // both halves at once, the header not yet
    EXPECT_EQ(testutil::ReadFile(Path()).size(), cFrames == 0 ? 3080u : 1032u);
    std::string s = FileBytes();
    ASSERT_EQ(s.size(), 1032u + 2 * 1024);
    EXPECT_EQ(Word(s, 1032), 1032);
    EXPECT_EQ(Word(s, 1032 + 8), -1);
    EXPECT_EQ(BlockKeys(s, 1032), Keys(5, 9));
    EXPECT_EQ(Word(s, 2056), 2056);
    EXPECT_EQ(BlockKeys(s, 2056), Keys(0, 3));
    EXPECT_EQ(Word(s, 4), 109);     // the root holds one entry
    EXPECT_EQ(Word(s, 8), 2056);    // left of it the old root's left half
    EXPECT_EQ(Word(s, 12), 1032);   // its child the right half
    EXPECT_EQ(BlockKeys(s, 0), Keys(4, 4));
    EXPECT_EQ(Word(s, 1028), 2);
    ExpectConsistent();
  }
}

// The unused tail of a new block goes to the file as the cache slot holds
// it: the slots must not start with bytes the process's heap held before
// (here the keys of an index closed earlier, whose freed slot memory the
// allocator hands out again).
TEST_F(FormatTest, NewBlocksCarryNoOldHeapBytesToTheFile) {
  Make();
  for (int i = 0; i < 200; ++i) ASSERT_EQ(Add(std::string(110, 'Q') + std::to_string(i)), 1);
  ASSERT_EQ(close_index(&ix_), 1);
  ResetBtree();  // frees the slot memory

  Make();
  AddSized(0, 9);  // one split: two blocks written from cache slots
  std::string s = FileBytes();
  ASSERT_EQ(s.size(), 1032u + 2 * 1024);
  EXPECT_EQ(s.find('Q'), std::string::npos);
  ExpectConsistent();
}

struct SplitCase {
  const char* pszName;
  std::string sNewKey;
  std::string sPromoted;
  size_t cLeft, cRight;  // entries in the halves afterwards
};

TEST_F(FormatTest, SplitPromotesTheEntryBeforeTheMiddle) {
  const std::string sBetween = SizedKey(3, 6) + std::string(kKey - 6, 'y');  // between 3 and 4
  const SplitCase aCases[] = {
      {"new key last", SizedKey(9, kKey), SizedKey(4, kKey), 4, 5},
      {"new key first", std::string(kKey, '-'), SizedKey(4, kKey), 5, 4},
      {"new key where the middle entry starts", sBetween, sBetween, 4, 5},
  };
  for (const SplitCase& c : aCases) {
    SCOPED_TRACE(c.pszName);
    Make();
    AddSized(0, 8);  // 981 bytes; the middle mark is 981 / 2 + 4 = 494
    ASSERT_EQ(Add(c.sNewKey, 99), 1);
    std::string s = FileBytes();
    EXPECT_EQ(BlockKeys(s, 0), std::vector<std::string>{c.sPromoted});
    EXPECT_EQ(BlockKeys(s, 2056).size(), c.cLeft);
    EXPECT_EQ(BlockKeys(s, 1032).size(), c.cRight);
    ExpectConsistent();
    close_index(&ix_);
  }
}

TEST_F(FormatTest, BlockFitsExactly1012Bytes) {
  struct {
    std::vector<int> aKeyLens;
    int cLevels;
  } aCases[] = {
      {{119, 119, 119, 119, 116, 116, 116, 116}, 1},  // 4 * 128 + 4 * 125 = 1012
      {{119, 119, 119, 119, 116, 116, 116, 117}, 2},  // one byte more
  };
  for (const auto& c : aCases) {
    Make();
    for (size_t i = 0; i < c.aKeyLens.size(); ++i) ASSERT_EQ(Add(SizedKey(int(i), c.aKeyLens[i])), 1);
    EXPECT_EQ(Levels(), c.cLevels);
    ExpectConsistent();
    close_index(&ix_);
  }
}

TEST_F(FormatTest, FailedMakeOrOpenPrintsAndLeavesNoHandle) {
  Make();
  AddSized(0, 3);
  flush_index(&ix_);
  const std::string sMissing = dir_ / "none.idx";
  const std::string sNoDir = dir_ / "no/such/dir.idx";
  struct {
    const char* pszName;
    std::function<int(index_descriptor*)> open;
    std::string sMessage;
  } aCases[] = {
      {"open missing", [&](index_descriptor* p) { return open_index(sMissing.c_str(), p, 1); },
       "Error 2 opening existing index file " + sMissing + "\n"},
      {"read-only missing",
       [&](index_descriptor* p) { return open_index_readonly(sMissing.c_str(), p, 1); },
       "Error 2 opening existing index file " + sMissing + "\n"},
      {"create in missing directory", [&](index_descriptor* p) { return make_index(sNoDir.c_str(), p, 1); },
       "Error 2 creating index file " + sNoDir + "\n"},
      {"second writer", [&](index_descriptor* p) { return open_index(Path().c_str(), p, 1); },
       "Error 11 opening existing index file " + Path() + "\n"},
      {"second creator", [&](index_descriptor* p) { return make_index(Path().c_str(), p, 1); },
       "Error 11 creating index file " + Path() + "\n"},
  };
  for (const auto& c : aCases) {
    SCOPED_TRACE(c.pszName);
    index_descriptor ix;
    ix.iHandle = 1234;
    testing::internal::CaptureStdout();
    EXPECT_EQ(c.open(&ix), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.sMessage);
    EXPECT_EQ(ix.iHandle, -1);
  }
  // The writer's file was neither cut nor changed, and a reader may join.
  index_descriptor ixReader;
  ASSERT_EQ(open_index_readonly(Path().c_str(), &ixReader, 1), 1);
  index_entry e = Entry("");
  ASSERT_EQ(first_key(&e, &ixReader), 1);
  EXPECT_EQ(std::string(e.szKey), SizedKey(0, kKey));
  EXPECT_EQ(check_index(&ixReader), 0);
  close_index(&ixReader);
}

// Overwrites 4 bytes of the closed index file.
void Patch(const std::string& sPath, off_t iPos, int32_t lValue) {
  uint8_t ab[4];
  put32(ab, lValue);
  int fd = ::open(sPath.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, ab, 4, iPos), 4);
  ::close(fd);
}

TEST_F(FormatTest, BadBlockEndsTheProcessWithStatusOne) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct {
    const char* pszName;
    off_t iPatchAt;
    int32_t lValue;
    const char* pszOutput;
  } aCases[] = {
      {"child past the end of the file", 8, 5128,
       "DosRead missed by: 1024\n\n  ERROR WHILE READING FILE - Record Number 5128\n"},
      {"bytes used out of range", 1032 + 4, 2000,
       "Index file corrupt: bytes used out of range\n\n"
       "  ERROR WHILE READING FILE - Record Number 1032\n"},
  };
  for (const auto& c : aCases) {
    SCOPED_TRACE(c.pszName);
    Make();
    AddSized(0, 9);
    close_index(&ix_);
    Patch(Path(), c.iPatchAt, c.lValue);
    ASSERT_EQ(open_index(Path().c_str(), &ix_, 1), 1);
    EXPECT_EXIT(
        {
          ::dup2(2, 1);  // the fatal lines go to standard output
          Forward();
        },
        testing::ExitedWithCode(1), c.pszOutput);
    close_index(&ix_);
  }
}

// Without idle frames the split's first block fails at once; with them the
// same block fails when the flush writes the run it starts.
TEST_F(FormatTest, WriteBeyondTheFileSizeLimitEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (long cFrames : {0L, HELD_FRAMES_MAX}) {
    SCOPED_TRACE("idle frames " + std::to_string(cFrames));
    IdleFrames(cFrames);
    Make();
    AddSized(0, 8);
    struct rlimit rl;
    rl.rlim_cur = rl.rlim_max = 2048;  // the first split's block does not fit
    EXPECT_EXIT(
        {
          ::dup2(2, 1);
          std::signal(SIGXFSZ, SIG_IGN);
          ::setrlimit(RLIMIT_FSIZE, &rl);
          AddSized(9, 9);
          flush_index(&ix_);
        },
        testing::ExitedWithCode(1),
        "DosWrite fail: 27\n\n  ERROR WHILE WRITING FILE - Record Number 1032\n");
  }
}

}  // namespace
}  // namespace btreetest
