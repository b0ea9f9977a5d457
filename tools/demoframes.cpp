// demoframes — the windowed demo's frames as the driver renders them,
// without a display: a fingerprint line per frame and, on request, the
// last frame as a picture. The browser test compares the web build's canvas
// with these.
//
//   demoframes SHEET.ppm COUNT             frames 0 .. COUNT-1
//   demoframes SHEET.ppm COUNT FRAME.ppm   also saves frame COUNT-1
//
// Each line is "k hash": k counts from 0, hash is 16 hexadecimal digits of
// the 64-bit FNV-1a over the frame's pixels in rows, each pixel taken as the
// 32-bit little-endian word of the bytes red, green, blue, 255 — the order
// of a page canvas's getImageData. Status 0 ok, 1 failure, 2 bad usage.
#include <cinttypes>  // PRIx64
#include <cstdint>
#include <cstdio>   // printf, fprintf
#include <cstdlib>  // strtol

#include "demo/demo.h"

namespace {

constexpr uint64_t kFnvOffset = 0xCBF29CE484222325u;  // FNV-1a 64 start
constexpr uint64_t kFnvPrime = 0x100000001B3u;        // FNV-1a 64 factor
constexpr uint32_t kOpaque = 0xFF000000u;             // alpha byte 255
constexpr int kRedShift = 16;   // red's bit position in an image pixel
constexpr int kGreenShift = 8;  // green's
constexpr int kBlueShift = 16;  // blue's position in the canvas word
constexpr uint32_t kChannelMax = 0xFFu;
constexpr long kMaxFrames = 1000000;  // bound on COUNT
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// The fingerprint of one frame image as a page canvas holds its pixels.
uint64_t frameHash(const IMG* frame) {
  uint64_t hash = kFnvOffset;
  const int64_t count = int64_t{frame->width} * frame->height;
  for (int64_t i = 0; i < count; ++i) {
    const uint32_t pixel = frame->pixels[i];
    const uint32_t word = kOpaque |
                          (pixel & kChannelMax) << kBlueShift |
                          (pixel >> kGreenShift & kChannelMax) << kGreenShift |
                          (pixel >> kRedShift & kChannelMax);
    hash = (hash ^ word) * kFnvPrime;
  }
  return hash;
}

// Prints the usage line on standard error; returns the bad-usage status.
int usage() {
  std::fprintf(stderr, "usage: demoframes SHEET.ppm COUNT [FRAME.ppm]\n");
  return kExitUsage;
}

}  // namespace

// Plays the scene COUNT frames from the start; 0 on success.
int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) return usage();
  char* end = nullptr;
  const long count = std::strtol(argv[2], &end, 10);
  if (*argv[2] == '\0' || *end != '\0' || count < 1 || count > kMaxFrames)
    return usage();

  DEMOInitFrame(kDEMOScreenWidth, kDEMOScreenHeight, argv[1]);
  DEMOInitScene();
  DEMOState* state = DEMOGlobals();
  if (state->frame == nullptr || state->font == nullptr ||
      state->font->sheet == nullptr || state->canvas == nullptr) {
    std::fprintf(stderr, "demoframes: cannot set up the demo with %s\n",
                 argv[1]);
    DEMODoneFrame();
    return kExitFailure;
  }
  const int32_t baseColumn = DEMOLogoBaseColumn(state->canvas);
  const int32_t baseRow = DEMOLogoBaseRow(state->canvas);
  for (long k = 0; k < count; ++k) {
    DEMOCompose(baseColumn, baseRow);
    DEMOAdvance();
    DEMORenderFrame();
    std::printf("%ld %016" PRIx64 "\n", k, frameHash(state->frame));
  }
  int status = 0;
  if (argc == 4 && !IMGSavePNM(state->frame, argv[3])) {
    std::fprintf(stderr, "demoframes: cannot write %s\n", argv[3]);
    status = kExitFailure;
  }
  DEMODoneFrame();
  return status;
}
