// frame_time — the time the driver takes for one frame's own work: composing
// the canvas, advancing the motion and rendering the canvas through the font
// into the 640 × 480 frame image. The same source runs natively and, built
// with Emscripten, as WebAssembly in a browser; scripts/web-bench sets the
// two side by side.
//
//   frame_time [SHEET.ppm]   (font8x8.ppm in the working directory unless
//                             given; the web build embeds it)
//
// Prints "frame_time: N ns per frame (fastest of B batches of F frames)";
// status 0, or 1 when the font sheet cannot be read.
#include <chrono>
#include <cstdint>
#include <cstdio>  // printf, fprintf

#include "demo/demo_scene.h"

namespace {

constexpr int kBatches = 15;           // timed batches, the fastest counts
constexpr int kFramesPerBatch = 200;   // frames in one batch
constexpr int kWarmUpFrames = 100;     // frames run before timing
constexpr int kExitFailure = 1;

// One frame of the scene: the frame step, then rendering.
void frame() {
  DEMONextFrame(nullptr);
  DEMORenderFrame();
}

}  // namespace

// Times batches of frames and prints the fastest batch's time per frame.
int main(int argc, char** argv) {
  const char* sheet = argc > 1 ? argv[1] : kDEMOFontSheetFile;
  DEMOInitFrame(kDEMOScreenWidth, kDEMOScreenHeight, sheet);
  DEMOInitScene(kDEMOScrollTextWindowed);
  if (!DEMOFrameReady() || DEMOSceneState()->font->sheet == nullptr ||
      !DEMOSceneReady()) {
    std::fprintf(stderr, "frame_time: cannot set up the demo with %s\n",
                 sheet);
    DEMODoneFrame();
    return kExitFailure;
  }
  DEMOEnterLoop();
  for (int i = 0; i < kWarmUpFrames; ++i) frame();

  using Clock = std::chrono::steady_clock;
  Clock::duration fastest = Clock::duration::max();
  for (int b = 0; b < kBatches; ++b) {
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < kFramesPerBatch; ++i) frame();
    const Clock::duration took = Clock::now() - start;
    if (took < fastest) fastest = took;
  }
  const double nanoseconds =
      std::chrono::duration<double, std::nano>(fastest).count() /
      kFramesPerBatch;
  std::printf("frame_time: %.0f ns per frame (fastest of %d batches of %d "
              "frames)\n",
              nanoseconds, kBatches, kFramesPerBatch);
  DEMODoneFrame();
  return 0;
}
