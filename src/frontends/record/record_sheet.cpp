// record sheet — what the recorder checks about a font sheet before the
// image module reads it: that it is a regular file (a device or a pipe
// would be read for ever), and that its header promises no more pixels
// than the file's bytes can hold (a short file would otherwise cost the
// header's full picture in memory and time). The header is read by the
// image module (IMGReadPNMHeader); a header it refuses is left to the
// reader. No switches; depends on the img module, the C library and POSIX.
#include "frontends/record/record_sheet.h"

#include <sys/stat.h>  // stat

#include <cstdint>
#include <cstdio>  // fopen, ftell, fclose
#include <string>

#include "img/img.h"

namespace {

constexpr int kBitsPerByte = 8;
constexpr uint64_t kColourSamples = 3;  // samples of a P3 or P6 pixel

// The six kinds by their digit.
constexpr int32_t kPlainBits = 1;
constexpr int32_t kPlainGrey = 2;
constexpr int32_t kPlainColour = 3;
constexpr int32_t kRawBits = 4;
constexpr int32_t kRawGrey = 5;

// A PNM header as the file reader takes it.
struct SheetHeader {
  int32_t kind;      // 1..6
  uint32_t width;    // first number, wrapped to 32 bits
  uint32_t height;   // second number, wrapped to 32 bits
  int64_t consumed;  // header bytes consumed, the raster starts after them
};

// The fewest raster bytes that hold the header's pixels.
uint64_t rasterBytes(const SheetHeader& header) {
  const uint64_t pixels = uint64_t{header.width} * header.height;
  switch (header.kind) {
    case kPlainBits:
    case kPlainGrey:
    case kPlainColour: {
      // One digit per sample, one separator between two samples.
      const uint64_t samples =
          header.kind == kPlainColour ? kColourSamples * pixels : pixels;
      return samples == 0 ? 0 : 2 * samples - 1;
    }
    case kRawBits:
      return (uint64_t{header.width} + kBitsPerByte - 1) / kBitsPerByte *
             header.height;
    case kRawGrey:
      return pixels;
    default:  // raw colour
      return kColourSamples * pixels;
  }
}

}  // namespace

// A regular file whose raster can hold what its header promises.
bool RECCheckSheet(const char* path, std::string* message) {
  const std::string shown = path;
  struct stat info = {};
  if (stat(path, &info) != 0) return true;  // the reader says it is missing
  if (!S_ISREG(info.st_mode)) {
    *message = "the font sheet '" + shown + "' is not a regular file";
    return false;
  }
  FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return true;  // likewise unreadable
  SheetHeader header = {};
  const bool complete =
      IMGReadPNMHeader(file, &header.kind, &header.width, &header.height);
  header.consumed = std::ftell(file);
  std::fclose(file);
  if (!complete || header.consumed < 0) return true;
  const int64_t raster = info.st_size - header.consumed;
  if (raster >= 0 && rasterBytes(header) <= uint64_t(raster)) return true;
  *message = "the font sheet '" + shown + "' is cut short: its header " +
             "promises " + std::to_string(header.width) + "x" +
             std::to_string(header.height) + " pixels in " +
             std::to_string(info.st_size) + " bytes";
  return false;
}
