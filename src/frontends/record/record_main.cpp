// asciidemo-record's program: no display; an
// offline frame loop that never waits runs the scene's frame step, which
// composes each frame and advances the motion, and the frame goes out: for a
// GIF or PPM images DEMORenderFrame draws the composed canvas through the
// font sheet into a 640 × 480 image; for an asciicast the bytes
// asciidemo-term writes for it by default in a terminal of that size (the
// shared view and terminal screen, with the terminfo strings of
// kRECCastTerminal) make one event, and no font sheet is read. Frames are
// streamed; nothing grows with their number.
// Failures, and every signal that ends the program, leave nothing of the
// run behind and earlier files as they were; standard output carries the
// recording alone (the modules' error reports are dropped: the recorder
// says what failed in its own words).
#include <unistd.h>  // isatty, unlink

#include <cerrno>
#include <csignal>  // signal
#include <cstdio>
#include <cstring>  // strerror
#include <ctime>    // clock_gettime
#include <string>

#include "demo/demo_scene.h"
#include "frontends/cli/cli.h"
#include "frontends/cli/cli_message.h"
#include "frontends/record/gif_writer.h"
#include "frontends/record/record_cast.h"
#include "frontends/record/record_frames.h"
#include "frontends/record/record_output.h"
#include "frontends/record/record_palette.h"
#include "frontends/record/record_program.h"
#include "frontends/sheet/font_sheet.h"
#include "frontends/signals/signals.h"
#include "frontends/tty/tty_caps.h"
#include "frontends/tty/tty_screen.h"
#include "frontends/tty/tty_view.h"
#include "img/img.h"
#include "util/util.h"

namespace {

const char* const kProgram = kRECCommandLine.name;
constexpr double kNanosecond = 1e-9;
constexpr int32_t kRGBBytes = 3;  // a PPM image's bytes a pixel

// Removes what the run is writing, then dies of the signal as if there had
// been no handler (only signal-safe calls).
void removePendingAndDie(int number) {
  const char* pending = RECOutputPending();
  if (pending[0] != '\0') unlink(pending);
  RECFramesRemovePending();
  SIGNALSDieOf(number);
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
  if (done == progress.total) std::fputc(kSTRLineFeed, stderr);
}

// The recorder's front end: each frame to put, which writes it.
template <typename Put>
struct Writer {
  Put* put;        // writes frame index, adds its bytes to *bytes; false
                   // when it failed
  int32_t index;   // the written frame's number, from 0
  int64_t* bytes;  // bytes written so far
  bool failed;     // put failed
};

// Presents the composed frame by writing it.
template <typename Put>
void writeFrame(void* context) {
  Writer<Put>* writer = static_cast<Writer<Put>*>(context);
  if (!(*writer->put)(writer->index, writer->bytes)) writer->failed = true;
}

// The offline frame loop, which never waits: the frames before the first
// one written are stepped unseen, then each written frame is stepped and
// handed to put (see Writer). False when put failed, which ends the run.
template <typename Put>
bool runFrames(const RECOptions& options, Put put, int64_t* bytes) {
  Writer<Put> writer = {&put, 0, bytes, false};
  const DEMOFrontEnd frontEnd = {&writer, writeFrame<Put>};
  DEMOEnterLoop();
  for (int32_t k = 0; k < options.start; ++k) DEMONextFrame(nullptr);
  const Progress progress = {isatty(STDERR_FILENO) == 1, now(), options.frames};
  for (int32_t i = 0; i < options.frames; ++i) {
    writer.index = i;
    DEMONextFrame(&frontEnd);
    if (writer.failed) return false;
    showProgress(progress, i + 1, *bytes);
  }
  return true;
}

// Puts the output in place when everything was written, else removes it
// and says why (failure); the status of the usual conventions. After
// success signals stay held until the process ends.
int finishOutput(RECOutput* output, bool written, const std::string& failure) {
  if (!written) {
    RECOutputAbandon(output);
    return CLIFailure(kProgram, "%s", failure.c_str());
  }
  std::string message;
  if (!RECOutputCommit(output, &message)) {
    return CLIFailure(kProgram, "%s", message.c_str());
  }
  return kCLIExitOk;
}

// The recording as one GIF: the palette from the sheet, the output, then
// the frames. Status of the usual conventions.
int recordGif(const RECOptions& options, const std::string& sheetPath) {
  const IMG* sheet = DEMOSceneState()->font->sheet;
  RECPalette palette = {};
  int64_t colours = 0;
  if (!RECPaletteOf(sheet, &palette, &colours)) {
    return CLIFailure(kProgram,
                       "the font sheet '%s' makes %lld colours with black; a "
                       "GIF holds %d exactly: record with --ppm DIR instead",
                       sheetPath.c_str(), static_cast<long long>(colours),
                       kRECMaxColours);
  }
  RECOutput output = {};
  std::string message;
  if (!RECOutputOpen(&output, options.output, &message)) {
    return CLIFailure(kProgram, "%s", message.c_str());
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
        [&writer](int32_t, int64_t* total) {
          DEMORenderFrame();
          const bool put = RECGifPutFrame(&writer, DEMOSceneState()->frame);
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
  return finishOutput(
      &output, written,
      writer.writeFailed
          ? "cannot write '" + output.path + "': " + std::strerror(writeError)
          : "cannot encode the frames for '" + output.path + "'");
}

// The recording as an asciicast: what asciidemo-term shows on a
// kRECCastTerminal of the chosen size, each frame's bytes one event at
// k / fps seconds from the first frame written (the first one's after the
// cursor is hidden), then the event that gives the terminal back at
// frames / fps. Status of the usual conventions.
int recordCast(const RECOptions& options) {
  TTYCaps caps = {};
  if (!TTYCapsLookUp(kRECCastTerminal, &caps)) {
    return CLIFailure(kProgram, "the terminfo database has no usable '%s'",
                      kRECCastTerminal);
  }
  RECOutput output = {};
  std::string message;
  if (!RECOutputOpen(&output, options.output, &message)) {
    return CLIFailure(kProgram, "%s", message.c_str());
  }
  TTYScreen screen;
  TTYScreenInit(&screen, caps);
  const SCR* canvas = DEMOSceneState()->canvas;
  const std::string header = RECCastHeader(options.columns, options.rows);
  const auto put = [&output](const std::string& line) {
    return std::fwrite(line.data(), 1, line.size(), output.file) ==
           line.size();
  };
  const std::string begin = RECCastBeginBytes(caps);
  int64_t total = int64_t(header.size());
  const bool written =
      put(header) &&
      runFrames(
          options,
          [&](int32_t i, int64_t* sum) {
            // What the terminal shows by default: the view's own.
            const int64_t frame = int64_t{options.start} + i;
            const TTYShown shown = TTYViewShown(
                kTTYViewStart, canvas, frame, options.columns, options.rows);
            const std::string& bytes = TTYScreenNext(&screen, canvas, shown);
            const std::string line =
                RECCastEvent(i, options.fps, i == 0 ? begin + bytes : bytes);
            *sum += int64_t(line.size());
            return put(line);
          },
          &total) &&
      put(RECCastEvent(options.frames, options.fps, RECCastEndBytes(caps)));
  return finishOutput(
      &output, written,
      "cannot write '" + output.path + "': " + std::strerror(errno));
}

// The recording as one stream of PPM images, frame after frame, through
// the output (standard output for "-"). Status of the usual conventions.
int recordPpmStream(const RECOptions& options) {
  RECOutput output = {};
  std::string message;
  if (!RECOutputOpen(&output, options.output, &message)) {
    return CLIFailure(kProgram, "%s", message.c_str());
  }
  // IMGWritePNM's header, then three bytes a pixel.
  const std::string header = "P6\n" + std::to_string(kDEMOScreenWidth) + " " +
                             std::to_string(kDEMOScreenHeight) + "\n255\n";
  const int64_t imageBytes =
      int64_t(header.size()) +
      int64_t{kRGBBytes} * kDEMOScreenWidth * kDEMOScreenHeight;
  int64_t bytes = 0;
  int writeError = 0;
  const bool written = runFrames(
      options,
      [&](int32_t, int64_t* total) {
        DEMORenderFrame();
        if (!IMGWritePNM(DEMOSceneState()->frame, output.file)) {
          writeError = errno;
          return false;
        }
        *total += imageBytes;
        return true;
      },
      &bytes);
  return finishOutput(&output, written,
                      "cannot write '" + output.path +
                          "': " + std::strerror(writeError));
}

// The recording as PPM files in the folder (made when missing), put in
// place together once all are written; after success signals stay held
// until the process ends.
int recordPpm(const RECOptions& options) {
  RECFrames frames = {};
  std::string message;
  if (!RECFramesOpen(&frames, options.ppmDirectory, &message)) {
    return CLIFailure(kProgram, "%s", message.c_str());
  }
  int64_t bytes = 0;
  const bool written = runFrames(
      options,
      [&](int32_t, int64_t* total) {
        DEMORenderFrame();
        return RECFramesPut(&frames, DEMOSceneState()->frame, total, &message);
      },
      &bytes);
  if (!written) {
    RECFramesAbandon(&frames);
    return CLIFailure(kProgram, "%s", message.c_str());
  }
  if (!RECFramesCommit(&frames, &message)) {
    return CLIFailure(kProgram, "%s", message.c_str());
  }
  return kCLIExitOk;
}

}  // namespace

// Options, font sheet, scene, then the recording (the usage text,
// kRECCommandLine, says what each option does).
int main(int argc, char* argv[]) {
  RECOptions options = {};
  const int status =
      CLIParse(&kRECCommandLine, RECParseOptions, argc, argv, &options);
  if (status != kCLIRun) return status;

  // Standard output may carry the recording: no module's report goes there.
  ERRSetSink(kERRDropSink);
  // A file-size limit turns into a failed write (EFBIG), handled like a
  // full disk, instead of ending the process with the file half-written.
  std::signal(SIGXFSZ, SIG_IGN);
  SIGNALSCatchEnding(removePendingAndDie);

  const std::string scrollText =
      CLIScrollText(options.message, options.scrollText);
  if (options.format == RECFormat::kCast) {
    DEMOInitScene(scrollText.c_str());
    if (!DEMOSceneReady()) return CLIFailure(kProgram, "out of memory");
    return recordCast(options);
  }

  const SHEETSource source = SHEETFind(options.fontSheet, kDEMOFontSheetFile,
                                       SHEETExecutablePath());
  std::string refusal;
  IMG* sheet = SHEETLoad(source, &refusal);
  if (sheet == nullptr) return CLIFailure(kProgram, "%s", refusal.c_str());
  DEMOInitFrame(kDEMOScreenWidth, kDEMOScreenHeight, nullptr);
  if (!DEMOFrameReady()) {
    IMGFree(&sheet);
    DEMODoneFrame();
    return CLIFailure(kProgram, "out of memory");
  }
  DEMOSceneState()->font->sheet = sheet;  // the font owns it from here
  DEMOInitScene(scrollText.c_str());
  if (!DEMOSceneReady()) {
    DEMODoneFrame();
    return CLIFailure(kProgram, "out of memory");
  }

  const int recorded =
      options.format == RECFormat::kPpmFiles    ? recordPpm(options)
      : options.format == RECFormat::kPpmStream ? recordPpmStream(options)
                                                : recordGif(options,
                                                            source.path);
  DEMODoneFrame();
  return recorded;
}
