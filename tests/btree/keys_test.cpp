// Key order, duplicates, lookups, the cursor at both ends, and the limits on
// key length and tree depth.
#include <algorithm>
#include <set>

#include "tests/btree/btree_fixture.h"

namespace btreetest {
namespace {

using namespace btree;

class KeysTest : public IndexTest {};

std::vector<std::string> KeysOf(const Walk& w) {
  std::vector<std::string> a;
  for (const auto& [sKey, lRecPtr] : w) a.push_back(sKey);
  return a;
}
std::vector<int32_t> PointersOf(const Walk& w) {
  std::vector<int32_t> a;
  for (const auto& [sKey, lRecPtr] : w) a.push_back(lRecPtr);
  return a;
}

TEST_F(KeysTest, KeysCompareAsUnsignedBytesWithPrefixesFirst) {
  Make();
  for (const char* psz : {"b", "\xe9t", "ab", "zz", "a", "B", "\x01"}) ASSERT_EQ(Add(psz), 1);
  EXPECT_EQ(KeysOf(Forward()),
            (std::vector<std::string>{"\x01", "B", "a", "ab", "b", "zz", "\xe9t"}));
}

TEST_F(KeysTest, EqualKeysWalkNewestFirstAndFindExactPicksThePointer) {
  Make(1);
  for (int32_t l : {1, 2, 3}) {
    index_entry e = Entry("k", l);
    ASSERT_EQ(add_key(&e, &ix_), 1);
    EXPECT_EQ(e.lChild, -1);
  }
  ASSERT_EQ(Add("j"), 1);
  ASSERT_EQ(Add("l"), 1);
  EXPECT_EQ(PointersOf(Forward()), (std::vector<int32_t>{0, 3, 2, 1, 0}));
  EXPECT_EQ(PointersOf(Backward()), (std::vector<int32_t>{0, 1, 2, 3, 0}));

  index_entry e = Entry("k", 9);
  ASSERT_EQ(find_key(&e, &ix_), 1);
  EXPECT_EQ(e.lRecPtr, 3);

  e = Entry("k", 1);
  ASSERT_EQ(find_exact(&e, &ix_), 1);
  EXPECT_EQ(e.lRecPtr, 1);
  index_entry f = e;
  ASSERT_EQ(prev_key(&f, &ix_), 1);  // the cursor rests on ("k", 1)
  EXPECT_EQ(f.lRecPtr, 2);
  f = e;
  ASSERT_EQ(find_exact(&f, &ix_), 1);
  ASSERT_EQ(next_key(&f, &ix_), 1);
  EXPECT_STREQ(f.szKey, "l");

  e = Entry("k", 7);
  EXPECT_EQ(find_exact(&e, &ix_), 0);
  EXPECT_EQ(e.lRecPtr, 7);
}

TEST_F(KeysTest, WithoutDuplicatesAnExistingKeyIsRefusedAndNothingWritten) {
  Make(0);
  for (int i = 0; i < 40; ++i) ASSERT_EQ(Add(SizedKey(i, 60), i), 1);
  std::string sBefore = FileBytes();
  long cWrites = gBtree.cWrites;
  EXPECT_EQ(Add(SizedKey(17, 60), 99), 0);
  EXPECT_EQ(gBtree.cWrites, cWrites);
  EXPECT_EQ(FileBytes(), sBefore);
  index_entry e = Entry(SizedKey(17, 60));
  ASSERT_EQ(find_key(&e, &ix_), 1);
  EXPECT_EQ(e.lRecPtr, 17);
}

TEST_F(KeysTest, LocateGivesTheKeyOrTheNextGreater) {
  Make();
  for (const char* psz : {"b", "d", "f"}) ASSERT_EQ(Add(psz, psz[0]), 1);
  struct {
    const char* pszKey;
    int iResult;
    const char* pszGot;
  } aCases[] = {{"d", 1, "d"}, {"a", 0, "b"}, {"c", 0, "d"}, {"ee", 0, "f"}, {"g", BT_END, "g"}};
  for (const auto& c : aCases) {
    SCOPED_TRACE(c.pszKey);
    index_entry e = Entry(c.pszKey);
    EXPECT_EQ(locate_key(&e, &ix_), c.iResult);
    EXPECT_STREQ(e.szKey, c.pszGot);
  }
}

TEST_F(KeysTest, EmptyAndOneEntryIndexes) {
  Make();
  index_entry e = Entry("untouched", 5);
  EXPECT_EQ(first_key(&e, &ix_), BT_END);
  EXPECT_EQ(last_key(&e, &ix_), BT_END);
  EXPECT_STREQ(e.szKey, "untouched");
  EXPECT_EQ(e.lRecPtr, 5);

  ASSERT_EQ(Add("only", 8), 1);
  ASSERT_EQ(first_key(&e, &ix_), 1);
  EXPECT_STREQ(e.szKey, "only");
  EXPECT_EQ(next_key(&e, &ix_), BT_END);
  e = Entry("");
  ASSERT_EQ(last_key(&e, &ix_), 1);
  EXPECT_STREQ(e.szKey, "only");
  EXPECT_EQ(prev_key(&e, &ix_), BT_END);
}

TEST_F(KeysTest, CursorTurnsAroundAtEitherEndOfADeepTree) {
  Make();
  for (int i = 0; i < 3000; ++i) ASSERT_EQ(Add(SizedKey(i * 7919 % 3000, 100)), 1);
  ASSERT_GE(Levels(), 3);
  index_entry e = Entry("");
  ASSERT_EQ(last_key(&e, &ix_), 1);
  ASSERT_EQ(next_key(&e, &ix_), BT_END);
  EXPECT_EQ(next_key(&e, &ix_), BT_END);
  ASSERT_EQ(prev_key(&e, &ix_), 1);
  EXPECT_EQ(std::string(e.szKey), SizedKey(2999, 100));

  ASSERT_EQ(first_key(&e, &ix_), 1);
  ASSERT_EQ(prev_key(&e, &ix_), BT_END);
  EXPECT_EQ(prev_key(&e, &ix_), BT_END);
  ASSERT_EQ(next_key(&e, &ix_), 1);
  EXPECT_EQ(std::string(e.szKey), SizedKey(0, 100));
  ExpectConsistent();
}

// Keys added and removed just behind the cursor move the entries it steps
// back over; the walk must step from the block as it is now (anything it
// kept of a block from before the change would go wrong here).
TEST_F(KeysTest, BackwardWalkMeetsKeysAddedAndRemovedBehindIt) {
  Make(0);  // without duplicates an insertion leaves the cursor on its key
  std::set<std::string> model;
  auto key = [](int n) { return SizedKey(n, 8 + n % 23); };
  for (int n = 0; n < 4000; n += 4) {
    ASSERT_EQ(Add(key(n)), 1);
    model.insert(key(n));
  }
  ASSERT_GE(Levels(), 3);
  std::vector<std::string> aSeen, aWant;
  index_entry e = Entry("");
  int iStep = 0;
  for (int r = last_key(&e, &ix_); r == 1; r = prev_key(&e, &ix_), ++iStep) {
    std::string sKey = e.szKey;
    aSeen.push_back(sKey);
    int n = std::stoi(sKey.substr(0, 6));
    if (n % 4 != 0 || n < 8) continue;
    if (iStep % 7 == 3) {
      // A longer or shorter key right behind the cursor, which ends on it.
      e = Entry(key(n - 1));
      ASSERT_EQ(add_key(&e, &ix_), 1);
      model.insert(key(n - 1));
      aSeen.push_back(key(n - 1));
    } else if (iStep % 5 == 1 || iStep % 11 == 5) {
      // A key two entries behind added or removed: the entries between it
      // and the cursor move, and the cursor is put back on its key.
      std::string sOther = key(iStep % 5 == 1 ? n - 6 : n - 8);
      e = Entry(sOther);
      if (model.count(sOther)) {
        ASSERT_EQ(delete_key(&e, &ix_), 1);
        model.erase(sOther);
      } else {
        ASSERT_EQ(add_key(&e, &ix_), 1);
        model.insert(sOther);
      }
      e = Entry(sKey);
      ASSERT_EQ(find_exact(&e, &ix_), 1);
    }
  }
  aWant.assign(model.rbegin(), model.rend());
  auto [itSeen, itWant] = std::mismatch(aSeen.begin(), aSeen.end(), aWant.begin(), aWant.end());
  EXPECT_TRUE(itSeen == aSeen.end() && itWant == aWant.end())
      << "first difference after " << (itSeen - aSeen.begin()) << " keys: walked "
      << (itSeen == aSeen.end() ? "(end)" : *itSeen) << ", expected "
      << (itWant == aWant.end() ? "(end)" : *itWant);
  ExpectConsistent();
}

TEST_F(KeysTest, KeysLongerThan119BytesAreRefused) {
  Make();
  EXPECT_EQ(Add(std::string(119, 'q')), 1);
  index_entry e;
  std::memset(e.szKey, 'r', sizeof e.szKey);  // 120 bytes and no zero
  e.lRecPtr = 1;
  long cWrites = gBtree.cWrites;
  EXPECT_EQ(add_key(&e, &ix_), 0);
  EXPECT_EQ(find_key(&e, &ix_), 0);
  EXPECT_EQ(find_exact(&e, &ix_), 0);
  EXPECT_EQ(delete_key(&e, &ix_), 0);
  EXPECT_EQ(gBtree.cWrites, cWrites);
  EXPECT_EQ(KeysOf(Forward()), std::vector<std::string>{std::string(119, 'q')});
}

TEST_F(KeysTest, InsertionThatWouldPassTheDepthLimitIsRefused) {
  gBtree.iLevelLimit = 2;
  Make();
  int cAdded = 0;
  while (Add(SizedKey(cAdded, 100), cAdded) == 1) ++cAdded;
  EXPECT_EQ(Levels(), 2);
  EXPECT_GT(cAdded, 50);
  ExpectConsistent();
  EXPECT_EQ(Forward().size(), size_t(cAdded));
  // Only the full path is closed: a key for the half-full first leaf fits.
  EXPECT_EQ(Add(std::string(5, '-')), 1);
  EXPECT_EQ(Levels(), 2);
  ExpectConsistent();
}

}  // namespace
}  // namespace btreetest
