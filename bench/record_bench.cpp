// Benchmark of the recorder's GIF encoding on two recordings: the default
// one (116 frames, windowed text) and a full-screen one (full-screen text
// from frame 450, delay 9, 116 frames). For each, the CPU time per frame of
// the recorder's writer against giflib's own compressor writing the same
// changed rectangles with every unchanged pixel transparent (how the
// recorder encoded before it had a compressor of its own), measured in the
// same run; and the bytes per frame of both, and of the writer as a ratio
// to gifsicle -O3 on the same frames (its output unoptimised with
// `gifsicle --unoptimize`, then `gifsicle -O3`) when gifsicle is installed.
// Also the cost of composing and rendering a frame.
#include <benchmark/benchmark.h>
#include <gif_lib.h>
#include <sys/stat.h>  // stat: the size of gifsicle's output
#include <unistd.h>    // unlink, rmdir

#include <cstdint>
#include <cstdio>
#include <cstdlib>  // mkdtemp, getenv, system
#include <map>
#include <string>
#include <vector>

#include "bench_ratio.h"
#include "checker/checker.h"
#include "demo/demo_scene.h"
#include "frontends/loop/pacer.h"
#include "frontends/record/gif_writer.h"
#include "frontends/record/record_palette.h"
#include "frontends/record/record_program.h"
#include "scroll/bigfont.h"
#include "scroll/scroll.h"
#include "seq/seq.h"

namespace {

constexpr int kFrames = kRECDefaultFrames;  // frames of each recording
constexpr int kColourResolution = 8;
constexpr int kMinPaletteSize = 2;
constexpr int kRedShift = 16;  // 0x00RRGGBB
constexpr int kGreenShift = 8;
constexpr int32_t kFullScreenStart = 450;  // frames skipped
constexpr int kFullScreenDelay = 9;
constexpr double kMicrosecondsPerSecond = double(kPACEMicrosecondsPerSecond);
constexpr double kTimeTarget = 2.0;        // encoding time, to giflib's
constexpr double kGifsicleTarget = 0.95;   // bytes, to gifsicle -O3

// One recording's frames, made once before the benchmarks.
struct Recording {
  const char* name;          // as printed
  const char* scrollText;    // kDEMOScrollTextWindowed or ...FullScreen
  int32_t start;             // frames composed but not recorded first
  int delay;                 // GIF frame delay
  std::vector<IMG*> frames;  // the frame images (owned)
};

Recording gDefault = {"Default recording", kDEMOScrollTextWindowed, 0,
                      kRECDefaultDelay, {}};
Recording gFullScreen = {"Full-screen recording (--text fullscreen "
                         "--start 450 --delay 9)",
                         kDEMOScrollTextFullScreen, kFullScreenStart,
                         kFullScreenDelay, {}};
RECPalette gPalette;  // black and the sheet's colours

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
    std::printf("  %-40s %8.1f us per frame\n", label.c_str(),
                found->second / frames * kMicrosecondsPerSecond);
  }

 private:
  std::map<std::string, double> seconds_;  // fastest CPU time by name
};

// A sink that only counts.
size_t CountBytes(void* sink, const uint8_t*, size_t count) {
  *static_cast<int64_t*>(sink) += int64_t(count);
  return count;
}

// A sink that appends to a byte string.
size_t KeepBytes(void* sink, const uint8_t* bytes, size_t count) {
  static_cast<std::string*>(sink)->append(reinterpret_cast<const char*>(bytes),
                                          count);
  return count;
}

// giflib's output function for the reference: counts.
int CountGifBytes(GifFileType* gif, const GifByteType*, int count) {
  *static_cast<int64_t*>(gif->UserData) += count;
  return count;
}

// The recording through the recorder's writer into the sink.
void WriteRecording(const Recording& recording, RECWriteFunction write,
                    void* sink) {
  RECGifWriter writer = {};
  RECGifOpen(&writer, kDEMOScreenWidth, kDEMOScreenHeight, &gPalette,
             recording.delay, write, sink);
  for (const IMG* frame : recording.frames) RECGifPutFrame(&writer, frame);
  RECGifClose(&writer);
}

// The recording's bytes per frame through the recorder's writer.
double EncodeWithWriter(const Recording& recording) {
  int64_t bytes = 0;
  WriteRecording(recording, CountBytes, &bytes);
  return double(bytes) / kFrames;
}

// The same frames through giflib alone: the first whole, each later one
// as the rectangle that changed with its unchanged pixels transparent;
// bytes per frame.
double EncodeWithGiflib(const Recording& recording) {
  int64_t bytes = 0;
  int error = 0;
  GifFileType* gif = EGifOpen(&bytes, CountGifBytes, &error);
  int size = kMinPaletteSize;
  while (size < gPalette.count + 1) size *= 2;
  ColorMapObject* map = GifMakeMapObject(size, nullptr);
  for (int i = 0; i < gPalette.count; ++i) {
    const uint32_t c = gPalette.colours[i];
    map->Colors[i] = {GifByteType(c >> kRedShift), GifByteType(c >> kGreenShift),
                      GifByteType(c)};
  }
  EGifSetGifVersion(gif, true);
  EGifPutScreenDesc(gif, kDEMOScreenWidth, kDEMOScreenHeight, kColourResolution,
                    0, map);
  GifFreeMapObject(map);
  const size_t pixels = size_t(kDEMOScreenWidth) * kDEMOScreenHeight;
  std::vector<uint8_t> previous(pixels);
  std::vector<uint8_t> current(pixels);
  std::vector<GifPixelType> line(kDEMOScreenWidth);
  const uint8_t transparent = uint8_t(gPalette.count);
  for (size_t k = 0; k < recording.frames.size(); ++k) {
    const IMG* frame = recording.frames[k];
    // As the writer indexes: runs of one colour skip the search.
    uint32_t lastColour = 0;
    uint8_t lastIndex = uint8_t(RECPaletteIndex(&gPalette, 0));
    for (size_t i = 0; i < pixels; ++i) {
      const uint32_t colour = frame->pixels[i] & kRECColourMask;
      if (colour != lastColour) {
        lastIndex = uint8_t(RECPaletteIndex(&gPalette, colour));
        lastColour = colour;
      }
      current[i] = lastIndex;
    }
    RECRect rect = {0, 0, kDEMOScreenWidth, kDEMOScreenHeight};
    if (k > 0) {
      rect = RECChangedRect(previous.data(), current.data(), kDEMOScreenWidth,
                            kDEMOScreenHeight);
      if (rect.width == 0) rect = {0, 0, 1, 1};
    }
    GraphicsControlBlock control = {};
    control.DisposalMode = DISPOSE_DO_NOT;
    control.DelayTime = recording.delay;
    control.TransparentColor = k == 0 ? NO_TRANSPARENT_COLOR : transparent;
    GifByteType extension[sizeof(GraphicsControlBlock)];
    const size_t length = EGifGCBToExtension(&control, extension);
    EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, int(length), extension);
    EGifPutImageDesc(gif, rect.x, rect.y, rect.width, rect.height, false,
                     nullptr);
    for (int32_t y = rect.y; y < rect.y + rect.height; ++y) {
      const size_t row = size_t(y) * kDEMOScreenWidth + size_t(rect.x);
      for (int32_t x = 0; x < rect.width; ++x) {
        const uint8_t now = current[row + size_t(x)];
        line[size_t(x)] =
            k == 0 || now != previous[row + size_t(x)] ? now : transparent;
      }
      EGifPutLine(gif, line.data(), rect.width);
    }
    previous.swap(current);
  }
  EGifCloseFile(gif, &error);
  return double(bytes) / kFrames;
}

// Bytes per frame of gifsicle --unoptimize, then -O3, on the recorder's
// GIF of the recording, in a temporary folder of its own; 0 when gifsicle
// is not installed or fails.
double GifsicleBytesPerFrame(const Recording& recording) {
  if (std::system("command -v gifsicle >/dev/null 2>&1") != 0) return 0;
  const char* base = std::getenv("TMPDIR");
  std::string folder = std::string(base != nullptr && *base != '\0' ? base
                                                                     : "/tmp") +
                       "/asciidemo-record-bench-XXXXXX";
  if (mkdtemp(&folder[0]) == nullptr) return 0;
  const std::string ours = folder + "/ours.gif";
  const std::string plain = folder + "/unoptimized.gif";
  const std::string optimised = folder + "/optimized.gif";
  std::string bytes;
  WriteRecording(recording, KeepBytes, &bytes);
  double perFrame = 0;
  if (FILE* file = std::fopen(ours.c_str(), "wb")) {
    const bool written =
        std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    if (std::fclose(file) == 0 && written) {
      const std::string command = "gifsicle --unoptimize '" + ours + "' > '" +
                                  plain + "' && gifsicle -O3 '" + plain +
                                  "' > '" + optimised + "'";
      struct stat info = {};
      if (std::system(command.c_str()) == 0 &&
          stat(optimised.c_str(), &info) == 0) {
        perFrame = double(info.st_size) / kFrames;
      }
    }
  }
  for (const std::string& file : {ours, plain, optimised}) {
    struct stat info = {};
    if (lstat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
      unlink(file.c_str());
    }
  }
  rmdir(folder.c_str());
  return perFrame;
}

// One frame of the demo: the frame step, then rendering.
void ComposeAndRender(benchmark::State& state) {
  for (auto _ : state) {
    DEMONextFrame(nullptr);
    DEMORenderFrame();
    benchmark::ClobberMemory();
  }
}

// The recording through the recorder's writer, per frame.
void EncodeRecording(benchmark::State& state, const Recording* recording) {
  double bytesPerFrame = 0;
  for (auto _ : state) bytesPerFrame = EncodeWithWriter(*recording);
  state.SetItemsProcessed(state.iterations() * kFrames);
  state.counters["bytes/frame"] = bytesPerFrame;
}

// The recording through giflib's compressor, per frame.
void EncodeRecordingGiflib(benchmark::State& state,
                           const Recording* recording) {
  double bytesPerFrame = 0;
  for (auto _ : state) bytesPerFrame = EncodeWithGiflib(*recording);
  state.SetItemsProcessed(state.iterations() * kFrames);
  state.counters["bytes/frame"] = bytesPerFrame;
}

// Releases the scene's canvas, scroller and layers and sets the logo back
// on its path's first entries, as before DEMOInitScene.
void ReleaseScene() {
  DEMOScene* demo = DEMOSceneState();
  for (CHECKER*& layer : demo->layers) {
    SEQFree(layer->xOffset);
    SEQFree(layer->yOffset);
    SEQFree(layer->squareSize);
    CHECKERFree(layer);
    layer = nullptr;
  }
  BIGFONT* font = demo->scroller->font;
  SCROLLFree(demo->scroller);
  BIGFONTFree(font);
  demo->scroller = nullptr;
  std::free(demo->canvas->cells);
  std::free(demo->canvas);
  demo->canvas = nullptr;
  demo->logoXIndex = 0;
  demo->logoYIndex = 0;
}

// Renders the recording's frames from a scene of its own, released again.
void Render(Recording* recording) {
  DEMOInitScene(recording->scrollText);
  const IMG* frame = DEMOSceneState()->frame;
  DEMOEnterLoop();
  for (int32_t k = 0; k < recording->start; ++k) DEMONextFrame(nullptr);
  for (int k = 0; k < kFrames; ++k) {
    DEMONextFrame(nullptr);
    DEMORenderFrame();
    recording->frames.push_back(IMGCopy(frame));
  }
  ReleaseScene();
}

// Prints one recording's figures.
void PrintRecording(const RecordReporter& reporter, const Recording& recording,
                    const std::string& measured, const std::string& reference) {
  const double written = EncodeWithWriter(recording);
  const double giflib = EncodeWithGiflib(recording);
  const double gifsicle = GifsicleBytesPerFrame(recording);
  std::printf("\n%s, %d frames (fastest of %d):\n", recording.name, kFrames,
              kBenchRepetitions);
  reporter.PrintPerFrame("encoding (recorder)", measured, kFrames);
  reporter.PrintPerFrame("encoding (giflib's compressor)", reference, kFrames);
  reporter.PrintRatio("encoding time, to giflib's compressor", measured,
                      reference, kTimeTarget);
  std::printf("  %-40s %8.0f bytes (giflib's compressor: %.0f)\n",
              "average per frame", written, giflib);
  if (gifsicle > 0) {
    const double ratio = written / gifsicle;
    std::printf("  %-40s %8.0f bytes, ratio %.3f  (target <= %.2f)%s\n",
                "gifsicle -O3 of the same frames", gifsicle, ratio,
                kGifsicleTarget, ratio <= kGifsicleTarget ? "" : "  MISSED");
  } else {
    std::printf("  gifsicle not installed: no ratio to gifsicle -O3\n");
  }
}

}  // namespace

BENCHMARK(ComposeAndRender)->Apply(BenchFastest);
BENCHMARK_CAPTURE(EncodeRecording, Default, &gDefault)
    ->Apply(BenchFastest)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(EncodeRecordingGiflib, Default, &gDefault)
    ->Apply(BenchFastest)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(EncodeRecording, FullScreen, &gFullScreen)
    ->Apply(BenchFastest)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(EncodeRecordingGiflib, FullScreen, &gFullScreen)
    ->Apply(BenchFastest)
    ->Unit(benchmark::kMillisecond);

// Renders both recordings' frames once, runs the benchmarks and prints the
// per-frame figures and the ratios.
int main(int argc, char** argv) {
  BenchInitialize(argc, argv);
  DEMOInitFrame(kDEMOScreenWidth, kDEMOScreenHeight,
                ASCIIDEMO_SOURCE_DIR "/data/font8x8.ppm");
  const DEMOScene* demo = DEMOSceneState();
  int64_t colours = 0;
  if (!DEMOFrameReady() || demo->font->sheet == nullptr ||
      !RECPaletteOf(demo->font->sheet, &gPalette, &colours)) {
    return 1;
  }
  Render(&gDefault);
  Render(&gFullScreen);
  DEMOInitScene(kDEMOScrollTextWindowed);  // for ComposeAndRender
  DEMOEnterLoop();

  RecordReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n");
  reporter.PrintPerFrame("composing and rendering", "ComposeAndRender", 1);
  PrintRecording(reporter, gDefault, "EncodeRecording/Default",
                 "EncodeRecordingGiflib/Default");
  PrintRecording(reporter, gFullScreen, "EncodeRecording/FullScreen",
                 "EncodeRecordingGiflib/FullScreen");
  for (Recording* recording : {&gDefault, &gFullScreen}) {
    for (IMG*& frame : recording->frames) IMGFree(&frame);
  }
  DEMODoneFrame();
  return 0;
}
