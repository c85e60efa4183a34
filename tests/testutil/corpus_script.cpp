/*
 * Finds a mail corpus kept outside the source tree and hands its path, with a script written into
 * the caller's scratch directory, to the system Python; RunCorpusScript does not check the path,
 * so callers test CorpusMbox's result for empty first.
 */
#include "tests/testutil/corpus_script.h"

#include <filesystem>

namespace testutil {

std::string CorpusMbox(std::string* psWhyNot) {
  namespace fs = std::filesystem;
  const fs::path mbox = fs::path(ZELK_SOURCE_DIR) / ".." / "shared" / "corpus" / "mail-ham" /
                        "easy_ham-20021010.mbox";
  if (!fs::is_regular_file(mbox)) {
    *psWhyNot = "optional corpus test: no corpus at " + mbox.string();
    return {};
  }
  if (!fs::exists("/usr/bin/python3")) {
    *psWhyNot = "optional corpus test: no python3";
    return {};
  }
  return mbox.string();
}

RunResult RunCorpusScript(const ScratchDir& dir, const char* pszName, const char* pszScript,
                          const std::string& sMbox) {
  // opt.sDir stays empty, so the script works in a fresh directory of Run's own, not in dir.
  RunOptions opt;
  opt.args = {dir.Write(pszName, pszScript), sMbox, ZELK_SOURCE_DIR "/tests/testutil"};
  return Run("/usr/bin/python3", opt);
}

}  // namespace testutil
