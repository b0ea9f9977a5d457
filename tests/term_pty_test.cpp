// asciidemo-term on a pseudo-terminal that the test itself plays: it reads
// what the program writes, answers (or not) the start-up question about
// synchronized output, and decodes the output with a terminal model
// (term_model.h). The program must use the mode's pair around every frame
// exactly when the terminal says it knows the mode (or terminfo names it),
// never wait long for a silent terminal, never take a late answer for keys,
// and leave the last frame's picture on the screen.
#include <fcntl.h>    // posix_openpt, open
#include <poll.h>     // poll
#include <signal.h>   // kill
#include <stdlib.h>   // grantpt, unlockpt, ptsname, setenv
#include <sys/ioctl.h>  // TIOCSWINSZ
#include <sys/wait.h>   // waitpid
#include <unistd.h>     // fork, setsid, dup2, execl, read, write

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>

#include "demo/demo_scene.h"
#include "frontends/term/term_encoder.h"
#include "temp_dir.h"
#include "term_model.h"

#ifndef ASCIIDEMO_TERM_PROGRAM
#error "ASCIIDEMO_TERM_PROGRAM comes from the build (the program's path)"
#endif

namespace {

constexpr int kColumns = 80;   // the pseudo-terminal's size
constexpr int kRows = 24;
constexpr int kFrames = 12;    // frames the program shows
constexpr int kWaitMilliseconds = 20000;  // longest wait for the program
const std::string kQuery = kTERMSyncQuery;
const std::string kSyncBegin = kTERMSyncModeBegin;
const std::string kSyncEnd = kTERMSyncModeEnd;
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

// What one run on the pseudo-terminal gave.
struct PtyRun {
  bool ended = false;       // the program ended within the wait
  int status = -1;          // its wait status
  std::string output;       // everything it wrote
  int64_t answerWait = -1;  // ms from the query to the first frame's bytes
};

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

// Runs the program on a new pseudo-terminal playing that terminal.
PtyRun RunOnPty(const Terminal& terminal, const std::string& terminfo) {
  PtyRun run;
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return run;
  const std::string slave = ptsname(master);
  winsize size = {};
  size.ws_row = kRows;
  size.ws_col = kColumns;
  ioctl(master, TIOCSWINSZ, &size);
  const pid_t pid = fork();
  if (pid == 0) {
    setsid();
    const int tty = open(slave.c_str(), O_RDWR);  // the controlling terminal
    if (tty < 0) _exit(126);
    dup2(tty, STDIN_FILENO);
    dup2(tty, STDOUT_FILENO);
    dup2(tty, STDERR_FILENO);
    close(master);
    setenv("TERM", terminal.type.c_str(), 1);
    if (terminal.ownEntry) setenv("TERMINFO", terminfo.c_str(), 1);
    const std::string frames = std::to_string(kFrames);
    execl(ASCIIDEMO_TERM_PROGRAM, ASCIIDEMO_TERM_PROGRAM, "--fps", "30",
          "--frames", frames.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  const auto start = std::chrono::steady_clock::now();
  auto queried = start;
  bool answered = false;
  bool lateSent = false;
  for (;;) {
    pollfd output = {master, POLLIN, 0};
    if (poll(&output, 1, kWaitMilliseconds) <= 0) break;
    char buffer[4096];
    const ssize_t count = read(master, buffer, sizeof buffer);
    if (count <= 0) break;  // EIO: the program closed its terminal
    run.output.append(buffer, size_t(count));
    const size_t query = run.output.find(kQuery);
    if (!answered && query != std::string::npos) {
      answered = true;
      queried = std::chrono::steady_clock::now();
      if (!terminal.answer.empty()) {
        write(master, terminal.answer.data(), terminal.answer.size());
      }
    }
    // The first frame clears the screen.
    const size_t frame = run.output.find("\033[H\033[2J");
    if (answered && run.answerWait < 0 && frame != std::string::npos) {
      run.answerWait = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now() - queried)
                           .count();
    }
    if (!lateSent && frame != std::string::npos &&
        !terminal.lateAnswer.empty()) {
      lateSent = true;
      write(master, terminal.lateAnswer.data(), terminal.lateAnswer.size());
    }
  }
  kill(pid, SIGKILL);  // only when it hangs; it has ended otherwise
  run.ended = waitpid(pid, &run.status, 0) == pid && WIFEXITED(run.status);
  close(master);
  return run;
}

// What the screen shows after the last frame: frame kFrames - 1 fitted.
std::string LastFrameText() {
  DEMOInitScene();
  const SCR* canvas = DEMOSceneState()->canvas;
  TERMPicture picture = {};
  DEMOEnterLoop();
  for (int k = 0; k < kFrames; ++k) {
    DEMOStepFrame();
    TERMPictureOf(canvas, kColumns, kRows, &picture);
  }
  std::string text;
  for (int r = 0; r < kRows; ++r) {
    text.append(picture.cells.data() + r * kColumns, kColumns);
    text += "\n";
  }
  return text;
}

TEST(TermPtyTest, SyncPairExactlyWhenTheTerminalTakesIt) {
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
    const PtyRun run = RunOnPty(terminal, folder.path());
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(WEXITSTATUS(run.status), 0);
    EXPECT_EQ(Count(run.output, kQuery), terminal.queried ? 1 : 0);
    EXPECT_EQ(Count(run.output, kSyncBegin), terminal.sync ? kFrames : 0);
    EXPECT_EQ(Count(run.output, kSyncEnd), terminal.sync ? kFrames : 0);
    if (terminal.queried) {
      // A silent terminal costs at most the wait (80 ms; loosely here).
      EXPECT_GE(run.answerWait, 0);
      EXPECT_LT(run.answerWait, 1000);
    }
    TermModel screen(kColumns, kRows);
    screen.Feed(run.output);
    EXPECT_EQ(screen.Text(), expected) << "all frames shown, the last one whole";
  }
  for (const std::string& entry : compiled) {
    if (unlink(entry.c_str()) == 0) {
      rmdir(entry.substr(0, entry.rfind('/')).c_str());
    }
  }
}

}  // namespace
