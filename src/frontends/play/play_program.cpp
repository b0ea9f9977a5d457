// play program — asciidemo-play's command line and the scale that fits.
#include "frontends/play/play_program.h"

#include <algorithm>  // min, max
#include <cstdint>    // INT32_MAX

#include "frontends/cli/cli_message.h"
#include "frontends/loop/pacer.h"

namespace {

// INT32_MAX, so --frames takes any count that PLAYOptions.frames can hold.
constexpr int32_t kMaxFrameLimit = INT32_MAX;  // highest --frames

// The options, by index.
enum Option {
  // The order must match the rows of kOptions: each enumerator indexes both that table and
  // args.values, and kOptionCount sizes the table.
  kFps, kFrames, kScale, kFullscreen, kFont, kMessage, kOptionCount
};
// --fps accepts 0 (kPACEUnpaced) up to kPLAYMaxFps, while --scale starts at kPLAYMinScale, so
// kPLAYFitScale (0) only comes from leaving --scale out.
const CLIOption kOptions[kOptionCount] = {
    {"fps", CLIArgument::kNumber, "N", kPACEUnpaced, kPLAYMaxFps, nullptr,
     "frames per second, 1 to 1000 (default 60); 0 shows\n"
     "frames as fast as the screen takes them"},
    {"frames", CLIArgument::kNumber, "N", kPLAYNoFrameLimit, kMaxFrameLimit,
     nullptr, "end after N frames (default 0: no limit)"},
    {"scale", CLIArgument::kNumber, "S", kPLAYMinScale, kPLAYMaxScale, nullptr,
     "show each pixel as an S x S block, 1 to 8 (default: the\n"
     "largest that fits the screen)"},
    {"fullscreen", CLIArgument::kNone, nullptr, 0, 0, nullptr,
     "the full screen instead of a window"},
    {"font", CLIArgument::kText, "PATH", 0, 0, nullptr,
     "the font sheet (default font8x8.ppm in the working\n"
     "directory, else the one installed in <prefix>/share/asciidemo)"},
    kCLIMessageOption,
};

}  // namespace

// The usage texts spell the ranges out in words, so a change to kPLAYMaxFps, kPLAYMinScale or
// kPLAYMaxScale must be made in these texts too.
const CLIProgram kPLAYCommandLine = {
    "asciidemo-play",
    "[--fps N] [--frames N] [--scale S] [--fullscreen] [--font PATH]"
    " [--message TEXT]",
    "Plays the asciidemo animation in a window at a steady rate: the same\n"
    "640 x 480 frames as the windowed program, each pixel shown as an\n"
    "S x S block.",
    kOptions,
    kOptionCount,
    0,
    "Keys: Escape, q or Q end the demo, and so does closing the window;\n"
    "Space leaves and re-enters the frame loop; 1, 2 and 3 change internal\n"
    "values only. Every key pressed since the last frame acts.\n"
    "\n"
    "Exit status: 0 after a quit key, the window closed or the frame limit;\n"
    "1 when the font sheet cannot be read, there is no display or the\n"
    "screen cannot be opened; 2 for a wrong command line. On SIGINT\n"
    "(Ctrl-C), SIGTERM, SIGHUP or any other signal that ends a program the\n"
    "screen is restored and the program ends by that same signal (SIGQUIT\n"
    "by status 131, without a core file); when the display has stopped\n"
    "answering, a second after the signal with status 128 + its number\n"
    "instead.",
};

// ---- Command line -------------------------------------------------------------

int PLAYParseOptions(int argc, const char* const* argv, PLAYOptions* options) {
  CLIArgs args;
  // *options is filled whatever CLIRead returns, and its status is passed back unchanged, so the
  // caller checks it before using *options.
  const int status = CLIRead(&kPLAYCommandLine, argc, argv, &args);
  // An option left out takes the fallback given to CLINumberOr or CLITextOr; for example, no
  // --scale gives kPLAYFitScale.
  const CLIValue* values = args.values;
  *options = {args.action,
              CLINumberOr(values[kFps], kPLAYDefaultFps),
              CLINumberOr(values[kFrames], kPLAYNoFrameLimit),
              CLINumberOr(values[kScale], kPLAYFitScale),
              values[kFullscreen].given,
              CLITextOr(values[kFont], nullptr),
              CLITextOr(values[kMessage], nullptr)};
  return status;
}

// ---- Scale --------------------------------------------------------------------

int32_t PLAYFitScale(int32_t screenWidth, int32_t screenHeight, int32_t width,
                     int32_t height, bool fullscreen) {
  // A window loses kPLAYWindowFrameHeight, so a 1920 × 1080 screen leaves 1000 rows windowed.
  const int32_t usableHeight =
      fullscreen ? screenHeight : screenHeight - kPLAYWindowFrameHeight;
  // Also keeps the divisions below from dividing by zero or by a negative height left by the
  // subtraction.
  if (screenWidth <= 0 || usableHeight <= 0 || width <= 0 || height <= 0) {
    return kPLAYMinScale;
  }
  // The smaller whole scale of the two axes wins: 1920 × 1000 with 640 × 480 gives min(3, 2) = 2.
  const int32_t fits = std::min(screenWidth / width, usableHeight / height);
  // A fit of 0 becomes kPLAYMinScale, and a very large screen stops at kPLAYMaxScale.
  return std::clamp(fits, kPLAYMinScale, kPLAYMaxScale);
}
