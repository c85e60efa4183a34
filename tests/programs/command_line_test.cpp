// zelk as a person at a shell meets it: for each command line, the bytes
// on standard output, the lines on standard error and the exit code. The
// mbox of -Om is standard output and nothing else; a run that could open
// none of its files is no success; --help; the warnings of surprises that
// leave the search as it was; the log where ZELK_LOG puts it; the summary
// of a packet. Then the recipe of the manual page, read by a real mutt.
#include <gtest/gtest.h>
#include <regex.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "tests/programs/cgi_pages.h"
#include "tests/programs/soup_reader.h"
#include "tests/testutil/run_program.h"

namespace {

using testutil::RunOptions;
using testutil::RunResult;
using testutil::ScratchDir;

const std::vector<std::string> kMsgs = {
    "From: Jo <jo@example.org>\nNewsgroups: alt.test\nSubject: hello\n"
    "Date: Tue, 25 Feb 1997 10:00:00 GMT\n\nlinux kernel\n",
    "From: ann@example.net\nSubject: mail note\nDate: Wed, 25 Feb 1998 10:00:00 GMT\n\n"
    "the kernel only\n",
};

// -Om -shello: the one news article.
const std::string kHelloMbox = "From jo@example.org Tue Feb 25 00:00:00 1997\n" + kMsgs[0] + "\n";

const std::string kNone = cgitest::kNone;
const std::string kIllegal = "Terminating:  Illegal usage\n";

bool Has(const std::string& sHay, const std::string& sNeedle) {
  return sHay.find(sNeedle) != std::string::npos;
}

// "$DIR" in an expected text stands for the scratch directory.
std::string InDir(std::string s, const std::string& sDir) {
  for (size_t i = s.find("$DIR"); i != std::string::npos; i = s.find("$DIR", i + sDir.size()))
    s.replace(i, 4, sDir);
  return s;
}

// A scratch directory as a user's: the base, Yarn's newsrc under HOME, a
// folder for a log elsewhere.
class Shell {
 public:
  Shell() {
    dir_.Write("base.9x", soupread::V9Base(kMsgs));
    dir_.Write("home/yarn/newsrc", "alt.test: 1\n");
    mkdir((dir_ / "logs").c_str(), 0755);
  }
  RunResult Zelk(const std::vector<std::string>& asArgs,
                 const std::map<std::string, std::string>& env = {}) const {
    RunOptions opt;
    opt.args = asArgs;
    opt.sDir = dir_.path();
    opt.env = env;
    for (auto& [sName, sValue] : opt.env) sValue = InDir(sValue, dir_.path());
    opt.env["HOME"] = dir_ / "home";
    return testutil::Run("zelk", opt);
  }
  const std::string& path() const { return dir_.path(); }
  std::string operator/(const std::string& s) const { return dir_ / s; }

 private:
  ScratchDir dir_;
};

std::string HelpText() {
  // Without arguments the whole help is printed too; its own test holds
  // the usage text byte for byte.
  Shell sh;
  return sh.Zelk({}).sOut;
}

TEST(CommandLine, OutputErrorsAndExitCodes) {
  enum OutCheck { kExact, kLinks, kRefused, kAny };
  struct Row {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    OutCheck check;
    std::string sOut;  // kExact: the bytes; kRefused: nothing (the usage text)
    int cLinks;        // kLinks: links on the page
    std::string sErr;
    int iExit;
  };
  const std::string sHelp = HelpText();
  regex_t re;
  const int iParen = regcomp(&re, "(", REG_EXTENDED | REG_NEWLINE | REG_NOSUB);
  char szParen[100];
  regerror(iParen, &re, szParen, sizeof szParen);
  const std::string kPage = cgitest::kZelkHead + kNone + cgitest::kTrailer;
  const std::string kNoneOpened = "zelk: none of the files named could be opened\n";
  const Row aRows[] = {
      // Nothing found, in each mode: -Om gives an empty mailbox.
      {{"-Om", "-snone", "base.9x"}, {}, kExact, "", 0, kNone, 0},
      {{"-Oh", "-snone", "base.9x"}, {}, kExact, kPage, 0, "", 0},
      {{"-Q", "-snone", "base.9x"}, {}, kExact, kNone, 0, "", 0},
      // A missing base alone, and beside one that is there.
      {{"-Om", "nosuch.9x"}, {}, kExact, "", 0,
       "zelk: no such file: nosuch.9x\n" + kNone + kNoneOpened, 66},
      {{"-Om", "-shello", "nosuch.9x", "base.9x"}, {}, kExact, kHelloMbox, 0,
       "zelk: no such file: nosuch.9x\n", 0},
      {{"-Oh", "nothing*.9x"}, {}, kExact, kPage, 0,
       "zelk: no file matches nothing*.9x\n" + kNoneOpened, 66},
      {{"-Q", "nosuch.9x", "nothing*.9x"}, {}, kExact, kNone, 0,
       "zelk: no such file: nosuch.9x\nzelk: no file matches nothing*.9x\n" + kNoneOpened, 66},
      // Help, wherever it is asked for, before any other reading.
      {{"--help"}, {}, kExact, sHelp, 0, "", 0},
      {{"-?"}, {}, kExact, sHelp, 0, "", 0},
      {{"-Om", "-c", "base.9x", "--help"}, {}, kExact, sHelp, 0, "", 0},
      // Surprises that leave the search as it was, with a warning.
      {{"-Oh", "-B\\linux", "-Bkernel", "base.9x"}, {}, kLinks, "", 2,
       "zelk: warning: two criteria for the Body (-B): '\\linux' and 'kernel'; one field takes "
       "one criterion, so only the last one, 'kernel', is used\n",
       0},
      {{"-Oh", "-s", "hello", "-S:^mail", "base.9x"}, {}, kLinks, "", 1,
       "zelk: warning: two criteria for the Subject (-S): 'hello' and ':^mail'; one field takes "
       "one criterion, so only the last one, ':^mail', is used\n",
       0},
      {{"-Oh", "-DS19990101", "-DE19980101", "base.9x"}, {}, kLinks, "", 0,
       "zelk: warning: the start date 19990101 (-DS) is after the end date 19980101 (-DE): no "
       "message can be selected\n",
       0},
      {{"-Oh", "-Lq", "base.9x"}, {}, kLinks, "", 2,
       "zelk: warning: -L takes a number, the log threshold, e.g. -L400, not 'q': the threshold "
       "is 0, and 'q' is read as more switch letters\n",
       0},
      // A unit after the size is refused, and the reason says what -G takes.
      {{"-G2k", "base.9x"}, {}, kRefused, "", 0,
       "zelk: -G2k: unknown switch letter 'k' after the number of -G; -G takes a number of bytes, "
       "with no unit, e.g. -G20000\n",
       3},
      {{"-l3M", "base.9x"}, {}, kRefused, "", 0,
       "zelk: -l3M: unknown switch letter 'M' after the number of -l; -l takes a log threshold, "
       "with no unit, e.g. -l400\n",
       3},
      // A refusal in -Om mode keeps the usage text out of the mailbox, even
      // when -Om comes after the switch refused.
      {{"-Om", "-DS2002", "base.9x"}, {}, kExact, "", 0,
       sHelp.substr(0, sHelp.find("\nAlso:\n")) + "\n" + kIllegal +
           "zelk: -DS2002: a date is written YYYYMMDD (eight digits), not '2002'\n",
       3},
      {{"-DS2002", "-qOm", "base.9x"}, {}, kExact, "", 0,
       "Date specifiers must be in the form 'YYYYMMDD', not  2002\n" + sHelp.substr(0, sHelp.find("\nAlso:\n")) + "\n" + kIllegal +
           "zelk: -DS2002: a date is written YYYYMMDD (eight digits), not '2002'\n",
       3},
      // "-Om" as the value of another switch asks for no mbox.
      {{"-s", "-Om"}, {}, kExact, "Terminating:  no files to search were specified\n", 0,
       "zelk: no files to search were specified\n", 3},
      // A bad expression: the compiler's code; its echo goes to standard
      // error, since standard output is the mailbox.
      {{"-Om", "-s:(", "base.9x"}, {}, kExact, "", 0,
       "Terminating due to error code " + std::to_string(iParen) +
           " \nzelk: bad regular expression '(': " + szParen + "\n",
       iParen},
      // The log elsewhere; a log that cannot be opened names the way out.
      {{"-Oh", "-shello", "base.9x"}, {{"ZELK_LOG", "$DIR/logs/search.log"}}, kLinks, "", 1, "", 0},
      {{"-Om", "base.9x"}, {{"ZELK_LOG", "$DIR/no/such/zelk.log"}}, kExact, "", 0,
       "zelk: could not open the log $DIR/no/such/zelk.log: No such file or directory (set "
       "ZELK_LOG to a file you can write, e.g. ZELK_LOG=$HOME/zelk.log)\n",
       3},
      // A packet ends with what it holds and where.
      {{"-snote", "base.9x"}, {}, kAny, "", 0,
       "zelk: SOUP packet of 1 message in 1 area written to $DIR (AREAS and 1 .MSG file)\n", 0},
      {{"-Q", "-snote", "base.9x"}, {}, kExact, "", 0, "", 0},
      {{"base.9x"}, {}, kAny, "", 0,
       "zelk: SOUP packet of 2 messages in 2 areas written to $DIR (AREAS and 2 .MSG files)\n", 0},
  };
  for (const Row& row : aRows) {
    std::string sArgs;
    for (const auto& a : row.args) sArgs += a + " ";
    for (const auto& [sName, sValue] : row.env) sArgs += sName + "=" + sValue + " ";
    SCOPED_TRACE(sArgs);
    Shell sh;
    RunResult r = sh.Zelk(row.args, row.env);
    EXPECT_EQ(row.iExit, r.iExit);
    EXPECT_EQ(InDir(row.sErr, sh.path()), r.sErr);
    switch (row.check) {
      case kExact:
        EXPECT_EQ(row.sOut, r.sOut);
        break;
      case kLinks:
        EXPECT_EQ(row.cLinks, cgitest::CountLinks(r.sOut)) << r.sOut;
        break;
      case kRefused:
        EXPECT_TRUE(Has(r.sOut, "Usage: zelk ")) << r.sOut;
        EXPECT_TRUE(r.sOut.size() >= kIllegal.size() &&
                    r.sOut.compare(r.sOut.size() - kIllegal.size(), kIllegal.size(), kIllegal) == 0)
            << r.sOut;
        break;
      case kAny:
        break;
    }
  }
}

TEST(CommandLine, HelpHasTheUsageTextThenWhatTheProgramHasBeyondIt) {
  Shell sh;
  RunResult r = sh.Zelk({"--help"});
  ASSERT_EQ(0, r.iExit);
  RunResult rNone = sh.Zelk({});
  EXPECT_EQ(1, rNone.iExit);
  EXPECT_EQ(rNone.sOut, r.sOut);
  const size_t iAlso = r.sOut.find("\nAlso:\n");
  ASSERT_NE(std::string::npos, iAlso);
  // The usage text proper still ends where it always did.
  EXPECT_TRUE(Has(r.sOut.substr(0, iAlso + 1),
                  "  Search fields are only tested against the first 64K bytes of a message.\n"));
  const std::string sMore = r.sOut.substr(iAlso);
  for (const char* psz : {" -Om ", "--help", "ZELK_LOG", "ZELK_THREADS", "TMPDIR", "HOME",
                          "MSGBASE_ROOT", "66", "man zelk"})
    EXPECT_TRUE(Has(sMore, psz)) << psz;
}

// The warnings reach the log at the warning level; the log goes where
// ZELK_LOG says, and no zelk.log is left in the current directory.
TEST(CommandLine, WarningsAreLoggedWhereZelkLogSays) {
  Shell sh;
  RunResult r = sh.Zelk({"-Oh", "-Gx", "-sa", "-sb", "-DS19990101", "-DE19980101", "base.9x"},
                        {{"ZELK_LOG", "$DIR/logs/z.log"}});
  EXPECT_EQ(0, r.iExit);
  EXPECT_FALSE(r.Has("zelk.log"));
  const std::string sLog = testutil::ReadFile(sh / "logs/z.log");
  EXPECT_TRUE(Has(sLog, "{300} Size limit is no number:  x zelk(")) << sLog;
  EXPECT_TRUE(Has(sLog, "{300} Multiple search strings. replacing:  a zelk(")) << sLog;
  EXPECT_TRUE(Has(sLog, "{300} Start date after end date:  19990101 > 19980101 zelk(")) << sLog;

  // ZELK_LOG=/dev/null keeps no log at all.
  r = sh.Zelk({"-Om", "-L0", "base.9x"}, {{"ZELK_LOG", "/dev/null"}});
  EXPECT_EQ(0, r.iExit);
  EXPECT_FALSE(r.Has("zelk.log"));

  // As a CGI program nothing goes to standard error, and the missing base
  // keeps the page's exit code.
  r = cgitest::PostZelk("FILE=" + (sh / "nosuch.9x"), sh.path());
  EXPECT_EQ(0, r.iExit);
  EXPECT_EQ("", r.sErr);
  EXPECT_TRUE(Has(r.sOut, kNone)) << r.sOut;
}

// The manual page's recipe, zelk -Om ... > found.mbox && mutt -f found.mbox,
// with a real mutt: it must open the file zelk wrote, with hits and without.
// mutt wants a terminal; `script` gives it one, and mutt's own commands
// save what it read back to a file, then quit.
bool HaveProgram(const char* pszName) {
  std::string sCmd = std::string("command -v ") + pszName + " >/dev/null 2>&1";
  return system(sCmd.c_str()) == 0;
}

// Runs mutt on the mailbox; returns its exit status and the screen. With
// sSaved, every message is saved there (tag-pattern and save-message).
int MuttReads(const Shell& sh, const std::string& sMbox, const std::string& sSaved,
              std::string* psScreen) {
  const std::string sMuttrc = sh / "muttrc";
  FILE* pf = fopen(sMuttrc.c_str(), "w");
  if (!pf) return -1;
  fputs("set confirmappend=no confirmcreate=no delete=no move=no mbox_type=mbox\n"
        "set quit=yes sort=mailbox-order mark_old=no\n",
        pf);
  fclose(pf);
  // Tag every message, save the tagged ones to sSaved, quit.
  const std::string sPush =
      sSaved.empty()
          ? std::string("push '<quit>'")
          : "push '<tag-pattern>~A<enter><tag-prefix><save-message>" + sSaved + "<enter><quit>'";
  const std::string sCmd = "cd '" + sh.path() + "' && TERM=vt100 HOME='" + sh.path() +
                           "' timeout 30 script -qec \"mutt -n -F '" + sMuttrc + "' -f '" + sMbox +
                           "' -e \\\"" + sPush + "\\\"\" /dev/null < /dev/null > '" +
                           (sh / "screen") + "' 2>&1";
  int iStatus = system(sCmd.c_str());
  *psScreen = testutil::ReadFile(sh / "screen");
  return WIFEXITED(iStatus) ? WEXITSTATUS(iStatus) : -1;
}

TEST(CommandLine, TheMboxRecipeOpensInMutt) {
  if (!HaveProgram("mutt") || !HaveProgram("script"))
    GTEST_SKIP() << "mutt or script is not installed (scripts/setup test installs mutt)";
  Shell sh;
  // With hits: the mailbox mutt opens holds the messages zelk wrote.
  RunResult r = sh.Zelk({"-Om", "-shello", "base.9x"});
  ASSERT_EQ(0, r.iExit);
  std::string sMbox = sh.path() + "/found.mbox";
  {
    FILE* pf = fopen(sMbox.c_str(), "wb");
    ASSERT_NE(nullptr, pf);
    fwrite(r.sOut.data(), 1, r.sOut.size(), pf);
    fclose(pf);
  }
  std::string sScreen;
  EXPECT_EQ(0, MuttReads(sh, sMbox, sh / "saved.mbox", &sScreen)) << sScreen;
  EXPECT_FALSE(Has(sScreen, "is not a mailbox")) << sScreen;
  EXPECT_TRUE(Has(sScreen, "[Msgs:1 ")) << sScreen;
  const std::string sSaved = testutil::ReadFile(sh / "saved.mbox");
  EXPECT_TRUE(Has(sSaved, "Subject: hello\n")) << sSaved;
  EXPECT_TRUE(Has(sSaved, "linux kernel\n")) << sSaved;

  // Without hits: an empty file, which mutt opens as an empty mailbox.
  r = sh.Zelk({"-Om", "-snothing at all", "base.9x"});
  ASSERT_EQ(0, r.iExit);
  ASSERT_EQ("", r.sOut);
  std::string sEmpty = sh.path() + "/empty.mbox";
  {
    FILE* pf = fopen(sEmpty.c_str(), "wb");
    ASSERT_NE(nullptr, pf);
    fclose(pf);
  }
  EXPECT_EQ(0, MuttReads(sh, sEmpty, "", &sScreen)) << sScreen;
  EXPECT_FALSE(Has(sScreen, "is not a mailbox")) << sScreen;
  EXPECT_TRUE(Has(sScreen, "[Msgs:0]")) << sScreen;
}

}  // namespace
