// The in-memory selection against the index: the same keys added in the same
// order must walk in the same order both ways, ties included, whether they
// stay in memory or spill to sorted runs that are merged.
#include "search/deliver/memselection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "btree/btree.h"
#include "tests/testutil/run_program.h"

namespace {

using Walk = std::vector<std::pair<std::string, int32_t>>;
using Keys = std::vector<std::string>;

index_entry Entry(const std::string& s, int32_t lRec) {
  index_entry e{};
  memcpy(e.szKey, s.data(), s.size());
  e.lRecPtr = lRec;
  return e;
}

template <typename FirstFn, typename NextFn>
Walk WalkAll(FirstFn first, NextFn next) {
  Walk w;
  index_entry e{};
  for (int r = first(&e); r == 1; r = next(&e)) w.emplace_back(e.szKey, e.lRecPtr);
  return w;
}

class MemSelectionTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetBtree(); }
  void TearDown() override { ResetBtree(); }

  // The index's walks of the keys, each with its place as record pointer.
  std::pair<Walk, Walk> IndexWalks(const Keys& aKeys) {
    index_descriptor ix{};
    std::string sPath = dir_ / "sel.idx";
    EXPECT_EQ(make_index(sPath.c_str(), &ix, 1), 1);
    for (size_t i = 0; i < aKeys.size(); ++i) {
      index_entry e = Entry(aKeys[i], static_cast<int32_t>(i));
      EXPECT_EQ(add_key(&e, &ix), 1);
    }
    Walk f = WalkAll([&](index_entry* p) { return first_key(p, &ix); },
                     [&](index_entry* p) { return next_key(p, &ix); });
    Walk b = WalkAll([&](index_entry* p) { return last_key(p, &ix); },
                     [&](index_entry* p) { return prev_key(p, &ix); });
    discard_index(&ix);
    return {f, b};
  }

  std::unique_ptr<MemSelection> Held(const Keys& aKeys, size_t cbCap) {
    auto p = std::make_unique<MemSelection>(cbCap, dir_.path().c_str());
    for (size_t i = 0; i < aKeys.size(); ++i) {
      index_entry e = Entry(aKeys[i], static_cast<int32_t>(i));
      EXPECT_EQ(p->Add(&e), 1);
    }
    EXPECT_EQ(p->Count(), static_cast<long>(aKeys.size()));
    return p;
  }

  // Both walks of the held keys equal the index's, with the cap given.
  void ExpectSameAsIndex(const Keys& aKeys, size_t cbCap, int cRunsAtLeast) {
    auto [f, b] = IndexWalks(aKeys);
    ASSERT_EQ(f.size(), aKeys.size());
    auto pf = Held(aKeys, cbCap);
    EXPECT_GE(pf->Runs(), cRunsAtLeast);
    EXPECT_EQ(WalkAll([&](index_entry* p) { return pf->First(p); },
                      [&](index_entry* p) { return pf->Next(p); }),
              f);
    auto pb = Held(aKeys, cbCap);
    EXPECT_EQ(WalkAll([&](index_entry* p) { return pb->Last(p); },
                      [&](index_entry* p) { return pb->Prev(p); }),
              b);
  }

  testutil::ScratchDir dir_;
};

// Keys shaped like the listing's and the packet's: date, file, size, text;
// few distinct values so equal keys abound; prefixes and high bytes too.
Keys MixedKeys(int n, int cDistinct, unsigned uSeed) {
  std::mt19937 rng(uSeed);
  Keys a;
  for (int i = 0; i < n; ++i) {
    int k = static_cast<int>(rng() % static_cast<unsigned>(cDistinct));
    std::string s = "1993040" + std::to_string(k % 10) + ">" + std::to_string(k % 3) + ">" +
                    std::to_string(1000 + k);
    if (k % 7 == 0) s.resize(4);                         // a prefix of the others
    if (k % 11 == 0) s += "\xe9t\xc3\xa9 subject";       // bytes past 0x7f
    if (k % 13 == 0) s.append(KEY_MAX - s.size(), 'z');  // the longest key
    a.push_back(s);
  }
  return a;
}

// Keys that end or differ at the edges of the sort's 8- and 16-byte
// prefixes, with bytes past 0x7f there: cut from one text and changed.
Keys PrefixEdgeKeys(int n, unsigned uSeed) {
  const std::string sText = "19930401>12>3456>Re: subject";
  std::mt19937 rng(uSeed);
  Keys a;
  for (int i = 0; i < n; ++i) {
    std::string s = sText.substr(0, 6 + rng() % 14);  // 6 to 19 bytes
    if (rng() % 2) s[std::min<size_t>(s.size() - 1, 7 + rng() % 11)] = "A\x80\xff"[rng() % 3];
    a.push_back(s);
  }
  return a;
}

TEST_F(MemSelectionTest, WalksAsTheIndexInMemoryAndSpilled) {
  struct Case {
    const char* pszName;
    Keys aKeys;
    size_t cbCap;
    int cRuns;
  } aCases[] = {
      {"in memory", MixedKeys(3000, 400, 1), SELECTION_MEM_DEFAULT, 0},
      {"spilled, distinct", MixedKeys(3000, 1000000, 2), 4096, 20},
      {"spilled, many equal", MixedKeys(5000, 5, 3), 2048, 40},
      {"all equal, spilled", Keys(2000, "19930401>0>512"), 1024, 40},
      {"one key", Keys(1, "x"), 1024, 0},
      {"ends and changes at the prefix edges", PrefixEdgeKeys(3000, 5), SELECTION_MEM_DEFAULT, 0},
      {"cap of one key (a few fit)", MixedKeys(300, 50, 4), 1, 40},
  };
  for (const Case& c : aCases) {
    SCOPED_TRACE(c.pszName);
    ExpectSameAsIndex(c.aKeys, c.cbCap, c.cRuns);
  }
}

TEST_F(MemSelectionTest, EmptyWalksEndAtOnceAndAWalkGoesOneWay) {
  MemSelection sel(4096, dir_.path().c_str());
  index_entry e = Entry(std::string(KEY_MAX, 'k'), 1);
  EXPECT_EQ(sel.Add(&e), 1);
  MemSelection empty(4096, dir_.path().c_str());
  index_entry out{};
  EXPECT_EQ(empty.First(&out), BT_END);
  EXPECT_EQ(empty.Last(&out), BT_END);
  EXPECT_EQ(sel.First(&out), 1);
  EXPECT_EQ(std::string(out.szKey), std::string(KEY_MAX, 'k'));
  EXPECT_EQ(sel.Next(&out), BT_END);
  EXPECT_EQ(sel.Prev(&out), BT_END) << "a walk goes one way";
}

TEST_F(MemSelectionTest, SpillToAMissingDirectoryIsRefused) {
  MemSelection sel(1, (dir_ / "no such dir").c_str());
  index_entry e = Entry("19930401>0>1", 0);
  EXPECT_EQ(sel.Add(&e), 1) << "the first key fits";
  int i = 1;
  while (i < 100 && sel.Add(&e) == 1) ++i;
  EXPECT_LT(i, 100) << "a key past the cap must spill, and cannot";
  EXPECT_EQ(sel.Count(), i);
}

}  // namespace
