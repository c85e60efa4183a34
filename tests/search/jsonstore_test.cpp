// The JSON listing's line store: every line read back by its place as it
// was appended (or made in place), whether it stayed in memory, straddles two blocks, went to
// the file when the cap was passed, or was held and then moved with the
// lines after it.
#include "search/deliver/jsonstore.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

// Lines of lengths that do not divide the block, so that some straddle two.
std::vector<std::string> Lines(size_t cTotal) {
  std::vector<std::string> as;
  size_t cb = 0;
  for (int i = 0; cb < cTotal; ++i) {
    std::string s = "{\"n\":" + std::to_string(i) + ",\"x\":\"";
    s.append(static_cast<size_t>(1 + (i * 7919) % 5000), static_cast<char>('a' + i % 26));
    s += "\"}\n";
    cb += s.size();
    as.push_back(std::move(s));
  }
  return as;
}

std::string ReadBack(const JsonStore& store, int64_t lAt, size_t cb) {
  char* pch = nullptr;
  size_t cbBuf = 0;
  FILE* pf = open_memstream(&pch, &cbBuf);
  const bool fOk = store.Put(lAt, cb, pf);
  fclose(pf);
  std::string s(pch, cbBuf);
  free(pch);
  return fOk ? s : "<refused>";
}

}  // namespace

TEST(JsonStoreTest, EveryLineReadsBackWhereverItWasKept) {
  struct Case {
    const char* pszWhat;
    size_t cbHeldMax;
    long iMoveAt;  // the line before which the lines go to the file; -1 never
    bool fInFile;
  };
  const Case aCases[] = {
      {"held in memory", 8 * JSON_BLOCK, -1, false},
      {"file from the start", 0, -1, true},
      {"past the cap", 2 * JSON_BLOCK, -1, true},
      {"held, then moved", 8 * JSON_BLOCK, 300, true},
  };
  const std::vector<std::string> as = Lines(3 * JSON_BLOCK + 12345);
  for (const Case& c : aCases) {
    SCOPED_TRACE(c.pszWhat);
    JsonStore store;
    store.SetHeldMax(c.cbHeldMax);
    std::vector<int64_t> alAt;
    int64_t lNext = 0;
    for (size_t i = 0; i < as.size(); ++i) {
      if (static_cast<long>(i) == c.iMoveAt) store.MoveToFile();
      if (i % 2 == 0) {
        alAt.push_back(store.Append(as[i].data(), as[i].size()));
      } else {
        // Made in place, as the line maker does: room for more than it uses.
        char* pch = store.Room(as[i].size() + 4000);
        memcpy(pch, as[i].data(), as[i].size());
        alAt.push_back(store.Commit(as[i].size()));
      }
      EXPECT_EQ(alAt.back(), lNext);
      lNext += static_cast<int64_t>(as[i].size());
    }
    EXPECT_EQ(store.InFile(), c.fInFile);
    store.Seal();
    EXPECT_EQ(store.Size(), lNext);
    // Backward, as the writer reads them.
    for (size_t i = as.size(); i-- > 0;) {
      ASSERT_EQ(ReadBack(store, alAt[i], as[i].size()), as[i]) << "line " << i;
    }
    EXPECT_EQ(ReadBack(store, lNext - 1, 2), "<refused>");
    EXPECT_EQ(ReadBack(store, -1, 1), "<refused>");
  }
}
