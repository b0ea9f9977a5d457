// Fuzz target: IMGFindText against std::string::find. The first byte gives
// the pattern's length, the pattern follows, the rest is the text; both end
// at their first zero byte, as C strings do.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "img/img.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::SilenceReports();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const char* bytes = reinterpret_cast<const char*>(data) + 1;
  const size_t rest = size - 1;
  const size_t patternLength = data[0] < rest ? data[0] : rest;
  const std::string pattern(std::string(bytes, patternLength).c_str());
  const std::string text(
      std::string(bytes + patternLength, rest - patternLength).c_str());

  const size_t at = text.find(pattern);
  const int32_t expected =
      (text.empty() || pattern.empty() || at == std::string::npos)
          ? 0
          : static_cast<int32_t>(at + pattern.size());
  fuzz::Require(IMGFindText(text.c_str(), pattern.c_str()) == expected,
                "IMGFindText differs from std::string::find");
  fuzz::Require(IMGFindText(nullptr, pattern.c_str()) == 0 &&
                    IMGFindText(text.c_str(), nullptr) == 0,
                "a null argument found something");
  return 0;
}
