// zelk with ZELK_THREADS=1, 2, 3 and 8 on the same bases must deliver the
// same bytes: standard output and error, the exit, the log without its time
// stamps, the index kept with -L500, the SOUP packet and the mbox. The runs
// use zelk_pieces, which takes its piece size from ZELK_TEST_PIECE and
// scans every base in pieces, so that the small bases of the tests cross
// many piece boundaries. Stops in the sink (an index that cannot be
// written, a full disk, a signal) end every run alike.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/search/base_bytes.h"
#include "tests/testutil/run_program.h"

namespace {

using Env = std::map<std::string, std::string>;

const std::string kCorpus = std::string(ZELK_SOURCE_DIR) + "/../shared/corpus/news-mini";

// What a run delivered, with what differs between any two runs (the time
// stamps, the temporary index's random name) taken out.
struct Delivered {
  std::string sOut, sErr, sLog;
  int iExit = 0, iSignal = 0;
  std::map<std::string, std::string> files;  // the run folder but the log
  std::vector<std::string> asIndex;          // kept index files' bytes
  bool operator==(const Delivered&) const = default;
};

void PrintTo(const Delivered& d, std::ostream* pos) {
  *pos << "exit " << d.iExit << " signal " << d.iSignal << ", " << d.files.size() << " files, "
       << d.asIndex.size() << " index files\nout: " << d.sOut.substr(0, 300)
       << "\nerr: " << d.sErr << "\nlog:\n" << d.sLog.substr(0, 600);
}

std::string Replace(std::string s, const std::string& sFrom, const std::string& sTo) {
  if (sFrom.empty()) return s;
  for (size_t i = s.find(sFrom); i != std::string::npos; i = s.find(sFrom, i + sTo.size()))
    s.replace(i, sFrom.size(), sTo);
  return s;
}

class ThreadsProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.Write("home/yarn/newsrc", testutil::ReadFile(ZELK_SOURCE_DIR "/examples/newsrc"));
  }

  // One run of zelk_pieces in a fresh folder, with the base(s) named.
  Delivered Zelk(const std::string& sThreads, const std::vector<std::string>& asArgs,
                 const Env& extra = {}) {
    const std::string sRun = dir_ / ("run" + std::to_string(++cRuns_));
    std::filesystem::create_directories(sRun + "/tmp");
    std::filesystem::create_directories(sRun + "/out");
    testutil::RunOptions opt;
    opt.args = asArgs;
    opt.sDir = sRun + "/out";
    opt.env = {{"HOME", dir_ / "home"},
               {"TMPDIR", sRun + "/tmp"},
               {"ZELK_THREADS", sThreads},
               {"ZELK_TEST_PIECE", "700"},
               {"ASAN_OPTIONS", "verify_asan_link_order=0:detect_leaks=0"}};
    for (const auto& [k, v] : extra) opt.env[k] = v;
    testutil::RunResult r = testutil::Run("zelk_pieces", opt);
    Delivered d;
    d.iExit = r.iExit;
    d.iSignal = r.iSignal;
    for (const auto& e : std::filesystem::directory_iterator(sRun + "/tmp"))
      d.asIndex.push_back(testutil::ReadFile(e.path().string()));
    d.sOut = Replace(r.sOut, sRun, "RUN");
    d.sErr = Replace(r.sErr, sRun, "RUN");
    std::istringstream in(r.File("zelk.log"));
    std::string sLine;
    while (std::getline(in, sLine)) d.sLog += Replace(sLine.substr(18), sRun, "RUN") + "\n";
    // The index's name: from its "Created index file" record when the file
    // is gone.
    const std::string sCreated = "Created index file RUN/tmp/";
    const size_t iName = d.sLog.find(sCreated);
    if (iName != std::string::npos) {
      const std::string sName =
          d.sLog.substr(iName + sCreated.size(), d.sLog.find(' ', iName + sCreated.size()) -
                                                     iName - sCreated.size());
      d.sLog = Replace(d.sLog, sName, "INDEX");
      d.sOut = Replace(d.sOut, sName, "INDEX");
    }
    d.files = r.files;
    d.files.erase("zelk.log");
    return d;
  }

  void ExpectSameOnEveryCount(const std::vector<std::string>& asArgs, const Env& extra = {}) {
    const Delivered one = Zelk("1", asArgs, extra);
    for (const char* pszThreads : {"2", "3", "8"}) {
      SCOPED_TRACE(std::string(pszThreads) + " threads");
      EXPECT_EQ(Zelk(pszThreads, asArgs, extra), one);
    }
  }

  std::string MkBase(const std::vector<std::string>& asArgs, const std::string& sName) {
    testutil::RunOptions opt;
    opt.args = asArgs;
    opt.args.insert(opt.args.end(), {"-o", dir_ / sName});
    EXPECT_EQ(testutil::Run(testutil::BinPath("mkbase"), opt).iExit, 0);
    return dir_ / sName;
  }

  testutil::ScratchDir dir_;
  int cRuns_ = 0;
};

TEST_F(ThreadsProgramTest, SampleBasesGiveTheSameBytes) {
  const std::string s9 = std::string(ZELK_SAMPLE_DIR) + "/sample.9x";
  const std::string s8 = std::string(ZELK_SAMPLE_DIR) + "/sample.8x";
  const std::vector<std::vector<std::string>> aRuns = {
      {"-L500", "-Oh", s9, s8},
      {"-L500", "-Oh", "-U", "-Btrue", s9},
      {"-L500", s9, s8},
      {"-L500", "-X", "-S\\:^re:", s9, s8},
      {"-L600", "-DS19930420", "-DE19971231", s9, s8},
      {"-L500", "-Om", "-Fa", s9, s8},
      {"-L500", "-Oj", "-U", s9, s8},
  };
  for (const auto& asArgs : aRuns) {
    SCOPED_TRACE(asArgs[1] + " " + asArgs[2]);
    ExpectSameOnEveryCount(asArgs);
  }
}

TEST_F(ThreadsProgramTest, RecordFaultsGiveTheSameBytes) {
  using namespace basebytes;
  std::string sGood;
  for (int i = 0; i < 30; ++i) {
    sGood += V9Record("From: a" + std::to_string(i) + "@b\nNewsgroups: comp.x\nSubject: s" +
                          std::to_string(i) + "\nDate: Mon, 19 Apr 1993 16:01:34 GMT\n\nbody\n",
                      100 + i);
  }
  const std::string sHead = V9Header() + sGood;
  const std::vector<std::pair<const char*, std::string>> aBases = {
      {"negative wrapper", sHead + V9Raw(-1, 5, "") + sGood},
      {"negative usage", sHead + V9Raw(50, -1, std::string(50, 'x')) + sGood},
      {"usage over wrapper", sHead + V9Raw(50, 51, std::string(50, 'x')) + sGood},
      {"beyond the end", sHead + V9Raw(500, 500, std::string(20, 'x'))},
      {"over 64 KiB", sHead + V9Record(std::string(70000, 'L')) + sGood},
      {"short head", sHead + "\x05"},
      {"short rest", sHead + V9Raw(900, 0, std::string(10, 'r'))},
  };
  for (const auto& [pszName, sBytes] : aBases) {
    SCOPED_TRACE(pszName);
    const std::string sPath = dir_.Write("fault.9x", sBytes);
    ExpectSameOnEveryCount({"-L500", "-Oh", sPath});
    ExpectSameOnEveryCount({"-L500", "-X", "-U", sPath});
    ExpectSameOnEveryCount({"-L500", "-Oj", sPath});
  }
}

TEST_F(ThreadsProgramTest, CorpusGivesTheSameBytes) {
  if (!std::filesystem::is_directory(kCorpus)) GTEST_SKIP() << "no corpus at " << kCorpus;
  const std::string sBase = MkBase({"--version", "9", "--slack", "3", "--dir", kCorpus}, "news.9x");
  for (const std::vector<std::string>& asArgs :
       std::vector<std::vector<std::string>>{{"-L500", "-Oh", "-Bq1x9zz", sBase},
                                             {"-L500", "-Oh", "-S\\:^re:.*(clipper|encrypt)", sBase},
                                             {"-L500", "-Bthe", sBase},
                                             {"-L500", "-DS19930420", "-DE19930425", "-Om", sBase},
                                             {"-L500", "-Oj", "-S\\:^re:", sBase}}) {
    SCOPED_TRACE(asArgs[2]);
    ExpectSameOnEveryCount(asArgs);
  }
}

// The index is written while the scan runs (no idle frames), and the
// fault layer makes one of its writes fail, fill the disk, or bring a
// signal.
TEST_F(ThreadsProgramTest, StopsInTheSinkEndEveryRunAlike) {
  const std::string sBase = MkBase({"--synth", "800"}, "synth.9x");
  const Env base = {{"LD_PRELOAD", ZELK_FAULT_SHIM}, {"ZELK_TEST_IDLE_FRAMES", "0"},
                    {"ZELK_FAULT_OP", "pwrite"},     {"ZELK_FAULT_NTH", "40"}};
  struct Case {
    const char* pszName;
    Env env;
  };
  const Case aCases[] = {
      {"index write fails", {{"ZELK_FAULT_MODE", "error"}}},
      {"disk full", {{"ZELK_FAULT_MODE", "short"}}},
      {"signal", {{"ZELK_FAULT_MODE", "signal"}, {"ZELK_FAULT_SIGNAL", "15"}}},
  };
  for (const Case& c : aCases) {
    SCOPED_TRACE(c.pszName);
    Env env = base;
    env["ZELK_FAULT_PATH"] = dir_.path() + "/run";
    for (const auto& [k, v] : c.env) env[k] = v;
    const Delivered one = Zelk("1", {"-L400", "-Oh", sBase}, env);
    EXPECT_NE(one.iExit, 0);
    // The stop came during the scan, before any link line was written.
    EXPECT_EQ(one.sOut.find("fandrel"), std::string::npos) << one.sOut;
    for (const char* pszThreads : {"2", "3"}) {
      SCOPED_TRACE(std::string(pszThreads) + " threads");
      EXPECT_EQ(Zelk(pszThreads, {"-L400", "-Oh", sBase}, env), one);
    }
  }
}

}  // namespace
