// Shared plumbing of the index tests: a fresh component and scratch file per
// test, entry records from strings, whole walks, and raw views of the file.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "btree/btree.h"
#include "btree/btree_int.h"
#include "tests/testutil/run_program.h"

namespace btreetest {

using Walk = std::vector<std::pair<std::string, int32_t>>;

inline index_entry Entry(const std::string& sKey, int32_t lRecPtr = 0) {
  index_entry e;
  std::memset(&e, 0, sizeof e);
  e.lChild = 77;
  e.lRecPtr = lRecPtr;
  std::memcpy(e.szKey, sKey.data(), std::min<size_t>(sKey.size(), KEY_MAX + 1));
  return e;
}

// A key of exactly cb bytes that sorts by n (n below 10^6).
inline std::string SizedKey(int n, int cb) {
  char ach[16];
  std::snprintf(ach, sizeof ach, "%06d", n);
  std::string s(ach);
  s.resize(cb, 'x');
  return s;
}

// One little-endian int32 of a byte string.
inline int32_t Word(const std::string& sBytes, size_t iOfs) {
  return btree::get32(reinterpret_cast<const uint8_t*>(sBytes.data()) + iOfs);
}

class IndexTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetBtree(); }
  void TearDown() override {
    close_index(&ix_);
    ResetBtree();
  }

  // A fresh component whose files keep at most cFrames idle frames (0: every
  // block goes to the file when the slot rule makes it).
  void IdleFrames(long cFrames) {
    close_index(&ix_);
    ResetBtree();
    btree::gBtree.held.cFrameCap = cFrames;
  }
  std::string Path() const { return dir_ / "sel.idx"; }
  void Make(int fDup = 1) { ASSERT_EQ(make_index(Path().c_str(), &ix_, fDup), 1); }
  void Reopen(int fDup = 1) {
    close_index(&ix_);
    ASSERT_EQ(open_index(Path().c_str(), &ix_, fDup), 1);
  }
  int Add(const std::string& sKey, int32_t lRecPtr = 0) {
    index_entry e = Entry(sKey, lRecPtr);
    return add_key(&e, &ix_);
  }
  int Delete(const std::string& sKey, int32_t lRecPtr = 0) {
    index_entry e = Entry(sKey, lRecPtr);
    return delete_key(&e, &ix_);
  }
  Walk Forward() {
    Walk w;
    index_entry e = Entry("");
    for (int r = first_key(&e, &ix_); r == 1; r = next_key(&e, &ix_)) w.emplace_back(e.szKey, e.lRecPtr);
    return w;
  }
  Walk Backward() {
    Walk w;
    index_entry e = Entry("");
    for (int r = last_key(&e, &ix_); r == 1; r = prev_key(&e, &ix_)) w.emplace_back(e.szKey, e.lRecPtr);
    return w;
  }
  // The file as it is on disk after a flush.
  std::string FileBytes() {
    flush_index(&ix_);
    return testutil::ReadFile(Path());
  }
  void ExpectConsistent() {
    std::string sReport;
    EXPECT_EQ(check_index(&ix_, &sReport), 0) << sReport;
    const char* pszHeld = btree::held_problem();
    EXPECT_EQ(pszHeld, nullptr) << pszHeld;
  }
  int Levels() const { return btree::levels(&ix_); }

  testutil::ScratchDir dir_;
  index_descriptor ix_;
};

}  // namespace btreetest
