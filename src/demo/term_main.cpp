// asciidemo-term — the demo live in a text terminal through ncurses: the
// scene of the windowed program (same canvas, layers, logo path and scroll
// text), each frame's canvas shown as characters, fitted to the terminal,
// at a steady rate on the monotonic clock. No SDL, no font sheet.
//
// The terminal is restored on every way out: after a quit key or the frame
// limit (status 0) and after SIGINT, SIGTERM or SIGHUP, which only set a
// flag here (one the caller ignores, as nohup does SIGHUP, stays ignored);
// the loop then ends, ncurses puts the terminal back and the program ends
// by the same signal. No switches. Depends on the driver's scene side,
// term.h, the shared signal handling, ncurses and POSIX clocks and signals.
#include <curses.h>  // newterm, endwin and the rest of ncurses
#include <signal.h>  // sig_atomic_t, SIGINT, SIGTERM, SIGHUP
#include <time.h>    // clock_gettime, clock_nanosleep
#include <unistd.h>  // isatty

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>  // getenv
#include <vector>

#include "demo/demo.h"
#include "demo/demo_cli.h"
#include "demo/demo_signals.h"
#include "demo/term.h"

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

// Why the frame loop ended.
enum class Ending {
  kQuitKey,     // Escape, 'q' or 'Q'
  kReenter,     // Space: the loop is entered again
  kFrameLimit,  // --frames reached
  kSignal,      // gStopSignal is set
};

// Notes the signal; the frame loop sees it before its next frame.
void noteStopSignal(int signal) { gStopSignal = signal; }

// Catches the stop signals the caller does not ignore (writes interrupted
// by one carry on).
void catchStopSignals() {
  for (int signal : kStopSignals) DEMOCatchSignal(signal, noteStopSignal);
}

// Nanoseconds on the monotonic clock.
int64_t monotonicNow() {
  timespec now = {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t{now.tv_sec} * kTERMNanosecondsPerSecond + now.tv_nsec;
}

// Sleeps until the monotonic time, or until a stop signal arrives.
void sleepUntil(int64_t deadline) {
  const timespec until = {
      static_cast<time_t>(deadline / kTERMNanosecondsPerSecond),
      static_cast<long>(deadline % kTERMNanosecondsPerSecond)};
  while (gStopSignal == 0 &&
         clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) ==
             EINTR) {
  }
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
  const DEMOState* state = DEMOGlobals();
  while (state->quitCode == kDEMOKeepRunning) {
    const int code = wgetch(stdscr);
    if (code == ERR) return;
    TERMKey(code);
  }
}

// Runs frames until the quit code, the frame limit or a stop signal: wait
// for the frame's start, compose, advance, show, read keys.
Ending runFrames(TERMPacer* pacer, int32_t frameLimit, int64_t* frames) {
  DEMOState* state = DEMOGlobals();
  const int32_t baseColumn = DEMOLogoBaseColumn(state->canvas);
  const int32_t baseRow = DEMOLogoBaseRow(state->canvas);
  const size_t width = static_cast<size_t>(state->canvas->w);
  Shown shown = {-1, -1, std::vector<char>(width), std::vector<chtype>(width)};
  for (;;) {
    sleepUntil(TERMPacerNext(pacer, monotonicNow()));
    if (gStopSignal != 0) return Ending::kSignal;
    DEMOCompose(baseColumn, baseRow);
    DEMOAdvance();
    showCanvas(state->canvas, &shown);
    ++*frames;
    if (frameLimit != kTERMNoFrameLimit && *frames >= frameLimit) {
      return Ending::kFrameLimit;
    }
    readKeys();
    if (state->quitCode != kDEMOKeepRunning) {
      return DEMOQuitRequested() ? Ending::kQuitKey : Ending::kReenter;
    }
  }
}

// The frame loop, entered again after each Space, as the SDL programs do.
void play(const TERMOptions& options) {
  TERMPacer pacer;
  TERMPacerStart(&pacer, options.fps, monotonicNow());
  int64_t frames = 0;
  while (runFrames(&pacer, options.frames, &frames) == Ending::kReenter) {
    DEMOGlobals()->quitCode = kDEMOKeepRunning;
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
  TERMOptions options;
  const int status = TERMParseOptions(argc, argv, &options);
  if (status != kDEMOExitOk) return status;
  if (options.action == TERMAction::kHelp) {
    TERMPrintUsage();
    return kDEMOExitOk;
  }
  if (options.action == TERMAction::kVersion) {
    std::printf("%s %s\n", kTERMProgram, kDEMOVersion);
    return kDEMOExitOk;
  }
  if (!isatty(STDOUT_FILENO)) {
    return DEMOFailure(kTERMProgram, "standard output is not a terminal");
  }
  DEMOInitScene();
  if (!DEMOSceneReady()) return DEMOFailure(kTERMProgram, "out of memory");

  // Caught before ncurses starts, which then leaves them to this program.
  catchStopSignals();
  const char* type = std::getenv("TERM");
  SCREEN* screen = terminalUsable() ? newterm(nullptr, stdout, stdin) : nullptr;
  if (screen == nullptr && type == nullptr) {
    return DEMOFailure(kTERMProgram, "no terminal type: TERM is not set");
  }
  if (screen == nullptr) {
    return DEMOFailure(kTERMProgram, "cannot use terminal type '%s'", type);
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
    DEMODieOfSignal(signal);
  }
  return kDEMOExitOk;
}
