// record options — the recorder's command line and where it finds the font
// sheet. No switches; depends on the driver's data (the scroll texts), the
// front ends' number reader and the C library.
#include <unistd.h>  // access, readlink

#include <cstdarg>  // va_list
#include <cstdio>
#include <cstring>  // strcmp, strncmp, strchr
#include <string>

#include "demo/demo.h"
#include "demo/demo_cli.h"
#include "demo/record.h"

namespace {

constexpr const char* kOptionPrefix = "--";
constexpr size_t kOptionPrefixLength = 2;
// The end marker is the same two characters as the prefix, but the whole-word comparison runs
// before the prefix test, so a bare "--" ends option reading instead of being looked up as an
// empty option name.
constexpr const char* kEndOfOptions = "--";
constexpr const char* kTextWindowed = "windowed";
constexpr const char* kTextFullScreen = "fullscreen";
constexpr const char* kSelfExecutable = "/proc/self/exe";
// readlink does not add a terminating NUL, so a result that fills this whole buffer may be cut
// short and is treated as no path at all.
constexpr size_t kPathBytes = 4096;  // longest executable path read

// The options that take a value.
enum class Valued { kFrames, kStart, kDelay, kText, kFont, kPpm, kNone };

// One long option: its name and what it sets.
struct OptionName {
  // The name is matched on its exact length, so "frames=3" finds "frames" (six bytes before the
  // '='), while "fr" or "framesx" find nothing.
  const char* name;  // without the leading "--"
  Valued valued;     // kNone for --help and --version
  // Read only for the value-less entries; the valued ones just keep kRecord.
  RECAction action;  // what a value-less option asks for
};

const OptionName kOptionNames[] = {
    {"frames", Valued::kFrames, RECAction::kRecord},
    {"start", Valued::kStart, RECAction::kRecord},
    {"delay", Valued::kDelay, RECAction::kRecord},
    {"text", Valued::kText, RECAction::kRecord},
    {"font", Valued::kFont, RECAction::kRecord},
    {"ppm", Valued::kPpm, RECAction::kRecord},
    {"help", Valued::kNone, RECAction::kHelp},
    {"version", Valued::kNone, RECAction::kVersion},
};

// Fills in the refusal message; always false, for returning.
bool refuse(RECOptions* options, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
// vsnprintf cuts an over-long message to the buffer and still ends it with a NUL; returning false
// lets every caller write "return refuse(...)".
bool refuse(RECOptions* options, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vsnprintf(options->message, sizeof options->message, format, args);
  va_end(args);
  return false;
}

// The option called name (length bytes of it), or null.
const OptionName* findOption(const char* name, size_t length) {
  // Comparing lengths before bytes keeps an abbreviation from matching: "--fram" has length 4
  // against 6 for "frames", so it is refused as unknown.
  for (const OptionName& option : kOptionNames) {
    if (std::strlen(option.name) == length &&
        std::strncmp(option.name, name, length) == 0) {
      return &option;
    }
  }
  return nullptr;
}

// Reads a whole number option's value into *field within low .. high.
bool readNumber(RECOptions* options, const char* name, const char* value,
                int32_t low, int32_t high, int32_t* field) {
  // On a rejected value the message names the range, e.g. "--frames 0" reports a whole number from
  // 1 to kRECMaxFrames, not '0'.
  if (DEMOParseNumber(value, low, high, field)) return true;
  return refuse(options, "--%s takes a whole number from %d to %d, not '%s'",
                name, low, high, value);
}

// Stores one option's value.
bool setValue(RECOptions* options, const OptionName& option,
              const char* value) {
  // Value-less options return in RECParseOptions before reaching here, so the kNone case only
  // falls through to the final true.
  switch (option.valued) {
    case Valued::kFrames:
      return readNumber(options, option.name, value, 1, kRECMaxFrames,
                        &options->frames);
    case Valued::kStart:
      return readNumber(options, option.name, value, 0, kRECMaxStart,
                        &options->start);
    case Valued::kDelay:
      return readNumber(options, option.name, value, kRECMinDelay, kRECMaxDelay,
                        &options->delay);
    case Valued::kText:
      if (std::strcmp(value, kTextWindowed) == 0) {
        options->scrollText = kDEMOScrollTextWindowed;
      } else if (std::strcmp(value, kTextFullScreen) == 0) {
        options->scrollText = kDEMOScrollTextFullScreen;
      } else {
        return refuse(options, "--text takes %s or %s, not '%s'", kTextWindowed,
                      kTextFullScreen, value);
      }
      return true;
    case Valued::kFont:
    case Valued::kPpm:
      // Catches "--font=" and "--ppm=", whose value after the '=' is empty.
      if (*value == '\0') {
        return refuse(options, "--%s takes a non-empty path", option.name);
      }
      (option.valued == Valued::kFont ? options->fontSheet
                                      : options->ppmDirectory) = value;
      return true;
    case Valued::kNone:
      break;
  }
  return true;
}

}  // namespace

// ---- Options ---------------------------------------------------------------

// Options in order; the first error ends the reading.
bool RECParseOptions(int argc, const char* const* argv, RECOptions* options) {
  // Every field is reset first, so a reused RECOptions keeps nothing from an earlier call.
  options->action = RECAction::kRecord;
  options->frames = kRECDefaultFrames;
  options->start = 0;
  options->delay = kRECDefaultDelay;
  options->scrollText = kDEMOScrollTextWindowed;
  options->fontSheet = nullptr;
  options->ppmDirectory = nullptr;
  options->output = nullptr;
  options->message[0] = '\0';

  // Each non-option word overwrites output, so the last one wins, but a count above one is refused
  // after the loop.
  int32_t operands = 0;
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const char* word = argv[i];
    // A lone "-" or an empty word counts as an operand, as does every word after "--", even
    // "--help"; the empty one is then refused.
    const bool isOption = !optionsEnded && word[0] == '-' && word[1] != '\0';
    if (!isOption) {
      if (*word == '\0') return refuse(options, "the output path is empty");
      options->output = word;
      ++operands;
      continue;
    }
    if (std::strcmp(word, kEndOfOptions) == 0) {
      optionsEnded = true;
      continue;
    }
    if (std::strncmp(word, kOptionPrefix, kOptionPrefixLength) != 0) {
      return refuse(options, "unknown option '%s'", word);
    }
    const char* name = word + kOptionPrefixLength;
    // strchr finds the first '=', so in "--font=a=b" the name is "font" and the value is "a=b".
    const char* equals = std::strchr(name, '=');
    const size_t length =
        equals == nullptr ? std::strlen(name) : size_t(equals - name);
    const OptionName* option = findOption(name, length);
    if (option == nullptr) return refuse(options, "unknown option '%s'", word);
    // --help and --version end the reading at once: the words after them go unchecked and the
    // operand rules are skipped, so "--bogus --help" is refused while "--help --bogus" prints the
    // help.
    if (option->valued == Valued::kNone) {
      if (equals != nullptr) {
        return refuse(options, "--%s takes no value", option->name);
      }
      options->action = option->action;
      return true;
    }
    // Without '=' the next word is the value even when it looks like an option: "--font --ppm"
    // sets the font path to "--ppm".
    const char* value = nullptr;
    if (equals != nullptr) {
      value = equals + 1;
    } else if (i + 1 < argc) {
      value = argv[++i];
    } else {
      return refuse(options, "--%s needs a value", option->name);
    }
    if (!setValue(options, *option, value)) return false;
  }

  // These checks run in this order, so "--ppm d out.gif x.gif" reports the OUTPUT given with --ppm
  // rather than the two outputs.
  if (options->ppmDirectory != nullptr && operands > 0) {
    return refuse(options, "--ppm writes into its folder; no OUTPUT with it");
  }
  if (options->ppmDirectory == nullptr && operands == 0) {
    return refuse(options, "no OUTPUT.gif given");
  }
  if (operands > 1) return refuse(options, "more than one OUTPUT given");
  return true;
}

// The usage: synopsis, options with their defaults, exit statuses.
void RECPrintUsage(FILE* stream, const char* program) {
  // The arguments follow the placeholders in order: the program name twice, the frame limit and
  // default, the largest start, the delay range and default, then the sheet name.
  std::fprintf(
      stream,
      "Usage: %s [options] OUTPUT.gif\n"
      "       %s [options] --ppm DIR\n"
      "Records the asciidemo window's frames, exactly as the windowed program\n"
      "shows them, as an animated GIF (looping) or as PPM files.\n"
      "\n"
      "Options:\n"
      "  --frames N     frames written (1-%d; default %d, two laps of the "
      "logo)\n"
      "  --start K      first frame written (0-%d; default 0)\n"
      "  --delay CS     GIF frame delay in hundredths of a second (%d-%d;\n"
      "                 default %d, 50 frames per second)\n"
      "  --text T       whose scroll text: windowed or fullscreen "
      "(default windowed)\n"
      "  --font PATH    the font sheet (default %s in the working directory,\n"
      "                 else the one installed in <prefix>/share/asciidemo)\n"
      "  --ppm DIR      write DIR/frame-00000.ppm, ... instead of a GIF; once\n"
      "                 all are written they replace every frame-NNNNN.ppm\n"
      "                 already in DIR (an earlier run's frames, also the\n"
      "                 later ones); other files there are left alone\n"
      "  --help         print this help and exit\n"
      "  --version      print the version and exit\n"
      "\n"
      "Exit status: 0 done, 1 failure (nothing is left behind), 2 bad "
      "usage.\n",
      program, program, kRECMaxFrames, kRECDefaultFrames, kRECMaxStart,
      kRECMinDelay, kRECMaxDelay, kRECDefaultDelay, kRECFontSheetName);
}

// ---- Font sheet lookup ------------------------------------------------------

// Requested, else the working directory's, else the installed one.
std::string RECFontSheetPath(const char* requested,
                             const std::string& executable) {
  // A requested path is returned as given; whether it can be read is checked later by the caller.
  if (requested != nullptr) return requested;
  // The name is relative, so access looks in the working directory; with no known executable path,
  // the working-directory name is returned even when no such file exists.
  if (access(kRECFontSheetName, F_OK) == 0 || executable.empty()) {
    return kRECFontSheetName;
  }
  // The executable's folder is everything before the last '/': "/opt/x/bin/asciidemo-record" gives
  // "/opt/x/bin", to which the installed-font folder and the sheet name are appended; a path
  // without any '/' gives ".".
  const size_t slash = executable.rfind('/');
  const std::string folder =
      slash == std::string::npos ? "." : executable.substr(0, slash);
  return folder + kRECInstalledFontDir + kRECFontSheetName;
}

// The link target of /proc/self/exe.
std::string RECExecutablePath() {
  char path[kPathBytes];
  const ssize_t length = readlink(kSelfExecutable, path, sizeof path);
  // A length of zero, an error, or a result that fills the whole buffer all give the empty string.
  if (length <= 0 || size_t(length) >= sizeof path) return "";
  return std::string(path, size_t(length));
}
