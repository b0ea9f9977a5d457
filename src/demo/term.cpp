// demo term — the terminal program's command line, fitting rule, cell
// characters, frame deadlines and key filter (see term.h).
// No switches. Depends on the driver and the standard library.
#include "demo/term.h"

#include <cstdint>  // INT32_MAX
#include <cstdio>   // printf
#include <cstring>  // strcmp, strncmp, strlen

#include "demo/demo.h"
#include "demo/demo_cli.h"
#include "util/util.h"

namespace {

constexpr int32_t kFirstShown = 32;   // lowest code shown as itself
constexpr int32_t kLastShown = 126;   // highest code shown as itself
constexpr char kBlank = ' ';          // what every other code shows
constexpr int kKeyBytes = 256;        // codes 0 .. 255 are key bytes
constexpr int32_t kMaxFrameLimit = INT32_MAX;  // highest --frames
constexpr int kEscapeKey = 27;        // Escape, and the start of sequences
constexpr int kIntroducer = '[';      // ESC [ begins a control sequence
constexpr int kFinalLow = 0x40;       // a sequence's final byte: 0x40 .. 0x7E
constexpr int kFinalHigh = 0x7E;

// A whole-number option: its name and where its value goes.
struct NumberOption {
  const char* name;  // "--fps"
  int32_t low;       // smallest value accepted
  int32_t high;      // largest value accepted
  int32_t TERMOptions::*field;  // the option's field
};

const NumberOption kNumberOptions[] = {
    {"--fps", kTERMUnpaced, kTERMMaxFps, &TERMOptions::fps},
    {"--frames", kTERMNoFrameLimit, kMaxFrameLimit, &TERMOptions::frames},
};

// The option whose name the argument starts with, followed by its end or
// '='; null when none.
const NumberOption* findNumberOption(const char* argument) {
  for (const NumberOption& option : kNumberOptions) {
    const size_t length = std::strlen(option.name);
    if (std::strncmp(argument, option.name, length) == 0 &&
        (argument[length] == '\0' || argument[length] == '=')) {
      return &option;
    }
  }
  return nullptr;
}

// A size, negative counting as 0.
int32_t nonNegative(int32_t size) { return size < 0 ? 0 : size; }

// ⌊k × 10^9 / fps⌋ without overflow for any frame count: whole seconds and
// the remainder apart.
int64_t offsetOfFrame(int64_t k, int32_t fps) {
  return k / fps * kTERMNanosecondsPerSecond +
         k % fps * kTERMNanosecondsPerSecond / fps;
}

}  // namespace

// ---- Command line ---------------------------------------------------------

// Left to right; numbers through DEMOParseNumber, errors through
// DEMOUsageError.
int TERMParseOptions(int argc, const char* const* argv, TERMOptions* options) {
  *options = {TERMAction::kRun, kTERMDefaultFps, kTERMNoFrameLimit};
  for (int i = 1; i < argc; ++i) {
    const char* argument = argv[i];
    if (std::strcmp(argument, "--help") == 0) {
      options->action = TERMAction::kHelp;
      return kDEMOExitOk;
    }
    if (std::strcmp(argument, "--version") == 0) {
      options->action = TERMAction::kVersion;
      return kDEMOExitOk;
    }
    const NumberOption* option = findNumberOption(argument);
    if (option == nullptr) {
      if (argument[0] == '-') {
        return DEMOUsageError(kTERMProgram, "unknown option '%s'", argument);
      }
      return DEMOUsageError(kTERMProgram, "unexpected argument '%s'",
                            argument);
    }
    const char* value = argument + std::strlen(option->name);
    if (*value == '=') {
      ++value;
    } else if (i + 1 < argc) {
      value = argv[++i];
    } else {
      return DEMOUsageError(kTERMProgram, "option '%s' needs a number",
                            option->name);
    }
    if (!DEMOParseNumber(value, option->low, option->high,
                         &(options->*(option->field)))) {
      return DEMOUsageError(kTERMProgram,
                            "option '%s' takes a whole number from %d to %d, "
                            "not '%s'",
                            option->name, option->low, option->high, value);
    }
  }
  return kDEMOExitOk;
}

// What the program does, its options, keys and exit statuses.
void TERMPrintUsage() {
  std::printf(
      "Usage: %s [--fps N] [--frames N]\n"
      "       %s --help | --version\n"
      "\n"
      "Plays the asciidemo animation live in this terminal: the same 80 x 60\n"
      "character frames as the windowed program. A terminal of 80 x 60 or\n"
      "more shows them one to one and centred; a smaller one shows every\n"
      "n-th column and row.\n"
      "\n"
      "Options:\n"
      "  --fps N      frames per second, 1 to %d (default %d); 0 shows\n"
      "               frames as fast as the terminal takes them\n"
      "  --frames N   end after N frames (default 0: no limit)\n"
      "  --help       print this text and end\n"
      "  --version    print the version and end\n"
      "\n"
      "Keys: Escape, q or Q end the demo; Space leaves and re-enters the\n"
      "frame loop; 1, 2 and 3 change internal values only.\n"
      "\n"
      "Exit status: 0 after a quit key or the frame limit; 1 when standard\n"
      "output is not a terminal that ncurses can drive; 2 for a wrong\n"
      "command line. On SIGINT (Ctrl-C), SIGTERM or SIGHUP the terminal is\n"
      "restored and the program ends by that same signal (status 128 + its\n"
      "number in the shell, 130 for Ctrl-C). Ctrl-Z (SIGTSTP) restores the\n"
      "terminal and stops; fg continues it with the whole frame redrawn.\n",
      kTERMProgram, kTERMProgram, kTERMMaxFps, kTERMDefaultFps);
}

// ---- Fitting the canvas -----------------------------------------------------

// Picture size limited by both, centred in what is left over.
TERMFit TERMFitPicture(int32_t columns, int32_t rows, int32_t canvasColumns,
                       int32_t canvasRows) {
  TERMFit fit;
  // Canvas sizes are never negative, so the clamp's range is never empty.
  fit.width = static_cast<int32_t>(NUMClamp(columns, 0, canvasColumns));
  fit.height = static_cast<int32_t>(NUMClamp(rows, 0, canvasRows));
  fit.left = (nonNegative(columns) - fit.width) / 2;
  fit.top = (nonNegative(rows) - fit.height) / 2;
  return fit;
}

// Printable ASCII as itself, anything else blank.
char TERMCellChar(int32_t cell) {
  if (cell < kFirstShown || cell > kLastShown) return kBlank;
  return static_cast<char>(cell);
}

// One screen row of the picture: every width-th share of the canvas row.
void TERMPictureRow(const SCR* canvas, const TERMFit& fit, int32_t i,
                    char* out) {
  const int32_t row = static_cast<int32_t>(int64_t{i} * canvas->h / fit.height);
  const int32_t* cells = canvas->cells + int64_t{row} * canvas->w;
  if (fit.width == canvas->w) {
    // One to one: the same cells without a division for each.
    for (int32_t j = 0; j < fit.width; ++j) out[j] = TERMCellChar(cells[j]);
    return;
  }
  for (int32_t j = 0; j < fit.width; ++j) {
    out[j] = TERMCellChar(cells[int64_t{j} * canvas->w / fit.width]);
  }
}

// ---- Pacing ---------------------------------------------------------------

// A fresh run of deadlines from now.
void TERMPacerStart(TERMPacer* pacer, int32_t fps, int64_t now) {
  pacer->fps = fps;
  pacer->origin = now;
  pacer->index = 0;
}

// The run's next deadline, or a fresh run when too far behind.
int64_t TERMPacerNext(TERMPacer* pacer, int64_t now) {
  if (pacer->fps == kTERMUnpaced) return now;
  const int64_t deadline =
      pacer->origin + offsetOfFrame(pacer->index, pacer->fps);
  if (now - deadline >= kTERMMaxLagNanoseconds) {
    TERMPacerStart(pacer, pacer->fps, now);
    pacer->index = 1;
    return now;
  }
  ++pacer->index;
  return deadline;
}

// ---- Keys -------------------------------------------------------------------

// Only whole key bytes: a decoded key (KEY_F(19) is 0x11b) must not act as
// its low byte (Escape).
bool TERMKey(int code) {
  if (code < 0 || code >= kKeyBytes) return false;
  DEMOKey(static_cast<signed char>(code));
  return true;
}

// Escape held until the next code says whether a sequence begins.
void TERMKeyReaderFeed(TERMKeyReader* reader, int code) {
  if (reader->state == kTERMKeysSequence) {
    if (code >= kFinalLow && code <= kFinalHigh) {
      reader->state = kTERMKeysPlain;
    }
    return;
  }
  if (reader->state == kTERMKeysEscape) {
    if (code == kIntroducer) {
      reader->state = kTERMKeysSequence;
      return;
    }
    reader->state = kTERMKeysPlain;
    TERMKey(kEscapeKey);
  }
  if (code == kEscapeKey) {
    reader->state = kTERMKeysEscape;
    return;
  }
  TERMKey(code);
}

// A held Escape acts now.
void TERMKeyReaderIdle(TERMKeyReader* reader) {
  if (reader->state != kTERMKeysEscape) return;
  reader->state = kTERMKeysPlain;
  TERMKey(kEscapeKey);
}
