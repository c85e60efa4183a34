// Deletion on small two-level trees whose blocks are known exactly: ten
// 100-byte keys split into a root with key 4, a left leaf 0..3 at 2056 and a
// right leaf 5..9 at 1032 (109 bytes an entry).
#include "tests/btree/btree_fixture.h"

namespace btreetest {
namespace {

using namespace btree;

class DeleteTest : public IndexTest {
 protected:
  static std::string K(int i) { return SizedKey(i, 100); }
  void AddRange(int iFirst, int iLast) {
    for (int i = iFirst; i <= iLast; ++i) ASSERT_EQ(Add(K(i), i), 1);
  }
  static std::vector<std::string> BlockKeys(const std::string& sFile, size_t iPos) {
    std::vector<std::string> a;
    const uint8_t* pb = reinterpret_cast<const uint8_t*>(sFile.data()) + iPos;
    for (int o = 0; o < used(pb); o += entry_size_at(pb, o)) a.emplace_back(key_at(pb, o));
    return a;
  }
  static std::vector<std::string> Keys(std::initializer_list<int> ai) {
    std::vector<std::string> a;
    for (int i : ai) a.push_back(K(i));
    return a;
  }
  std::vector<std::string> ForwardKeys() {
    std::vector<std::string> a;
    for (const auto& [sKey, l] : Forward()) a.push_back(sKey);
    return a;
  }
};

TEST_F(DeleteTest, OnlyEntryLeavesAnEmptyLeafRoot) {
  Make();
  ASSERT_EQ(Add("solo", 4), 1);
  index_entry e = Entry("solo", 4);
  ASSERT_EQ(delete_key(&e, &ix_), 1);
  std::string s = FileBytes();
  EXPECT_EQ(Word(s, 4), 0);
  EXPECT_EQ(Word(s, 8), -1);
  e = Entry("x");
  EXPECT_EQ(first_key(&e, &ix_), BT_END);
}

TEST_F(DeleteTest, AbsentEntryChangesNothing) {
  Make(1);
  AddRange(0, 12);
  std::string sBefore = FileBytes();
  EXPECT_EQ(Delete("nothing"), 0);
  EXPECT_EQ(Delete(K(5), 77), 0);  // the key exists, not with that pointer
  EXPECT_EQ(FileBytes(), sBefore);
}

TEST_F(DeleteTest, WithoutDuplicatesThePointerDoesNotMatterAndIsReturned) {
  Make(0);
  AddRange(0, 12);
  index_entry e = Entry(K(6), 1234);
  ASSERT_EQ(delete_key(&e, &ix_), 1);
  EXPECT_EQ(e.lRecPtr, 6);
  EXPECT_EQ(ForwardKeys(), Keys({0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 12}));
  ExpectConsistent();
}

TEST_F(DeleteTest, InnerEntryIsReplacedByItsSuccessor) {
  Make();
  AddRange(0, 12);  // right leaf 5..12: it stays above half after losing 5
  ASSERT_EQ(Delete(K(4), 4), 1);
  std::string s = FileBytes();
  EXPECT_EQ(BlockKeys(s, 0), Keys({5}));
  EXPECT_EQ(BlockKeys(s, 1032), Keys({6, 7, 8, 9, 10, 11, 12}));
  EXPECT_EQ(ForwardKeys(), Keys({0, 1, 2, 3, 5, 6, 7, 8, 9, 10, 11, 12}));
  ExpectConsistent();
}

TEST_F(DeleteTest, LeavesMergeIntoTheRootAndBothGoToTheFreeList) {
  Make();
  AddRange(0, 9);
  ASSERT_EQ(Delete(K(9), 9), 1);  // right leaf 436 bytes: 436 + 109 + 436 fit in one
  std::string s = FileBytes();
  EXPECT_EQ(Word(s, 1028), 1);
  EXPECT_EQ(Word(s, 8), -1);
  EXPECT_EQ(BlockKeys(s, 0), Keys({0, 1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(Word(s, 1024), 2056);      // the left leaf was freed last
  EXPECT_EQ(Word(s, 2056), 1032);      // then the right one
  EXPECT_EQ(Word(s, 1032), -1);
  EXPECT_EQ(Word(s, 2056 + 8), -2);
  EXPECT_EQ(Word(s, 1032 + 8), -2);
  ExpectConsistent();

  // The next split takes 2056 for the right half and 1032 for the left.
  AddRange(9, 9);
  s = FileBytes();
  EXPECT_EQ(s.size(), 1032u + 2 * 1024);
  EXPECT_EQ(Word(s, 1024), -1);
  EXPECT_EQ(Word(s, 8), 1032);
  EXPECT_EQ(BlockKeys(s, 2056), Keys({5, 6, 7, 8, 9}));
  ExpectConsistent();
}

TEST_F(DeleteTest, UnderFilledLeafBorrowsOneEntryThroughTheParent) {
  Make();
  AddRange(0, 12);  // right leaf 5..12 holds 872 bytes
  ASSERT_EQ(Delete(K(0), 0), 1);  // left leaf 327 bytes: too big to merge, so borrow
  std::string s = FileBytes();
  EXPECT_EQ(BlockKeys(s, 2056), Keys({1, 2, 3, 4}));
  EXPECT_EQ(BlockKeys(s, 0), Keys({5}));
  EXPECT_EQ(BlockKeys(s, 1032), Keys({6, 7, 8, 9, 10, 11, 12}));
  EXPECT_EQ(Word(s, 1024), -1);
  ExpectConsistent();
}

TEST_F(DeleteTest, OneOfEqualKeysGoesByItsPointer) {
  Make(1);
  for (int32_t l : {1, 2, 3}) ASSERT_EQ(Add("k", l), 1);
  index_entry e = Entry("k", 2);
  ASSERT_EQ(delete_key(&e, &ix_), 1);
  EXPECT_EQ(Forward(), (Walk{{"k", 3}, {"k", 1}}));
}

}  // namespace
}  // namespace btreetest
