// asciidemo-term on a pseudo-terminal that the test itself plays: it reads
// what the program writes, answers (or not) the start-up question about
// synchronized output, types, holds or hangs up the terminal, and decodes
// the output with a terminal model (term_model.h). The program must use
// the mode's pair around every frame exactly when the terminal says it
// knows the mode (or terminfo names it), never wait long for a silent
// terminal, never take a late or cut answer or a key typed during the wait
// for a quit key, leave the last frame's picture on the screen, give the
// terminal back on every stop signal (SIGQUIT by exit, without a core), and
// end promptly when a signal comes while its output is held or when the
// terminal goes.
#include <fcntl.h>    // posix_openpt, open
#include <poll.h>     // poll
#include <signal.h>   // kill, signal
#include <stdlib.h>   // grantpt, unlockpt, ptsname, setenv
#include <sys/ioctl.h>    // TIOCSWINSZ
#include <sys/syscall.h>  // SYS_write: what the program waits in
#include <sys/wait.h>     // waitpid
#include <termios.h>      // tcgetattr: the terminal's modes
#include <unistd.h>       // fork, setsid, dup2, execv, read, write

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "demo/demo_scene.h"
#include "frontends/tty/tty_picture.h"
#include "frontends/tty/tty_replies.h"
#include "frontends/tty/tty_view.h"
#include "support/temp_dir.h"
#include "support/term_model.h"

#ifndef ASCIIDEMO_TERM_PROGRAM
#error "ASCIIDEMO_TERM_PROGRAM comes from the build (the program's path)"
#endif

namespace {

constexpr int kColumns = 80;   // the pseudo-terminal's size
constexpr int kRows = 24;
constexpr int kFrames = 12;    // frames the program shows
constexpr int kWaitMilliseconds = 20000;  // longest wait for the program
constexpr int kPollMilliseconds = 10;     // between looks at the program
constexpr int kHeldLooks = 10;  // looks in a row that find it in a write
const std::string kFirstFrame = "\033[H\033[2J";  // a whole frame clears
const std::string kQuery = kTTYSyncQuery;
const std::string kSyncBegin = kTTYSyncModeBegin;
const std::string kSyncEnd = kTTYSyncModeEnd;
const std::string kAttributes = "\033[?62;22c";  // a DA1 answer

// Occurrences of a text in another.
int Count(const std::string& text, const std::string& part) {
  int count = 0;
  for (size_t at = text.find(part); at != std::string::npos;
       at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// The program on a new pseudo-terminal that the test plays: everything the
// program writes is read into output() while the test waits, and the test
// types, sends signals and hangs the terminal up. A program still running
// at the end is killed.
class PtyProgram {
 public:
  // Starts the program with the arguments on a kColumns x kRows terminal
  // of that type (its entry looked up in the terminfo folder when one is
  // given), the hangup signal ignored when told.
  PtyProgram(const std::vector<std::string>& args, const std::string& type,
             const std::string& terminfo = "", bool hangupIgnored = false) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    const std::string slave = ptsname(master_);
    winsize size = {};
    size.ws_row = kRows;
    size.ws_col = kColumns;
    ioctl(master_, TIOCSWINSZ, &size);
    tcgetattr(master_, &initialModes_);
    pid_ = fork();
    if (pid_ != 0) return;
    setsid();
    const int tty = open(slave.c_str(), O_RDWR);  // the controlling terminal
    if (tty < 0) _exit(126);
    dup2(tty, STDIN_FILENO);
    dup2(tty, STDOUT_FILENO);
    dup2(tty, STDERR_FILENO);
    close(master_);
    if (hangupIgnored) signal(SIGHUP, SIG_IGN);
    setenv("TERM", type.c_str(), 1);
    if (!terminfo.empty()) setenv("TERMINFO", terminfo.c_str(), 1);
    std::vector<char*> argv = {const_cast<char*>(ASCIIDEMO_TERM_PROGRAM)};
    for (const std::string& arg : args) {
      argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    execv(ASCIIDEMO_TERM_PROGRAM, argv.data());
    _exit(127);
  }

  // Kills a program still running; closes the terminal.
  ~PtyProgram() {
    if (Running()) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
  }

  PtyProgram(const PtyProgram&) = delete;
  PtyProgram& operator=(const PtyProgram&) = delete;

  // Whether the terminal was made and the program started on it.
  bool started() const { return pid_ > 0; }
  // Everything read from the program so far.
  const std::string& output() const { return output_; }
  // Exit status, 128 + n after signal n, -1 while running.
  int status() const { return status_; }
  // Whether a signal ended it (else it exited, or still runs).
  bool endedBySignal() const { return bySignal_; }
  // The terminal's modes when it was made.
  const termios& initialModes() const { return initialModes_; }

  // Reads until the text is in the output or the time (ms) is over;
  // whether it is.
  bool ReadUntil(const std::string& text, int milliseconds) {
    const auto end = Clock::now() + std::chrono::milliseconds(milliseconds);
    while (output_.find(text) == std::string::npos) {
      if (!ReadOnce(MillisecondsTo(end))) break;
    }
    return output_.find(text) != std::string::npos;
  }

  // Reads for the time (ms); waits out the rest once the output ended.
  void ReadFor(int milliseconds) {
    const auto end = Clock::now() + std::chrono::milliseconds(milliseconds);
    while (Clock::now() < end) {
      if (!ReadOnce(MillisecondsTo(end))) std::this_thread::sleep_until(end);
    }
  }

  // Types the bytes.
  void Type(const std::string& bytes) {
    if (!bytes.empty()) write(master_, bytes.data(), bytes.size());
  }

  // Sends the signal to the program while it runs; whether it was sent.
  bool Signal(int signal) { return Running() && kill(pid_, signal) == 0; }

  // Closes the terminal's master side: the terminal is gone.
  void HangUp() {
    close(master_);
    master_ = -1;
  }

  // Whether the program still runs (noting its status once it ended).
  bool Running() {
    int status = 0;
    if (status_ >= 0 || pid_ <= 0) return false;
    if (waitpid(pid_, &status, WNOHANG) != pid_) return true;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status)
                                : 128 + WTERMSIG(status);
    bySignal_ = WIFSIGNALED(status);
    return false;
  }

  // Waits at most the time (ms) for the program to end, reading its output
  // meanwhile, and all of it once it ended, when told; whether it ended.
  bool WaitEnd(int milliseconds, bool reading = true) {
    const auto end = Clock::now() + std::chrono::milliseconds(milliseconds);
    while (Running() && Clock::now() < end) {
      if (!reading || !ReadOnce(kPollMilliseconds)) {
        std::this_thread::sleep_for(
            std::chrono::milliseconds(kPollMilliseconds));
      }
    }
    const bool ended = !Running();
    if (reading && ended) ReadToEnd();
    return ended;
  }

  // Reads what is left once the program ended, up to the end of its output.
  void ReadToEnd() {
    while (ReadOnce(kPollMilliseconds)) {
    }
  }

  // Whether the program is waiting inside a write() (its output held).
  bool WaitingInWrite() const {
    std::ifstream file("/proc/" + std::to_string(pid_) + "/syscall");
    long number = -1;
    return (file >> number) && number == SYS_write;
  }

  // The terminal's modes now (through the master, which reports its
  // other side's).
  termios Modes() const {
    termios modes = {};
    tcgetattr(master_, &modes);
    return modes;
  }

 private:
  using Clock = std::chrono::steady_clock;

  // Milliseconds left until the time, 0 once it has passed.
  static int MillisecondsTo(Clock::time_point end) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
  }

  // Reads what comes within the time (ms); false when nothing came or the
  // output ended.
  bool ReadOnce(int milliseconds) {
    pollfd terminal = {master_, POLLIN, 0};
    if (master_ < 0 || poll(&terminal, 1, milliseconds) <= 0) return false;
    char buffer[4096];
    const ssize_t count = read(master_, buffer, sizeof buffer);
    if (count <= 0) return false;  // EIO: the program closed its terminal
    output_.append(buffer, size_t(count));
    return true;
  }

  int master_ = -1;       // the test's side of the terminal, -1 once hung up
  pid_t pid_ = -1;        // the program
  int status_ = -1;       // see status()
  bool bySignal_ = false;  // see endedBySignal()
  std::string output_;    // all the program wrote that was read
  termios initialModes_ = {};  // see initialModes()
};

// Whether two sets of modes agree in everything a program changes.
bool SameModes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag &&
         a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         a.c_cc[VMIN] == b.c_cc[VMIN] && a.c_cc[VTIME] == b.c_cc[VTIME];
}

// How the test plays the terminal.
struct Terminal {
  const char* description;
  std::string type;        // TERM
  bool ownEntry;           // TERMINFO: the test's entry with "Sync"
  std::string answer;      // sent once the query is seen
  std::string lateAnswer;  // sent once the first frame is seen
  bool sync;               // the frames must carry the pair
  bool queried;            // the program must ask
};

// What the screen shows after the last frame: frame kFrames - 1 in the
// default view.
std::string LastFrameText() {
  DEMOInitScene(kDEMOScrollTextWindowed);
  const SCR* canvas = DEMOSceneState()->canvas;
  TTYPicture picture = {};
  DEMOEnterLoop();
  for (int k = 0; k < kFrames; ++k) {
    DEMONextFrame(nullptr);
    TTYPictureShown(
        canvas, TTYViewShown(kTTYViewStart, canvas, k, kColumns, kRows),
        &picture);
  }
  std::string text;
  for (int r = 0; r < kRows; ++r) {
    text.append(picture.cells.data() + r * kColumns, kColumns);
    text += "\n";
  }
  return text;
}

TEST(TermPtyE2eTest, SyncPairExactlyWhenTheTerminalTakesIt) {
  // A terminfo entry of the test's own that names the mode ("Sync").
  TempDir folder;
  ASSERT_FALSE(folder.path().empty());
  const std::string source = folder.File("sync.src");
  std::ofstream(source) << "asciidemo-sync|xterm with synchronized output,\n"
                           "\tSync=\\E[?2026%?%p1%{1}%-%tl%eh%;,\n"
                           "\tuse=xterm-256color,\n";
  // tic files the entry under its first letter (or its code in hex).
  const std::string compiled[] = {folder.File("a/asciidemo-sync"),
                                  folder.File("61/asciidemo-sync")};
  ASSERT_EQ(std::system(("tic -x -o " + folder.path() + " " + source +
                         " 2>/dev/null").c_str()),
            0);
  const Terminal terminals[] = {
      {"knows the mode (reset)", "xterm-256color", false,
       "\033[?2026;2$y" + kAttributes, "", true, true},
      {"knows the mode (set)", "xterm-256color", false,
       "\033[?2026;1$y" + kAttributes, "", true, true},
      {"does not know the mode", "xterm-256color", false,
       "\033[?2026;0$y" + kAttributes, "", false, true},
      {"answers only the attributes", "xterm-256color", false, kAttributes,
       "", false, true},
      {"silent", "xterm-256color", false, "", "", false, true},
      // the answer comes after the wait: it must not act as Escape
      {"answers late", "xterm-256color", false, "",
       "\033[?2026;2$y" + kAttributes, false, true},
      {"terminfo names the mode", "asciidemo-sync", true, "", "", true,
       false},
  };
  const std::string expected = LastFrameText();
  for (const Terminal& terminal : terminals) {
    SCOPED_TRACE(terminal.description);
    PtyProgram program({"--fps", "30", "--frames", std::to_string(kFrames)},
                       terminal.type, terminal.ownEntry ? folder.path() : "");
    ASSERT_TRUE(program.started());
    if (terminal.queried) {
      ASSERT_TRUE(program.ReadUntil(kQuery, kWaitMilliseconds));
      program.Type(terminal.answer);
    }
    const auto queried = std::chrono::steady_clock::now();
    ASSERT_TRUE(program.ReadUntil(kFirstFrame, kWaitMilliseconds));
    const auto answerWait =
        std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - queried)
            .count();
    program.Type(terminal.lateAnswer);
    ASSERT_TRUE(program.WaitEnd(kWaitMilliseconds));
    EXPECT_EQ(program.status(), 0);
    const std::string& output = program.output();
    EXPECT_EQ(Count(output, kQuery), terminal.queried ? 1 : 0);
    EXPECT_EQ(Count(output, kSyncBegin), terminal.sync ? kFrames : 0);
    EXPECT_EQ(Count(output, kSyncEnd), terminal.sync ? kFrames : 0);
    // A silent terminal costs at most the wait (80 ms; loosely here).
    if (terminal.queried) {
      EXPECT_LT(answerWait, 1000);
    }
    TermModel screen(kColumns, kRows);
    screen.Feed(output);
    EXPECT_EQ(screen.AlternateText(), expected)
        << "all frames shown, the last one whole";
  }
  for (const std::string& entry : compiled) {
    if (unlink(entry.c_str()) == 0) {
      rmdir(entry.substr(0, entry.rfind('/')).c_str());
    }
  }
}

// A screen given back: the normal one, blank as it was, cursor shown.
void ExpectGivenBack(const std::string& output) {
  TermModel screen(kColumns, kRows);
  screen.Feed(output);
  EXPECT_FALSE(screen.alternate);
  EXPECT_TRUE(screen.cursorVisible);
  EXPECT_EQ(screen.Text(), TermModel(kColumns, kRows).Text())
      << "nothing printed on the normal screen";
}

// Bytes typed while the program waits for the answers to its query.
struct ProbeCase {
  const char* description;
  std::string typed;  // as the query is seen
};

// Types the case's bytes during the wait; the program must keep running
// until the q typed after the wait, end by it and give the screen back.
void PlayProbeCase(const ProbeCase& c) {
  constexpr int kPlayMilliseconds = 300;  // past the wait, several frames
  PtyProgram program({"--fps", "30"}, "xterm-256color");
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(program.ReadUntil(kQuery, kWaitMilliseconds));
  program.Type(c.typed);
  ASSERT_TRUE(program.ReadUntil(kFirstFrame, kWaitMilliseconds));
  program.ReadFor(kPlayMilliseconds);
  ASSERT_TRUE(program.Running())
      << "ended before q, status " << program.status();
  program.Type("q");
  ASSERT_TRUE(program.WaitEnd(kWaitMilliseconds));
  EXPECT_EQ(program.status(), 0);
  ExpectGivenBack(program.output());
}

TEST(TermPtyE2eTest, BytesDuringTheStartUpWaitNeitherQuitNorSwallowAKey) {
  const std::string answer = "\033[?2026;2$y" + kAttributes;
  const ProbeCase cases[] = {
      {"nothing, no answer", ""},
      {"the answer alone", answer},
      {"Up in its SS3 form, no answer", "\033OA"},
      {"F1 in its SS3 form, no answer", "\033OP"},
      {"Up (SS3) before the answer", "\033OA" + answer},
      {"Down (SS3) after the answer", answer + "\033OB"},
      {"Up in its CSI form before the answer", "\033[A" + answer},
      {"an answer cut after ESC [", "\033["},
      {"an answer cut in its parameters", "\033[?2026;"},
  };
  for (const ProbeCase& c : cases) {
    SCOPED_TRACE(c.description);
    PlayProbeCase(c);
  }
}

TEST(TermPtyE2eTest, StopSignalsGiveTheTerminalBack) {
  struct SignalCase {
    const char* description;
    int signal;
    bool bySignal;  // ends by the signal; else by exit status 128 + signal
  };
  const SignalCase cases[] = {
      {"SIGINT", SIGINT, true},
      {"SIGTERM", SIGTERM, true},
      {"SIGHUP", SIGHUP, true},
      // Its default action dumps core: a stop asked for is no crash.
      {"SIGQUIT (Ctrl-\\)", SIGQUIT, false},
  };
  constexpr int kPlayMilliseconds = 200;  // several frames
  constexpr int kEndMilliseconds = 1000;  // from the signal to the end
  for (const SignalCase& c : cases) {
    SCOPED_TRACE(c.description);
    PtyProgram program({"--fps", "30"}, "xterm-256color");
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(program.ReadUntil(kQuery, kWaitMilliseconds));
    program.Type("\033[?2026;2$y" + kAttributes);
    ASSERT_TRUE(program.ReadUntil(kFirstFrame, kWaitMilliseconds));
    program.ReadFor(kPlayMilliseconds);
    ASSERT_TRUE(program.Signal(c.signal));
    ASSERT_TRUE(program.WaitEnd(kEndMilliseconds)) << "still running";
    EXPECT_EQ(program.status(), 128 + c.signal);
    EXPECT_EQ(program.endedBySignal(), c.bySignal);
    EXPECT_TRUE(SameModes(program.Modes(), program.initialModes()))
        << "the terminal's modes given back";
    ExpectGivenBack(program.output());
  }
}

// What befalls the terminal while the program plays.
enum class Fault {
  kCtrlS,        // output stopped with Ctrl-S
  kNobodyReads,  // the test stops reading
  kGoneAtQuery,  // the terminal closed as the query is seen
  kGone,         // the terminal closed after the first frame
};

// A held or gone terminal and how the program must end.
struct EndCase {
  const char* description;
  const char* fps;  // --fps
  Fault fault;
  int signal;  // sent once the output is held; 0: none
  int status;  // exit status, 128 + n after signal n
  int limit;   // ms from the signal or the close to the end
};

// Plays the case: a held terminal must end the program by the signal with
// the terminal's modes back and, when its output is stopped, its screen as
// the frames left it (no byte can be written); a gone one (the hangup
// signal ignored) with status 1.
void PlayEndCase(const EndCase& c) {
  const bool gone = c.fault == Fault::kGone || c.fault == Fault::kGoneAtQuery;
  PtyProgram program({"--fps", c.fps}, "xterm-256color", "", gone);
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(program.ReadUntil(kQuery, kWaitMilliseconds));
  if (c.fault != Fault::kGoneAtQuery) {
    program.Type("\033[?2026;2$y" + kAttributes);
    ASSERT_TRUE(program.ReadUntil(kFirstFrame, kWaitMilliseconds));
  }
  if (c.fault == Fault::kCtrlS) program.Type("\x13");
  if (gone) {
    program.HangUp();
  } else {
    // Held: the program comes to wait in a frame's write and stays there.
    // A write to a pty also waits for a moment while the kernel hands what
    // it took to the reading side, so one look is not enough.
    const auto end = std::chrono::steady_clock::now() +
                     std::chrono::milliseconds(kWaitMilliseconds);
    int heldLooks = 0;
    while (heldLooks < kHeldLooks && std::chrono::steady_clock::now() < end) {
      if (c.fault == Fault::kCtrlS) program.ReadFor(kPollMilliseconds);
      std::this_thread::sleep_for(
          std::chrono::milliseconds(kPollMilliseconds));
      heldLooks = program.WaitingInWrite() ? heldLooks + 1 : 0;
    }
    ASSERT_EQ(heldLooks, kHeldLooks) << "the output never stayed held";
    ASSERT_TRUE(program.Signal(c.signal));
  }
  ASSERT_TRUE(program.WaitEnd(c.limit, false)) << "still running";
  EXPECT_EQ(program.status(), c.status);
  EXPECT_EQ(program.endedBySignal(), c.signal != 0 && c.signal != SIGQUIT)
      << "SIGQUIT ends it by exit: no core";
  if (gone) return;
  EXPECT_TRUE(SameModes(program.Modes(), program.initialModes()))
      << "the terminal's modes given back";
  // A pty nobody reads may report room for a few bytes once the program
  // stops waiting, and then takes as much of the ending as fits: only a
  // stopped output (Ctrl-S) is sure to take nothing more.
  if (c.fault != Fault::kCtrlS) return;
  program.ReadToEnd();
  TermModel screen(kColumns, kRows);
  screen.Feed(program.output());
  EXPECT_TRUE(screen.alternate) << "no byte written past the hold";
  EXPECT_FALSE(screen.cursorVisible);
}

TEST(TermPtyE2eTest, HeldOrGoneTerminalEndsPromptly) {
  const EndCase cases[] = {
      {"Ctrl-S, then SIGTERM", "30", Fault::kCtrlS, SIGTERM, 128 + SIGTERM,
       1000},
      {"Ctrl-S, then SIGINT", "30", Fault::kCtrlS, SIGINT, 128 + SIGINT,
       1000},
      {"Ctrl-S, then SIGQUIT", "30", Fault::kCtrlS, SIGQUIT, 128 + SIGQUIT,
       1000},
      {"nobody reads, then SIGTERM", "0", Fault::kNobodyReads, SIGTERM,
       128 + SIGTERM, 1000},
      {"gone during the start-up wait", "30", Fault::kGoneAtQuery, 0, 1,
       3000},
      {"gone while playing", "30", Fault::kGone, 0, 1, 3000},
      {"gone while playing unpaced", "0", Fault::kGone, 0, 1, 3000},
  };
  for (const EndCase& c : cases) {
    SCOPED_TRACE(c.description);
    PlayEndCase(c);
  }
}

}  // namespace
