// The dump tool on an index with inner blocks and a free list, and on copies
// of it with one fault each.
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

#include "tests/btree/btree_fixture.h"

namespace btreetest {
namespace {

using namespace btree;

// Each test gets a freshly built, closed index file, which the tool reads as a separate process.
class DumpTest : public IndexTest {
 protected:
  void SetUp() override {
    IndexTest::SetUp();
    if (!std::filesystem::exists(testutil::BinPath("btreedump")))
      GTEST_SKIP() << "btreedump is not built";
    Make();
    // 37 and 400 share no factor, so each number 0..399 comes once, scattered: 0, 37, up to 370,
    // then 7.
    for (int i = 0; i < 400; ++i) ASSERT_EQ(Add(SizedKey(i * 37 % 400, 40), i), 1);
    // Deletes 134 of the 400; with duplicates allowed, the pointer i must match as well as the
    // key.
    for (int i = 0; i < 400; i += 3) ASSERT_EQ(Delete(SizedKey(i * 37 % 400, 40), i), 1);
    close_index(&ix_);
  }
  testutil::RunResult Dump(const std::string& sPath) {
    testutil::RunOptions opt;
    opt.args = {sPath};
    return testutil::Run(testutil::BinPath("btreedump"), opt);
  }
  void Patch(off_t iPos, int32_t lValue) {
    uint8_t ab[4];
    put32(ab, lValue);
    int fd = ::open(Path().c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, ab, 4, iPos), 4);
    ::close(fd);
  }
};

TEST_F(DumpTest, ConsistentIndexShowsEveryBlockAndExitsZero) {
  std::string sFile = testutil::ReadFile(Path());
  testutil::RunResult r = Dump(Path());
  EXPECT_EQ(r.iExit, 0) << r.sOut;
  EXPECT_NE(r.sOut.find("header: levels " + std::to_string(Word(sFile, 1028)) +
                       ", free-list head " + std::to_string(Word(sFile, 1024))),
            std::string::npos);
  for (size_t l = 1032; l < sFile.size(); l += 1024)
    EXPECT_NE(r.sOut.find("block at " + std::to_string(l) + ": "), std::string::npos) << l;
  EXPECT_NE(r.sOut.find("free list: " + std::to_string(Word(sFile, 1024))), std::string::npos);
  // Key 1 went in at i = 173 (173 * 37 = 6401 = 16 * 400 + 1); 173 is no multiple of 3, so it
  // survived the deletes.
  EXPECT_NE(r.sOut.find("key \"" + SizedKey(1, 40) + "\""), std::string::npos);
  EXPECT_TRUE(r.sOut.ends_with("check: consistent\n")) << r.sOut;
}

TEST_F(DumpTest, EachKindOfFaultIsReportedWithItsCheckNumber) {
  const std::string sGood = testutil::ReadFile(Path());
  const int32_t lFreeHead = Word(sGood, 1024);
  // The last two cases need a freed block to lose or to mark wrongly.
  ASSERT_NE(lFreeHead, -1);
  const int32_t lLeaf = Word(sGood, 8);  // the first leaf
  // 1013 is one byte more than a block holds; one level too many contradicts the leaves' real
  // depth; a list head of -1 leaves freed blocks in neither tree nor list; -1 overwrites the -2
  // that marks a free block.
  struct {
    const char* pszName;
    off_t iPos;
    int32_t lValue;
    const char* pszReport;
  } aCases[] = {
      {"levels", 1028, 40, "check 1 failed"},
      {"bytes used", lLeaf + 4, 1013, "check 2 failed"},
      {"key order", lLeaf + 12 + 8, 0x39393939, "check 3 failed"},  // "9999..." first
      {"leaf depth", 1028, Word(sGood, 1028) + 1, "check 4 failed"},
      {"block lost", 1024, -1, "check 5 failed"},
      {"free mark", lFreeHead + 8, -1, "check 6 failed"},
  };
  for (const auto& c : aCases) {
    SCOPED_TRACE(c.pszName);
    // Restores the good bytes, so faults do not add up from case to case.
    dir_.Write("sel.idx", sGood);
    Patch(c.iPos, c.lValue);
    testutil::RunResult r = Dump(Path());
    EXPECT_EQ(r.iExit, 1);
    EXPECT_NE(r.sOut.find(c.pszReport), std::string::npos) << r.sOut;
    EXPECT_EQ(r.sOut.find("check: consistent"), std::string::npos);
  }
  // 1000 bytes end inside the 1032-byte header.
  dir_.Write("sel.idx", sGood.substr(0, 1000));
  EXPECT_EQ(Dump(Path()).iExit, 1);
}

}  // namespace
}  // namespace btreetest
