// The limits of round two, against the built programs run as a web server
// runs them: the search slots (held here by the test's own flocks), the
// wall clock, a download cut by a limit or by its size cap (always whole
// messages, never a page line), and the client that goes away (EPIPE).
// The same limits through lighttpd: tests/web/limits_test.py.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/programs/cgi_pages.h"
#include "tests/search/base_bytes.h"
#include "tests/testutil/run_program.h"

namespace {

using namespace cgitest;

// The Status and Retry-After lines must precede kType, because the page follows kType directly and
// header lines after it would become page text.
const std::string kBusyPage =
    "Status: 503 Service Unavailable\nRetry-After: 10\n" + kType + kZelkHead +
    "The server is busy with other searches. Please try again in a few seconds.\n" + kTrailer;
// A JSON client gets the same status and sentence, but as one error object on a line of its own
// instead of a page.
const std::string kBusyJson =
    "Status: 503 Service Unavailable\nRetry-After: 10\n"
    "Content-Type: application/x-ndjson; charset=utf-8\n\n"
    "{\"error\":\"The server is busy with other searches. Please try again in a few seconds.\"}\n";
// Everything after this header is mbox data; the download tests use its length to separate the
// two.
const std::string kMboxHead =
    "Content-Type: application/mbox\n"
    "Content-Disposition: attachment; filename=\"zelk-results.mbox\"\n\n";

// A pattern that builds states without end over a long line of a's and b's:
// seconds of CPU per message.
std::string SlowBase() {
  std::string sBody;
  // A fixed seed gives the same text in every run. The unsigned product wraps by definition, and
  // bit 16 picks the letter because the lowest bits of such a generator repeat quickly. Every 70th
  // character is a newline, the first at i = 69.
  unsigned uSeed = 1;
  for (int i = 0; i < 60000; ++i) {
    uSeed = uSeed * 1103515245 + 12345;
    sBody += (i % 70 == 69) ? '\n' : "ab"[(uSeed >> 16) & 1];
  }
  std::string sMsg =
      "From: x@y\nNewsgroups: a.b\nSubject: ab\nDate: 1 Jan 1999 00:00:00 GMT\n\n" + sBody + "\n";
  std::string s = basebytes::V9Header();
  // Twenty identical slow messages leave far more work than a one-second limit allows.
  for (int i = 0; i < 20; ++i) s += basebytes::V9Record(sMsg);
  return s;
}
// The body never holds a c, so no message matches and the search must read on. To decide, an
// automaton has to remember which of the last 21 letters were an a, up to 2^21 combinations. The
// form ends at FILE= so that the caller appends the path.
constexpr char kSlowForm[] = "BODY=:(a|b)*a(a|b){20}c&FILE=";

// About 3 MB of mail and news, for downloads of more than a pipe holds.
std::string LargeBase(const testutil::ScratchDir& dir) {
  testutil::RunOptions opt;
  opt.args = {"--synth", "1500", "--seed", "23", "-o", dir / "large.9x"};
  auto r = testutil::Run("mkbase", opt);
  // EXPECT rather than ASSERT, because ASSERT returns without a value and so cannot be used in a
  // function that returns a string.
  EXPECT_EQ(r.iExit, 0) << r.sErr;
  return dir / "large.9x";
}

// zelk started as a CGI program with its standard output on a pipe that the
// test reads as it likes.
class Child {
 public:
  // Starts zelk at once, with sForm as its input and sDir as its working folder, where zelk.log
  // appears. Its environment is exactly the three CGI entries below plus env; nothing is inherited
  // from the test. The caller then reads or closes the output and calls Wait().
  Child(const std::map<std::string, std::string>& env, const std::string& sForm,
        const std::string& sDir) {
    int aiOut[2];
    int aiIn[2];
    // Close-on-exec removes the original descriptors from zelk; the copies dup2 makes as 0 and 1
    // do not carry the flag and survive.
    EXPECT_EQ(pipe2(aiOut, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(aiIn, O_CLOEXEC), 0);
    // Written before the child exists, so the form must fit in the pipe's buffer; a longer one
    // would block here with nobody reading. Closing the write end then gives zelk end of file
    // after the form.
    EXPECT_EQ(write(aiIn[1], sForm.data(), sForm.size()), static_cast<ssize_t>(sForm.size()));
    close(aiIn[1]);
    std::vector<std::string> asEnv{"REQUEST_METHOD=POST",
                                   "CONTENT_LENGTH=" + std::to_string(sForm.size()), "TZ=UTC"};
    for (const auto& [k, v] : env) asEnv.push_back(k + "=" + v);
    std::string sProgram = testutil::BinPath("zelk");
    pid_ = fork();
    if (pid_ == 0) {
      dup2(aiIn[0], 0);
      dup2(aiOut[1], 1);
      if (chdir(sDir.c_str()) != 0) _exit(127);
      std::vector<char*> apszEnv;
      // These pointers refer to the strings in asEnv, which must stay unchanged until execve.
      for (auto& s : asEnv) apszEnv.push_back(s.data());
      apszEnv.push_back(nullptr);
      char* apszArgs[] = {sProgram.data(), nullptr};
      execve(sProgram.c_str(), apszArgs, apszEnv.data());
      // _exit leaves without running the test program's own exit handlers in the forked copy. 127
      // matches no exit code expected here.
      _exit(127);
    }
    close(aiIn[0]);
    // The parent must drop its write end, or ReadSlowly would never see end of file after zelk
    // exits.
    close(aiOut[1]);
    fdOut_ = aiOut[0];
  }
  ~Child() {
    if (fdOut_ >= 0) close(fdOut_);
    // iStatus_ stays -1 until Wait() has collected the process. After that the pid may belong to
    // another process, so it must not be killed.
    if (pid_ > 0 && iStatus_ < 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  // Reads everything, cbChunk bytes every msPause milliseconds.
  std::string ReadSlowly(size_t cbChunk, long msPause) {
    std::string s;
    std::vector<char> buf(cbChunk);
    for (;;) {
      ssize_t n = read(fdOut_, buf.data(), buf.size());
      // End of file and a read error both end the loop with what has arrived so far.
      if (n <= 0) return s;
      s.append(buf.data(), static_cast<size_t>(n));
      // Splits milliseconds into seconds and nanoseconds: 20 gives 0 s and 20000000 ns.
      struct timespec ts {
        msPause / 1000, (msPause % 1000) * 1000000
      };
      nanosleep(&ts, nullptr);
    }
  }
  // Closes the last read end, so zelk's next write fails. Setting -1 keeps the destructor from
  // closing the number a second time.
  void CloseOutput() {
    close(fdOut_);
    fdOut_ = -1;
  }
  int Wait() {
    int iStatus = 0;
    waitpid(pid_, &iStatus, 0);
    iStatus_ = iStatus;
    // An exit code comes back as it is, a signal as a negative number: SIGKILL gives -9. A run
    // that was killed can therefore not pass for exit code 3.
    return WIFEXITED(iStatus) ? WEXITSTATUS(iStatus) : -WTERMSIG(iStatus);
  }

 private:
  pid_t pid_ = -1;
  int fdOut_ = -1;
  int iStatus_ = -1;
};

class WebLimitsTest : public ::testing::Test {
 protected:
  // Entries in extra replace the defaults of the same name. The slot folder is a subfolder that
  // does not exist yet, so each test decides whether it or zelk creates it, and with what mode.
  std::map<std::string, std::string> Env(std::map<std::string, std::string> extra = {}) {
    std::map<std::string, std::string> env{{"MSGBASE_ROOT", root_.path()},
                                           {"TMPDIR", tmp_.path()},
                                           {"ZELK_SLOT_DIR", slots_.path() + "/s"}};
    for (const auto& [k, v] : extra) env[k] = v;
    return env;
  }
  testutil::RunResult Post(const std::string& sForm,
                           std::map<std::string, std::string> extra = {}) {
    testutil::RunOptions opt;
    opt.env = Env(std::move(extra));
    opt.env["REQUEST_METHOD"] = "POST";
    opt.env["CONTENT_LENGTH"] = std::to_string(sForm.size());
    opt.sStdin = sForm;
    // All runs of a test share this folder and so one zelk.log; tests that compare complete
    // records remove it between runs.
    opt.sDir = run_.path();
    opt.iTimeoutSec = 120;
    return testutil::Run("zelk", opt);
  }
  // The slot files the test holds, as other searches would.
  void HoldSlots(int c) {
    // Mode 0700 matters: a slot folder that others may write is not used, and the held slots would
    // then have no effect.
    mkdir((slots_.path() + "/s").c_str(), 0700);
    for (int i = 0; i < c; ++i) {
      int fd = open((slots_.path() + "/s/slot." + std::to_string(i)).c_str(),
                    O_RDWR | O_CREAT | O_CLOEXEC, 0600);
      ASSERT_GE(fd, 0);
      // A flock belongs to the open file, not to the process, so it lasts until the descriptor is
      // closed. That is why the descriptors are kept in aHeld_ until TearDown.
      ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
      aHeld_.push_back(fd);
    }
  }
  void TearDown() override {
    for (int fd : aHeld_) close(fd);
    // Slots live outside tmp_ here, so TMPDIR must be empty after each test; a test that uses the
    // default slot folder has to remove it first.
    for (const auto& ent : std::filesystem::directory_iterator(tmp_.path()))
      ADD_FAILURE() << "left in TMPDIR: " << ent.path();
  }
  std::string Log() { return testutil::ReadFile(run_ / "zelk.log"); }

  testutil::ScratchDir root_;
  testutil::ScratchDir tmp_;
  testutil::ScratchDir slots_;
  testutil::ScratchDir run_;
  std::vector<int> aHeld_;
};

TEST_F(WebLimitsTest, NoFreeSlotGivesTheBusyAnswerAndNoSearch) {
  std::string sBase =
      root_.Write("sample.9x", testutil::ReadFile(std::string(ZELK_SAMPLE_DIR) + "/sample.9x"));
  HoldSlots(2);
  for (const char* pszFormat : {"", "&FORMAT=mbox", "&FORMAT=json"}) {
    SCOPED_TRACE(pszFormat);
    auto r = Post("FILE=" + sBase + pszFormat, {{"ZELK_MAX_SEARCHES", "2"}});
    // A refused mbox download gets the ordinary page, not an mbox header; only JSON has its own
    // form.
    EXPECT_EQ(r.sOut, strstr(pszFormat, "json") ? kBusyJson : kBusyPage);
    EXPECT_EQ(r.iExit, 3);
    EXPECT_LT(r.dWallSec, 30);  // a second or two, on a busy machine more
    EXPECT_EQ(LogRecords(Log()),
              std::vector<std::string>{"{000} Search refused, every search slot busy: 2"});
    // The next round expects exactly one record, so the log must start afresh.
    std::filesystem::remove(run_ / "zelk.log");
  }
  // A third slot is free: the search runs, and gives its slot back at exit.
  auto r = Post("FILE=" + sBase, {{"ZELK_MAX_SEARCHES", "3"}});
  EXPECT_EQ(r.iExit, 0);
  EXPECT_GT(CountLinks(r.sOut), 0);
  // Opened without O_CREAT: slots 0 and 1 are held by the test, so slot.2 exists only if the run
  // created it. The lock then succeeds only if that run has let go of it.
  int fd = open((slots_.path() + "/s/slot.2").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0) << "slot still held after the run";
  close(fd);
  // No cap at all.
  r = Post("FILE=" + sBase, {{"ZELK_MAX_SEARCHES", "0"}});
  EXPECT_EQ(r.iExit, 0);
  EXPECT_GT(CountLinks(r.sOut), 0);
}

TEST_F(WebLimitsTest, SlotFolderOthersMayWriteIsNotUsedAndTheSearchRuns) {
  std::string sBase =
      root_.Write("sample.9x", testutil::ReadFile(std::string(ZELK_SAMPLE_DIR) + "/sample.9x"));
  ASSERT_EQ(mkdir((slots_.path() + "/s").c_str(), 0777), 0);
  // mkdir's mode is reduced by the umask; chmod sets the write bits for others regardless.
  ASSERT_EQ(chmod((slots_.path() + "/s").c_str(), 0777), 0);
  auto r = Post("FILE=" + sBase);
  EXPECT_EQ(r.iExit, 0);
  EXPECT_GT(CountLinks(r.sOut), 0);
  // Only level 000 is compared, because scanning the sample base may add records of other levels.
  auto records = RecordsAt(Log(), "000");
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0], "{000} Search slot folder not usable, searching without a slot: " +
                            slots_.path() + "/s: Operation not permitted");
}

TEST_F(WebLimitsTest, DefaultSlotFolderIsMadePrivateUnderTmpdir) {
  std::string sBase =
      root_.Write("sample.9x", testutil::ReadFile(std::string(ZELK_SAMPLE_DIR) + "/sample.9x"));
  auto env = Env();
  // Post() always sets ZELK_SLOT_DIR, so this test builds its own request to reach the default
  // below TMPDIR.
  env.erase("ZELK_SLOT_DIR");
  testutil::RunOptions opt;
  opt.env = env;
  opt.env["REQUEST_METHOD"] = "POST";
  opt.env["CONTENT_LENGTH"] = std::to_string(("FILE=" + sBase).size());
  opt.sStdin = "FILE=" + sBase;
  auto r = testutil::Run("zelk", opt);
  EXPECT_EQ(r.iExit, 0);
  struct stat st {};
  // lstat does not follow links, so a symbolic link to a folder would fail the check.
  ASSERT_EQ(lstat((tmp_ / "zelk-slots").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // Removed here because TearDown reports whatever is left in TMPDIR.
  std::filesystem::remove_all(tmp_ / "zelk-slots");
}

TEST_F(WebLimitsTest, WallClockEndsTheRunWithAPageLine) {
  std::string sSlow = root_.Write("slow.9x", SlowBase());
  for (const char* pszFormat : {"", "&FORMAT=mbox"}) {
    SCOPED_TRACE(pszFormat);
    // The CPU limit is set far out of reach, so that only the wall clock can end the run. No
    // message has matched by then, so the mbox request has sent no header and can still answer
    // with a page.
    auto r = Post(kSlowForm + sSlow + pszFormat,
                  {{"ZELK_WALL_SECONDS", "1"}, {"ZELK_CPU_SECONDS", "600"}});
    EXPECT_EQ(r.sOut, kType + kZelkHead + Echo("Wall-clock time limit of 1 s reached") + kTrailer);
    EXPECT_EQ(r.iExit, 3);
    EXPECT_EQ(LogRecords(Log()),
              std::vector<std::string>{"{000} Terminating:  Wall-clock time limit of 1 s reached"});
    EXPECT_LT(r.dWallSec, 60);
    std::filesystem::remove(run_ / "zelk.log");
  }
  // The JSON listing ends with the same sentence as its error line.
  auto r = Post(kSlowForm + sSlow + "&FORMAT=json",
                {{"ZELK_WALL_SECONDS", "1"}, {"ZELK_CPU_SECONDS", "600"}});
  // Unlike the download, the JSON listing keeps its own content type even when the limit comes
  // before any result.
  EXPECT_EQ(r.sOut,
            "Content-Type: application/x-ndjson; charset=utf-8\n\n"
            "{\"error\":\"Terminating:  Wall-clock time limit of 1 s reached\"}\n");
  EXPECT_EQ(r.iExit, 3);
}

// The whole download, without limits, to compare the cut ones with.
class WebDownloadTest : public WebLimitsTest {
 protected:
  void SetUp() override {
    sBase_ = LargeBase(root_);
    // 0 switches the size cap off, so this run gives the complete reference text.
    auto r = Post("FILE=" + sBase_ + "&FORMAT=mbox", {{"ZELK_MBOX_MAX_MB", "0"}});
    ASSERT_EQ(r.iExit, 0);
    ASSERT_EQ(r.sOut.compare(0, kMboxHead.size(), kMboxHead), 0);
    sWhole_ = r.sOut.substr(kMboxHead.size());
    // The whole must be well over the 1 MiB cap and the pipe's capacity, or the tests below would
    // have nothing to cut.
    ASSERT_GT(sWhole_.size(), 2u << 20);
    std::filesystem::remove(run_ / "zelk.log");
  }
  // The download is the whole one's beginning and ends where a message
  // ends: the next one (if any) starts right there.
  void ExpectWholeMessagesOnly(const std::string& sOut) {
    ASSERT_EQ(sOut.compare(0, kMboxHead.size(), kMboxHead), 0) << sOut.substr(0, 200);
    std::string sGot = sOut.substr(kMboxHead.size());
    // Strictly smaller, so a download that was never cut fails as well.
    EXPECT_LT(sGot.size(), sWhole_.size());
    EXPECT_GT(sGot.size(), 0u);
    EXPECT_EQ(sWhole_.compare(0, sGot.size(), sGot), 0) << "not the beginning of the whole";
    // "From " opens each mbox message. Finding it in the whole text right where the cut one stops
    // shows that the last message is complete.
    EXPECT_EQ(sWhole_.compare(sGot.size(), 5, "From "), 0) << "cut inside a message";
    EXPECT_EQ(sGot.find("Terminating"), std::string::npos);
    EXPECT_EQ(sGot.find("</html>"), std::string::npos);
  }
  std::string sBase_;
  std::string sWhole_;
};

TEST_F(WebDownloadTest, SizeCapStopsAtTheLastWholeMessageBelowIt) {
  auto r = Post("FILE=" + sBase_ + "&FORMAT=mbox", {{"ZELK_MBOX_MAX_MB", "1"}});
  // Reaching the size cap is a normal end with code 0, whereas the time limits exit with 3.
  EXPECT_EQ(r.iExit, 0);
  ExpectWholeMessagesOnly(r.sOut);
  EXPECT_LE(r.sOut.size() - kMboxHead.size(), 1u << 20);
  // A cut at a message boundary falls short of the cap by less than one message, so the size must
  // lie between 968577 and 1048576 bytes.
  EXPECT_GT(r.sOut.size() - kMboxHead.size(), (1u << 20) - 80000);  // no message is larger
  auto records = RecordsAt(Log(), "000");
  ASSERT_EQ(records.size(), 1u);
  // rfind with position 0 can only match at the start, which makes this a prefix test.
  EXPECT_EQ(records[0].rfind("{000} Download cut at its size cap; messages left out: ", 0), 0u)
      << records[0];
  // The logged count covers the messages only, without the HTTP header.
  EXPECT_NE(records[0].find(" after " + std::to_string(r.sOut.size() - kMboxHead.size()) +
                            " bytes (cap 1 MiB)"),
            std::string::npos)
      << records[0];
}

TEST_F(WebDownloadTest, LimitReachedDuringTheDownloadEndsAfterAWholeMessage) {
  Child child(Env({{"ZELK_WALL_SECONDS", "1"}, {"ZELK_MBOX_MAX_MB", "0"}}),
              "FILE=" + sBase_ + "&FORMAT=mbox", run_.path());
  std::string sOut = child.ReadSlowly(16384, 20);  // about 800 KB/s: 4 s for the whole
  // Wait() comes after reading to the end; called first, it would leave the pipe full and turn
  // this into the stalled case.
  EXPECT_EQ(child.Wait(), 3);
  ExpectWholeMessagesOnly(sOut);
  EXPECT_EQ(LogRecords(Log()),
            std::vector<std::string>{"{000} Terminating:  Wall-clock time limit of 1 s reached"});
}

// A reader that stops reading: the writer cannot reach a message boundary,
// so the grace ends the run, without another byte.
TEST_F(WebDownloadTest, StalledReaderIsEndedAfterTheGrace) {
  Child child(Env({{"ZELK_WALL_SECONDS", "1"}, {"ZELK_MBOX_MAX_MB", "0"}}),
              "FILE=" + sBase_ + "&FORMAT=mbox", run_.path());
  // Nothing is read before this, so zelk blocks as soon as the pipe is full and has to end by
  // itself.
  EXPECT_EQ(child.Wait(), 3);
  // Bytes left in the pipe can still be read after the writer has exited. They may stop inside a
  // message, so only the header and the absence of a stop line are checked.
  std::string sOut = child.ReadSlowly(65536, 0);
  EXPECT_EQ(sOut.compare(0, kMboxHead.size(), kMboxHead), 0);
  EXPECT_EQ(sOut.find("Terminating"), std::string::npos);
  EXPECT_EQ(LogRecords(Log()),
            std::vector<std::string>{"{000} Terminating:  Wall-clock time limit of 1 s reached"});
}

TEST_F(WebDownloadTest, ClientGoneEndsTheRunQuietlyWithARecord) {
  Child child(Env({{"ZELK_MBOX_MAX_MB", "0"}}), "FILE=" + sBase_ + "&FORMAT=mbox", run_.path());
  child.CloseOutput();
  // The download is larger than a pipe holds, so some write must meet the closed end. Code 3
  // instead of a negative number shows that SIGPIPE did not kill the run.
  EXPECT_EQ(child.Wait(), 3);
  EXPECT_EQ(LogRecords(Log()),
            std::vector<std::string>{
                "{000} Client gone, run ended: write to standard output failed (EPIPE)"});
}

}  // namespace
