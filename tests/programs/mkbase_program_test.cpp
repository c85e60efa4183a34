// mkbase as a user meets it: --help, a Maildir (cur/ and new/, never tmp/),
// and its place beside zelk after cmake --install.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/programs/cgi_pages.h"
#include "tests/testutil/run_program.h"

namespace {

using testutil::RunOptions;
using testutil::RunResult;
using testutil::ScratchDir;

RunResult RunTool(const std::string& sProgram, const std::vector<std::string>& args) {
  RunOptions opt;
  opt.args = args;
  return testutil::Run(sProgram, opt);
}

std::string Mail(const std::string& sSubject, const std::string& sDay) {
  return "From: jo@example.org\nSubject: " + sSubject + "\nDate: " + sDay +
         " Feb 1997 10:00:00 GMT\n\nbody of " + sSubject + "\n";
}

TEST(MkbaseProgram, HelpGoesToStandardOutput) {
  for (const char* psz : {"--help", "-h"}) {
    RunResult r = RunTool("mkbase", {psz});
    EXPECT_EQ(0, r.iExit);
    EXPECT_EQ(0u, r.sOut.find("usage: mkbase ")) << r.sOut;
    EXPECT_NE(std::string::npos, r.sOut.find("--maildir")) << r.sOut;
    EXPECT_EQ("", r.sErr);
  }
  // A command line it does not take: the usage text on standard error.
  RunResult r = RunTool("mkbase", {"--mbox"});
  EXPECT_EQ(2, r.iExit);
  EXPECT_EQ("", r.sOut);
  EXPECT_EQ(0u, r.sErr.find("usage: mkbase ")) << r.sErr;
}

// A Maildir's messages of cur/ and new/ in name order; tmp/ holds
// deliveries still being written and dot-files are no messages.
TEST(MkbaseProgram, MaildirGivesTheMessagesOfCurAndNew) {
  ScratchDir dir;
  dir.Write("md/cur/1000000002.M1P1.host:2,S", Mail("second", "26"));
  dir.Write("md/new/1000000001.M1P1.host", Mail("first", "25"));
  dir.Write("md/new/1000000003.M1P1.host", Mail("third", "27"));
  dir.Write("md/tmp/1000000004.M1P1.host", Mail("half written", "28"));
  dir.Write("md/cur/.hidden", Mail("hidden", "28"));
  const std::string sBase = dir / "md.9x";
  RunResult rMk = RunTool("mkbase", {"--maildir", dir / "md", "-o", sBase});
  ASSERT_EQ(0, rMk.iExit) << rMk.sErr;
  EXPECT_EQ("mkbase: wrote 3 messages, ", rMk.sErr.substr(0, 26)) << rMk.sErr;

  RunResult rList = RunTool("mkbase", {"--maildir", dir / "md", "--list", "-o", dir / "again.9x"});
  ASSERT_EQ(0, rList.iExit);
  // Records in name order: first (new), second (cur), third (new).
  RunResult r = RunTool("zelk", {"-Om", sBase});
  ASSERT_EQ(0, r.iExit) << r.sErr;
  EXPECT_EQ("From jo@example.org Tue Feb 25 00:00:00 1997\n" + Mail("first", "25") + "\n" +
                "From jo@example.org Wed Feb 26 00:00:00 1997\n" + Mail("second", "26") + "\n" +
                "From jo@example.org Thu Feb 27 00:00:00 1997\n" + Mail("third", "27") + "\n",
            r.sOut);
  EXPECT_EQ(testutil::ReadFile(sBase), testutil::ReadFile(dir / "again.9x"));

  // Not a Maildir: the reason, and no base left behind.
  ASSERT_EQ(0, mkdir((dir / "empty").c_str(), 0755));
  RunResult rBad = RunTool("mkbase", {"--maildir", dir / "empty", "-o", dir / "bad.9x"});
  EXPECT_EQ(1, rBad.iExit);
  EXPECT_NE(std::string::npos, rBad.sErr.find("empty/cur")) << rBad.sErr;
  struct stat st {};
  EXPECT_NE(0, stat((dir / "bad.9x").c_str(), &st));
}

// cmake --install puts mkbase and its manual page beside zelk's.
TEST(MkbaseProgram, InstalledBesideZelk) {
  ScratchDir dir;
  const std::string sCmd = "cmake --install '" + std::string(ZELK_BIN_DIR) + "/..' --prefix '" +
                           dir.path() + "' > '" + (dir / "install.log") + "' 2>&1";
  ASSERT_EQ(0, system(sCmd.c_str())) << testutil::ReadFile(dir / "install.log");
  for (const char* psz : {"bin/zelk", "bin/mkbase", "share/man/man1/zelk.1",
                          "share/man/man1/mkbase.1"}) {
    struct stat st {};
    EXPECT_EQ(0, stat((dir / psz).c_str(), &st)) << psz;
  }
  RunResult r = RunTool(dir / "bin/mkbase", {"--help"});
  EXPECT_EQ(0, r.iExit);
}

}  // namespace
