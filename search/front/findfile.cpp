#include "search/front/findfile.h"

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "common/stop.h"
#include "common/webroot.h"
#include "search/module.h"

namespace {


bool HasWildcard(const char* psz) { return strpbrk(psz, "*?[") != nullptr; }

bool IsRegularFile(const std::string& sPath) {
  struct stat st {};
  return stat(sPath.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// "Nothing matches" and "no such directory" end a search quietly.
bool IsQuietMiss(int iErr) { return iErr == ENOENT || iErr == ENOTDIR; }

// A web search lists only the message-base root and the folders inside it;
// any other folder is one that does not exist (ENOENT).
DIR* OpenPatternDir(const char* pszDir, const char* pszRoot) {
  if (pszRoot == nullptr) return opendir(pszDir);
  int fd = OpenDirInsideRoot(pszDir, pszRoot);
  if (fd < 0) return nullptr;
  DIR* pd = fdopendir(fd);
  if (!pd) close(fd);
  return pd;
}

struct DirCloser {
  void operator()(DIR* pd) const { closedir(pd); }
};

// The run passes over an argument that delivers nothing without a word on
// standard output; a person at a shell is told why on standard error.
void ReportNothingFound(const char* pszPattern) {
  const char* pszSlash = strrchr(pszPattern, '/');
  struct stat st {};
  if (HasWildcard(pszSlash ? pszSlash + 1 : pszPattern))
    Say("no file matches %s", pszPattern);
  else if (stat(pszPattern, &st) == 0)
    Say("not a regular file: %s", pszPattern);
  else
    Say("no such file: %s", pszPattern);
}

}  // namespace

int FindFirst(const char* pszPattern, FileSearch* pfs, const char* pszRoot) {
  pfs->aNames.clear();
  pfs->iNext = 0;
  const char* pszSlash = strrchr(pszPattern, '/');
  const char* pszName = pszSlash ? pszSlash + 1 : pszPattern;
  pfs->sDir.assign(pszPattern, static_cast<size_t>(pszName - pszPattern));
  if (*pszName == '\0') return 0;  // a directory names no file

  if (!HasWildcard(pszName)) {
    struct stat st {};
    if (stat(pszPattern, &st) != 0) return IsQuietMiss(errno) ? 0 : errno;
    if (S_ISREG(st.st_mode)) pfs->aNames.emplace_back(pszName);
    return 0;
  }

  std::unique_ptr<DIR, DirCloser> pDir(OpenPatternDir(pfs->sDir.empty() ? "." : pfs->sDir.c_str(), pszRoot));
  if (!pDir) return IsQuietMiss(errno) ? 0 : errno;
  for (;;) {
    errno = 0;
    const dirent* pEnt = readdir(pDir.get());
    if (!pEnt) {
      if (errno != 0) return errno;
      break;
    }
    // FNM_PERIOD: a leading dot must be matched by a dot in the pattern, so
    // '*' passes over dot-files and "." and "..".
    if (fnmatch(pszName, pEnt->d_name, FNM_PERIOD) != 0) continue;
    if (IsRegularFile(pfs->sDir + pEnt->d_name)) pfs->aNames.emplace_back(pEnt->d_name);
  }
  std::sort(pfs->aNames.begin(), pfs->aNames.end());
  return 0;
}

bool FindNext(FileSearch* pfs, std::string* psPath) {
  if (pfs->iNext >= pfs->aNames.size()) return false;
  *psPath = pfs->sDir + pfs->aNames[pfs->iNext++];
  return true;
}

bool NextFileName(const char* pszPattern, FileSearch** phSearch, std::string* psPath,
                  const char* pszRoot) {
  if (*phSearch == nullptr) {
    auto pfs = std::make_unique<FileSearch>();
    int iErr = FindFirst(pszPattern, pfs.get(), pszRoot);
    if (iErr != 0) {
      SayWhy("cannot search for %s: %s", pszPattern, strerror(iErr));
      TerminateWithCode(iErr, MODULE, __LINE__);
    }
    if (pfs->aNames.empty()) ReportNothingFound(pszPattern);
    *phSearch = pfs.release();
  }
  if (!FindNext(*phSearch, psPath)) {
    delete *phSearch;
    *phSearch = nullptr;
    return false;
  }
  return true;
}
