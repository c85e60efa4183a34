// What the fault tests share: a run folder, a TMPDIR of its own (so every
// temporary index file zelk leaves is seen), a home with an empty newsrc,
// synthetic bases from mkbase, zelk run with or without the fault layer
// preloaded, and a small tmpfs for a real full filesystem.
#pragma once

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "tests/testutil/run_program.h"

namespace faulttest {

using Env = std::map<std::string, std::string>;

inline std::vector<std::string> ListDir(const std::string& sDir) {
  std::vector<std::string> a;
  if (DIR* pd = opendir(sDir.c_str())) {
    while (const dirent* pe = readdir(pd)) {
      std::string s = pe->d_name;
      if (s != "." && s != "..") a.push_back(s);
    }
    closedir(pd);
  }
  std::sort(a.begin(), a.end());
  return a;
}

inline void EmptyDir(const std::string& sDir) {
  for (const std::string& s : ListDir(sDir)) unlink((sDir + "/" + s).c_str());
}

class FaultDir {
 public:
  FaultDir() {
    for (const char* psz : {"run", "tmp", "bases"}) mkdir((dir_ / psz).c_str(), 0755);
    dir_.Write("home/yarn/newsrc", "");
  }
  std::string operator/(const std::string& s) const { return dir_ / s; }
  std::string Tmp() const { return dir_ / "tmp"; }
  std::string RunDir() const { return dir_ / "run"; }

  // A base of n synthetic news and mail messages (the same bytes every time).
  std::string SynthBase(int n) const {
    std::string sPath = dir_ / ("bases/synth" + std::to_string(n) + ".9x");
    testutil::RunOptions opt;
    opt.args = {"--synth", std::to_string(n), "-o", sPath};
    auto r = testutil::Run("mkbase", opt);
    EXPECT_EQ(r.iExit, 0) << r.sErr;
    return sPath;
  }

  // zelk in the run folder (or sDir); with faults, the fault layer is
  // preloaded and told what to do. A CGI run gets its form as sPost.
  testutil::RunResult Zelk(const std::vector<std::string>& asArgs, const Env& faults = {},
                           const Env& extra = {}, const std::string& sDir = "",
                           const std::string& sPost = "") const {
    return Run("zelk", asArgs, faults, extra, sDir, sPost);
  }

  // The same with the index's idle frames set (cFrames < 0: zelk as built).
  testutil::RunResult ZelkWithFrames(long cFrames, const std::vector<std::string>& asArgs,
                                     const Env& faults = {}) const {
    if (cFrames < 0) return Zelk(asArgs, faults);
    return Run("zelk_frames", asArgs, faults, {{"ZELK_TEST_IDLE_FRAMES", std::to_string(cFrames)}},
               "", "");
  }

  // Empties the run folder and TMPDIR between runs of one test.
  void Clear() const {
    EmptyDir(RunDir());
    EmptyDir(Tmp());
  }

 private:
  testutil::RunResult Run(const char* pszProgram, const std::vector<std::string>& asArgs,
                          const Env& faults, const Env& extra, const std::string& sDir,
                          const std::string& sPost) const {
    testutil::RunOptions opt;
    opt.args = asArgs;
    opt.sStdin = sPost;
    opt.sDir = sDir.empty() ? RunDir() : sDir;
    opt.env = {{"HOME", dir_ / "home"},
               {"TMPDIR", Tmp()},
               // The layer comes before the sanitizer runtime in a sanitized build.
               {"ASAN_OPTIONS", "verify_asan_link_order=0:detect_leaks=0"}};
    if (!faults.empty()) opt.env["LD_PRELOAD"] = ZELK_FAULT_SHIM;
    for (const auto& [k, v] : faults) opt.env[k] = v;
    for (const auto& [k, v] : extra) opt.env[k] = v;
    opt.iTimeoutSec = 300;  // a hang guard only
    return testutil::Run(pszProgram, opt);
  }

  testutil::ScratchDir dir_;
};

// A tmpfs of a few pages mounted for one test: a filesystem that really
// fills up. Mounting needs root; ok() says whether it worked.
class SmallTmpfs {
 public:
  SmallTmpfs(const std::string& sPath, const char* pszSize) : sPath_(sPath) {
    mkdir(sPath.c_str(), 0755);
    std::string sOpts = std::string("size=") + pszSize;
    fOk_ = mount("tmpfs", sPath.c_str(), "tmpfs", 0, sOpts.c_str()) == 0;
  }
  ~SmallTmpfs() {
    if (fOk_) umount2(sPath_.c_str(), MNT_DETACH);
  }
  SmallTmpfs(const SmallTmpfs&) = delete;
  SmallTmpfs& operator=(const SmallTmpfs&) = delete;
  bool ok() const { return fOk_; }

 private:
  std::string sPath_;
  bool fOk_ = false;
};

}  // namespace faulttest
