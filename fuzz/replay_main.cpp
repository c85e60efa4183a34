// Replays inputs through a fuzz target without libFuzzer: every file named,
// and every file of every folder named (in name order), goes once through
// LLVMFuzzerTestOneInput. A failed check or a sanitizer report aborts; a
// clean pass prints how many inputs ran.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pb, size_t cb);

namespace {

bool RunFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    fprintf(stderr, "cannot read %s\n", path.c_str());
    return false;
  }
  std::vector<char> ab((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A fresh copy of exactly the input's length, so reading past it is caught.
  std::unique_ptr<uint8_t[]> abInput(new uint8_t[ab.size()]);
  std::copy(ab.begin(), ab.end(), abInput.get());
  fprintf(stderr, "replay %s (%zu bytes)\n", path.c_str(), ab.size());
  LLVMFuzzerTestOneInput(abInput.get(), ab.size());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: %s FILE-OR-FOLDER...\n", argv[0]);
    return 2;
  }
  int cInputs = 0;
  for (int i = 1; i < argc; ++i) {
    std::filesystem::path arg(argv[i]);
    std::error_code ec;
    if (std::filesystem::is_directory(arg, ec)) {
      std::vector<std::filesystem::path> files;
      for (const auto& entry : std::filesystem::directory_iterator(arg))
        if (entry.is_regular_file()) files.push_back(entry.path());
      std::sort(files.begin(), files.end());
      if (files.empty()) {
        fprintf(stderr, "no inputs in %s\n", argv[i]);
        return 2;
      }
      for (const auto& f : files) {
        if (!RunFile(f)) return 2;
        ++cInputs;
      }
    } else {
      if (!RunFile(arg)) return 2;
      ++cInputs;
    }
  }
  fprintf(stderr, "%d inputs replayed without failure\n", cInputs);
  return 0;
}
