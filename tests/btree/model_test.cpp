// Randomized comparison with std::multimap: mixed adds, deletes, lookups and
// walks over keys of 1 to 119 bytes, with the index closed and reopened half
// way and its consistency checked every few hundred steps. Seeded, so a
// failure repeats; the seed and step are in every message.
#include <map>
#include <random>

#include "tests/btree/btree_fixture.h"

namespace btreetest {
namespace {

// Equal keys are ordered newest first, as the index places a new entry
// before every entry with the same key.
using Model = std::multimap<std::string, int32_t>;

class ModelTest : public IndexTest, public ::testing::WithParamInterface<int> {
 protected:
  std::mt19937 rng_{20261216u + static_cast<unsigned>(GetParam())};
  std::vector<std::string> pool_;  // keys met so far, for repeats and deletes

  int Rand(int n) { return static_cast<int>(rng_() % static_cast<unsigned>(n)); }

  // Mostly short keys over a small alphabet (many shared prefixes and
  // duplicates), some long ones, some with bytes above 127.
  std::string NewKey() {
    static const char kAlpha[] = "abAB09\xe9\x7f";
    int cb = Rand(10) == 0 ? 100 + Rand(20) : 1 + Rand(Rand(4) == 0 ? 119 : 6);
    std::string s;
    for (int i = 0; i < cb; ++i) s += Rand(8) == 0 ? static_cast<char>(1 + Rand(255)) : kAlpha[Rand(8)];
    return s;
  }
  std::string AnyKey() {
    if (!pool_.empty() && Rand(3) != 0) return pool_[Rand(static_cast<int>(pool_.size()))];
    return NewKey();
  }
  static Walk ModelWalk(const Model& m) { return Walk(m.begin(), m.end()); }
  static Model::iterator FindExact(Model& m, const std::string& sKey, int32_t lRecPtr, bool fDup) {
    auto [it, end] = m.equal_range(sKey);
    if (!fDup) return it == end ? m.end() : it;
    for (; it != end; ++it)
      if (it->second == lRecPtr) return it;
    return m.end();
  }
};

TEST_P(ModelTest, AgreesWithMultimapThroughGrowthAndShrinkage) {
  const bool fDup = GetParam() != 0;
  Make(fDup);
  Model m;
  constexpr int kSteps = 24000;
  for (int iStep = 0; iStep < kSteps; ++iStep) {
    SCOPED_TRACE("step " + std::to_string(iStep));
    const bool fGrowing = iStep < kSteps / 2;
    int iOp = Rand(100);
    int iAddShare = fGrowing ? 55 : 20;
    int iDeleteShare = fGrowing ? 25 : 55;
    std::string sKey = AnyKey();
    int32_t lRecPtr = Rand(4);
    if (iOp < iAddShare) {
      bool fPresent = m.count(sKey) != 0;
      int r = Add(sKey, lRecPtr);
      if (fDup || !fPresent) {
        ASSERT_EQ(r, 1);
        m.emplace_hint(m.lower_bound(sKey), sKey, lRecPtr);
        pool_.push_back(sKey);
      } else {
        ASSERT_EQ(r, 0);
      }
    } else if (iOp < iAddShare + iDeleteShare) {
      // Mostly entries that exist, sometimes a miss.
      auto jt = m.find(sKey);
      if (jt != m.end() && Rand(5) != 0) lRecPtr = jt->second;
      auto it = FindExact(m, sKey, lRecPtr, fDup);
      index_entry e = Entry(sKey, lRecPtr);
      ASSERT_EQ(delete_key(&e, &ix_), it == m.end() ? 0 : 1);
      if (it != m.end()) {
        EXPECT_EQ(e.lRecPtr, it->second);
        m.erase(it);
      }
    } else if (iOp < iAddShare + iDeleteShare + 8) {
      index_entry e = Entry(sKey, 99);
      auto it = m.lower_bound(sKey);
      bool fHit = it != m.end() && it->first == sKey;
      ASSERT_EQ(find_key(&e, &ix_), fHit ? 1 : 0);
      if (fHit) {
        EXPECT_EQ(e.lRecPtr, it->second);
      }
    } else if (iOp < iAddShare + iDeleteShare + 14) {
      index_entry e = Entry(sKey, 99);
      auto it = m.lower_bound(sKey);
      int r = locate_key(&e, &ix_);
      if (it == m.end()) {
        ASSERT_EQ(r, BT_END);
      } else {
        ASSERT_EQ(r, it->first == sKey ? 1 : 0);
        EXPECT_EQ(std::string(e.szKey), it->first);
        EXPECT_EQ(e.lRecPtr, it->second);
        // Step a little from there both ways.
        auto jt = std::next(it);
        index_entry f = e;
        if (jt == m.end()) {
          EXPECT_EQ(next_key(&f, &ix_), BT_END);
        } else {
          ASSERT_EQ(next_key(&f, &ix_), 1);
          EXPECT_EQ(std::string(f.szKey), jt->first);
          ASSERT_EQ(prev_key(&f, &ix_), 1);
          EXPECT_EQ(std::string(f.szKey), it->first);
        }
      }
    } else {
      index_entry e = Entry(sKey, lRecPtr);
      auto it = FindExact(m, sKey, lRecPtr, fDup);
      ASSERT_EQ(find_exact(&e, &ix_), it == m.end() ? 0 : 1);
      if (it != m.end()) {
        EXPECT_EQ(e.lRecPtr, it->second);
        auto kt = it == m.begin() ? m.end() : std::prev(it);
        index_entry f = e;
        if (kt == m.end()) {
          EXPECT_EQ(prev_key(&f, &ix_), BT_END);
        } else {
          ASSERT_EQ(prev_key(&f, &ix_), 1);
          EXPECT_EQ(std::string(f.szKey), kt->first);
          EXPECT_EQ(f.lRecPtr, kt->second);
        }
      }
    }
    if (iStep == kSteps / 3) Reopen(fDup);
    if (iStep % 400 == 399 || iStep == kSteps - 1) {
      ASSERT_EQ(check_index(&ix_), 0) << [&] {
        std::string s;
        check_index(&ix_, &s);
        return s;
      }();
      Walk w = ModelWalk(m);
      ASSERT_EQ(Forward(), w);
      Walk b(w.rbegin(), w.rend());
      ASSERT_EQ(Backward(), b);
    }
  }
  // Empty the index completely: the root must end as an empty leaf.
  while (!m.empty()) {
    auto it = m.begin();
    std::advance(it, Rand(static_cast<int>(m.size())));
    ASSERT_EQ(Delete(it->first, it->second), 1);
    m.erase(FindExact(m, it->first, it->second, fDup));
    if (m.size() % 250 == 0) {
      ExpectConsistent();
      ASSERT_EQ(Forward(), ModelWalk(m));
    }
  }
  EXPECT_EQ(Levels(), 1);
  ExpectConsistent();
  index_entry e = Entry("unchanged", 5);
  EXPECT_EQ(first_key(&e, &ix_), BT_END);
  EXPECT_STREQ(e.szKey, "unchanged");
}

INSTANTIATE_TEST_SUITE_P(DuplicatesOffAndOn, ModelTest, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param ? "Duplicates" : "UniqueKeys"; });

}  // namespace
}  // namespace btreetest
