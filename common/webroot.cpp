#include "common/webroot.h"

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

}  // namespace

const char* MsgBaseRoot() {
  const char* psz = getenv("MSGBASE_ROOT");
  return psz && *psz ? psz : nullptr;
}

int ResolveInsideRoot(const char* pszPath, const char* pszRoot, char* pszOut, size_t cbOut) {
  RealPath pRoot = Resolve(pszRoot);
  RealPath pPath = Resolve(pszPath);
  if (!pRoot || !pPath) return 0;
  size_t cbRoot = strlen(pRoot.get());
  // "/" as root holds every path; otherwise the root must be followed by a
  // '/' so that /srv/news does not take in /srv/newsletters.
  if (cbRoot == 1) cbRoot = 0;
  if (strncmp(pPath.get(), pRoot.get(), cbRoot) != 0) return 0;
  if (pPath.get()[cbRoot] != '/' || pPath.get()[cbRoot + 1] == '\0') return 0;
  size_t cbPath = strlen(pPath.get());
  if (pszOut) {
    if (cbPath >= cbOut) return 0;
    memcpy(pszOut, pPath.get(), cbPath + 1);
  }
  return 1;
}

int PathInsideRoot(const char* pszPath, const char* pszRoot) {
  return ResolveInsideRoot(pszPath, pszRoot, nullptr, 0);
}
