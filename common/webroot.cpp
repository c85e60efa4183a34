#include "common/webroot.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

struct FreeDeleter {
  void operator()(char* p) const { free(p); }
};
using RealPath = std::unique_ptr<char, FreeDeleter>;

RealPath Resolve(const char* pszPath) {
  if (!pszPath || !*pszPath) return nullptr;
  return RealPath(realpath(pszPath, nullptr));
}

// pszReal, a real path, lies below the real root (or is the root itself,
// when fRootToo). "/" as root holds every path; otherwise the root must be
// followed by a '/' so that /srv/news does not take in /srv/newsletters.
bool RealInside(const char* pszReal, const char* pszRoot, bool fRootToo) {
  if (strcmp(pszReal, pszRoot) == 0) return fRootToo;
  size_t cbRoot = strlen(pszRoot);
  if (cbRoot == 1) cbRoot = 0;
  return strncmp(pszReal, pszRoot, cbRoot) == 0 && pszReal[cbRoot] == '/' &&
         pszReal[cbRoot + 1] != '\0';
}

// The path the kernel holds for an open descriptor. No /proc, a name too
// long or no path at all: false, and the caller refuses the file.
bool DescriptorPath(int fd, char* pszOut, size_t cbOut) {
  char szLink[48];
  snprintf(szLink, sizeof szLink, "/proc/self/fd/%d", fd);
  ssize_t cb = readlink(szLink, pszOut, cbOut - 1);
  if (cb <= 0 || static_cast<size_t>(cb) >= cbOut - 1) return false;
  pszOut[cb] = '\0';
  return pszOut[0] == '/';
}

// Opens with the flags and checks: the name first (so nothing outside the
// root is opened in the usual case), then what was opened.
int OpenChecked(const char* pszPath, const char* pszRoot, int iFlags, bool fDir) {
  RealPath pRoot = Resolve(pszRoot);
  RealPath pPath = Resolve(pszPath);
  int iOutside = fDir ? ENOENT : EACCES;
  if (!pRoot) {
    errno = iOutside;
    return -1;
  }
  if (!pPath) return -1;  // realpath's errno: no such file, ...
  if (!RealInside(pPath.get(), pRoot.get(), fDir)) {
    errno = iOutside;
    return -1;
  }
  int fd = open(pszPath, iFlags | O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return -1;
  int iErr = 0;
  struct stat st {};
  char szReal[PATH_MAX];
  if (fstat(fd, &st) != 0) {
    iErr = errno;
  } else if (!fDir && !S_ISREG(st.st_mode)) {
    iErr = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
  } else if (!DescriptorPath(fd, szReal, sizeof szReal) ||
             !RealInside(szReal, pRoot.get(), fDir)) {
    iErr = iOutside;
  } else if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    iErr = errno;
  }
  if (iErr != 0) {
    close(fd);
    errno = iErr;
    return -1;
  }
  return fd;
}

}  // namespace

const char* MsgBaseRoot() {
  const char* psz = getenv("MSGBASE_ROOT");
  return psz && *psz ? psz : nullptr;
}

std::string NameUnderRoot(const char* pszName, const char* pszRoot) {
  if (!pszRoot || !*pszRoot || pszName[0] == '/' || !pszName[0]) return pszName;
  std::string s = pszRoot;
  if (s.back() != '/') s += '/';
  return s + pszName;
}

int OpenInsideRoot(const char* pszPath, const char* pszRoot) {
  return OpenChecked(pszPath, pszRoot, 0, false);
}

std::string PathBelowRoot(int fd, const char* pszRoot) {
  RealPath pRoot = Resolve(pszRoot);
  char szReal[PATH_MAX];
  if (!pRoot || !DescriptorPath(fd, szReal, sizeof szReal) ||
      !RealInside(szReal, pRoot.get(), false))
    return "";
  size_t cbRoot = strlen(pRoot.get());
  if (cbRoot == 1) cbRoot = 0;  // the root "/"
  return szReal + cbRoot + 1;
}

int OpenDirInsideRoot(const char* pszDir, const char* pszRoot) {
  return OpenChecked(pszDir, pszRoot, O_DIRECTORY, true);
}
