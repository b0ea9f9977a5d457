// asciidemo-term's program (see term_program.h).
//
// Each frame is turned by the frame encoder (term_encoder.h) into the bytes
// that change the screen from the frame it shows, and those go out with one
// write() of one buffer, wrapped in the synchronized-output pair when the
// terminal says at start-up that it takes it. ncurses serves for terminfo,
// key input (from a pad, which it never refreshes) and the terminal's
// modes; it draws nothing itself. A whole frame is drawn at start, after a
// resize, after a suspend and resume and after a failed write.
//
// The terminal is restored on every way out: after a quit key or the frame
// limit (status 0) and after SIGINT, SIGTERM or SIGHUP, which only set a
// flag here; the loop then ends, ncurses puts the terminal back and the
// program ends by the same signal. SIGTSTP (Ctrl-Z) likewise only sets a
// flag: the loop gives the terminal back, stops, and on SIGCONT takes it
// again. No switches. Depends on the scene, term_program.h, term_encoder.h,
// the shared command line, frame loop and clock, ncurses and POSIX signals
// and terminal I/O.
#include "frontends/term/term_program.h"

#include <curses.h>    // newterm, endwin and the rest of ncurses
#include <poll.h>      // poll: waiting for answers and for the terminal
#include <signal.h>    // sigaction, raise
#include <sys/stat.h>  // fstat: is the input the same terminal
#include <unistd.h>    // isatty, read, write

#include <cerrno>
#include <cstdint>
#include <cstdlib>  // getenv
#include <string>

#include "demo/demo_scene.h"
#include "demo/demo_signals.h"
#include "frontends/cli/cli.h"
#include "frontends/cli/frame_loop.h"
#include "frontends/cli/pacer.h"
#include "frontends/term/term_encoder.h"

// Last: its capability macros (columns, lines, ...) would rename
// declarations in the headers above.
#include <term.h>  // setupterm, del_curterm: terminfo without a screen

namespace {

constexpr int kEscapeDelayMilliseconds = 25;  // Escape alone ends at once
constexpr int kHiddenCursor = 0;              // curs_set: invisible
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kKeyPadSize = 1;                // the pad keys are read from
// Longest wait for the answers to the synchronized-output query, within the
// 100 ms that start-up may take for it.
constexpr int64_t kSyncWaitNanoseconds = 80 * 1000 * 1000;
constexpr int64_t kNanosecondsPerMillisecond = 1000 * 1000;
constexpr size_t kReplyBytes = 256;           // read at once from the input
constexpr int kForever = -1;                  // poll: no time-out

// The signal that asked the program to end, 0 while none did.
volatile sig_atomic_t gStopSignal = 0;
// SIGTSTP came: give the terminal back and stop.
volatile sig_atomic_t gSuspendAsked = 0;
// SIGCONT came: take the terminal again and draw the whole frame.
volatile sig_atomic_t gContinued = 0;

// Notes the signal; the frame loop sees it before its next frame.
void noteStopSignal(int signal) { gStopSignal = signal; }

// Notes a suspend request (SIGTSTP); the frame loop acts on it.
void noteSuspend(int) { gSuspendAsked = 1; }

// Notes that the program was continued (SIGCONT).
void noteContinued(int) { gContinued = 1; }

// Catches the stop signals, suspend and continue, each only where the
// caller left its default action (a shell without job control ignores
// suspend; nohup ignores the hangup). Writes interrupted carry on.
void catchSignals() {
  for (int signal : kStopSignals) DEMOCatchSignal(signal, noteStopSignal);
  DEMOCatchSignal(SIGTSTP, noteSuspend);
  DEMOCatchSignal(SIGCONT, noteContinued);
}

// Whether a stop or suspend signal came: the frame loop wakes for it.
bool signalled() { return gStopSignal != 0 || gSuspendAsked != 0; }

// Sends the bytes to the terminal: write() calls of this one buffer, more
// than one only when the terminal takes part of it, waiting while it is
// full. False when the terminal fails or a stop signal cuts a wait short.
bool writeAll(const char* bytes, size_t count) {
  size_t done = 0;
  while (done < count) {
    const ssize_t written = write(STDOUT_FILENO, bytes + done, count - done);
    if (written > 0) {
      done += size_t(written);
      continue;
    }
    if (written < 0 && errno == EINTR && gStopSignal == 0) continue;
    if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd terminal = {STDOUT_FILENO, POLLOUT, 0};
      if (poll(&terminal, 1, kForever) >= 0) continue;
      if (errno == EINTR && gStopSignal == 0) continue;
    }
    return false;
  }
  return true;
}

// What showCanvas keeps from one frame to the next.
struct Shown {
  TERMEncoder encoder;      // the terminal's capabilities and moves
  TERMPicture pictures[2];  // the picture on the screen and the next one
  int onScreen;             // index of the one on the screen
  bool known;               // the screen shows pictures[onScreen]
  std::string bytes;        // the frame's output
};

// Shows the canvas fitted to the terminal's current size, blank around it:
// the cells that changed since the frame on the screen, or all of it when
// that is not known, in one buffer.
void showCanvas(const SCR* canvas, Shown* shown) {
  int screenRows = 0;
  int screenColumns = 0;
  getmaxyx(stdscr, screenRows, screenColumns);
  TERMPicture* next = &shown->pictures[1 - shown->onScreen];
  TERMPictureOf(canvas, screenColumns, screenRows, next);
  const TERMPicture* previous =
      shown->known ? &shown->pictures[shown->onScreen] : nullptr;
  TERMEncodeFrame(&shown->encoder, previous, *next, &shown->bytes);
  shown->onScreen = 1 - shown->onScreen;
  if (shown->bytes.empty()) return;
  shown->known = writeAll(shown->bytes.data(), shown->bytes.size());
}

// Acts on every key waiting, until one of them sets the quit code. Returns
// whether the terminal's size changed.
bool readKeys(WINDOW* keys, TERMKeyReader* reader) {
  bool resized = false;
  while (DEMOLoopStatus() == DEMOLoop::kContinue) {
    const int code = wgetch(keys);
    if (code == ERR) {
      TERMKeyReaderIdle(reader);
      break;
    }
    if (code == KEY_RESIZE) {
      resized = true;
      continue;
    }
    TERMKeyReaderFeed(reader, code);
  }
  return resized;
}

// Gives the terminal back and stops as SIGTSTP would without a handler;
// returns once continued (at once when the system drops the stop, as it
// does for a process group no shell watches).
void suspend() {
  gSuspendAsked = 0;
  endwin();
  struct sigaction byDefault = {};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  struct sigaction caught = {};
  sigaction(SIGTSTP, &byDefault, &caught);
  raise(SIGTSTP);
  sigaction(SIGTSTP, &caught, nullptr);
}

// Takes the terminal again after a stop: ncurses sets its modes and enters
// the alternate screen again (leaving it first when it had not).
void reenter() {
  gContinued = 0;
  if (!isendwin()) endwin();
  doupdate();
}

// What the frame loop's hooks share.
struct Player {
  Shown shown;            // the terminal's screen as last drawn
  TERMKeyReader reader;   // keys and skipped sequences
  WINDOW* keys;           // the pad keys are read from
  const SCR* canvas;      // the scene's canvas
};

// At a frame's start: ends on a stop signal; a suspend request gives the
// terminal back first, and after it the whole frame is drawn.
bool beforeFrame(void* context) {
  Player* player = static_cast<Player*>(context);
  if (gStopSignal != 0) return false;
  if (gSuspendAsked != 0) {
    suspend();
    gContinued = 1;
  }
  if (gContinued != 0) {
    reenter();
    player->shown.known = false;
  }
  return true;
}

// The composed canvas to the terminal.
void showFrame(void* context) {
  Player* player = static_cast<Player*>(context);
  showCanvas(player->canvas, &player->shown);
}

// The frame's keys; a resize has the next frame drawn whole.
bool afterFrame(void* context) {
  Player* player = static_cast<Player*>(context);
  if (readKeys(player->keys, &player->reader)) player->shown.known = false;
  return true;
}

// The shared frame loop with the terminal's hooks, until a quit key, the
// frame limit or a stop signal.
void play(const TERMOptions& options, const TERMCaps& caps, WINDOW* keys) {
  Player player;
  TERMEncoderInit(&player.shown.encoder, caps);
  player.shown.onScreen = 0;
  player.shown.known = false;
  player.reader = {kTERMKeysPlain};
  player.keys = keys;
  player.canvas = DEMOSceneState()->canvas;
  const LOOPFrontEnd frontEnd = {&player, signalled, beforeFrame, showFrame,
                                 afterFrame};
  LOOPRun(&frontEnd, options.fps, options.frames);
}

// Whether standard input is the terminal on standard output, where the
// terminal's answers come back.
bool inputIsTheTerminal() {
  struct stat input = {};
  struct stat output = {};
  return isatty(STDIN_FILENO) && fstat(STDIN_FILENO, &input) == 0 &&
         fstat(STDOUT_FILENO, &output) == 0 && input.st_rdev == output.st_rdev;
}

// Asks the terminal whether it does synchronized output, unless terminfo
// has said so already, and puts the mode's pair into caps when it does.
// Waits for the answers at most kSyncWaitNanoseconds (less once the device
// attributes came); keys typed meanwhile go back to ncurses' input.
void detectSync(TERMCaps* caps) {
  if (!caps->syncBegin.empty() || !inputIsTheTerminal()) return;
  if (!writeAll(kTERMSyncQuery, sizeof kTERMSyncQuery - 1)) return;
  const int64_t end = PACENow() + kSyncWaitNanoseconds;
  std::string received;
  TERMReplies replies = {};
  for (int64_t left = kSyncWaitNanoseconds; left > 0;
       left = end - PACENow()) {
    pollfd input = {STDIN_FILENO, POLLIN, 0};
    const int timeout = static_cast<int>(
        (left + kNanosecondsPerMillisecond - 1) / kNanosecondsPerMillisecond);
    if (poll(&input, 1, timeout) > 0) {
      char buffer[kReplyBytes];
      const ssize_t count = read(STDIN_FILENO, buffer, sizeof buffer);
      if (count <= 0 && errno != EINTR && errno != EAGAIN) break;
      if (count > 0) received.append(buffer, size_t(count));
    }
    TERMScanReplies(received.data(), received.size(), false, &replies);
    if (replies.attributesSeen && replies.pending == 0) break;
  }
  TERMScanReplies(received.data(), received.size(), true, &replies);
  for (size_t i = replies.keys.size(); i > 0; --i) {
    ungetch(static_cast<unsigned char>(replies.keys[i - 1]));
  }
  if (TERMSyncSupported(replies)) {
    caps->syncBegin = kTERMSyncModeBegin;
    caps->syncEnd = kTERMSyncModeEnd;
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
  catchSignals();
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
  WINDOW* keys = newpad(kKeyPadSize, kKeyPadSize);
  TERMCaps caps = {};
  if (keys == nullptr || !TERMCapsLookUp(nullptr, &caps)) {
    endwin();
    delscreen(screen);
    return CLIFailure(program, "out of memory");
  }
  keypad(keys, TRUE);
  nodelay(keys, TRUE);
  set_escdelay(kEscapeDelayMilliseconds);
  curs_set(kHiddenCursor);
  detectSync(&caps);

  play(options, caps, keys);

  delwin(keys);
  endwin();
  delscreen(screen);
  // End the way the signal would have ended the program untouched.
  if (gStopSignal != 0) DEMODieOfSignal(gStopSignal);
  return kCLIExitOk;
}
