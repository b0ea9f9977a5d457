// asciidemo-term's program (see term_program.h): the terminal through
// ncurses, the frame loop at the pacer's deadlines, keys and signals.
//
// The terminal is restored on every way out: after a quit key or the frame
// limit (status 0) and after SIGINT, SIGTERM or SIGHUP, which only set a
// flag here; the loop then ends, ncurses puts the terminal back and the
// program ends by the same signal. No switches. Depends on the scene,
// term_program.h, the shared command line and pacer, ncurses and POSIX
// signals.
#include "frontends/term/term_program.h"

#include <curses.h>  // newterm, endwin and the rest of ncurses
#include <signal.h>  // sigaction, raise
#include <unistd.h>  // isatty

#include <cstdint>
#include <cstdlib>  // getenv
#include <vector>

#include "demo/demo_scene.h"
#include "frontends/cli/cli.h"
#include "frontends/cli/pacer.h"

// Last: its capability macros (columns, lines, ...) would rename
// declarations in the headers above.
#include <term.h>  // setupterm, del_curterm: terminfo without a screen

namespace {

constexpr int kEscapeDelayMilliseconds = 25;  // Escape alone ends at once
constexpr int kHiddenCursor = 0;              // curs_set: invisible
constexpr int kNoTypeahead = -1;              // typeahead: no input checks
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The signal that asked the program to end, 0 while none did.
volatile sig_atomic_t gStopSignal = 0;

// Notes the signal; the frame loop sees it before its next frame.
void noteStopSignal(int signal) { gStopSignal = signal; }

// Catches the stop signals (writes interrupted by one carry on).
void catchStopSignals() {
  struct sigaction action = {};
  action.sa_handler = noteStopSignal;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (int signal : kStopSignals) sigaction(signal, &action, nullptr);
}

// What showCanvas keeps from one frame to the next.
struct Shown {
  int screenRows;             // terminal size of the last frame shown,
  int screenColumns;          // -1 before the first
  std::vector<char> row;      // one picture row, canvas width
  std::vector<chtype> cells;  // the same as ncurses cells
};

// Shows the canvas fitted to the terminal's current size, blank around it
// (cleared when the size changed); ncurses sends only the cells that
// changed.
void showCanvas(const SCR* canvas, Shown* shown) {
  int screenRows = 0;
  int screenColumns = 0;
  getmaxyx(stdscr, screenRows, screenColumns);
  if (screenRows != shown->screenRows ||
      screenColumns != shown->screenColumns) {
    werase(stdscr);
    shown->screenRows = screenRows;
    shown->screenColumns = screenColumns;
  }
  const TERMFit fit =
      TERMFitPicture(screenColumns, screenRows, canvas->w, canvas->h);
  for (int32_t i = 0; i < fit.height; ++i) {
    TERMPictureRow(canvas, fit, i, shown->row.data());
    for (int32_t j = 0; j < fit.width; ++j) {
      shown->cells[j] = static_cast<unsigned char>(shown->row[j]);
    }
    // Cells as they are, without the text path's character decoding; the
    // cursor does not move, so the bottom-right cell is no special case.
    mvwaddchnstr(stdscr, fit.top + i, fit.left, shown->cells.data(),
                 fit.width);
  }
  wnoutrefresh(stdscr);
  doupdate();
}

// Acts on every key waiting, until one of them sets the quit code.
void readKeys() {
  while (DEMOLoopStatus() == DEMOLoop::kContinue) {
    const int code = wgetch(stdscr);
    if (code == ERR) return;
    TERMKey(code);
  }
}

// The frame loop until a quit key, the frame limit or a stop signal: wait
// for the frame's start, the frame step, show, read keys; entered again
// after each Space, as the SDL programs do.
void play(const TERMOptions& options) {
  const SCR* canvas = DEMOSceneState()->canvas;
  const size_t width = static_cast<size_t>(canvas->w);
  Shown shown = {-1, -1, std::vector<char>(width), std::vector<chtype>(width)};
  PACEPacer pacer;
  PACEStart(&pacer, options.fps, PACENow());
  int64_t frames = 0;
  DEMOEnterLoop();
  for (;;) {
    PACESleepUntil(PACENext(&pacer, PACENow()), &gStopSignal);
    if (gStopSignal != 0) return;
    DEMOStepFrame();
    showCanvas(canvas, &shown);
    ++frames;
    if (options.frames != kTERMNoFrameLimit && frames >= options.frames) return;
    readKeys();
    const DEMOLoop next = DEMOLoopStatus();
    if (next == DEMOLoop::kQuit) return;
    if (next == DEMOLoop::kReenter) DEMOEnterLoop();
  }
}

// Whether terminfo knows the terminal type and it can move the cursor to any
// cell (ncurses would start on a terminal that cannot, such as "dumb", and
// draw a stream of lines).
bool terminalUsable() {
  int result = 0;
  if (setupterm(nullptr, STDOUT_FILENO, &result) != OK) return false;
  const char* moveCursor = tigetstr("cup");
  const bool usable = moveCursor != nullptr &&
                      moveCursor != reinterpret_cast<const char*>(-1);
  del_curterm(cur_term);
  return usable;
}

}  // namespace

// Reads the command line, then plays the demo in the terminal on standard
// output until a quit key, the frame limit or a stop signal.
int main(int argc, char* argv[]) {
  const char* program = kTERMCommandLine.name;
  TERMOptions options;
  const int status = TERMParseOptions(argc, argv, &options);
  if (status != kCLIExitOk) return status;
  if (options.action != CLIAction::kRun) {
    return CLIAnswer(&kTERMCommandLine, options.action);
  }
  if (!isatty(STDOUT_FILENO)) {
    return CLIFailure(program, "standard output is not a terminal");
  }
  DEMOInitScene();
  if (!DEMOSceneReady()) return CLIFailure(program, "out of memory");

  // Caught before ncurses starts, which then leaves them to this program.
  catchStopSignals();
  const char* type = std::getenv("TERM");
  SCREEN* screen = terminalUsable() ? newterm(nullptr, stdout, stdin) : nullptr;
  if (screen == nullptr && type == nullptr) {
    return CLIFailure(program, "no terminal type: TERM is not set");
  }
  if (screen == nullptr) {
    return CLIFailure(program, "cannot use terminal type '%s'", type);
  }
  cbreak();
  noecho();
  keypad(stdscr, TRUE);
  nodelay(stdscr, TRUE);
  set_escdelay(kEscapeDelayMilliseconds);
  curs_set(kHiddenCursor);
  // No look for typed keys in the middle of an update: that look flushes
  // the output first, which cut each frame into dozens of writes.
  typeahead(kNoTypeahead);

  play(options);

  endwin();
  delscreen(screen);
  const int signal = gStopSignal;
  if (signal != 0) {
    // End the way the signal would have ended the program untouched.
    struct sigaction byDefault = {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    sigaction(signal, &byDefault, nullptr);
    raise(signal);
  }
  return kCLIExitOk;
}
