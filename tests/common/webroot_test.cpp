/*
 * Checks that files and folders open only when their real path, after links and '..' are resolved,
 * lies under a given root, and that the root setting is read from the environment. The fixture
 * builds a small tree with files inside, beside and above the root, plus links that stay inside or
 * lead out. Tests that need only a yes or no go through PathInsideRoot, while those about the
 * descriptor or errno call the openers directly.
 */
#include "common/webroot.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <climits>
#include <cstdlib>
#include <string>

#include "tests/testutil/run_program.h"

namespace {

// 1 when OpenInsideRoot opens the file; the descriptor is closed again.
int PathInsideRoot(const char* pszPath, const char* pszRoot) {
  // Every refusal becomes 0 here, whatever its errno, so tests that care about the reason can't
  // use this helper.
  int fd = OpenInsideRoot(pszPath, pszRoot);
  if (fd < 0) return 0;
  close(fd);
  return 1;
}

class WebRootTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.Write("base/a.9x", "a");
    dir_.Write("base/sub/b.9x", "b");
    dir_.Write("base2/c.9x", "c");
    dir_.Write("secret", "s");
    // A relative link target is resolved from the folder that holds the link, so base/escape leads
    // to the secret beside base, and base/up to the scratch folder itself. symlink fails if the
    // name exists, so this needs an empty scratch folder; a failed ASSERT here keeps the test body
    // from running.
    ASSERT_EQ(symlink("../secret", (dir_ / "base/escape").c_str()), 0);
    ASSERT_EQ(symlink("..", (dir_ / "base/up").c_str()), 0);
    ASSERT_EQ(symlink("sub/b.9x", (dir_ / "base/inner").c_str()), 0);
    ASSERT_EQ(symlink("base", (dir_ / "rootlink").c_str()), 0);
  }
  testutil::ScratchDir dir_;
};

TEST_F(WebRootTest, OnlyFilesWhoseRealPathLiesUnderTheRoot) {
  const std::string sRoot = dir_ / "base";
  const struct {
    std::string sPath;
    int fInside;
  } cases[] = {
      {dir_ / "base/a.9x", 1},
      {dir_ / "base/sub/b.9x", 1},
      {dir_ / "base/sub/../a.9x", 1},
      {dir_ / "base/inner", 1},            // link that stays inside
      {dir_ / "base/../secret", 0},        // '..' out of the root
      {dir_ / "base/sub/../../secret", 0},
      {dir_ / "base/escape", 0},           // link that points out
      {dir_ / "base/up/secret", 0},
      {dir_ / "base2/c.9x", 0},            // shares the root's name as a prefix
      {dir_ / "base", 0},                  // the root itself is no file
      {dir_ / "base/", 0},
      {dir_ / "base/missing.9x", 0},
      {"/etc/passwd", 0},
      {"", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PathInsideRoot(c.sPath.c_str(), sRoot.c_str()), c.fInside) << c.sPath;
  }
}

TEST_F(WebRootTest, RootMayBeALinkOrRelativeOrEndInSlash) {
  EXPECT_EQ(PathInsideRoot((dir_ / "base/a.9x").c_str(), (dir_ / "rootlink").c_str()), 1);
  EXPECT_EQ(PathInsideRoot((dir_ / "base/a.9x").c_str(), (dir_ / "base/").c_str()), 1);
  char szOld[PATH_MAX];
  ASSERT_NE(getcwd(szOld, sizeof szOld), nullptr);
  // Relative paths and a relative root are both taken from the working directory, not one from the
  // other: "base/sub/b.9x" is not looked up below "base". The directory belongs to the whole
  // process, so it is put back for later tests.
  ASSERT_EQ(chdir(dir_.path().c_str()), 0);
  EXPECT_EQ(PathInsideRoot("base/sub/b.9x", "base"), 1);
  EXPECT_EQ(PathInsideRoot("secret", "base"), 0);
  ASSERT_EQ(chdir(szOld), 0);
}

TEST_F(WebRootTest, MissingRootHoldsNothingAndSlashHoldsEverything) {
  EXPECT_EQ(PathInsideRoot((dir_ / "base/a.9x").c_str(), (dir_ / "nowhere").c_str()), 0);
  EXPECT_EQ(PathInsideRoot((dir_ / "base/a.9x").c_str(), nullptr), 0);
  // The root "/" already ends in its separator; appending another before comparing would give
  // "//", which no real path starts with.
  EXPECT_EQ(PathInsideRoot((dir_ / "secret").c_str(), "/"), 1);
}

TEST_F(WebRootTest, OpensTheFileItselfBlockingAndOnlyRegularFiles) {
  const std::string sRoot = dir_ / "base";
  int fd = OpenInsideRoot((dir_ / "base/inner").c_str(), sRoot.c_str());
  ASSERT_GE(fd, 0);
  // Zero-filled, so the single byte read is already a terminated string for the comparison.
  char ach[8] = {};
  EXPECT_EQ(read(fd, ach, sizeof ach), 1);
  EXPECT_STREQ(ach, "b");
  EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
  close(fd);

  // A FIFO would block an open for reading until a writer comes; it is
  // refused at once. So are a folder and a device reached through a link.
  ASSERT_EQ(mkfifo((dir_ / "base/fifo").c_str(), 0600), 0);
  ASSERT_EQ(symlink("/dev/zero", (dir_ / "base/zero").c_str()), 0);
  const struct {
    const char* pszName;
    int iErrno;
  } cases[] = {{"base/fifo", EINVAL}, {"base/sub", EISDIR}, {"base/zero", EACCES}};
  for (const auto& c : cases) {
    // Cleared so that an errno left by the previous case can't pass for this one's.
    errno = 0;
    EXPECT_EQ(OpenInsideRoot((dir_ / c.pszName).c_str(), sRoot.c_str()), -1) << c.pszName;
    EXPECT_EQ(errno, c.iErrno) << c.pszName;
  }
}

TEST_F(WebRootTest, FoldersToListAreTheRootOrInsideIt) {
  // The root is given through a link while the folders use the real name, so a plain comparison of
  // the two strings would refuse even dir_/base.
  const std::string sRoot = dir_ / "rootlink";
  const struct {
    std::string sDir;
    bool fOpened;
  } cases[] = {
      {dir_ / "base", true},    {dir_ / "base/", true},     {dir_ / "base/sub", true},
      {dir_ / "base/up", false}, {dir_ / "base2", false},   {dir_.path(), false},
      {"/usr/bin", false},      {dir_ / "base/a.9x", false}, {dir_ / "base/none", false},
  };
  for (const auto& c : cases) {
    errno = 0;
    int fd = OpenDirInsideRoot(c.sDir.c_str(), sRoot.c_str());
    EXPECT_EQ(fd >= 0, c.fOpened) << c.sDir;
    if (fd >= 0) {
      close(fd);
    } else {
      // Outside the root looks exactly like a folder that does not exist.
      EXPECT_TRUE(errno == ENOENT || errno == ENOTDIR) << c.sDir << " errno " << errno;
    }
  }
}

TEST(MsgBaseRoot, UnsetOrEmptyIsNull) {
  unsetenv("MSGBASE_ROOT");
  EXPECT_EQ(MsgBaseRoot(), nullptr);
  setenv("MSGBASE_ROOT", "", 1);
  EXPECT_EQ(MsgBaseRoot(), nullptr);
  // Set after two calls have returned null, so a result cached from the first call would fail
  // here.
  setenv("MSGBASE_ROOT", "/srv/news", 1);
  EXPECT_STREQ(MsgBaseRoot(), "/srv/news");
  unsetenv("MSGBASE_ROOT");
}

}  // namespace
