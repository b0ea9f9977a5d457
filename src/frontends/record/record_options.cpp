// record options — the recorder's command line (see record_program.h).
// No switches; depends on the scene's data (the scroll texts) and the
// shared command line.
#include <cstdint>

#include "demo/demo_scene.h"
#include "frontends/cli/cli.h"
#include "frontends/record/record_program.h"

namespace {

// The words of --text, in the order of kScrollTexts.
const char* const kTextChoices[] = {"windowed", "fullscreen", nullptr};

// The options, by index.
enum Option {
  kFrames, kStart, kDelay, kText, kFont, kPpm, kCast, kFps, kCols, kRows,
  kOptionCount
};
const CLIOption kOptions[kOptionCount] = {
    {"frames", CLIArgument::kNumber, "N", 1, kRECMaxFrames, nullptr,
     "frames written (1-1000000; default 116, two laps of the logo)"},
    {"start", CLIArgument::kNumber, "K", 0, kRECMaxStart, nullptr,
     "first frame written (0-1000000; default 0)"},
    {"delay", CLIArgument::kNumber, "CS", kRECMinDelay, kRECMaxDelay, nullptr,
     "GIF frame delay in hundredths of a second (2-100;\n"
     "default 2, 50 frames per second)"},
    {"text", CLIArgument::kChoice, "T", 0, 0, kTextChoices,
     "whose scroll text: windowed or fullscreen (default windowed)"},
    {"font", CLIArgument::kText, "PATH", 0, 0, nullptr,
     "the font sheet (default font8x8.ppm in the working directory,\n"
     "else the one installed in <prefix>/share/asciidemo)"},
    {"ppm", CLIArgument::kText, "DIR", 0, 0, nullptr,
     "write DIR/frame-00000.ppm, ... instead of a GIF; once\n"
     "all are written they replace every frame-NNNNN.ppm\n"
     "already in DIR (an earlier run's frames, also the\n"
     "later ones); other files there are left alone"},
    {"cast", CLIArgument::kNone, nullptr, 0, 0, nullptr,
     "write a terminal recording instead of a GIF (no\n"
     "--delay, --font or --ppm with it)"},
    {"fps", CLIArgument::kNumber, "N", 1, kRECMaxFps, nullptr,
     "cast frames per second (1-1000; default 60)"},
    {"cols", CLIArgument::kNumber, "C", 1, kRECMaxTerminalSide, nullptr,
     "cast terminal's columns (1-1000; default 80)"},
    {"rows", CLIArgument::kNumber, "R", 1, kRECMaxTerminalSide, nullptr,
     "cast terminal's rows (1-1000; default 60)"},
};

// The options that go only with --cast, and those that never do.
const Option kCastOnly[] = {kFps, kCols, kRows};
const Option kNotCast[] = {kDelay, kFont, kPpm};

// Chosen by --text.
const char* const kScrollTexts[] = {kDEMOScrollTextWindowed,
                                    kDEMOScrollTextFullScreen};

}  // namespace

const CLIProgram kRECCommandLine = {
    "asciidemo-record",
    "[options] OUTPUT.gif\n[options] --ppm DIR\n"
    "--cast [--fps N] [--cols C] [--rows R] [options] OUTPUT.cast",
    "Records the asciidemo window's frames, exactly as the windowed program\n"
    "shows them, as an animated GIF (looping) or as PPM files; or, with\n"
    "--cast, the bytes asciidemo-term writes for the same frames to an\n"
    "xterm-256color terminal, as an asciicast (version 2) terminal recording.",
    kOptions,
    kOptionCount,
    1,
    "Exit status: 0 done, 1 failure (nothing is left behind), 2 bad usage.",
};

// ---- Options ---------------------------------------------------------------

// The shared parser, then the fields and the operand's rules.
int RECParseOptions(int argc, const char* const* argv, RECOptions* options) {
  CLIArgs args;
  const int status = CLIRead(&kRECCommandLine, argc, argv, &args);
  const CLIValue* values = args.values;
  *options = {args.action,
              CLINumberOr(values[kFrames], kRECDefaultFrames),
              CLINumberOr(values[kStart], 0),
              CLINumberOr(values[kDelay], kRECDefaultDelay),
              kScrollTexts[CLINumberOr(values[kText], 0)],
              CLITextOr(values[kFont], nullptr),
              CLITextOr(values[kPpm], nullptr),
              args.operandCount > 0 ? args.operands[0] : nullptr,
              values[kCast].given,
              CLINumberOr(values[kFps], kRECDefaultFps),
              CLINumberOr(values[kCols], kRECDefaultColumns),
              CLINumberOr(values[kRows], kRECDefaultRows)};
  if (status != kCLIExitOk || options->action != CLIAction::kRun) {
    return status;
  }

  const char* program = kRECCommandLine.name;
  for (const Option option : options->cast ? kNotCast : kCastOnly) {
    if (!values[option].given) continue;
    return CLIUsageError(program, "option '--%s' %s --cast",
                         kOptions[option].name,
                         options->cast ? "does not go with" : "goes only with");
  }
  if (options->ppmDirectory != nullptr && options->output != nullptr) {
    return CLIUsageError(program,
                         "--ppm writes into its folder; no OUTPUT with it");
  }
  if (options->ppmDirectory == nullptr && options->output == nullptr) {
    return CLIUsageError(program, options->cast ? "no OUTPUT.cast given"
                                                : "no OUTPUT.gif given");
  }
  if (options->output != nullptr && *options->output == '\0') {
    return CLIUsageError(program, "the output path is empty");
  }
  return kCLIExitOk;
}
