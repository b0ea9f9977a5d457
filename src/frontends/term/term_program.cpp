// term program — asciidemo-term's command line and key filter.
#include "frontends/term/term_program.h"

#include <cstdint>  // INT32_MAX

#include "demo/demo_scene.h"
#include "frontends/cli/cli_message.h"
#include "frontends/loop/pacer.h"

namespace {

// Codes below 256 fit in one byte; anything from 256 up is a decoded key such as an arrow or a
// function key.
constexpr int kKeyBytes = 256;        // codes 0 .. 255 are key bytes
// The --frames limit is the largest int32_t, so any accepted count fits TERMOptions::frames.
constexpr int32_t kMaxFrameLimit = INT32_MAX;  // highest --frames

// The options, in the order of TERMOptions' fields.
enum Option { kFps, kFrames, kMessage, kOptionCount };
// The entries must stay in the order of Option, because TERMParseOptions reads args.values by
// kFps, kFrames and kMessage. The --fps range runs from kPACEUnpaced to kTERMMaxFps, and --frames
// from kTERMNoFrameLimit to kMaxFrameLimit.
const CLIOption kOptions[kOptionCount] = {
    {"fps", CLIArgument::kNumber, "N", kPACEUnpaced, kTERMMaxFps, nullptr,
     "frames per second, 1 to 1000 (default 60); 0 shows\n"
     "frames as fast as the terminal takes them"},
    {"frames", CLIArgument::kNumber, "N", kTERMNoFrameLimit, kMaxFrameLimit,
     nullptr, "end after N frames (default 0: no limit)"},
    kCLIMessageOption,
};

}  // namespace

// main passes this to CLIParse, and TERMParseOptions passes it to CLIRead. The key and exit-status
// text describe what term_main.cpp does, so the two must change together.
const CLIProgram kTERMCommandLine = {
    "asciidemo-term",
    "[--fps N] [--frames N] [--message TEXT]",
    "Plays the asciidemo animation live in this terminal: the same 80 x 60\n"
    "character frames as the windowed program. A terminal of 80 x 60 or\n"
    "more shows them one to one and centred; a smaller one shows as many\n"
    "of their cells one to one as it has, following the logo, or after Tab\n"
    "the whole frame with every n-th column and row. A terminal type that\n"
    "terminfo does not know plays with plain ANSI sequences after a warning.",
    kOptions,
    kOptionCount,
    0,
    "Keys: Escape, q or Q end the demo; Tab switches between the cells one\n"
    "to one and the whole frame fitted; the arrow keys move the cells' view\n"
    "by one cell, Home or . makes it follow the logo again; Space leaves and\n"
    "re-enters the frame loop; 1, 2 and 3 change internal values only.\n"
    "\n"
    "Exit status: 0 after a quit key or the frame limit; 1 when standard\n"
    "output is not a terminal that moves its cursor, or silently when the\n"
    "terminal goes away while the demo plays; 2 for a wrong command line.\n"
    "On SIGINT (Ctrl-C), SIGTERM, SIGHUP or SIGQUIT (Ctrl-\\) the terminal\n"
    "is restored (only its modes while its output is held, as after Ctrl-S)\n"
    "and the program ends by that same signal (status 128 + its number in\n"
    "the shell, 130 for Ctrl-C), or after SIGQUIT with status 131 and no\n"
    "core file. Ctrl-Z (SIGTSTP) restores the terminal and stops; fg\n"
    "continues it with the whole frame redrawn.",
};

// ---- Command line ---------------------------------------------------------

int TERMParseOptions(int argc, const char* const* argv, TERMOptions* options) {
  CLIArgs args;
  // *options is filled whatever status CLIRead returns. Options left out fall back to their
  // defaults: no --fps gives 60, no --frames gives 0 (no limit), and no --message gives null.
  const int status = CLIRead(&kTERMCommandLine, argc, argv, &args);
  *options = {args.action, CLINumberOr(args.values[kFps], kTERMDefaultFps),
              CLINumberOr(args.values[kFrames], kTERMNoFrameLimit),
              CLITextOr(args.values[kMessage], nullptr)};
  return status;
}

// ---- Keys -------------------------------------------------------------------

// Only whole key bytes: a decoded key (KEY_F(19) is 0x11b) must not act as
// its low byte (Escape).
bool TERMKey(int code) {
  // Negative codes and codes of 256 or more are refused. For example, KEY_F(19) is 283, so it
  // never reaches DEMOKey as Escape.
  if (code < 0 || code >= kKeyBytes) return false;
  // A byte above 127 arrives as a negative char, so 233 becomes -23.
  DEMOKey(static_cast<signed char>(code));
  return true;
}
