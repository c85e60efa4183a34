// zelkbases: writes the list of message bases under a root folder as the
// small JSON file that the search page offers as its list of bases:
//
//   {"bases": ["news/comp.os.9x", "sample.8x"]}
//
// Each base is a path below the root, the name a web search gives for it
// (the programs take a relative name under their root); the root's own
// path is not published. Listed:
// files named *.8x or *.9x (any case) whose real path lies inside the root,
// as the programs check it; passed over: names that begin with '.', links
// to folders (nothing outside the root can be reached through the list),
// and names that are not UTF-8 or hold control characters (they cannot
// travel through the page; such a base can still be named in the file
// field). Sorted by byte order.
//
//   zelkbases ROOT              # the list on standard output
//   zelkbases -o FILE ROOT      # written to FILE.tmp, then renamed to FILE
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/webroot.h"

namespace {

constexpr const char szUsage[] = "usage: zelkbases [-o FILE] ROOT\n";
constexpr int MAX_DEPTH = 32;  // folders below the root that are walked

struct DirCloser {
  void operator()(DIR* pd) const { closedir(pd); }
};

bool IsBaseName(const std::string& sName) {
  if (sName.size() < 4) return false;
  std::string sExt = sName.substr(sName.size() - 3);
  for (char& c : sExt) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return sExt == ".8x" || sExt == ".9x";
}

// Valid UTF-8 (no overlong forms, no surrogates) without control
// characters: what a browser reads back unchanged from the JSON file.
bool IsPlainUtf8(const std::string& s) {
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x20 || c == 0x7f) return false;
    size_t cMore = 0;
    unsigned char chLow = 0x80, chHigh = 0xbf;  // bounds of the second byte
    if (c < 0x80) {
      cMore = 0;
    } else if (c >= 0xc2 && c <= 0xdf) {
      cMore = 1;
    } else if (c >= 0xe0 && c <= 0xef) {
      cMore = 2;
      if (c == 0xe0) chLow = 0xa0;
      if (c == 0xed) chHigh = 0x9f;
    } else if (c >= 0xf0 && c <= 0xf4) {
      cMore = 3;
      if (c == 0xf0) chLow = 0x90;
      if (c == 0xf4) chHigh = 0x8f;
    } else {
      return false;
    }
    if (s.size() - i <= cMore) return false;
    for (size_t k = 1; k <= cMore; k++) {
      unsigned char d = static_cast<unsigned char>(s[i + k]);
      if (k == 1 ? (d < chLow || d > chHigh) : (d & 0xc0) != 0x80) return false;
    }
    i += cMore + 1;
  }
  return true;
}

// ROOT/REL, where ROOT may be "/".
std::string Join(const std::string& sRoot, const std::string& sRel) {
  if (sRel.empty()) return sRoot;
  return sRoot == "/" ? "/" + sRel : sRoot + "/" + sRel;
}

std::string JsonString(const std::string& s) {
  std::string sOut = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') sOut += '\\';
    sOut += c;
  }
  return sOut + "\"";
}

void Walk(const std::string& sRoot, const std::string& sRel, int iDepth,
          std::vector<std::string>* paBases) {
  std::string sDir = Join(sRoot, sRel);
  std::unique_ptr<DIR, DirCloser> pDir(opendir(sDir.c_str()));
  if (!pDir) {
    fprintf(stderr, "zelkbases: cannot read %s: %s\n", sDir.c_str(), strerror(errno));
    return;
  }
  while (const dirent* pEnt = readdir(pDir.get())) {
    std::string sName = pEnt->d_name;
    if (sName.empty() || sName[0] == '.') continue;
    std::string sSub = sRel.empty() ? sName : sRel + "/" + sName;
    std::string sPath = Join(sRoot, sSub);
    struct stat st {};
    if (lstat(sPath.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      if (iDepth < MAX_DEPTH) Walk(sRoot, sSub, iDepth + 1, paBases);
      continue;
    }
    if (!IsBaseName(sName)) continue;
    if (stat(sPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    int fd = OpenInsideRoot(sPath.c_str(), sRoot.c_str());
    if (fd < 0) {
      if (errno == EACCES) {
        fprintf(stderr, "zelkbases: passed over %s: it leads outside the root\n", sSub.c_str());
      }
      continue;
    }
    close(fd);
    if (!IsPlainUtf8(sSub)) {
      fprintf(stderr, "zelkbases: passed over a name that is not plain UTF-8 text: %s\n",
              sSub.c_str());
      continue;
    }
    paBases->push_back(sSub);
  }
}

// The root itself is not published: the programs take the names as they
// stand, under their own root, and a visitor learns no server path.
std::string BaseList(const std::vector<std::string>& aBases) {
  std::string s = "{\"bases\": [";
  for (size_t i = 0; i < aBases.size(); i++) {
    s += (i ? ",\n  " : "\n  ") + JsonString(aBases[i]);
  }
  return s + (aBases.empty() ? "]}\n" : "\n ]}\n");
}

bool WriteFile(const std::string& sPath, const std::string& sText) {
  std::string sTmp = sPath + ".tmp";
  FILE* pf = fopen(sTmp.c_str(), "w");
  if (!pf) return false;
  bool fOk = fwrite(sText.data(), 1, sText.size(), pf) == sText.size();
  fOk = (fclose(pf) == 0) && fOk;
  if (fOk && rename(sTmp.c_str(), sPath.c_str()) == 0) return true;
  remove(sTmp.c_str());
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  std::string sOut, sRootArg;
  for (int i = 1; i < argc; i++) {
    std::string sArg = argv[i];
    if (sArg == "-o" && i + 1 < argc) {
      sOut = argv[++i];
    } else if (!sArg.empty() && sArg[0] != '-' && sRootArg.empty()) {
      sRootArg = sArg;
    } else {
      fputs(szUsage, stderr);
      return 2;
    }
  }
  if (sRootArg.empty()) {
    fputs(szUsage, stderr);
    return 2;
  }
  std::unique_ptr<char, decltype(&free)> pReal(realpath(sRootArg.c_str(), nullptr), &free);
  struct stat st {};
  if (!pReal || stat(pReal.get(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    fprintf(stderr, "zelkbases: %s is not a folder\n", sRootArg.c_str());
    return 1;
  }
  std::string sRoot = pReal.get();
  std::vector<std::string> aBases;
  Walk(sRoot, "", 0, &aBases);
  std::sort(aBases.begin(), aBases.end());
  std::string sText = BaseList(aBases);
  if (sOut.empty()) {
    fputs(sText.c_str(), stdout);
    return fflush(stdout) == 0 ? 0 : 1;
  }
  if (!WriteFile(sOut, sText)) {
    fprintf(stderr, "zelkbases: cannot write %s: %s\n", sOut.c_str(), strerror(errno));
    return 1;
  }
  return 0;
}
