// record options — the recorder's command line.
#include <strings.h>  // strcasecmp

#include <cstdint>
#include <cstring>  // strcmp, strncmp, strrchr, strlen

#include "demo/demo_scene.h"
#include "frontends/cli/cli.h"
#include "frontends/cli/cli_message.h"
#include "frontends/record/record_program.h"

namespace {

// The words of --text, in the order of kScrollTexts.
const char* const kTextChoices[] = {"windowed", "fullscreen", nullptr};

// The options, by index.
enum Option {
  kFrames, kStart, kDelay, kText, kMessage, kFont, kPpm, kGif, kCast, kFps,
  kCols, kRows, kOptionCount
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
    kCLIMessageOption,
    {"font", CLIArgument::kText, "PATH", 0, 0, nullptr,
     "the font sheet (default font8x8.ppm in the working directory,\n"
     "else the one installed in <prefix>/share/asciidemo)"},
    {"ppm", CLIArgument::kText, "DIR|-", 0, 0, nullptr,
     "PPM images instead of a GIF, no OUTPUT: DIR/frame-00000.ppm,\n"
     "... (once all are written they replace every\n"
     "frame-NNNNN.ppm already in DIR, an earlier run's frames,\n"
     "also the later ones; other files there are left alone);\n"
     "or, with -, one stream of binary PPM (P6) images on\n"
     "standard output, as ffmpeg's image2pipe reads them"},
    {"gif", CLIArgument::kNone, nullptr, 0, 0, nullptr,
     "a GIF, as OUTPUT.gif says; needed for '-' and other\n"
     "names in /dev or /proc"},
    {"cast", CLIArgument::kNone, nullptr, 0, 0, nullptr,
     "an asciicast, as OUTPUT.cast says; needed for '-' and\n"
     "other names in /dev or /proc (no --delay or --font with\n"
     "an asciicast)"},
    {"fps", CLIArgument::kNumber, "N", 1, kRECMaxFps, nullptr,
     "cast frames per second (1-1000; default 60)"},
    {"cols", CLIArgument::kNumber, "C", 1, kRECMaxTerminalSide, nullptr,
     "cast terminal's columns (1-1000; default 80)"},
    {"rows", CLIArgument::kNumber, "R", 1, kRECMaxTerminalSide, nullptr,
     "cast terminal's rows (1-1000; default 60)"},
};

// The options that go only with an asciicast, and those that never do.
const Option kCastOnly[] = {kFps, kCols, kRows};
const Option kNotCast[] = {kDelay, kFont};

// The options that say a format, each with the format it says.
const Option kFormatOptions[] = {kGif, kCast};

// Chosen by --text.
const char* const kScrollTexts[] = {kDEMOScrollTextWindowed,
                                    kDEMOScrollTextFullScreen};

// The value of --ppm for the stream on standard output.
constexpr const char* kStandardOutput = "-";

// Where stream names live: their names carry no format.
const char* const kStreamFolders[] = {"/dev/", "/proc/"};

// The formats an output's name says, by how it ends (in any case).
struct NamedFormat {
  const char* extension;  // with its dot
  RECFormat format;
  const char* what;       // in messages
};
const NamedFormat kNamedFormats[] = {
    {".gif", RECFormat::kGif, "a GIF"},
    {".cast", RECFormat::kCast, "an asciicast"},
};

// Every format, for the messages about an output's name.
constexpr const char* kFormatList =
    "OUTPUT.gif for a GIF, OUTPUT.cast for an asciicast, or --ppm DIR or "
    "--ppm - for PPM images";

// The format that --gif or --cast says.
RECFormat formatOfOption(Option option) {
  return option == kGif ? RECFormat::kGif : RECFormat::kCast;
}

// The named format whose extension ends the name's last part (after a
// first character: ".gif" alone is a hidden file's name); null for others.
const NamedFormat* namedFormat(const char* name) {
  const char* slash = std::strrchr(name, '/');
  const char* last = slash == nullptr ? name : slash + 1;
  const char* dot = std::strrchr(last, '.');
  if (dot == nullptr || dot == last) return nullptr;
  for (const NamedFormat& named : kNamedFormats) {
    if (strcasecmp(dot, named.extension) == 0) return &named;
  }
  return nullptr;
}

// Whether the name is standard output's or lies where streams do.
bool isStreamName(const char* name) {
  if (std::strcmp(name, kStandardOutput) == 0) return true;
  for (const char* folder : kStreamFolders) {
    if (std::strncmp(name, folder, std::strlen(folder)) == 0) return true;
  }
  return false;
}

// The format of OUTPUT from its name, or for a stream name from the option
// that says it (at most one does); kCLIExitUsage after the line saying
// what is wrong.
int outputFormat(const char* output, const CLIValue* values,
                 RECFormat* format) {
  const char* program = kRECCommandLine.name;
  const NamedFormat* named = namedFormat(output);
  if (named == nullptr && !isStreamName(output)) {
    return CLIUsageError(program, "'%s' names no format: %s", output,
                         kFormatList);
  }
  for (const Option option : kFormatOptions) {
    if (!values[option].given) continue;
    if (named != nullptr && named->format != formatOfOption(option)) {
      return CLIUsageError(program,
                           "option '--%s' does not agree with '%s', which "
                           "names %s",
                           kOptions[option].name, output, named->what);
    }
    *format = formatOfOption(option);
    return kCLIExitOk;
  }
  if (named == nullptr) {
    return CLIUsageError(program,
                         "'%s' names no format: add --gif for a GIF or "
                         "--cast for an asciicast, or use --ppm - for PPM "
                         "images",
                         output);
  }
  *format = named->format;
  return kCLIExitOk;
}

// The value of --ppm; null without it.
const char* ppmOf(const CLIArgs& args) {
  return CLITextOr(args.values[kPpm], nullptr);
}

// The OUTPUT operand; null without it.
const char* operandOf(const CLIArgs& args) {
  return args.operandCount > 0 ? args.operands[0] : nullptr;
}

// The options as the command line gives them, defaults for the others; the
// format as the options say it, before OUTPUT's name is read.
RECOptions optionsOf(const CLIArgs& args) {
  const CLIValue* values = args.values;
  const char* ppm = ppmOf(args);
  const bool stream = ppm != nullptr && std::strcmp(ppm, kStandardOutput) == 0;
  return {args.action,
          CLINumberOr(values[kFrames], kRECDefaultFrames),
          CLINumberOr(values[kStart], 0),
          CLINumberOr(values[kDelay], kRECDefaultDelay),
          kScrollTexts[CLINumberOr(values[kText], 0)],
          CLITextOr(values[kMessage], nullptr),
          CLITextOr(values[kFont], nullptr),
          stream                ? RECFormat::kPpmStream
          : ppm != nullptr      ? RECFormat::kPpmFiles
          : values[kCast].given ? RECFormat::kCast
                                : RECFormat::kGif,
          stream ? nullptr : ppm,
          stream ? kStandardOutput : operandOf(args),
          CLINumberOr(values[kFps], kRECDefaultFps),
          CLINumberOr(values[kCols], kRECDefaultColumns),
          CLINumberOr(values[kRows], kRECDefaultRows)};
}

// With --ppm: no format option and no OUTPUT. Without it: an OUTPUT, and
// the format it names into *format. kCLIExitUsage after the line saying
// what is wrong.
int checkOutput(const CLIArgs& args, RECFormat* format) {
  const char* program = kRECCommandLine.name;
  const char* operand = operandOf(args);
  if (ppmOf(args) != nullptr) {
    for (const Option option : kFormatOptions) {
      if (!args.values[option].given) continue;
      return CLIUsageError(program, "option '--%s' does not go with --ppm",
                           kOptions[option].name);
    }
    if (operand != nullptr) {
      return CLIUsageError(program,
                           "--ppm says where the images go; no OUTPUT with "
                           "it");
    }
    return kCLIExitOk;
  }
  if (operand == nullptr) {
    return CLIUsageError(program, "no OUTPUT given (%s)", kFormatList);
  }
  if (*operand == '\0') {
    return CLIUsageError(program, "the output path is empty");
  }
  return outputFormat(operand, args.values, format);
}

// The options of one kind of output only, against the format chosen.
int checkFormatOnly(const CLIValue* values, RECFormat format) {
  const char* program = kRECCommandLine.name;
  const bool cast = format == RECFormat::kCast;
  for (const Option option : kCastOnly) {
    if (cast || !values[option].given) continue;
    return CLIUsageError(program, "option '--%s' goes only with an asciicast",
                         kOptions[option].name);
  }
  for (const Option option : kNotCast) {
    if (!cast || !values[option].given) continue;
    return CLIUsageError(program,
                         "option '--%s' does not go with an asciicast",
                         kOptions[option].name);
  }
  return kCLIExitOk;
}

}  // namespace

const CLIProgram kRECCommandLine = {
    "asciidemo-record",
    "[options] OUTPUT.gif\n"
    "[options] [--fps N] [--cols C] [--rows R] OUTPUT.cast\n"
    "[options] --ppm DIR|-\n"
    "[options] --gif|--cast -",
    "Records the asciidemo window's frames, exactly as the windowed program\n"
    "shows them, as an animated GIF (looping) or as PPM images; or the bytes\n"
    "asciidemo-term writes for the same frames to an xterm-256color\n"
    "terminal, as an asciicast (version 2) terminal recording. The output's\n"
    "name says which: OUTPUT.gif or OUTPUT.cast. '-' (standard output) and\n"
    "other names in /dev or /proc say none: --gif or --cast says it for\n"
    "them. --ppm - writes PPM images to standard output instead.",
    kOptions,
    kOptionCount,
    1,
    "A video from the PPM images, with ffmpeg:\n"
    "  asciidemo-record --ppm - |\n"
    "    ffmpeg -f image2pipe -framerate 60 -c:v ppm -i - demo.mp4\n"
    "\n"
    "Exit status: 0 done, 1 failure (nothing is left behind), 2 bad usage.",
};

// ---- Options ---------------------------------------------------------------

int RECParseOptions(int argc, const char* const* argv, RECOptions* options) {
  CLIArgs args;
  const int status = CLIRead(&kRECCommandLine, argc, argv, &args);
  *options = optionsOf(args);
  if (status != kCLIExitOk || options->action != CLIAction::kRun) {
    return status;
  }
  const CLIValue* values = args.values;
  if (values[kGif].given && values[kCast].given) {
    return CLIUsageError(kRECCommandLine.name,
                         "option '--gif' does not go with --cast");
  }
  const int output = checkOutput(args, &options->format);
  if (output != kCLIExitOk) return output;
  const int formatOnly = checkFormatOnly(values, options->format);
  if (formatOnly != kCLIExitOk) return formatOnly;
  if (values[kMessage].given && values[kText].given) {
    return CLIUsageError(kRECCommandLine.name,
                         "option '--message' does not go with --text");
  }
  return kCLIExitOk;
}
