// asciidemo-term's decisions without a terminal: command line, fitting
// rule, cell characters and key filter (see term_program.h).
// No switches. Depends on the scene, the shared command line and util.
#include "frontends/term/term_program.h"

#include <cstdint>  // INT32_MAX

#include "demo/demo_scene.h"
#include "frontends/cli/pacer.h"
#include "util/util.h"

namespace {

constexpr int32_t kFirstShown = 32;   // lowest code shown as itself
constexpr int32_t kLastShown = 126;   // highest code shown as itself
constexpr char kBlank = ' ';          // what every other code shows
constexpr int kKeyBytes = 256;        // codes 0 .. 255 are key bytes
constexpr int32_t kMaxFrameLimit = INT32_MAX;  // highest --frames
constexpr int kEscapeKey = 27;        // Escape, and the start of sequences
constexpr int kIntroducer = '[';      // ESC [ begins a control sequence
constexpr int kSingleShift = 'O';     // ESC O begins a key's SS3 form
constexpr int kFinalLow = 0x40;       // a sequence's final byte: 0x40 .. 0x7E
constexpr int kFinalHigh = 0x7E;

// The options, in the order of TERMOptions' fields.
enum Option { kFps, kFrames, kOptionCount };
const CLIOption kOptions[kOptionCount] = {
    {"fps", CLIArgument::kNumber, "N", kPACEUnpaced, kTERMMaxFps, nullptr,
     "frames per second, 1 to 1000 (default 60); 0 shows\n"
     "frames as fast as the terminal takes them"},
    {"frames", CLIArgument::kNumber, "N", kTERMNoFrameLimit, kMaxFrameLimit,
     nullptr, "end after N frames (default 0: no limit)"},
};

// A size, negative counting as 0.
int32_t nonNegative(int32_t size) { return size < 0 ? 0 : size; }

}  // namespace

const CLIProgram kTERMCommandLine = {
    "asciidemo-term",
    "[--fps N] [--frames N]",
    "Plays the asciidemo animation live in this terminal: the same 80 x 60\n"
    "character frames as the windowed program. A terminal of 80 x 60 or\n"
    "more shows them one to one and centred; a smaller one shows every\n"
    "n-th column and row.",
    kOptions,
    kOptionCount,
    0,
    "Keys: Escape, q or Q end the demo; Space leaves and re-enters the\n"
    "frame loop; 1, 2 and 3 change internal values only.\n"
    "\n"
    "Exit status: 0 after a quit key or the frame limit; 1 when standard\n"
    "output is not a terminal that ncurses can drive, or silently when the\n"
    "terminal goes away while the demo plays; 2 for a wrong command line.\n"
    "On SIGINT (Ctrl-C), SIGTERM or SIGHUP the terminal is restored (only\n"
    "its modes while its output is held, as after Ctrl-S) and the program\n"
    "ends by that same signal (status 128 + its number in the shell, 130\n"
    "for Ctrl-C). Ctrl-Z (SIGTSTP) restores the terminal and stops; fg\n"
    "continues it with the whole frame redrawn.",
};

// ---- Command line ---------------------------------------------------------

// The shared parser, then the values (or their defaults) into the fields.
int TERMParseOptions(int argc, const char* const* argv, TERMOptions* options) {
  CLIArgs args;
  const int status = CLIRead(&kTERMCommandLine, argc, argv, &args);
  *options = {args.action, CLINumberOr(args.values[kFps], kTERMDefaultFps),
              CLINumberOr(args.values[kFrames], kTERMNoFrameLimit)};
  return status;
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
// The width is read once: a store to out could otherwise change fit as far
// as the compiler knows, which keeps the one-to-one loop from being
// vectorised.
void TERMPictureRow(const SCR* canvas, const TERMFit& fit, int32_t i,
                    char* out) {
  const int32_t width = fit.width;
  const int32_t row = static_cast<int32_t>(int64_t{i} * canvas->h / fit.height);
  const int32_t* cells = canvas->cells + int64_t{row} * canvas->w;
  if (width == canvas->w) {
    // One to one: the same cells without a division for each.
    for (int32_t j = 0; j < width; ++j) out[j] = TERMCellChar(cells[j]);
    return;
  }
  for (int32_t j = 0; j < width; ++j) {
    out[j] = TERMCellChar(cells[int64_t{j} * canvas->w / width]);
  }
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
    if (code == kIntroducer || code == kSingleShift) {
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
