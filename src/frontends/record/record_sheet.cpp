// record sheet — what the recorder checks about a font sheet before the
// image module reads it: that it is a regular file (a device or a pipe
// would be read for ever), and that its header promises no more pixels
// than the file's bytes can hold (a short file would otherwise cost the
// header's full picture in memory and time). The header is read with the
// file reader's grammar; a header that reader refuses is left to it. No
// switches; depends on the C library and POSIX.
#include <sys/stat.h>  // stat

#include <cerrno>
#include <cstdint>
#include <cstdio>   // fopen, getc, fclose
#include <cstring>  // strerror
#include <string>

#include "frontends/record/record_sheet.h"

namespace {

constexpr int kFirstTokenByte = 0x21;  // bytes outside 0x21..0x7E separate
constexpr int kLastTokenByte = 0x7E;   // header tokens
constexpr int kKindMarker = 'P';
constexpr int kCommentMarker = '#';
constexpr int kLineFeed = '\n';
constexpr uint32_t kDecimal = 10;
constexpr int kBitsPerByte = 8;

// The six kinds by their digit.
constexpr int kPlainBits = 1;
constexpr int kPlainGrey = 2;
constexpr int kPlainColour = 3;
constexpr int kRawBits = 4;
constexpr int kRawGrey = 5;

// A PNM header as the file reader takes it.
struct SheetHeader {
  int kind;          // 1..6, 0 until known
  uint32_t width;    // first number, wrapped to 32 bits
  uint32_t height;   // second number, wrapped to 32 bits
  int numbers;       // header numbers taken
  int64_t consumed;  // header bytes consumed, the raster starts after them
};

// Reads the header; false when it is incomplete or its kind is bad.
bool readHeader(FILE* file, SheetHeader* header) {
  int byte = std::getc(file);
  for (;;) {
    const int needed =
        header->kind == kPlainBits || header->kind == kRawBits ? 2 : 3;
    if (header->kind != 0 && header->numbers >= needed) return true;
    while (byte != EOF && (byte < kFirstTokenByte || byte > kLastTokenByte)) {
      ++header->consumed;
      byte = std::getc(file);
    }
    if (byte == EOF) return false;
    if (byte == kKindMarker && header->kind == 0) {
      const int digit = std::getc(file);
      if (digit < '1' || digit > '6') return false;
      header->kind = digit - '0';
      header->consumed += 2;
      byte = std::getc(file);
    } else if (byte == kCommentMarker) {
      while (byte != EOF && byte != kLineFeed) {
        ++header->consumed;
        byte = std::getc(file);
      }
      if (byte == EOF) return false;
      ++header->consumed;
      byte = std::getc(file);
    } else {
      uint32_t value = 0;
      while (byte >= '0' && byte <= '9') {
        value = value * kDecimal + uint32_t(byte - '0');
        ++header->consumed;
        byte = std::getc(file);
      }
      // The byte that ends a number goes with it.
      if (byte != EOF) ++header->consumed;
      byte = std::getc(file);
      if (header->numbers == 0) header->width = value;
      if (header->numbers == 1) header->height = value;
      ++header->numbers;
    }
  }
}

// The fewest raster bytes that hold the header's pixels.
uint64_t rasterBytes(const SheetHeader& header) {
  const uint64_t pixels = uint64_t{header.width} * header.height;
  switch (header.kind) {
    case kPlainBits:
    case kPlainGrey:
    case kPlainColour: {
      // One digit per sample, one separator between two samples.
      const uint64_t samples =
          header.kind == kPlainColour ? 3 * pixels : pixels;
      return samples == 0 ? 0 : 2 * samples - 1;
    }
    case kRawBits:
      return (uint64_t{header.width} + kBitsPerByte - 1) / kBitsPerByte *
             header.height;
    case kRawGrey:
      return pixels;
    default:  // raw colour
      return 3 * pixels;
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
  const bool complete = readHeader(file, &header);
  std::fclose(file);
  if (!complete) return true;
  const int64_t raster = info.st_size - header.consumed;
  if (raster >= 0 && rasterBytes(header) <= uint64_t(raster)) return true;
  *message = "the font sheet '" + shown + "' is cut short: its header " +
             "promises " + std::to_string(header.width) + "x" +
             std::to_string(header.height) + " pixels in " +
             std::to_string(info.st_size) + " bytes";
  return false;
}
