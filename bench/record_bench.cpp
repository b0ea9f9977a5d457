// Benchmark of the default recording (116 frames, windowed text): the cost
// per frame of composing and rendering, and of encoding with the recorder's
// GIF writer (changed rectangle, unchanged pixels transparent), printed as a
// ratio to giflib encoding the same frames whole, with no change detection,
// measured in the same run; and the bytes per frame of both.
#include <benchmark/benchmark.h>
#include <gif_lib.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench_ratio.h"
#include "demo/demo_scene.h"
#include "frontends/record/gif_writer.h"
#include "frontends/record/record_palette.h"
#include "frontends/record/record_program.h"

namespace {

constexpr int kFrames = kRECDefaultFrames;  // the default recording
constexpr int kDelay = kRECDefaultDelay;
constexpr int kColourResolution = 8;
constexpr int kMinPaletteSize = 2;
const char* const kReference = "EncodeWholeFrames";
const char* const kMeasured = "EncodeRecording";

// The recording's frames and palette, made once before the benchmarks.
struct Recording {
  std::vector<IMG*> frames;  // the 116 frame images (owned)
  RECPalette palette;        // black and the sheet's colours
};

Recording gRecording;

// The ratio reporter, also keeping each benchmark's fastest CPU time in
// seconds for the per-frame figures.
class RecordReporter : public BenchRatioReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred || run.aggregate_name != kBenchFastest) continue;
      seconds_[run.run_name.function_name] =
          run.GetAdjustedCPUTime() /
          benchmark::GetTimeUnitMultiplier(run.time_unit);
    }
    BenchRatioReporter::ReportRuns(runs);
  }

  // Prints the benchmark's fastest time divided by frames, in microseconds.
  void PrintPerFrame(const std::string& label, const std::string& name,
                     int frames) const {
    const auto found = seconds_.find(name);
    if (found == seconds_.end()) return;
    std::printf("  %-36s %8.1f us per frame\n", label.c_str(),
                found->second / frames * kMicrosecondsPerSecond);
  }

 private:
  static constexpr double kMicrosecondsPerSecond = 1e6;
  std::map<std::string, double> seconds_;  // fastest CPU time by name
};

// A sink that only counts.
size_t CountBytes(void* sink, const uint8_t*, size_t count) {
  *static_cast<int64_t*>(sink) += int64_t(count);
  return count;
}

// giflib's output function for the reference: counts.
int CountGifBytes(GifFileType* gif, const GifByteType*, int count) {
  *static_cast<int64_t*>(gif->UserData) += count;
  return count;
}

// The default recording through the recorder's writer; bytes per frame.
double EncodeWithWriter() {
  int64_t bytes = 0;
  RECGifWriter writer = {};
  RECGifOpen(&writer, kDEMOScreenWidth, kDEMOScreenHeight, &gRecording.palette,
             kDelay, CountBytes, &bytes);
  for (const IMG* frame : gRecording.frames) RECGifPutFrame(&writer, frame);
  RECGifClose(&writer);
  return double(bytes) / kFrames;
}

// The same frames, each a whole 640 × 480 image of palette indices with no
// transparency, through giflib alone; bytes per frame.
double EncodeWhole() {
  int64_t bytes = 0;
  int error = 0;
  GifFileType* gif = EGifOpen(&bytes, CountGifBytes, &error);
  int size = kMinPaletteSize;
  while (size < gRecording.palette.count) size *= 2;
  ColorMapObject* map = GifMakeMapObject(size, nullptr);
  for (int i = 0; i < gRecording.palette.count; ++i) {
    const uint32_t c = gRecording.palette.colours[i];
    map->Colors[i] = {GifByteType(c >> 16), GifByteType(c >> 8),
                      GifByteType(c)};
  }
  EGifSetGifVersion(gif, true);
  EGifPutScreenDesc(gif, kDEMOScreenWidth, kDEMOScreenHeight, kColourResolution,
                    0, map);
  GifFreeMapObject(map);
  std::vector<GifPixelType> line(kDEMOScreenWidth);
  for (const IMG* frame : gRecording.frames) {
    GraphicsControlBlock control = {};
    control.DisposalMode = DISPOSE_DO_NOT;
    control.DelayTime = kDelay;
    control.TransparentColor = NO_TRANSPARENT_COLOR;
    GifByteType extension[sizeof(GraphicsControlBlock)];
    const size_t length = EGifGCBToExtension(&control, extension);
    EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, int(length), extension);
    EGifPutImageDesc(gif, 0, 0, kDEMOScreenWidth, kDEMOScreenHeight, false,
                     nullptr);
    for (int y = 0; y < kDEMOScreenHeight; ++y) {
      const uint32_t* row = frame->pixels + int64_t{y} * kDEMOScreenWidth;
      for (int x = 0; x < kDEMOScreenWidth; ++x) {
        line[x] = GifPixelType(RECPaletteIndex(&gRecording.palette, row[x]));
      }
      EGifPutLine(gif, line.data(), kDEMOScreenWidth);
    }
  }
  EGifCloseFile(gif, &error);
  return double(bytes) / kFrames;
}

// One frame of the demo: the frame step, then rendering.
void ComposeAndRender(benchmark::State& state) {
  for (auto _ : state) {
    DEMOStepFrame();
    DEMORenderFrame();
    benchmark::ClobberMemory();
  }
}

// The 116 frames through the recorder's writer, per frame.
void EncodeRecording(benchmark::State& state) {
  double bytesPerFrame = 0;
  for (auto _ : state) bytesPerFrame = EncodeWithWriter();
  state.SetItemsProcessed(state.iterations() * kFrames);
  state.counters["bytes/frame"] = bytesPerFrame;
}

// The 116 frames whole through giflib, per frame.
void EncodeWholeFrames(benchmark::State& state) {
  double bytesPerFrame = 0;
  for (auto _ : state) bytesPerFrame = EncodeWhole();
  state.SetItemsProcessed(state.iterations() * kFrames);
  state.counters["bytes/frame"] = bytesPerFrame;
}

}  // namespace

BENCHMARK(ComposeAndRender)->Apply(BenchFastest);
BENCHMARK(EncodeRecording)->Apply(BenchFastest)->Unit(benchmark::kMillisecond);
BENCHMARK(EncodeWholeFrames)
    ->Apply(BenchFastest)
    ->Unit(benchmark::kMillisecond);

// Renders the default recording's frames once, runs the benchmarks and
// prints the per-frame figures and the ratio.
int main(int argc, char** argv) {
  BenchInitialize(argc, argv);
  DEMOInitFrame(kDEMOScreenWidth, kDEMOScreenHeight,
                ASCIIDEMO_SOURCE_DIR "/data/font8x8.ppm");
  DEMOInitSceneWithText(kDEMOScrollTextWindowed);
  const DEMOScene* demo = DEMOSceneState();
  int64_t colours = 0;
  if (!DEMOFrameReady() || demo->font->sheet == nullptr || !DEMOSceneReady() ||
      !RECPaletteOf(demo->font->sheet, &gRecording.palette, &colours)) {
    return 1;
  }
  DEMOEnterLoop();
  for (int k = 0; k < kFrames; ++k) {
    DEMOStepFrame();
    DEMORenderFrame();
    gRecording.frames.push_back(IMGCopy(demo->frame));
  }

  RecordReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double recorded = EncodeWithWriter();
  const double whole = EncodeWhole();
  std::printf("\nDefault recording, %d frames (fastest of %d):\n", kFrames,
              kBenchRepetitions);
  reporter.PrintPerFrame("composing and rendering", "ComposeAndRender", 1);
  reporter.PrintPerFrame("encoding (recorder)", kMeasured, kFrames);
  reporter.PrintPerFrame("encoding (giflib, whole frames)", kReference,
                         kFrames);
  reporter.PrintRatio("encoding, to giflib on whole frames", kMeasured,
                      kReference);
  std::printf("  %-36s %8.0f bytes (whole frames: %.0f)\n", "average per frame",
              recorded, whole);
  for (IMG*& frame : gRecording.frames) IMGFree(&frame);
  DEMODoneFrame();
  return 0;
}
