// zelk's standard output on a full disk (/dev/full): the listing of an HTML
// run, or the mbox, is lost, so the run must not end with exit code 0.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/faults/fault_fixture.h"

namespace {

TEST(StdoutFull, ListingThatCannotBeWrittenEndsWithExitThree) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  faulttest::FaultDir dir;
  std::string sBase = dir.SynthBase(200);
  const struct {
    const char* pszMode;
    const char* pszErr;
  } cases[] = {
      {"-Oh", "Error writing to standard output: No space left on device\n"},
      {"-Oj", "Error writing to standard output: No space left on device\n"},
      // Standard output is the mailbox: the stop's echo goes to standard error.
      {"-Om",
       "Terminating:  Error writing to standard output\n"
       "zelk: Error writing to standard output: No space left on device\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszMode);
    std::string sZelk = testutil::BinPath("zelk"), sErr = dir / "stderr";
    std::string sTmp = "TMPDIR=" + dir.Tmp();
    std::vector<std::string> asArgs = {sZelk, c.pszMode, sBase};
    std::vector<char*> argv, envp = {sTmp.data(), nullptr};
    for (auto& s : asArgs) argv.push_back(s.data());
    argv.push_back(nullptr);
    int fdOut = open("/dev/full", O_WRONLY);
    int fdErr = open(sErr.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fdOut, 0);
    ASSERT_GE(fdErr, 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      dup2(fdOut, 1);
      dup2(fdErr, 2);
      if (chdir(dir.RunDir().c_str()) != 0) _exit(126);
      execve(sZelk.c_str(), argv.data(), envp.data());
      _exit(127);
    }
    close(fdOut);
    close(fdErr);
    int iStatus = 0;
    ASSERT_EQ(waitpid(pid, &iStatus, 0), pid);
    ASSERT_TRUE(WIFEXITED(iStatus));
    EXPECT_EQ(WEXITSTATUS(iStatus), 3);
    EXPECT_EQ(testutil::ReadFile(sErr), c.pszErr);
    EXPECT_TRUE(faulttest::ListDir(dir.Tmp()).empty());
  }
}

}  // namespace
