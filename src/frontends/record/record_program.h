// asciidemo-record — writes the windowed demo's frames, pixel for pixel as
// asciidemo shows them, as a looping GIF or as PPM images (files, or one
// stream), or the bytes asciidemo-term writes for them as a terminal
// recording; with no display. Frames before --start are stepped and not
// shown.
//
// This header holds its command line, implemented in record_options.cpp;
// record_cast.h the lines of a terminal recording (--cast),
// record_palette.h the palette and the changed rectangle, gif_writer.h and
// gif_lzw.h the streaming GIF writer and its compressor, record_frames.h
// the PPM frames put in place together, record_output.h the output file
// that is only put in place once complete; record_main.cpp is the program.
#pragma once

#include <cstdint>  // int32_t

#include "frontends/cli/cli.h"

// ---- Options ----------------------------------------------------------------

constexpr int32_t kRECDefaultFrames = 116;  // two laps of the logo's path
constexpr int32_t kRECMaxFrames = 1000000;  // more than five hours at 50 fps
constexpr int32_t kRECMaxStart = 1000000;   // frames skipped at most
constexpr int32_t kRECMinDelay = 2;    // hundredths of a second: 50 frames/s
constexpr int32_t kRECMaxDelay = 100;  // one frame per second
constexpr int32_t kRECDefaultDelay = kRECMinDelay;
constexpr int32_t kRECDefaultFps = 60;      // terminal recording's frame rate
constexpr int32_t kRECMaxFps = 1000;        // its highest rate
constexpr int32_t kRECDefaultColumns = 80;  // its terminal's size
constexpr int32_t kRECDefaultRows = 60;
constexpr int32_t kRECMaxTerminalSide = 1000;  // columns or rows at most

// The program's command line (name, options, usage).
extern const CLIProgram kRECCommandLine;

// What a recording is written as.
enum class RECFormat {
  kGif,        // one animated GIF: OUTPUT.gif, or --gif with a stream name
  kCast,       // an asciicast: OUTPUT.cast, or --cast with a stream name
  kPpmFiles,   // one PPM file a frame in a folder: --ppm DIR
  kPpmStream,  // the PPM images one after another on standard output:
               // --ppm -
};

// The parsed command line. Texts point into argv or to static data.
struct RECOptions {
  CLIAction action;          // what to do; the rest matters for kRun
  int32_t frames;            // frames written, 1 .. kRECMaxFrames
  int32_t start;             // frames composed but not written first
  int32_t delay;             // GIF frame delay, kRECMinDelay .. kRECMaxDelay
  const char* scrollText;    // kDEMOScrollTextWindowed or ...FullScreen
  const char* message;       // --message, shown instead of scrollText; or
                             // null
  const char* fontSheet;     // --font, or null for the default lookup
  RECFormat format;          // what the recording is written as
  const char* ppmDirectory;  // kPpmFiles: the folder; null otherwise
  const char* output;        // kGif, kCast: OUTPUT; kPpmStream: "-"; null
                             // for kPpmFiles
  int32_t fps;               // cast frames per second, 1 .. kRECMaxFps
  int32_t columns;           // cast terminal's columns, 1 ..
                             // kRECMaxTerminalSide
  int32_t rows;              // cast terminal's rows, 1 .. kRECMaxTerminalSide
};

// Reads argv[1 .. argc-1] with CLIRead: the options and one operand, the
// output (none with --ppm). The output's name says the format: a name
// ending in .gif (any case) a GIF, in .cast an asciicast; --gif and --cast
// may say it too and must agree. A stream name, "-" or any path in /dev/
// or /proc/ (standard output, a descriptor, a device), has no format of
// its own: --gif or --cast says it. --ppm DIR writes PPM files into DIR,
// --ppm - one stream of them to standard output. Returns kCLIExitOk with
// *options filled in, or kCLIExitUsage after one line on standard error
// (the other fields then undefined): any other output name (the line
// lists the formats), --gif or --cast against the name, both, or either
// with --ppm, --fps, --cols and --rows without an asciicast, --delay and
// --font with one, --message with --text. --help and --version need no
// operand.
int RECParseOptions(int argc, const char* const* argv, RECOptions* options);
