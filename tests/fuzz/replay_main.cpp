// Replays committed fuzz inputs through a target without libFuzzer: every
// regular file of each directory named on the command line is read whole
// and passed to LLVMFuzzerTestOneInput, in name order. A failing property
// aborts the program (the target's own check). Status 0 when every input
// ran, 1 when a directory cannot be read or holds no inputs.
#include <algorithm>  // sort
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>  // directory listing
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
// Optional set-up of a target, called once before the first input.
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc,
                                                          char*** argv);

namespace {

// The regular files of a directory, sorted by name; empty when it cannot be
// read.
std::vector<std::filesystem::path> Inputs(const char* directory) {
  std::vector<std::filesystem::path> files;
  std::error_code error;
  for (const auto& entry :
       std::filesystem::directory_iterator(directory, error)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s CORPUS-DIRECTORY...\n", argv[0]);
    return 2;
  }
  if (LLVMFuzzerInitialize != nullptr) LLVMFuzzerInitialize(&argc, &argv);
  for (int k = 1; k < argc; ++k) {
    const std::vector<std::filesystem::path> files = Inputs(argv[k]);
    if (files.empty()) {
      std::fprintf(stderr, "%s: no inputs in %s\n", argv[0], argv[k]);
      return 1;
    }
    for (const auto& file : files) {
      std::ifstream stream(file, std::ios::binary);
      const std::vector<char> bytes((std::istreambuf_iterator<char>(stream)),
                                    std::istreambuf_iterator<char>());
      // A copy of exactly the input's size, so reads past it are caught.
      std::vector<uint8_t> data(bytes.begin(), bytes.end());
      LLVMFuzzerTestOneInput(data.empty() ? nullptr : data.data(),
                             data.size());
    }
    std::fprintf(stderr, "%s: %zu inputs replayed\n", argv[k], files.size());
  }
  return 0;
}
