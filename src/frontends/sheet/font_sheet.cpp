// font sheet — the sheet's lookup and its loading.
#include "frontends/sheet/font_sheet.h"

#include <fcntl.h>     // open: O_NONBLOCK, O_NOCTTY
#include <sys/stat.h>  // stat, fstat
#include <unistd.h>    // access, readlink, close

#include <algorithm>  // min
#include <cerrno>
#include <cstdint>
#include <cstdio>   // fdopen, fseek, ftell, fclose
#include <cstring>  // strerror
#include <string>

#include "img/img.h"
#include "util/util.h"

namespace {

constexpr const char* kSelfExecutable = "/proc/self/exe";
constexpr size_t kPathBytes = 4096;  // longest executable path read
constexpr uint64_t kBitsPerByte = 8;

// Opens without waiting for a writer (a pipe) or a carrier (a serial
// line), and without becoming the controlling terminal (a terminal).
constexpr int kOpenFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// A PNM header as the file reader takes it.
struct SheetHeader {
  int32_t kind;      // kIMGPlainBits .. kIMGRawColour
  uint32_t width;    // first number, wrapped to 32 bits
  uint32_t height;   // second number, wrapped to 32 bits
  int64_t consumed;  // header bytes; the raster starts after them
};

// The fewest raster bytes that hold the header's pixels. Past
// kIMGMaxReadPixels the reader refuses the header anyway, so the pixel
// count stops there, which keeps every product far inside 64 bits.
uint64_t rasterBytes(const SheetHeader& header) {
  const uint64_t pixels = std::min<uint64_t>(
      uint64_t{header.width} * header.height, kIMGMaxReadPixels + 1);
  switch (header.kind) {
    case kIMGPlainBits:
    case kIMGPlainGrey:
    case kIMGPlainColour: {
      // One digit per sample, one separator between two samples.
      const uint64_t samples =
          header.kind == kIMGPlainColour ? kIMGColourSamples * pixels : pixels;
      return samples == 0 ? 0 : 2 * samples - 1;
    }
    case kIMGRawBits:
      // Every row starts with a fresh byte.
      return (uint64_t{header.width} + kBitsPerByte - 1) / kBitsPerByte *
             header.height;
    case kIMGRawGrey:
      return pixels;
    default:  // kIMGRawColour
      return kIMGColourSamples * pixels;
  }
}

// "the font sheet '<path>'", how every refusal names the file.
std::string named(const std::string& path) {
  return "the font sheet '" + path + "'";
}

// Why the sheet cannot be opened: the system's reason, and for the
// installed sheet that the working folder had none either.
std::string cannotOpen(const SHEETSource& source, int error) {
  std::string message = "cannot read " + named(source.path) + ": " +
                        std::strerror(error);
  if (source.installed) {
    message += std::string(" (and there is no ") + source.name +
               " in the working folder)";
  }
  return message;
}

// Reads the header from the open stream and checks it against the file's
// size; true when the raster can hold what it promises, else false with
// the message set.
bool checkHeader(FILE* file, int64_t size, const std::string& path,
                 std::string* message) {
  SheetHeader header = {};
  if (!IMGReadPNMHeader(file, &header.kind, &header.width, &header.height)) {
    *message = named(path) + " is not a PNM image";
    return false;
  }
  header.consumed = std::ftell(file);
  const int64_t raster = size - header.consumed;
  if (header.consumed >= 0 && raster >= 0 &&
      rasterBytes(header) <= uint64_t(raster)) {
    return true;
  }
  *message = named(path) + " is cut short: its header promises " +
             std::to_string(header.width) + "x" +
             std::to_string(header.height) + " pixels in " +
             std::to_string(size) + " bytes";
  return false;
}

}  // namespace

SHEETSource SHEETFind(const char* requested, const char* name,
                      const std::string& executable) {
  if (requested != nullptr) return {requested, name, false};
  if (access(name, F_OK) == 0 || executable.empty()) {
    return {name, name, false};
  }
  const size_t slash = executable.rfind('/');
  const std::string folder =
      slash == std::string::npos ? "." : executable.substr(0, slash);
  return {folder + kSHEETInstalledFolder + name, name, true};
}

// The link target of /proc/self/exe.
std::string SHEETExecutablePath() {
  char path[kPathBytes];
  const ssize_t length = readlink(kSelfExecutable, path, sizeof path);
  if (length <= 0 || size_t(length) >= sizeof path) return "";
  return std::string(path, size_t(length));
}

// A regular file, opened without blocking and judged on its descriptor,
// whose header fits its size, read from the same stream with the reports
// dropped.
IMG* SHEETLoad(const SHEETSource& source, std::string* message) {
  const char* path = source.path.c_str();
  // A name that is no regular file now is refused without opening it at
  // all (opening some devices acts on the device); the descriptor's own
  // kind below is what counts.
  struct stat info = {};
  if (stat(path, &info) != 0) {
    *message = cannotOpen(source, errno);
    return nullptr;
  }
  const std::string notRegular =
      named(source.path) + " is not a regular file";
  if (!S_ISREG(info.st_mode)) {
    *message = notRegular;
    return nullptr;
  }
  const int descriptor = open(path, kOpenFlags);
  if (descriptor < 0) {
    *message = cannotOpen(source, errno);
    return nullptr;
  }
  // O_NONBLOCK changes nothing for a regular file, so it may stay set.
  if (fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(descriptor);
    *message = notRegular;
    return nullptr;
  }
  FILE* file = fdopen(descriptor, "rb");
  if (file == nullptr) {
    *message = cannotOpen(source, errno);
    close(descriptor);
    return nullptr;
  }
  IMG* sheet = nullptr;
  if (checkHeader(file, info.st_size, source.path, message)) {
    const ERRSink previous = ERRSetSink(kERRDropSink);
    if (std::fseek(file, 0, SEEK_SET) == 0) sheet = IMGReadPNM(file);
    ERRSetSink(previous);
    if (sheet == nullptr) *message = "cannot read " + named(source.path);
  }
  std::fclose(file);
  return sheet;
}
