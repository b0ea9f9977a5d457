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
#include <cstdio>  // printf, fprintf

#include "demo/demo_scene.h"
#include "frontends/cli/cli.h"

namespace {

constexpr uint64_t kFnvOffset = 0xCBF29CE484222325u;  // FNV-1a 64 start
constexpr uint64_t kFnvPrime = 0x100000001B3u;        // FNV-1a 64 factor
constexpr uint32_t kOpaque = 0xFF000000u;             // alpha byte 255
constexpr int kRedShift = 16;   // red's bit position in an image pixel
constexpr int kGreenShift = 8;  // green's
constexpr int kBlueShift = 16;  // blue's position in the canvas word
constexpr uint32_t kChannelMax = 0xFFu;
constexpr int32_t kMaxFrames = 1000000;  // bound on COUNT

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
  return kCLIExitUsage;
}

}  // namespace

// Plays the scene COUNT frames from the start; 0 on success.
int main(int argc, char** argv) {
  int32_t count = 0;
  if ((argc != 3 && argc != 4) ||
      !CLIParseNumber(argv[2], 1, kMaxFrames, &count)) {
    return usage();
  }

  DEMOInitFrame(kDEMOScreenWidth, kDEMOScreenHeight, argv[1]);
  DEMOInitScene(kDEMOScrollTextWindowed);
  const DEMOScene* state = DEMOSceneState();
  if (!DEMOFrameReady() || state->font->sheet == nullptr ||
      !DEMOSceneReady()) {
    DEMODoneFrame();
    return CLIFailure("demoframes", "cannot set up the demo with %s",
                      argv[1]);
  }
  DEMOEnterLoop();
  for (int32_t k = 0; k < count; ++k) {
    DEMONextFrame(nullptr);
    DEMORenderFrame();
    std::printf("%d %016" PRIx64 "\n", k, frameHash(state->frame));
  }
  int status = kCLIExitOk;
  if (argc == 4 && !IMGSavePNM(state->frame, argv[3])) {
    status = CLIFailure("demoframes", "cannot write %s", argv[3]);
  }
  DEMODoneFrame();
  return status;
}
