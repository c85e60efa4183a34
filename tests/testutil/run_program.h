// Test helper: runs a built program in a fresh scratch directory with given
// arguments, environment and standard input, and returns what it printed,
// how it ended and the files it left behind.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace testutil {

// A directory that is removed, with its contents, when the object goes.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& path() const { return sPath_; }
  std::string operator/(const std::string& sName) const { return sPath_ + "/" + sName; }
  // Writes a file (relative to the directory) and returns its full path.
  std::string Write(const std::string& sName, const std::string& sBytes) const;

 private:
  std::string sPath_;
};

struct RunResult {
  std::string sOut;    // standard output
  std::string sErr;    // standard error
  int iExit = -1;      // exit status, or -1 when killed by a signal
  int iSignal = 0;     // the signal that ended it, if any
  double dCpuSec = 0;  // CPU time, user and system
  long lMaxRssKb = 0;  // peak resident memory
  double dWallSec = 0; // from start to end
  std::map<std::string, std::string> files;  // regular files left in the dir
  std::string File(const std::string& sName) const {
    auto it = files.find(sName);
    return it == files.end() ? std::string() : it->second;
  }
  bool Has(const std::string& sName) const { return files.count(sName) != 0; }
};

struct RunOptions {
  std::vector<std::string> args;             // argv[1..]
  std::map<std::string, std::string> env;   // the whole environment (plus TZ=UTC)
  std::string sStdin;                        // written to standard input
  std::string sDir;                          // working directory; "" = a fresh one
  std::string sArgv0;                        // argv[0]; "" = the program path
  int iTimeoutSec = 300;                     // kills a hung program; never a verdict on speed
};

// Full path of a built program (ZELK_BIN_DIR/name).
std::string BinPath(const std::string& sName);

// Runs the program. The working directory is opt.sDir, or a fresh scratch
// directory; the files in it afterwards are returned (not recursively).
RunResult Run(const std::string& sProgram, const RunOptions& opt);

// Reads a whole file; "" when missing.
std::string ReadFile(const std::string& sPath);

}  // namespace testutil
