// Benchmark of the demo's frame: composing the canvas, rendering it through
// the 8 × 8 font (clearing the 640 × 480 frame, then 4,800 glyph draws) and
// showing the image under SDL's dummy video driver, each printed as a ratio
// to one memset of the 640 × 480 × 4-byte frame measured in the same run.
// Rendering is also measured against the plainest fast way to draw the same
// picture (PlainRender below), with its target.
#include <SDL/SDL.h>
#include <benchmark/benchmark.h>
#include <unistd.h>  // chdir

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>  // SSE2: the plain render's four-pixel blend
#endif

#include "bench_ratio.h"
#include "demo/demo.h"

namespace {

constexpr size_t kFrameBytes = size_t{640} * 480 * 4;  // one frame image
constexpr int kFirstPrintable = 32;
constexpr int kLastPrintable = 126;
constexpr int32_t kGlyph = 8;  // glyph side of the demo's font, in pixels
constexpr int32_t kQuad = 4;   // pixels per SSE2 register
const char* const kReference = "MemsetFrame";
// Rendering through the font, as a multiple of the plain render of the
// same picture.
constexpr double kRenderTarget = 1.25;

// The reference: clearing the frame's bytes once.
void MemsetFrame(benchmark::State& state) {
  std::vector<uint8_t> frame(kFrameBytes);
  for (auto _ : state) {
    std::memset(frame.data(), 0, frame.size());
    benchmark::DoNotOptimize(frame.data());
    benchmark::ClobberMemory();
  }
}

// The cells of the two canvases rendered, set before the runs: the demo's
// canvas as composed then (ComposeFrame moves the demo's own canvas on
// between repetitions, so the renders draw this copy), and printable codes
// from a fixed seed.
std::vector<int32_t> gComposedCells;
std::vector<int32_t> gRandomCells;

// A canvas of the demo's size over the cells.
SCR CanvasOver(std::vector<int32_t>& cells) {
  SCR canvas = *DEMOSceneState()->canvas;
  canvas.cells = cells.data();
  return canvas;
}

// Fills the cells of the two canvases rendered.
void SetRenderedCells() {
  const SCR* canvas = DEMOSceneState()->canvas;
  gComposedCells.assign(canvas->cells,
                        canvas->cells + int64_t{canvas->w} * canvas->h);
  gRandomCells.resize(gComposedCells.size());
  std::mt19937 random(1);
  std::uniform_int_distribution<int32_t> codes(kFirstPrintable, kLastPrintable);
  for (int32_t& cell : gRandomCells) cell = codes(random);
}

// The plain way to draw the canvas through an 8 × 8 sheet, the yardstick of
// the font: clear the frame, then for every cell find its glyph by the
// sheet's layout (code × 8 along one strip, wrapped at the sheet's width)
// and copy its 8 rows of 8 pixels, sheet pixels of value 0 leaving the
// frame as it is. No function call per cell and no clipping: every cell
// lies inside the frame and every code inside the sheet (CanDrawPlainly).
// With SSE2, each row is two blends of four pixels; without, one pixel at a
// time.
void PlainRender(IMG* frame, const SCR* canvas, const IMG* sheet) {
  std::memset(frame->pixels, 0,
              size_t(frame->width) * frame->height * sizeof(uint32_t));
  const int32_t sheetWidth = sheet->width;
  const int32_t frameWidth = frame->width;
  for (int32_t r = 0; r < canvas->h; ++r) {
    const int32_t* row = canvas->cells + r * canvas->w;
    for (int32_t c = 0; c < canvas->w; ++c) {
      const int32_t start = row[c] * kGlyph;
      const uint32_t* from = sheet->pixels +
                             start / sheetWidth * kGlyph * sheetWidth +
                             start % sheetWidth;
      uint32_t* to = frame->pixels + r * kGlyph * frameWidth + c * kGlyph;
      for (int32_t y = 0; y < kGlyph;
           ++y, from += sheetWidth, to += frameWidth) {
#if defined(__SSE2__)
        for (int32_t x = 0; x < kGlyph; x += kQuad) {
          const __m128i v =
              _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + x));
          __m128i* target = reinterpret_cast<__m128i*>(to + x);
          const __m128i kept =
              _mm_and_si128(_mm_cmpeq_epi32(v, _mm_setzero_si128()),
                            _mm_loadu_si128(target));
          _mm_storeu_si128(target, _mm_or_si128(kept, v));
        }
#else
        for (int32_t x = 0; x < kGlyph; ++x) {
          if (from[x] != 0) to[x] = from[x];
        }
#endif
      }
    }
  }
}

// Whether PlainRender may draw the canvas: 8 × 8 glyphs, a sheet a whole
// number of glyphs wide that holds every code's cell, a frame that holds
// every cell.
bool CanDrawPlainly(const IMG* frame, const SCR* canvas, const FONT* font) {
  const IMG* sheet = font->sheet;
  if (font->glyphWidth != kGlyph || font->glyphHeight != kGlyph) return false;
  if (sheet->width < kGlyph || sheet->width % kGlyph != 0) return false;
  if (int64_t{canvas->w} * kGlyph > frame->width ||
      int64_t{canvas->h} * kGlyph > frame->height) {
    return false;
  }
  const int64_t glyphs =
      int64_t{sheet->width / kGlyph} * (sheet->height / kGlyph);
  for (int64_t i = 0; i < int64_t{canvas->w} * canvas->h; ++i) {
    if (canvas->cells[i] < 0 || canvas->cells[i] >= glyphs) return false;
  }
  return true;
}

// Whether the driver's render and the plain one give the same pixels for
// the canvas, the frame's picture left as the driver's.
bool PlainRenderAgrees(IMG* frame, const SCR* canvas, const FONT* font) {
  if (!CanDrawPlainly(frame, canvas, font)) return false;
  IMG* plain = IMGCopy(frame);
  if (plain == nullptr) return false;
  PlainRender(plain, canvas, font->sheet);
  IMGClear(frame);
  DEMORenderCanvas(frame, canvas, font);
  const bool same = IMGEqual(plain, frame);
  IMGFree(&plain);
  return same;
}

// Renders the canvas over the cells into the demo's frame as the driver
// does: the frame cleared, then every cell drawn through the font.
void RenderThroughFont(benchmark::State& state, std::vector<int32_t>& cells) {
  const DEMOScene* demo = DEMOSceneState();
  const SCR canvas = CanvasOver(cells);
  for (auto _ : state) {
    IMGClear(demo->frame);
    DEMORenderCanvas(demo->frame, &canvas, demo->font);
    benchmark::ClobberMemory();
  }
}

// Renders the canvas over the cells into the demo's frame with PlainRender.
void RenderPlainly(benchmark::State& state, std::vector<int32_t>& cells) {
  const DEMOScene* demo = DEMOSceneState();
  const SCR canvas = CanvasOver(cells);
  for (auto _ : state) {
    PlainRender(demo->frame, &canvas, demo->font->sheet);
    benchmark::ClobberMemory();
  }
}

// The demo's canvas, composed at a frame with the scroller in view, through
// the font.
void RenderDemoCanvas(benchmark::State& state) {
  RenderThroughFont(state, gComposedCells);
}

// The random canvas through the font.
void RenderRandomCanvas(benchmark::State& state) {
  RenderThroughFont(state, gRandomCells);
}

// The demo's canvas, plainly.
void PlainDemoCanvas(benchmark::State& state) {
  RenderPlainly(state, gComposedCells);
}

// The random canvas, plainly.
void PlainRandomCanvas(benchmark::State& state) {
  RenderPlainly(state, gRandomCells);
}

// One frame's composition: the frame step (the canvas drawn and all motion
// advanced).
void ComposeFrame(benchmark::State& state) {
  for (auto _ : state) {
    DEMONextFrame(nullptr);
    benchmark::ClobberMemory();
  }
}

// Showing the rendered frame on the dummy driver's screen.
void ShowImage(benchmark::State& state) {
  SDLDPY* display = DEMOVideoState()->display;
  const IMG* frame = DEMOSceneState()->frame;
  for (auto _ : state) {
    SDLDPYShowImage(display, frame);
  }
}

}  // namespace

// The renders draw snapshots of the canvases, so the composition, which
// moves the demo's canvas on, may run interleaved with them.
BENCHMARK(MemsetFrame)->Apply(BenchFastest);
BENCHMARK(PlainDemoCanvas)->Apply(BenchFastest);
BENCHMARK(PlainRandomCanvas)->Apply(BenchFastest);
BENCHMARK(RenderDemoCanvas)->Apply(BenchFastest);
BENCHMARK(RenderRandomCanvas)->Apply(BenchFastest);
BENCHMARK(ShowImage)->Apply(BenchFastest);
BENCHMARK(ComposeFrame)->Apply(BenchFastest);

// Starts the demo headless in the directory of the font sheet, composes a
// frame with the scroller in view, keeps its canvas and makes the random
// one, checks that the plain render draws what the font draws, runs the
// benchmarks and prints the ratios.
int main(int argc, char** argv) {
  BenchInitialize(argc, argv);
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  if (chdir(ASCIIDEMO_SOURCE_DIR "/data") != 0) return 1;
  SDL_Init(SDL_INIT_NOPARACHUTE);
  DEMOInit();
  if (!DEMOReady() || DEMOSceneState()->font->sheet == nullptr) return 1;
  constexpr int kScrollerInView = 400;  // frames before the one measured
  const DEMOScene* demo = DEMOSceneState();
  DEMOEnterLoop();
  for (int k = 0; k <= kScrollerInView; ++k) DEMONextFrame(nullptr);
  SetRenderedCells();
  const SCR composedCanvas = CanvasOver(gComposedCells);
  const SCR randomCanvas = CanvasOver(gRandomCells);
  if (!PlainRenderAgrees(demo->frame, &composedCanvas, demo->font) ||
      !PlainRenderAgrees(demo->frame, &randomCanvas, demo->font)) {
    std::fprintf(stderr,
                 "demo_bench: the plain render differs from the font's\n");
    return 1;
  }
  BenchRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nRatio to one memset of the 640 x 480 x 4-byte frame "
              "(fastest of %d):\n", kBenchRepetitions);
  reporter.PrintRatio("ComposeFrame", "ComposeFrame", kReference);
  reporter.PrintRatio("RenderDemoCanvas", "RenderDemoCanvas", kReference);
  reporter.PrintRatio("RenderRandomCanvas", "RenderRandomCanvas", kReference);
  reporter.PrintRatio("PlainDemoCanvas", "PlainDemoCanvas", kReference);
  reporter.PrintRatio("ShowImage", "ShowImage", kReference);
  std::printf("\nRendering through the font, ratio to the plain render of "
              "the same picture (fastest of %d):\n", kBenchRepetitions);
  reporter.PrintRatio("RenderDemoCanvas", "RenderDemoCanvas", "PlainDemoCanvas",
                      kRenderTarget);
  reporter.PrintRatio("RenderRandomCanvas", "RenderRandomCanvas",
                      "PlainRandomCanvas", kRenderTarget);
  DEMODone();
  SDL_Quit();
  return 0;
}
