// Races against the two CGI programs, each a bounded loop: a folder inside
// the message-base root swapped for a link to a folder outside it while
// requests run, and the temporary index's name swapped for a link to a file
// of the server's as soon as it appears. Nothing may leak and nothing may be
// written through the link.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/programs/cgi_pages.h"
#include "tests/search/base_bytes.h"
#include "tests/testutil/run_program.h"

namespace {

using namespace cgitest;

// A base of two messages whose subjects are the word given (six letters),
// so that the bases inside and outside the root have the same layout.
std::string Message(const std::string& sWord, const char* pszDate) {
  return "From: a@b\nNewsgroups: x.y\nSubject: " + sWord + "\nDate: " + pszDate + "\n\nbody\n";
}

// Words of the same length give the same layout: fandrel's link to the
// first message fits both bases.
std::string Base(const std::string& sWord) {
  std::string s = basebytes::V9Header();
  for (const char* pszDate : {"2 Mar 1998 10:00:00 GMT", "3 Mar 1998 10:00:00 GMT"})
    s += basebytes::V9Record(Message(sWord, pszDate));
  return s;
}

// Swaps two names, atomically where the file system can; elsewhere in three
// renames, leaving moments where neither exists.
void Swap(const std::string& sA, const std::string& sB, const std::string& sSpare) {
  if (renameat2(AT_FDCWD, sA.c_str(), AT_FDCWD, sB.c_str(), RENAME_EXCHANGE) == 0) return;
  rename(sA.c_str(), sSpare.c_str());
  rename(sB.c_str(), sA.c_str());
  rename(sSpare.c_str(), sB.c_str());
}

// Ends a loop once it has run 30 times and its seconds are up.
class Budget {
 public:
  explicit Budget(int cSec)
      : tEnd_(std::chrono::steady_clock::now() + std::chrono::seconds(cSec)) {}
  bool Spent(int cDone) const { return cDone >= 30 && std::chrono::steady_clock::now() > tEnd_; }

 private:
  std::chrono::steady_clock::time_point tEnd_;
};

TEST(WebRace, FolderSwappedForALinkLeaksNothing) {
  testutil::ScratchDir root, outside;
  root.Write("d/base.9x", Base("inside"));
  outside.Write("base.9x", Base("SECRET"));
  ASSERT_EQ(symlink(outside.path().c_str(), (root / "x").c_str()), 0);
  const std::string sBase = root / "d/base.9x";
  const size_t kFirstSize = Message("inside", "2 Mar 1998 10:00:00 GMT").size();

  std::atomic<bool> fStop{false};
  std::atomic<long> cSwaps{0};
  std::thread swapper([&] {
    // Swaps as fast as it can, but only on time that nothing else wants: the
    // tests that run beside this one must not slow down.
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 19);
    while (!fStop) {
      Swap(root / "d", root / "x", root / "spare");
      ++cSwaps;
    }
  });

  // 300 fandrel and 100 zelk requests; a slow build on a busy machine stops
  // sooner, after at least 30 of each, so the test stays well within its time.
  int cLeaks = 0, cServed = 0, cRequests = 0;
  Budget fandrelBudget(90);
  for (int i = 0; i < 300 && !fandrelBudget.Spent(i); ++i) {
    testutil::RunOptions opt;
    opt.env = {{"REQUEST_METHOD", "GET"},
               {"MSGBASE_ROOT", root.path()},
               {"QUERY_STRING", "file=" + sBase + "&start=32&size=" +
                                    std::to_string(kFirstSize)}};
    auto r = testutil::Run("fandrel", opt);
    ++cRequests;
    cLeaks += r.sOut.find("SECRET") != std::string::npos;
    cServed += r.sOut.find("inside") != std::string::npos;
  }
  Budget zelkBudget(60);
  for (int i = 0; i < 100 && !zelkBudget.Spent(i); ++i) {
    std::string sForm = "FILE=" + (i % 2 ? sBase : root / "d/*");
    auto r = PostZelk(sForm, root.path());
    ++cRequests;
    cLeaks += r.sOut.find("SECRET") != std::string::npos;
    cServed += r.sOut.find("inside") != std::string::npos;
  }
  fStop = true;
  swapper.join();
  std::cout << cRequests << " requests during " << cSwaps << " swaps: " << cServed
            << " served from inside the root, " << cLeaks << " leaked\n";
  EXPECT_EQ(cLeaks, 0);
  EXPECT_GT(cServed, 0);  // the race was run, not just lost every time
}

TEST(WebRace, TemporaryIndexNameSwappedForALinkWritesNothingThroughIt) {
  testutil::ScratchDir root, tmp, server;
  std::string sBase = root.Write("base.9x", Base("inside"));
  // The server's own file, which the link points at.
  std::string sVictim = server.Write("precious", "the server's own data\n");
  // A TMPDIR where everyone may rename: no sticky bit.
  ASSERT_EQ(chmod(tmp.path().c_str(), 0777), 0);

  int fdWatch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(fdWatch, 0);
  ASSERT_GE(inotify_add_watch(fdWatch, tmp.path().c_str(), IN_CREATE), 0);
  std::atomic<bool> fStop{false};
  std::atomic<int> cSwapped{0};
  std::thread attacker([&] {
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 19);  // as the swapper above
    int iLink = 0;
    alignas(inotify_event) char ach[4096];
    while (!fStop) {
      ssize_t cb = read(fdWatch, ach, sizeof ach);
      if (cb <= 0) {
        usleep(100);
        continue;
      }
      for (char* p = ach; p < ach + cb;) {
        auto* pev = reinterpret_cast<inotify_event*>(p);
        p += sizeof(inotify_event) + pev->len;
        if (pev->len == 0 || std::string(pev->name).rfind("zelk", 0) != 0) continue;
        std::string sLink = tmp / (".link" + std::to_string(iLink++));
        if (symlink(sVictim.c_str(), sLink.c_str()) != 0) continue;
        if (rename(sLink.c_str(), (tmp / pev->name).c_str()) == 0) ++cSwapped;
      }
    }
  });

  int cPages = 0;
  for (int i = 0; i < 100; ++i) {
    auto r = PostZelk("FILE=" + sBase, root.path(), {}, {{"TMPDIR", tmp.path()}});
    cPages += r.iExit == 0 && CountLinks(r.sOut) == 2;
  }
  fStop = true;
  attacker.join();
  close(fdWatch);
  std::cout << cSwapped << " of 100 index names swapped for a link\n";
  EXPECT_EQ(testutil::ReadFile(sVictim), "the server's own data\n");
  EXPECT_EQ(cPages, 100);
}

}  // namespace
