// asciidemo-record — writes the windowed demo's frames, pixel for pixel as
// asciidemo shows them, as a looping GIF or as PPM files. No display: the
// driver's scene side composes each frame, DEMORenderFrame draws it through
// the font sheet into a 640 × 480 image, and the frame goes out before all
// motion advances by one step. Frames are streamed; nothing grows with their
// number. Failures, and every signal that ends the program, leave nothing
// of the run behind and earlier files as they were; standard output carries
// the recording alone. No switches; depends on the driver, the recorder's
// parts (record.h), the shared signal handling and POSIX.
#include <fcntl.h>   // open
#include <unistd.h>  // isatty, unlink, dup, dup2

#include <cerrno>
#include <csignal>  // signal
#include <cstdio>
#include <cstring>  // strerror
#include <ctime>    // clock_gettime
#include <string>

#include "demo/demo.h"
#include "demo/demo_cli.h"
#include "demo/demo_signals.h"
#include "demo/record.h"

namespace {

constexpr const char* kProgram = "asciidemo-record";
constexpr const char* kDiscard = "/dev/null";  // the image module's report
constexpr double kNanosecond = 1e-9;

// Removes what the run is writing, then dies of the signal as if there had
// been no handler (only signal-safe calls).
void removePendingAndDie(int number) {
  const char* pending = RECOutputPending();
  if (pending[0] != '\0') unlink(pending);
  RECFramesRemovePending();
  DEMODieOfSignal(number);
}

// Reads the font sheet into the frame's font with standard output pointed
// away: the image module's error line must never reach a recording written
// to standard output (the recorder says why in its own words).
void initFrameQuietly(const std::string& sheetPath) {
  std::fflush(stdout);
  const int saved = dup(STDOUT_FILENO);
  const int discard = open(kDiscard, O_WRONLY);
  if (saved >= 0 && discard >= 0) dup2(discard, STDOUT_FILENO);
  DEMOInitFrame(kDEMOScreenWidth, kDEMOScreenHeight, sheetPath.c_str());
  std::fflush(stdout);
  std::clearerr(stdout);
  if (saved >= 0 && discard >= 0) dup2(saved, STDOUT_FILENO);
  if (discard >= 0) close(discard);
  if (saved >= 0) close(saved);
}

// Seconds on a clock that only goes forward.
double now() {
  timespec time = {};
  clock_gettime(CLOCK_MONOTONIC, &time);
  return double(time.tv_sec) + double(time.tv_nsec) * kNanosecond;
}

// The one progress line on standard error, when it is a terminal.
struct Progress {
  bool shown;     // standard error is a terminal
  double start;   // when the first frame was begun
  int32_t total;  // frames to write
};

// Rewrites the progress line: frame done of total, speed, bytes.
void showProgress(const Progress& progress, int32_t done, int64_t bytes) {
  if (!progress.shown) return;
  const double elapsed = now() - progress.start;
  const double rate = elapsed > 0 ? done / elapsed : 0;
  std::fprintf(stderr, "\r%s: frame %d of %d, %.1f frames/s, %lld bytes  ",
               kProgram, done, progress.total, rate,
               static_cast<long long>(bytes));
  if (done == progress.total) std::fputc('\n', stderr);
}

// Composes frames up to the first one written, then for each written frame
// composes it, renders it, hands the frame image to put (false ends the
// run), and advances. put gets the written frame's number from 0 and adds
// to *bytes what it wrote. False when put failed.
template <typename Put>
bool runFrames(const RECOptions& options, Put put, int64_t* bytes) {
  DEMOState* demo = DEMOGlobals();
  const int32_t baseColumn = DEMOLogoBaseColumn(demo->canvas);
  const int32_t baseRow = DEMOLogoBaseRow(demo->canvas);
  for (int32_t k = 0; k < options.start; ++k) {
    DEMOCompose(baseColumn, baseRow);
    DEMOAdvance();
  }
  const Progress progress = {isatty(STDERR_FILENO) == 1, now(), options.frames};
  for (int32_t i = 0; i < options.frames; ++i) {
    DEMOCompose(baseColumn, baseRow);
    DEMORenderFrame();
    if (!put(i, demo->frame, bytes)) return false;
    DEMOAdvance();
    showProgress(progress, i + 1, *bytes);
  }
  return true;
}

// The recording as one GIF: the palette from the sheet, the output, then
// the frames. Status of the usual conventions.
int recordGif(const RECOptions& options, const std::string& sheetPath) {
  const IMG* sheet = DEMOGlobals()->font->sheet;
  RECPalette palette = {};
  int64_t colours = 0;
  if (!RECPaletteOf(sheet, &palette, &colours)) {
    return DEMOFailure(kProgram,
                       "the font sheet '%s' makes %lld colours with black; a "
                       "GIF holds %d exactly: record with --ppm DIR instead",
                       sheetPath.c_str(), static_cast<long long>(colours),
                       kRECMaxColours);
  }
  RECOutput output = {};
  std::string message;
  if (!RECOutputOpen(&output, options.output, &message)) {
    return DEMOFailure(kProgram, "%s", message.c_str());
  }
  RECGifWriter writer = {};
  bool written =
      RECGifOpen(&writer, kDEMOScreenWidth, kDEMOScreenHeight, &palette,
                 options.delay, RECWriteToFile, output.file);
  int writeError = errno;  // the sink's failure, kept past the close
  if (written) {
    int64_t bytes = 0;
    written = runFrames(
        options,
        [&writer](int32_t, const IMG* frame, int64_t* total) {
          const bool put = RECGifPutFrame(&writer, frame);
          *total = writer.bytes;
          return put;
        },
        &bytes);
    writeError = errno;
    if (!RECGifClose(&writer) && written) {
      written = false;
      writeError = errno;
    }
  }
  if (!written) {
    message =
        writer.writeFailed
            ? "cannot write '" + output.path + "': " + std::strerror(writeError)
            : "cannot encode the frames for '" + output.path + "'";
    RECOutputAbandon(&output);
    return DEMOFailure(kProgram, "%s", message.c_str());
  }
  if (!RECOutputCommit(&output, &message)) {
    return DEMOFailure(kProgram, "%s", message.c_str());
  }
  return kDEMOExitOk;
}

// The recording as PPM files in the folder (made when missing), put in
// place together once all are written.
int recordPpm(const RECOptions& options) {
  RECFrames frames = {};
  std::string message;
  if (!RECFramesOpen(&frames, options.ppmDirectory, &message)) {
    return DEMOFailure(kProgram, "%s", message.c_str());
  }
  int64_t bytes = 0;
  const bool written = runFrames(
      options,
      [&](int32_t, const IMG* frame, int64_t* total) {
        return RECFramesPut(&frames, frame, total, &message);
      },
      &bytes);
  if (!written) {
    RECFramesAbandon(&frames);
    return DEMOFailure(kProgram, "%s", message.c_str());
  }
  if (!RECFramesCommit(&frames, &message)) {
    return DEMOFailure(kProgram, "%s", message.c_str());
  }
  return kDEMOExitOk;
}

}  // namespace

// Options, font sheet, scene, then the recording; see RECPrintUsage.
int main(int argc, char* argv[]) {
  RECOptions options = {};
  if (!RECParseOptions(argc, argv, &options)) {
    return DEMOUsageError(kProgram, "%s", options.message);
  }
  if (options.action == RECAction::kHelp) {
    RECPrintUsage(stdout, kProgram);
    return std::fflush(stdout) == 0 ? kDEMOExitOk : kDEMOExitFailure;
  }
  if (options.action == RECAction::kVersion) {
    std::printf("%s %s\n", kProgram, kDEMOVersion);
    return std::fflush(stdout) == 0 ? kDEMOExitOk : kDEMOExitFailure;
  }

  // A file-size limit turns into a failed write (EFBIG), handled like a
  // full disk, instead of ending the process with the file half-written.
  std::signal(SIGXFSZ, SIG_IGN);
  DEMOCatchEndingSignals(removePendingAndDie);

  const std::string sheetPath =
      RECFontSheetPath(options.fontSheet, RECExecutablePath());
  std::string refusal;
  if (!RECCheckSheet(sheetPath.c_str(), &refusal)) {
    return DEMOFailure(kProgram, "%s", refusal.c_str());
  }
  initFrameQuietly(sheetPath);
  const DEMOState* demo = DEMOGlobals();
  if (demo->font == nullptr || demo->frame == nullptr ||
      demo->frame->pixels == nullptr) {
    DEMODoneFrame();
    return DEMOFailure(kProgram, "out of memory");
  }
  if (demo->font->sheet == nullptr) {
    DEMODoneFrame();
    const bool installed =
        options.fontSheet == nullptr && sheetPath != kRECFontSheetName;
    if (installed) {
      return DEMOFailure(kProgram,
                         "cannot read the font sheet '%s' (and there is no "
                         "%s in the working folder)",
                         sheetPath.c_str(), kRECFontSheetName);
    }
    return DEMOFailure(kProgram, "cannot read the font sheet '%s'",
                       sheetPath.c_str());
  }
  DEMOInitSceneWithText(options.scrollText);
  if (!DEMOSceneReady()) {
    DEMODoneFrame();
    return DEMOFailure(kProgram, "out of memory");
  }

  const int status = options.ppmDirectory != nullptr
                         ? recordPpm(options)
                         : recordGif(options, sheetPath);
  DEMODoneFrame();
  return status;
}
