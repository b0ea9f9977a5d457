// Fuzz target: IMGFromASCII on the input read as a zero-terminated text,
// checked against an independent reading of the form's header; then the
// image written with IMGToASCII and read back must give the same picture
// (channels cut to their low 8 bits, which is all the text form holds), and
// writing that again must give the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>  // free
#include <cstring>  // strstr, strcmp, strlen
#include <string>

#include "fuzz_support.h"
#include "img/img.h"

namespace {

// Largest picture read back and forth; each pixel costs 12 characters.
constexpr int64_t kMaxPixels = 1 << 12;

// Pixel bits the text form keeps: red, green and blue, 8 bits each.
constexpr uint32_t kFormBits = 0xFFFFFF;

// What the header of the first text form in a text announces.
struct FormHeader {
  bool found = false;   // "IMG", "{" and "P3\n" were found in this order
  uint32_t width = 0;   // 32-bit wrapped
  uint32_t height = 0;  // 32-bit wrapped
};

// Reads a run of digits, wrapping in 32 bits, and then passes over one
// more character unless the text ends there.
uint32_t ReadField(const char** at) {
  uint32_t value = 0;
  for (; **at >= '0' && **at <= '9'; ++*at) value = value * 10 + (**at - '0');
  if (**at != '\0') ++*at;
  return value;
}

// Finds the three markers one after the other and reads the two sizes.
FormHeader ScanForm(const char* text) {
  FormHeader header;
  const char* at = text;
  for (const char* marker : {"IMG", "{", "P3\n"}) {
    const char* hit = *at == '\0' ? nullptr : std::strstr(at, marker);
    if (hit == nullptr) return header;
    at = hit + std::strlen(marker);
  }
  header.found = true;
  header.width = ReadField(&at);
  header.height = ReadField(&at);
  return header;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::SilenceReports();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const FormHeader header = ScanForm(text.c_str());
  const uint64_t product = uint64_t{header.width} * header.height;
  const bool acceptable = header.found && header.width <= INT32_MAX &&
                          header.height <= INT32_MAX &&
                          product <= uint64_t{kIMGMaxReadPixels};
  const int64_t pixels = static_cast<int64_t>(product);
  if (acceptable && pixels > kMaxPixels) return 0;  // valid but slow

  IMG* image = IMGFromASCII(text.c_str());
  if (!acceptable) {
    fuzz::Require(image == nullptr, "a refused form gave an image");
    return 0;
  }
  fuzz::Require(image != nullptr, "an acceptable form gave no image");
  fuzz::Require(image->width == static_cast<int32_t>(header.width) &&
                    image->height == static_cast<int32_t>(header.height),
                "size differs from the header");

  char* written = IMGToASCII(image);
  fuzz::Require(written != nullptr, "an image read could not be written");
  IMG* again = IMGFromASCII(written);
  if (pixels == 0) {
    fuzz::Require(std::strcmp(written, "IMG{}") == 0, "empty image form");
    fuzz::Require(again == nullptr, "the empty form read as an image");
  } else {
    fuzz::Require(again != nullptr, "a written form could not be read");
    fuzz::Require(again->width == image->width &&
                      again->height == image->height,
                  "round trip changed the size");
    for (int64_t j = 0; j < pixels; ++j) {
      fuzz::Require(again->pixels[j] == (image->pixels[j] & kFormBits),
                    "round trip changed a pixel");
    }
    char* rewritten = IMGToASCII(again);
    fuzz::Require(rewritten != nullptr && std::strcmp(rewritten, written) == 0,
                  "writing the read-back image gave another text");
    std::free(rewritten);
    IMGFree(&again);
  }
  std::free(written);
  IMGFree(&image);
  return 0;
}
