/*
 * Starts a program as a child process with its three standard streams on pipes and gathers what it
 * leaves behind. Run prepares the strings, forks, moves data in one poll loop until both output
 * pipes close, then reaps the child and reads its directory. That order matters: the status comes
 * only after the output has ended, and the files only after the child is gone. ScratchDir owns the
 * temporary directory.
 */
#include "tests/testutil/run_program.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testutil {

ScratchDir::ScratchDir() {
  const char* pszTmp = getenv("TMPDIR");
  std::string sTemplate = std::string(pszTmp && *pszTmp ? pszTmp : "/tmp") + "/zelktest.XXXXXX";
  // mkdtemp replaces the X's in place, so it needs a writable buffer with its own terminating NUL.
  std::vector<char> buf(sTemplate.begin(), sTemplate.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
  sPath_ = buf.data();
}

ScratchDir::~ScratchDir() {
  // With an error code remove_all reports a failed removal there instead of throwing out of the
  // destructor.
  std::error_code ec;
  std::filesystem::remove_all(sPath_, ec);
}

std::string ScratchDir::Write(const std::string& sName, const std::string& sBytes) const {
  std::string sFull = *this / sName;
  // Lets sName hold subdirectories: "a/b.txt" creates a first.
  std::filesystem::create_directories(std::filesystem::path(sFull).parent_path());
  std::ofstream out(sFull, std::ios::binary);
  out.write(sBytes.data(), static_cast<std::streamsize>(sBytes.size()));
  return sFull;
}

std::string BinPath(const std::string& sName) { return std::string(ZELK_BIN_DIR) + "/" + sName; }

std::string ReadFile(const std::string& sPath) {
  std::ifstream in(sPath, std::ios::binary);
  // A file that cannot be opened gives the same result as an empty one.
  if (!in) return {};
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

namespace {

std::map<std::string, std::string> ListFiles(const std::string& sDir) {
  std::map<std::string, std::string> files;
  for (const auto& ent : std::filesystem::directory_iterator(sDir)) {
    if (ent.is_regular_file()) files[ent.path().filename().string()] = ReadFile(ent.path().string());
  }
  return files;
}

}  // namespace

RunResult Run(const std::string& sProgram, const RunOptions& opt) {
  // Lives until Run returns, so the directory still exists when ListFiles reads it.
  std::unique_ptr<ScratchDir> pScratch;
  std::string sDir = opt.sDir;
  if (sDir.empty()) {
    pScratch = std::make_unique<ScratchDir>();
    sDir = pScratch->path();
  }
  // execve does not search PATH: "zelk" becomes ZELK_BIN_DIR/zelk, while a name with a slash is
  // used as it stands.
  std::string sPath = sProgram.find('/') == std::string::npos ? BinPath(sProgram) : sProgram;

  std::vector<std::string> argStrings{opt.sArgv0.empty() ? sPath : opt.sArgv0};
  argStrings.insert(argStrings.end(), opt.args.begin(), opt.args.end());
  std::vector<std::string> envStrings;
  bool fTz = false;
  for (const auto& [k, v] : opt.env) {
    envStrings.push_back(k + "=" + v);
    fTz = fTz || k == "TZ";
  }
  if (!fTz) envStrings.push_back("TZ=UTC");

  // Everything the child needs is built before fork: the child only calls
  // async-signal-safe functions.
  std::vector<char*> argv, envp;
  // These pointers reach into the strings, so neither vector of strings may change from here on.
  for (auto& s : argStrings) argv.push_back(s.data());
  argv.push_back(nullptr);
  for (auto& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);

  // Writing the child's input must not kill the test when the child has
  // already gone; the child itself gets the default back before exec, since
  // an ignored SIGPIPE would survive exec and change how it behaves.
  signal(SIGPIPE, SIG_IGN);
  int inPipe[2], outPipe[2], errPipe[2];
  if (pipe(inPipe) || pipe(outPipe) || pipe(errPipe)) throw std::runtime_error("pipe failed");
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    signal(SIGPIPE, SIG_DFL);
    dup2(inPipe[0], 0);
    dup2(outPipe[1], 1);
    dup2(errPipe[1], 2);
    // A copy of inPipe[1] left open in the child would keep its own standard input from ever
    // ending.
    for (int fd : {inPipe[0], inPipe[1], outPipe[0], outPipe[1], errPipe[0], errPipe[1]}) close(fd);
    if (chdir(sDir.c_str()) != 0) _exit(126);
    execve(sPath.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  // While the parent holds the write ends, its reads never see end of file and the loop below
  // could not finish.
  close(inPipe[0]);
  close(outPipe[1]);
  close(errPipe[1]);

  RunResult res;
  size_t iIn = 0;
  int fdIn = inPipe[1];
  if (opt.sStdin.empty()) {
    close(fdIn);
    fdIn = -1;
  }
  fcntl(outPipe[0], F_SETFL, O_NONBLOCK);
  fcntl(errPipe[0], F_SETFL, O_NONBLOCK);
  int fdOut = outPipe[0], fdErr = errPipe[0];
  auto start = std::chrono::steady_clock::now();
  auto deadline = start + std::chrono::seconds(opt.iTimeoutSec);
  bool fKilled = false;
  while (fdOut >= 0 || fdErr >= 0) {
    std::vector<pollfd> fds;
    if (fdOut >= 0) fds.push_back({fdOut, POLLIN, 0});
    if (fdErr >= 0) fds.push_back({fdErr, POLLIN, 0});
    if (fdIn >= 0) fds.push_back({fdIn, POLLOUT, 0});
    // The 200 ms limit wakes the loop for the deadline check even when the child is silent.
    int n = poll(fds.data(), fds.size(), 200);
    if (std::chrono::steady_clock::now() > deadline && !fKilled) {
      kill(pid, SIGKILL);
      fKilled = true;
    }
    if (n <= 0) continue;
    for (auto& p : fds) {
      // A hangup without data also goes on to read, whose 0 then closes the descriptor.
      if (!p.revents) continue;
      if (p.fd == fdIn) {
        ssize_t w = write(fdIn, opt.sStdin.data() + iIn, opt.sStdin.size() - iIn);
        if (w > 0) iIn += static_cast<size_t>(w);
        if (w < 0 || iIn == opt.sStdin.size()) {
          close(fdIn);
          fdIn = -1;
        }
        continue;
      }
      char buf[65536];
      ssize_t r = read(p.fd, buf, sizeof buf);
      if (r > 0) {
        (p.fd == fdOut ? res.sOut : res.sErr).append(buf, static_cast<size_t>(r));
      } else if (r == 0 || (errno != EAGAIN && errno != EINTR)) {
        close(p.fd);
        (p.fd == fdOut ? fdOut : fdErr) = -1;
      }
    }
  }
  // The child may close its outputs without having taken all its input.
  if (fdIn >= 0) close(fdIn);
  int status = 0;
  struct rusage ru {};
  while (wait4(pid, &status, 0, &ru) < 0 && errno == EINTR) {
  }
  // For example, 1.25 s user and 0.5 s system give 1.75.
  res.dCpuSec = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
                static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
  res.lMaxRssKb = ru.ru_maxrss;
  res.dWallSec = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // A run killed at the deadline takes the second branch: iSignal is SIGKILL and iExit stays -1.
  if (WIFEXITED(status)) {
    res.iExit = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    res.iSignal = WTERMSIG(status);
  }
  res.files = ListFiles(sDir);
  return res;
}

}  // namespace testutil
