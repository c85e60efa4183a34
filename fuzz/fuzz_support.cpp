/*
 * Isolates fuzz inputs from each other in one process and turns the programs' exits into
 * exceptions. Init does its work once and must come before ScratchPath or WriteScratch, which
 * build on the directory name it stores. ResetAll then empties the captured standard output,
 * resets the shared state and installs the throwing hooks again. Fail copies that captured output
 * into its report, so it shows what was printed since the last reset.
 */
#include "fuzz/fuzz_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "btree/btree_int.h"
#include "common/log.h"
#include "common/stop.h"
#include "search/front/cgifront.h"
#include "search/deliver/answer.h"
#include "search/front/rundesc.h"
#include "search/front/run.h"
#include "search/deliver/soup.h"

namespace fuzz {
namespace {

std::string& ScratchDir() {
  static std::string sDir;
  return sDir;
}

void RemoveScratch() {
  std::error_code ec;
  if (!ScratchDir().empty()) std::filesystem::remove_all(ScratchDir(), ec);
}

[[noreturn]] void ThrowStop(int iCode) { throw Stopped{iCode}; }

}  // namespace

void Init() {
  static bool fDone = false;
  if (fDone) return;
  fDone = true;
  // Memory is faster than disk for the many small files of a long run.
  const char* pszBase = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  if (const char* pszTmp = getenv("ZELK_FUZZ_TMP")) pszBase = pszTmp;
  std::string sTemplate = std::string(pszBase) + "/zelkfuzzXXXXXX";
  if (!mkdtemp(sTemplate.data())) {
    perror("fuzz scratch directory");
    std::abort();
  }
  ScratchDir() = sTemplate;
  // Registered after the directory string is first used, so at exit this handler runs before that
  // string is destroyed.
  atexit(RemoveScratch);
  if (!freopen(ScratchPath("stdout").c_str(), "w+", stdout)) std::abort();
  ResetAll();
}

void ResetAll() {
  // What one input printed, kept for a failure report; the file restarts
  // with each input so a long run does not fill the disk.
  fflush(stdout);
  // Truncating leaves the file offset where it was; without the rewind the next output would
  // follow a gap of zero bytes.
  if (ftruncate(fileno(stdout), 0) == 0) rewind(stdout);
  ResetAnswer();
  ResetIndexState();
  ResetCgi();
  ResetSoup();
  ResetBtree();
  // Hooks go in after their struct's reset, which would put back the start value.
  btree::gBtree.pfnFatalExit = ThrowStop;
  ResetLog();
  snprintf(gLog.szLogName, sizeof gLog.szLogName, "%s", "/dev/null");
  ResetStop();
  gStop.pfnExit = ThrowStop;
}

std::string ScratchPath(const char* pszName) { return ScratchDir() + "/" + pszName; }

std::string WriteScratch(const char* pszName, const uint8_t* pb, size_t cb) {
  std::string sPath = ScratchPath(pszName);
  int fd = ::open(sPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) Fail("scratch file cannot be written", __FILE__, __LINE__);
  size_t cbDone = 0;
  // write may take fewer bytes than asked, so the rest is sent again from cbDone.
  while (cbDone < cb) {
    ssize_t n = ::write(fd, pb + cbDone, cb - cbDone);
    if (n <= 0) Fail("scratch file cannot be written", __FILE__, __LINE__);
    cbDone += static_cast<size_t>(n);
  }
  ::close(fd);
  return sPath;
}

void Fail(const char* pszWhat, const char* pszFile, int iLine) {
  char szHead[512];
  snprintf(szHead, sizeof szHead, "FUZZ CHECK FAILED: %s at %s:%d\n", pszWhat, pszFile, iLine);
  std::string sPrinted;
  fflush(stdout);
  char achBuf[4096];
  // Reads by offset, 4096 bytes at most each time; sixteen full reads reach 65536 and end the
  // loop.
  for (ssize_t n; (n = ::pread(fileno(stdout), achBuf, sizeof achBuf, static_cast<off_t>(
                                   sPrinted.size()))) > 0 && sPrinted.size() < 65536;) {
    sPrinted.append(achBuf, static_cast<size_t>(n));
  }
  std::string sReport = szHead;
  if (!sPrinted.empty()) sReport += "printed by the input:\n" + sPrinted + "\n";
  fputs(sReport.c_str(), stderr);
  if (const char* pszFails = getenv("ZELK_FUZZ_FAILS")) {
    if (FILE* pf = fopen(pszFails, "a")) {
      fputs(sReport.c_str(), pf);
      fclose(pf);
    }
  }
  std::abort();
}

}  // namespace fuzz
