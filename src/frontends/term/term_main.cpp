// asciidemo-term's program.
//
// Each frame is turned by the terminal's screen (tty_screen.h) into the
// bytes that change the screen from the frame it shows, and those go out
// with one write() of one buffer, wrapped in the synchronized-output pair
// when the terminal says at start-up that it takes it. The frames go
// through a second open file description of the terminal, which a stop
// signal turns non-blocking, so that a terminal that takes nothing (output
// stopped with Ctrl-S, nobody reading) cannot hold the program past the
// signal, while each frame still waits for the terminal in one write().
// ncurses serves for terminfo, key input (from a pad, which it never
// refreshes) and the terminal's modes; it draws nothing itself. A whole
// frame is drawn at start, after a resize and after a suspend and resume.
//
// The terminal is restored on every way out: after a quit key or the frame
// limit (status 0) and after a stop signal (SIGINT, SIGTERM, SIGHUP,
// SIGQUIT), which only sets a flag here; the loop then ends, ncurses puts
// the terminal back and the program ends by the same signal, or with status
// 131 and no core file after SIGQUIT (SIGNALSEndByStop). When the
// terminal's output stays held then (kLeaveWaitMilliseconds), only its modes
// are set back (at once, without waiting for the output), as any write could
// wait for ever. SIGTSTP (Ctrl-Z) likewise only sets a flag: the loop gives
// the terminal back, stops, and on SIGCONT takes it again. A terminal that
// is gone (a failed write, the end of its input: hung up while the hangup
// signal is ignored) ends the program with status 1 and nothing written.
#include "frontends/term/term_program.h"

#include <curses.h>    // newterm, endwin and the rest of ncurses
#include <fcntl.h>     // open, fcntl: the frames' own description
#include <poll.h>      // poll: waiting for answers and for room
#include <signal.h>    // sigaction, raise
#include <sys/stat.h>  // fstat: is the input the same terminal
#include <sys/time.h>  // setitimer: a limit on giving the terminal back
#include <termios.h>   // tcgetattr, tcsetattr: the shell's modes
#include <unistd.h>    // isatty, ttyname, read, write, close

#include <cerrno>
#include <cstdint>
#include <cstdio>   // fprintf: the warning on an unknown type
#include <cstdlib>  // getenv
#include <string>

#include "demo/demo_scene.h"
#include "frontends/cli/cli.h"
#include "frontends/cli/cli_message.h"
#include "frontends/loop/frame_loop.h"
#include "frontends/loop/pacer.h"
#include "frontends/signals/signals.h"
#include "frontends/tty/tty_caps.h"
#include "frontends/tty/tty_keys.h"
#include "frontends/tty/tty_replies.h"
#include "frontends/tty/tty_screen.h"
#include "frontends/tty/tty_view.h"

namespace {

constexpr int kEscapeDelayMilliseconds = 25;  // Escape alone ends at once
constexpr int kHiddenCursor = 0;              // curs_set: invisible
constexpr int kKeyPadSize = 1;                // the pad keys are read from
// Longest wait for the answers to the synchronized-output query, within the
// 100 ms that start-up may take for it.
constexpr int64_t kSyncWaitNanoseconds = 80 * kPACENanosecondsPerMillisecond;
constexpr size_t kReplyBytes = 256;           // read at once from the input
constexpr int kForever = -1;                  // poll: no time-out
constexpr int kNoFrameOutput = -1;            // gFrameOutput: none of its own
// Longest wait, once a stop signal came, for a terminal whose output is
// held to take the restoring bytes before only its modes are set back.
constexpr int kLeaveWaitMilliseconds = 200;
// The type ncurses sets up for its keys and modes on a terminal whose own
// type terminfo does not know; the frames then use the conservative ANSI
// set (TTYAnsiCaps), which a VT100 takes.
constexpr const char* kAnsiSetUpType = "vt100";

// ncurses' decoded keys are the key reader's codes for the same keys.
static_assert(KEY_UP == kTTYKeyUp && KEY_DOWN == kTTYKeyDown &&
                  KEY_LEFT == kTTYKeyLeft && KEY_RIGHT == kTTYKeyRight &&
                  KEY_HOME == kTTYKeyHome,
              "the key reader's codes are ncurses' own");

// The signal that asked the program to end, 0 while none did.
volatile sig_atomic_t gStopSignal = 0;
// The frames' own description of the terminal (see openFrameOutput), which
// a stop signal makes non-blocking; kNoFrameOutput while there is none.
volatile sig_atomic_t gFrameOutput = kNoFrameOutput;
// The shell's modes, for giveUpLeaving; set before it can run.
termios gShellModes = {};
volatile sig_atomic_t gShellModesKnown = 0;  // gShellModes were read
// SIGTSTP came: give the terminal back and stop.
volatile sig_atomic_t gSuspendAsked = 0;
// SIGCONT came: take the terminal again and draw the whole frame.
volatile sig_atomic_t gContinued = 0;

// Notes the signal, which the frame loop sees before its next frame, and
// makes the frames' description non-blocking: a write waiting for the
// terminal (restarted after the handler) or about to wait returns at once.
void noteStopSignal(int signal) {
  const int savedErrno = errno;
  gStopSignal = signal;
  if (gFrameOutput != kNoFrameOutput) fcntl(gFrameOutput, F_SETFL, O_NONBLOCK);
  errno = savedErrno;
}

// Notes a suspend request (SIGTSTP); the frame loop acts on it.
void noteSuspend(int) { gSuspendAsked = 1; }

// Notes that the program was continued (SIGCONT).
void noteContinued(int) { gContinued = 1; }

// Catches the stop signals, suspend and continue, each only where the
// caller left its default action (a shell without job control ignores
// suspend; nohup ignores the hangup).
void catchSignals() {
  for (int signal : kSIGNALSStop) SIGNALSCatch(signal, noteStopSignal);
  SIGNALSCatch(SIGTSTP, noteSuspend);
  SIGNALSCatch(SIGCONT, noteContinued);
}

// Whether a stop or suspend signal came: the frame loop wakes for it.
bool signalled() { return gStopSignal != 0 || gSuspendAsked != 0; }

// The terminal as the program holds it beside ncurses.
struct Terminal {
  int output;          // where frames go: gFrameOutput, or STDOUT_FILENO
  bool inputIsIt;      // standard input is this terminal (its answers,
                       // its keys, its end)
  termios shellModes;  // its modes before ncurses changed them
  bool modesKnown;     // shellModes were read
  bool gone;           // a write failed or its input ended: hung up
};

// ncurses on the terminal and what the program holds beside it.
struct Curses {
  SCREEN* screen;  // ncurses' terminal
  WINDOW* keys;    // the pad keys are read from
};

// How sending a buffer went.
enum class Sent {
  kAll,      // every byte written
  kStopped,  // a stop signal came first: part of it may be written
  kGone,     // the terminal failed (hung up): part of it may be written
};

// Sends the bytes to the terminal: write() calls of this one buffer, more
// than one only when a signal cuts one short, each waiting while the
// terminal takes nothing. A stop signal is looked at before every write;
// one that comes after the look makes the write return at once (see
// noteStopSignal).
Sent sendAll(int output, const char* bytes, size_t count) {
  size_t done = 0;
  while (done < count) {
    if (gStopSignal != 0) return Sent::kStopped;
    const ssize_t written = write(output, bytes + done, count - done);
    if (written > 0) {
      done += size_t(written);
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // Non-blocking: made so by a stop signal, or a standard output the
      // shell left so; wait for room in the second case only.
      pollfd terminal = {output, POLLOUT, 0};
      if (gStopSignal == 0) poll(&terminal, 1, kForever);
      continue;
    }
    return Sent::kGone;
  }
  return Sent::kAll;
}

// Opens a second file description of the terminal on standard output, by
// its name, for the frames: its mode is the program's own (a stop signal
// makes it non-blocking), where the standard output's is shared with the
// shell. Returns it, or STDOUT_FILENO when the terminal cannot be opened
// by its name (then a write waiting for the terminal outlasts a signal).
int openFrameOutput() {
  const char* name = ttyname(STDOUT_FILENO);
  const int output =
      name == nullptr ? -1 : open(name, O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (output < 0) return STDOUT_FILENO;
  gFrameOutput = output;
  return output;
}

// Whether the terminal has room for output and has not hung up, waiting at
// most the time for it (a signal ends the wait: no room). Output stopped
// (Ctrl-S) or not read leaves no room.
bool roomWithin(int output, int milliseconds) {
  pollfd terminal = {output, POLLOUT, 0};
  return poll(&terminal, 1, milliseconds) > 0 &&
         (terminal.revents & (POLLERR | POLLHUP | POLLNVAL)) == 0 &&
         (terminal.revents & POLLOUT) != 0;
}

// Whether the terminal's input has ended (hung up), polled without waiting.
bool inputEnded() {
  pollfd input = {STDIN_FILENO, POLLIN, 0};
  return poll(&input, 1, 0) > 0 &&
         (input.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0;
}

// The terminal's current size in cells.
void screenSize(int32_t* columns, int32_t* rows) {
  int screenRows = 0;
  int screenColumns = 0;
  getmaxyx(stdscr, screenRows, screenColumns);
  *columns = screenColumns;
  *rows = screenRows;
}

// Shows what the view gives of the canvas in frame number frame at the
// terminal's current size, blank around it: the cells that changed since
// the frame on the screen, or all of it when that is not known, in one
// buffer. Notes a terminal that failed as gone.
void showCanvas(const SCR* canvas, const TTYView& view, int64_t frame,
                TTYScreen* screen, Terminal* terminal) {
  int32_t columns = 0;
  int32_t rows = 0;
  screenSize(&columns, &rows);
  const std::string& bytes = TTYScreenNext(
      screen, canvas, TTYViewShown(view, canvas, frame, columns, rows));
  if (bytes.empty()) return;
  const Sent sent = sendAll(terminal->output, bytes.data(), bytes.size());
  if (sent != Sent::kAll) TTYScreenForget(screen);
  if (sent == Sent::kGone) terminal->gone = true;
}

// What the keys act on: the view of the frame on the screen, and the scene.
struct KeyTarget {
  TTYView* view;      // the terminal's view (borrowed)
  const SCR* canvas;  // the scene's canvas
  int64_t frame;      // the number of the frame on the screen
};

// Hands the keys the reader completed to the view and the scene, in order.
void actOnKeys(const KeyTarget& target, const TTYKeys& keys) {
  int32_t columns = 0;
  int32_t rows = 0;
  screenSize(&columns, &rows);
  for (int32_t i = 0; i < keys.count; ++i) {
    TTYViewKey(target.view, keys.codes[i], target.canvas, target.frame,
                columns, rows);
    TERMKey(keys.codes[i]);
  }
}

// Acts on every key waiting, until one of them sets the quit code. Returns
// whether the terminal's size changed.
bool readKeys(WINDOW* keys, TTYKeyReader* reader, const KeyTarget& target) {
  bool resized = false;
  while (DEMOSceneState()->quitCode == kDEMOKeepRunning) {
    const int code = wgetch(keys);
    if (code == ERR) {
      actOnKeys(target, TTYKeyReaderIdle(reader));
      break;
    }
    if (code == KEY_RESIZE) {
      resized = true;
      continue;
    }
    actOnKeys(target, TTYKeyReaderFeed(reader, code));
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

// What the front end and the loop's word keep.
struct Player {
  TTYScreen screen;      // the terminal's screen as last drawn
  TTYKeyReader reader;   // keys and skipped sequences
  TTYView view;           // what the terminal shows of the canvas
  int64_t frame;          // the number of the frame presented next
  WINDOW* keys;           // the pad keys are read from
  const SCR* canvas;      // the scene's canvas
  Terminal* terminal;     // the frames' way out, noted gone (borrowed)
};

// At a frame's deadline: ends on a stop signal or a terminal gone; a
// suspend request gives the terminal back first, and after it the whole
// frame is drawn.
bool goOn(void* context) {
  Player* player = static_cast<Player*>(context);
  if (gStopSignal != 0 || player->terminal->gone) return false;
  if (gSuspendAsked != 0) {
    suspend();
    gContinued = 1;
  }
  if (gContinued != 0) {
    reenter();
    TTYScreenForget(&player->screen);
  }
  return true;
}

// The composed canvas to the terminal, then the frame's keys; a resize has
// the next frame drawn whole. A terminal gone, as a write or the end of its
// input tells, ends the loop as a quit key does.
void present(void* context) {
  Player* player = static_cast<Player*>(context);
  showCanvas(player->canvas, player->view, player->frame, &player->screen,
             player->terminal);
  const KeyTarget target = {&player->view, player->canvas, player->frame};
  if (readKeys(player->keys, &player->reader, target)) {
    TTYScreenForget(&player->screen);
  }
  ++player->frame;
  Terminal* terminal = player->terminal;
  if (terminal->inputIsIt && inputEnded()) terminal->gone = true;
  if (terminal->gone) DEMOSceneState()->quitCode = kDEMOQuit;
}

// The shared frame loop with the terminal as front end, until a quit key,
// the frame limit, a stop signal or the terminal's end.
void play(const TERMOptions& options, const TTYCaps& caps, WINDOW* keys,
          Terminal* terminal) {
  Player player;
  TTYScreenInit(&player.screen, caps);
  player.reader = kTTYKeyReaderStart;
  player.view = kTTYViewStart;
  player.frame = 0;
  player.keys = keys;
  player.canvas = DEMOSceneState()->canvas;
  player.terminal = terminal;
  const DEMOFrontEnd frontEnd = {&player, present};
  LOOPRun(&frontEnd, {options.fps, options.frames, signalled, goOn});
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
// attributes came); keys typed meanwhile go back to ncurses' input. A
// failed write or the end of the input notes the terminal as gone.
void detectSync(TTYCaps* caps, Terminal* terminal) {
  if (!caps->syncBegin.empty() || !terminal->inputIsIt) return;
  const Sent sent =
      sendAll(terminal->output, kTTYSyncQuery, sizeof kTTYSyncQuery - 1);
  if (sent == Sent::kGone) terminal->gone = true;
  if (sent != Sent::kAll) return;
  const int64_t end = PACENow() + kSyncWaitNanoseconds;
  std::string received;
  TTYReplies replies = {};
  for (int64_t left = kSyncWaitNanoseconds; left > 0;
       left = end - PACENow()) {
    pollfd input = {STDIN_FILENO, POLLIN, 0};
    const int timeout = static_cast<int>(
        (left + kPACENanosecondsPerMillisecond - 1) /
        kPACENanosecondsPerMillisecond);
    if (poll(&input, 1, timeout) > 0) {
      char buffer[kReplyBytes];
      const ssize_t count = read(STDIN_FILENO, buffer, sizeof buffer);
      if (count > 0) {
        received.append(buffer, size_t(count));
      } else if (count == 0 || (errno != EINTR && errno != EAGAIN)) {
        terminal->gone = true;  // the end of the input, or EIO: hung up
        return;
      }
    }
    TTYScanReplies(received.data(), received.size(), false, &replies);
    if (TTYRepliesAnswered(replies)) break;
  }
  TTYScanReplies(received.data(), received.size(), true, &replies);
  for (size_t i = replies.keys.size(); i > 0; --i) {
    ungetch(static_cast<unsigned char>(replies.keys[i - 1]));
  }
  if (TTYSyncSupported(replies)) {
    caps->syncBegin = kTTYSyncModeBegin;
    caps->syncEnd = kTTYSyncModeEnd;
  }
}

// The terminal took too little of ncurses' ending within
// kLeaveWaitMilliseconds (a terminal may report room for a few bytes while
// the ending needs more, and ncurses waits for the rest): the modes go back
// and the program ends by its stop signal now.
void giveUpLeaving(int) {
  if (gShellModesKnown != 0) tcsetattr(STDOUT_FILENO, TCSANOW, &gShellModes);
  SIGNALSEndByStop(gStopSignal);
}

// After a stop signal, ends the program by it if giving the terminal back
// takes longer than kLeaveWaitMilliseconds from now.
void limitLeaving(const Terminal& terminal) {
  gShellModes = terminal.shellModes;
  gShellModesKnown = terminal.modesKnown ? 1 : 0;
  struct sigaction action = {};
  action.sa_handler = giveUpLeaving;
  sigfillset(&action.sa_mask);
  sigaction(SIGALRM, &action, nullptr);
  itimerval limit = {};
  limit.it_value.tv_sec = kLeaveWaitMilliseconds / kPACEMillisecondsPerSecond;
  limit.it_value.tv_usec = kLeaveWaitMilliseconds % kPACEMillisecondsPerSecond *
                           kPACEMicrosecondsPerMillisecond;
  setitimer(ITIMER_REAL, &limit, nullptr);
}

// Gives the terminal back: ncurses' own ending (normal screen, cursor,
// modes), unless the terminal is gone or, after a stop signal, its output
// stays held for kLeaveWaitMilliseconds; then only the modes it had, set at
// once, since any write could wait for ever and the program is about to
// end by the signal. After a stop signal ncurses' ending, too, has at most
// kLeaveWaitMilliseconds (limitLeaving).
void leave(Terminal* terminal, const Curses& curses) {
  const bool room =
      !terminal->gone &&
      (gStopSignal == 0 ||
       roomWithin(terminal->output, kLeaveWaitMilliseconds));
  if (!room) {
    if (terminal->modesKnown) {
      tcsetattr(STDOUT_FILENO, TCSANOW, &terminal->shellModes);
    }
    return;
  }
  if (gStopSignal != 0) limitLeaving(*terminal);
  delwin(curses.keys);
  endwin();
  delscreen(curses.screen);
  if (terminal->output == STDOUT_FILENO) return;
  gFrameOutput = kNoFrameOutput;
  close(terminal->output);
}

// One look at terminfo tells whether the type can be used and reads its
// capabilities into *caps: it must move the cursor to any cell (ncurses
// would start on a terminal that cannot, such as "dumb", and draw a stream
// of lines). A type terminfo does not know at all is most likely an ANSI
// terminal under a name this machine lacks: the conservative set plays
// there, after one warning. Returns the type ncurses is to set up, or null
// when the type cannot be used.
const char* lookUpType(const char* program, const char* type, TTYCaps* caps) {
  bool listed = false;
  if (TTYCapsLookUp(type, caps, &listed)) return type;
  if (listed) return nullptr;
  *caps = TTYAnsiCaps();
  std::fprintf(stderr,
               "%s: terminal type '%s' is not known here; playing with "
               "plain ANSI sequences\n",
               program, type);
  return kAnsiSetUpType;
}

// ncurses' modes for the demo and the pad keys are read from; null when
// the pad cannot be made.
WINDOW* startInput() {
  cbreak();
  noecho();
  WINDOW* keys = newpad(kKeyPadSize, kKeyPadSize);
  if (keys == nullptr) return nullptr;
  keypad(keys, TRUE);
  nodelay(keys, TRUE);
  set_escdelay(kEscapeDelayMilliseconds);
  curs_set(kHiddenCursor);
  return keys;
}

// Takes the terminal named by TERM on standard output: its shell modes, its
// capabilities into *caps, ncurses set up on it (only once terminfo has said
// the type can be used) and the frames' own output. Returns kCLIRun, or the
// status to end with after one error line, with ncurses ended.
int openTerminal(const char* program, Terminal* terminal, TTYCaps* caps,
                 Curses* curses) {
  terminal->modesKnown = tcgetattr(STDOUT_FILENO, &terminal->shellModes) == 0;
  const char* type = std::getenv("TERM");
  if (type == nullptr) {
    return CLIFailure(program, "no terminal type: TERM is not set");
  }
  const char* setUpAs = lookUpType(program, type, caps);
  curses->screen =
      setUpAs != nullptr ? newterm(setUpAs, stdout, stdin) : nullptr;
  if (curses->screen == nullptr) {
    return CLIFailure(program, "cannot use terminal type '%s'", type);
  }
  curses->keys = startInput();
  if (curses->keys == nullptr) {
    endwin();
    delscreen(curses->screen);
    return CLIFailure(program, "out of memory");
  }
  terminal->output = openFrameOutput();
  terminal->inputIsIt = inputIsTheTerminal();
  return kCLIRun;
}

}  // namespace

// The command line, the scene, the terminal and its answers, then the
// frames until a quit key, the frame limit or a stop signal, and the
// terminal given back.
int main(int argc, char* argv[]) {
  const char* program = kTERMCommandLine.name;
  TERMOptions options;
  const int status =
      CLIParse(&kTERMCommandLine, TERMParseOptions, argc, argv, &options);
  if (status != kCLIRun) return status;
  if (!isatty(STDOUT_FILENO)) {
    return CLIFailure(program, "standard output is not a terminal");
  }
  // Kept while the scene runs, which scrolls it in place.
  const std::string scrollText =
      CLIScrollText(options.message, kDEMOScrollTextWindowed);
  DEMOInitScene(scrollText.c_str());
  if (!DEMOSceneReady()) return CLIFailure(program, "out of memory");

  // Caught before ncurses starts, which then leaves them to this program.
  catchSignals();
  Terminal terminal = {};
  TTYCaps caps = {};
  Curses curses = {};
  const int opened = openTerminal(program, &terminal, &caps, &curses);
  if (opened != kCLIRun) return opened;
  detectSync(&caps, &terminal);

  play(options, caps, curses.keys, &terminal);

  leave(&terminal, curses);
  if (gStopSignal != 0) SIGNALSEndByStop(gStopSignal);
  return terminal.gone ? kCLIExitFailure : kCLIExitOk;
}
