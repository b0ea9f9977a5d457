// asciidemo-term end to end in real terminals: each case starts a private
// tmux server (its socket in the case's own temporary folder, killed and
// the socket removed afterwards) with one detached
// session of a chosen size, runs the program there from a shell script,
// reads the screen with capture-pane and types with send-keys. The frames
// it must show are composed here by the driver's scene. Also the
// recorder's terminal recordings, their bytes played in a pane.
#include <gtest/gtest.h>
#include <signal.h>  // kill
#include <unistd.h>  // pid_t

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "demo/demo_scene.h"
#include "frontends/tty/tty_picture.h"
#include "frontends/tty/tty_view.h"
#include "support/cast_support.h"
#include "support/file_bytes.h"
#include "support/scene_frames.h"
#include "support/temp_dir.h"

#ifndef ASCIIDEMO_TERM_PROGRAM
#error "ASCIIDEMO_TERM_PROGRAM comes from the build (the program's path)"
#endif
#ifndef ASCIIDEMO_RECORD_PROGRAM
#error "ASCIIDEMO_RECORD_PROGRAM comes from the build (the recorder's path)"
#endif

namespace {

constexpr int kFrames = 400;        // frames composed to match screens with
constexpr int kWaitSeconds = 15;    // longest wait for any screen
constexpr int kPollMilliseconds = 50;
const char kShellMarker[] = "asciidemo-term test shell";  // normal screen

// Single-quotes a word for sh.
std::string Quote(const std::string& word) {
  std::string quoted = "'";
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Runs a command line and returns its standard output.
std::string Output(const std::string& command) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[4096];
  size_t n = 0;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  pclose(pipe);
  return output;
}

// Lines of a text, without their line feeds and trailing spaces.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  std::string line;
  while (std::getline(stream, line)) {
    line.erase(line.find_last_not_of(' ') + 1);
    lines.push_back(line);
  }
  return lines;
}

// Polls the condition until it holds or the wait is over.
bool WaitFor(const std::function<bool()>& condition) {
  const auto end = std::chrono::steady_clock::now() +
                   std::chrono::seconds(kWaitSeconds);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(kPollMilliseconds));
  }
  return true;
}

// A private tmux server with one detached session "t" running a shell
// script: the marker line, then the script's lines, then after each command
// a line "status=N tty=restored|changed" (the terminal's stty settings
// compared with those before). The server is killed when destroyed.
class TmuxTerminal {
 public:
  // Starts the session at the size; each command is a line of sh with
  // $PROGRAM and $FOLDER set; commands run one after another.
  TmuxTerminal(int columns, int rows, const std::vector<std::string>& commands)
      : socket_(folder_.Path("tmux.socket")) {
    if (folder_.path().empty()) return;
    std::ofstream(folder_.Path("tmux.conf")) << "set -g status off\n";
    std::ofstream script(folder_.Path("run.sh"));
    script << "trap : INT QUIT\nexport PROGRAM FOLDER\n"
           << "PROGRAM=" << Quote(ASCIIDEMO_TERM_PROGRAM) << "\n"
           << "FOLDER=" << Quote(folder_.path()) << "\n"
           << "echo " << Quote(kShellMarker) << "\n";
    for (const std::string& command : commands) {
      script << "saved=$(stty -g)\n"
             << command << "\n"
             << "status=$?\n"
             << "if [ \"$(stty -g)\" = \"$saved\" ]; then tty=restored; "
                "else tty=changed; fi\n"
             << "echo \"status=$status tty=$tty\"\n";
    }
    script << "exec sleep 120\n";
    script.close();
    Tmux("new-session -d -s t -x " + std::to_string(columns) + " -y " +
         std::to_string(rows) + " " + Quote("sh " + folder_.Path("run.sh")));
    started_ = Format("#{session_name}") == "t";
  }

  ~TmuxTerminal() { Tmux("kill-server"); }

  TmuxTerminal(const TmuxTerminal&) = delete;
  TmuxTerminal& operator=(const TmuxTerminal&) = delete;

  bool started() const { return started_; }

  // Runs a tmux command on this server and returns its output.
  std::string Tmux(const std::string& arguments) {
    return Output("tmux -S " + Quote(socket_) + " -f " +
                  Quote(folder_.Path("tmux.conf")) + " " + arguments +
                  " 2>/dev/null");
  }

  // The screen's lines, trailing spaces removed.
  std::vector<std::string> Screen() {
    return Lines(Tmux("capture-pane -p -t t"));
  }

  // A pane format ("#{alternate_on}"), without its line feed.
  std::string Format(const std::string& format) {
    std::string value = Tmux("display-message -p -t t " + Quote(format));
    if (!value.empty() && value.back() == '\n') value.pop_back();
    return value;
  }

  // Whether the program's picture is up: the alternate screen in use.
  bool Playing() { return Format("#{alternate_on}") == "1"; }

  // The status lines the script printed so far.
  std::vector<std::string> StatusLines() {
    std::vector<std::string> found;
    for (const std::string& line : Screen()) {
      if (line.rfind("status=", 0) == 0) found.push_back(line);
    }
    return found;
  }

  // Sends a signal to the program (its process id is in $FOLDER/pid).
  bool Signal(int signal) {
    std::ifstream file(folder_.Path("pid"));
    pid_t pid = 0;
    return (file >> pid) && pid > 0 && kill(pid, signal) == 0;
  }

 private:
  TempDir folder_{TempDir::kRemoveAll};  // the script, the configuration,
                                        // the pid file, what commands write
  std::string socket_;   // the server's socket (-S), in the folder
  bool started_ = false;  // the session is there
};

// The program run from the script, recording its process id first.
std::string RunProgram(const std::string& arguments) {
  return "sh -c 'echo $$ >\"$FOLDER/pid\"; exec \"$PROGRAM\" \"$@\"' sh " +
         arguments;
}

// The first kFrames canvases of the windowed program, composed by the scene.
const std::vector<std::vector<int32_t>>& Frames() {
  static const std::vector<std::vector<int32_t>> frames = [] {
    std::vector<std::vector<int32_t>> made;
    DEMOInitScene(kDEMOScrollTextWindowed);
    const SCR* canvas = DEMOSceneState()->canvas;
    DEMOEnterLoop();
    for (int k = 0; k < kFrames; ++k) {
      DEMONextFrame(nullptr);
      made.emplace_back(canvas->cells, canvas->cells + canvas->w * canvas->h);
    }
    return made;
  }();
  return frames;
}

// What a columns × rows terminal shows of an 80 × 60 canvas fitted whole:
// picture cell (i, j) is canvas cell (⌊i × 60 / H⌋, ⌊j × 80 / W⌋) with W =
// min(columns, 80), H = min(rows, 60), centred; printable ASCII as itself,
// the rest and the surroundings blank. Lines without trailing spaces.
std::vector<std::string> ExpectedWhole(const std::vector<int32_t>& cells,
                                       int columns, int rows) {
  const int w = std::min(columns, 80);
  const int h = std::min(rows, 60);
  const int left = (columns - w) / 2;
  const int top = (rows - h) / 2;
  std::vector<std::string> lines(rows, std::string(columns, ' '));
  for (int i = 0; i < h; ++i) {
    for (int j = 0; j < w; ++j) {
      const int32_t cell = cells[(i * 60 / h) * 80 + j * 80 / w];
      lines[top + i][left + j] =
          cell >= 32 && cell <= 126 ? static_cast<char>(cell) : ' ';
    }
  }
  for (std::string& line : lines) line.erase(line.find_last_not_of(' ') + 1);
  return lines;
}

// What a columns × rows terminal shows of frame k by default: the view's
// window of cells that follows the logo (tty_view.h, tested on its own).
std::vector<std::string> ExpectedCells(int k, int columns, int rows) {
  std::vector<int32_t> cells = Frames()[size_t(k)];
  const SCR canvas = {80, 60, 0, 0, cells.data(), 0};
  TTYPicture picture = {};
  TTYPictureShown(&canvas,
                   TTYViewShown(kTTYViewStart, &canvas, k, columns, rows),
                   &picture);
  std::string text;
  for (int i = 0; i < rows; ++i) {
    text.append(picture.cells.begin() + i * columns,
                picture.cells.begin() + (i + 1) * columns);
    text += '\n';
  }
  return Lines(text);
}

// The first frame from `from` on that the screen shows at that size (by
// default, or fitted whole), or -1.
int MatchingFrame(const std::vector<std::string>& screen, int columns,
                  int rows, int from = 0, bool whole = false) {
  for (int k = from; k < kFrames; ++k) {
    const std::vector<std::string> expected =
        whole ? ExpectedWhole(Frames()[size_t(k)], columns, rows)
              : ExpectedCells(k, columns, rows);
    if (expected == screen) return k;
  }
  return -1;
}

// Waits until the screen shows a frame later than `after` at that size;
// returns it, or -1.
int WaitForFrame(TmuxTerminal* terminal, int columns, int rows,
                 int after = -1, bool whole = false) {
  int found = -1;
  WaitFor([&] {
    found = MatchingFrame(terminal->Screen(), columns, rows, after + 1, whole);
    return found >= 0;
  });
  return found;
}

// The first canvas row of the 80-column screen when its lines are the
// canvas's rows one to one from there in one of the frames, else -1.
int CellsRow(const std::vector<std::string>& screen) {
  for (const std::vector<int32_t>& cells : Frames()) {
    for (int top = 0; top + int(screen.size()) <= 60; ++top) {
      bool all = true;
      for (size_t i = 0; all && i < screen.size(); ++i) {
        std::string row;
        for (int j = 0; j < 80; ++j) {
          const int32_t cell = cells[size_t((top + int(i)) * 80 + j)];
          row += cell >= 32 && cell <= 126 ? char(cell) : ' ';
        }
        row.erase(row.find_last_not_of(' ') + 1);
        all = row == screen[i];
      }
      if (all) return top;
    }
  }
  return -1;
}

TEST(TermTmuxE2eTest, ScreenShowsTheComposedFramesInTheView) {
  struct SizeCase {
    const char* description;
    int columns;
    int rows;
  };
  const SizeCase cases[] = {
      {"80 x 60: one to one", 80, 60},
      {"80 x 24: 24 rows of cells", 80, 24},
      {"120 x 40: centred, 40 rows of cells", 120, 40},
  };
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(c.description);
    TmuxTerminal terminal(c.columns, c.rows, {RunProgram("--fps 4")});
    ASSERT_TRUE(terminal.started());
    const int first = WaitForFrame(&terminal, c.columns, c.rows);
    ASSERT_GE(first, 0) << "no composed frame on the screen";
    EXPECT_GT(WaitForFrame(&terminal, c.columns, c.rows, first), first)
        << "the picture did not move on";
  }
}

TEST(TermTmuxE2eTest, ResizeRefitsAtTheNextFrame) {
  TmuxTerminal terminal(80, 60, {RunProgram("--fps 4")});
  ASSERT_TRUE(terminal.started());
  int frame = WaitForFrame(&terminal, 80, 60);
  ASSERT_GE(frame, 0);
  for (const auto& size : {std::make_pair(120, 40), std::make_pair(40, 10),
                           std::make_pair(200, 70)}) {
    SCOPED_TRACE(std::to_string(size.first) + " x " +
                 std::to_string(size.second));
    terminal.Tmux("resize-window -t t -x " + std::to_string(size.first) +
                  " -y " + std::to_string(size.second));
    frame = WaitForFrame(&terminal, size.first, size.second, frame);
    ASSERT_GE(frame, 0) << "no refitted frame";
  }
}

TEST(TermTmuxE2eTest, SmallTerminalShowsCellsWithTheLogoAndTabTheWhole) {
  TmuxTerminal terminal(80, 24, {RunProgram("--fps 4")});
  ASSERT_TRUE(terminal.started());
  int frame = WaitForFrame(&terminal, 80, 24);
  ASSERT_GE(frame, 0) << "no window of cells on the screen";
  std::vector<std::string> screen = terminal.Screen();
  EXPECT_GE(CellsRow(screen), 0) << "not 24 canvas rows one to one";
  EXPECT_TRUE(LogoWhole(screen));
  // Tab: the whole frame, every 2.5th row; Tab again: cells.
  terminal.Tmux("send-keys -t t Tab");
  frame = WaitForFrame(&terminal, 80, 24, -1, true);
  ASSERT_GE(frame, 0) << "no whole frame after Tab";
  terminal.Tmux("send-keys -t t Tab");
  frame = WaitForFrame(&terminal, 80, 24, frame);
  ASSERT_GE(frame, 0) << "no cells after a second Tab";
  // Up moves the window off the logo's path: it stays where it is put
  // (the top row, after more presses than rows) while the logo moves on.
  for (int i = 0; i < 30; ++i) terminal.Tmux("send-keys -t t Up");
  EXPECT_TRUE(WaitFor([&] { return CellsRow(terminal.Screen()) == 0; }));
  // Home: following again.
  terminal.Tmux("send-keys -t t Home");
  frame = WaitForFrame(&terminal, 80, 24, frame);
  ASSERT_GE(frame, 0) << "not following after Home";
  terminal.Tmux("send-keys -t t q");
  ASSERT_TRUE(WaitFor([&] { return !terminal.StatusLines().empty(); }));
  EXPECT_EQ(terminal.StatusLines()[0], "status=0 tty=restored");
}

TEST(TermTmuxE2eTest, UnknownTerminalTypePlaysWithTheAnsiSet) {
  // Wider than the canvas: the set leaves the bottom-right cell out (it
  // would scroll), which is blank here.
  TmuxTerminal terminal(
      120, 24,
      // No alternate screen: the picture is cleared before the status line.
      {"TERM=no-such-terminal " + RunProgram("--fps 4 2>\"$FOLDER/err\"") +
           "; s=$?; printf '\\033[H\\033[2J'; (exit $s)",
       "cat \"$FOLDER/err\""});
  ASSERT_TRUE(terminal.started());
  ASSERT_GE(WaitForFrame(&terminal, 120, 24), 0) << "no frame drawn";
  terminal.Tmux("send-keys -t t q");
  ASSERT_TRUE(WaitFor([&] { return terminal.StatusLines().size() == 2u; }));
  EXPECT_EQ(terminal.StatusLines()[0], "status=0 tty=restored");
  const std::vector<std::string> screen = terminal.Screen();
  EXPECT_EQ(std::count(screen.begin(), screen.end(),
                       "asciidemo-term: terminal type 'no-such-terminal' is "
                       "not known here; playing with plain ANSI sequences"),
            1);
}

TEST(TermTmuxE2eTest, EveryWayOutRestoresTheTerminal) {
  struct EndCase {
    const char* description;
    const char* arguments;
    const char* keys;  // send-keys, or null
    int signal;        // sent to the program, or 0
    const char* status;
  };
  const EndCase cases[] = {
      {"q", "--fps 20", "q", 0, "status=0 tty=restored"},
      {"Q", "--fps 20", "Q", 0, "status=0 tty=restored"},
      {"Escape", "--fps 20", "Escape", 0, "status=0 tty=restored"},
      {"frame limit", "--fps 20 --frames 30", nullptr, 0,
       "status=0 tty=restored"},
      {"Ctrl-C", "--fps 20", "C-c", 0, "status=130 tty=restored"},
      {"Ctrl-\\", "--fps 20", "'C-\\'", 0, "status=131 tty=restored"},
      {"SIGTERM", "--fps 20", nullptr, SIGTERM, "status=143 tty=restored"},
      {"SIGHUP", "--fps 20", nullptr, SIGHUP, "status=129 tty=restored"},
  };
  for (const EndCase& c : cases) {
    SCOPED_TRACE(c.description);
    TmuxTerminal terminal(80, 24, {RunProgram(c.arguments)});
    ASSERT_TRUE(terminal.started());
    ASSERT_TRUE(WaitFor([&] { return terminal.Playing(); }));
    if (c.keys != nullptr) {
      terminal.Tmux(std::string("send-keys -t t ") + c.keys);
    }
    if (c.signal != 0) {
      ASSERT_TRUE(terminal.Signal(c.signal));
    }
    ASSERT_TRUE(WaitFor([&] { return !terminal.StatusLines().empty(); }));
    // The shell's own screen again, as it was, cursor shown (the shell
    // may name the signal before the status line).
    EXPECT_EQ(terminal.Screen()[0], kShellMarker);
    EXPECT_EQ(terminal.StatusLines()[0], c.status);
    EXPECT_EQ(terminal.Format("#{alternate_on} #{cursor_flag}"), "0 1");
  }
}

TEST(TermTmuxE2eTest, SignalsIgnoredByTheCallerStayIgnored) {
  struct IgnoredCase {
    const char* description;
    const char* name;  // for the shell's trap
    int signal;
  };
  const IgnoredCase cases[] = {
      {"SIGHUP under nohup", "HUP", SIGHUP},
      {"SIGTERM", "TERM", SIGTERM},
      {"SIGINT", "INT", SIGINT},
  };
  for (const IgnoredCase& c : cases) {
    SCOPED_TRACE(c.description);
    // The shell ignores the signal before it becomes the program.
    TmuxTerminal terminal(
        80, 24,
        {std::string("sh -c 'trap \"\" ") + c.name +
         "; echo $$ >\"$FOLDER/pid\"; exec \"$PROGRAM\" --fps 20'"});
    ASSERT_TRUE(terminal.started());
    ASSERT_TRUE(WaitFor([&] { return terminal.Playing(); }));
    ASSERT_TRUE(terminal.Signal(c.signal));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_TRUE(terminal.Playing()) << "still running";
    EXPECT_TRUE(terminal.StatusLines().empty());
    terminal.Tmux("send-keys -t t q");
    ASSERT_TRUE(WaitFor([&] { return !terminal.StatusLines().empty(); }));
    EXPECT_EQ(terminal.StatusLines()[0], "status=0 tty=restored");
  }
}

TEST(TermTmuxE2eTest, OtherKeysKeepItRunning) {
  // Space re-enters the loop; digits change hidden values; arrows have no
  // room to move the view at 80 x 60; function keys are decoded keys and
  // do nothing (Shift-Up decodes to KEY_SR, 0x151, whose low byte is 'Q').
  TmuxTerminal terminal(80, 60, {RunProgram("--fps 10")});
  ASSERT_TRUE(terminal.started());
  int frame = WaitForFrame(&terminal, 80, 60);
  ASSERT_GE(frame, 0);
  for (const char* key : {"Space", "1", "2", "3", "Up", "S-Up", "Left", "F1",
                          "F2", "F12", "x"}) {
    SCOPED_TRACE(key);
    terminal.Tmux(std::string("send-keys -t t ") + key);
    frame = WaitForFrame(&terminal, 80, 60, frame);
    ASSERT_GE(frame, 0) << "the demo stopped moving";
    EXPECT_TRUE(terminal.StatusLines().empty());
  }
  terminal.Tmux("send-keys -t t q");
  ASSERT_TRUE(WaitFor([&] { return !terminal.StatusLines().empty(); }));
  EXPECT_EQ(terminal.StatusLines()[0], "status=0 tty=restored");
}

TEST(TermTmuxE2eTest, NoUsableTerminalOrBadUsageDrawsNothing) {
  // Each command's message line, then its status line; the screen never
  // switches (nothing but these lines on it).
  TmuxTerminal terminal(
      160, 30,
      {RunProgram(">\"$FOLDER/out\""), "cat \"$FOLDER/out\"",
       "TERM=dumb " + RunProgram(""), RunProgram("--fps 1001"),
       RunProgram("--version")});
  ASSERT_TRUE(terminal.started());
  ASSERT_TRUE(WaitFor([&] { return terminal.StatusLines().size() == 5; }));
  const std::vector<std::string> expected = {
      kShellMarker,
      "asciidemo-term: standard output is not a terminal",
      "status=1 tty=restored",
      "status=0 tty=restored",  // the redirected output stayed empty
      "asciidemo-term: cannot use terminal type 'dumb'",
      "status=1 tty=restored",
      "asciidemo-term: option '--fps' takes a whole number from 0 to 1000, "
      "not '1001'; see 'asciidemo-term --help'",
      "status=2 tty=restored",
      "asciidemo-term 1.0.0",
      "status=0 tty=restored",
  };
  std::vector<std::string> screen = terminal.Screen();
  while (!screen.empty() && screen.back().empty()) screen.pop_back();
  EXPECT_EQ(screen, expected);
}

TEST(TermTmuxE2eTest, SuspendGivesTheTerminalBackAndResumeRedrawsAll) {
  // A shell with job control, as a user's: Ctrl-Z stops the program, the
  // shell shows its screen, "fg" (after Enter here) continues it.
  TmuxTerminal terminal(80, 60,
                        {"set -m", RunProgram("--fps 10"), "read line", "fg"});
  ASSERT_TRUE(terminal.started());
  int frame = WaitForFrame(&terminal, 80, 60);
  ASSERT_GE(frame, 0);
  terminal.Tmux("send-keys -t t C-z");
  ASSERT_TRUE(WaitFor([&] { return terminal.StatusLines().size() == 2u; }));
  EXPECT_EQ(terminal.StatusLines()[1], "status=148 tty=restored");
  EXPECT_EQ(terminal.Screen()[0], kShellMarker);
  EXPECT_EQ(terminal.Format("#{alternate_on} #{cursor_flag}"), "0 1");
  terminal.Tmux("send-keys -t t Enter");
  // The alternate screen comes back empty: only a whole redraw shows a
  // whole frame.
  frame = WaitForFrame(&terminal, 80, 60, frame);
  ASSERT_GE(frame, 0) << "no whole frame after resuming";
  EXPECT_EQ(terminal.Format("#{alternate_on} #{cursor_flag}"), "1 0");
  EXPECT_GT(WaitForFrame(&terminal, 80, 60, frame), frame) << "moving on";
  terminal.Tmux("send-keys -t t q");
  ASSERT_TRUE(WaitFor([&] { return terminal.StatusLines().size() == 4u; }));
  EXPECT_EQ(terminal.StatusLines()[3], "status=0 tty=restored");
}

TEST(TermTmuxE2eTest, RecordingPlayedInAPaneShowsItsLastFrame) {
  struct PlayCase {
    const char* description;
    std::vector<std::string> args;  // after --cast
    int columns;
    int rows;
    int last;  // the last frame recorded
  };
  const PlayCase cases[] = {
      {"the default recording", {}, 80, 60, 115},
      {"40 x 15, from frame 30", {"--cols", "40", "--rows", "15", "--start",
                                  "30", "--frames", "12"},
       40, 15, 41},
  };
  for (const PlayCase& c : cases) {
    SCOPED_TRACE(c.description);
    TempDir folder;
    ASSERT_FALSE(folder.path().empty());
    const std::string cast = folder.File("demo.cast");
    std::string command = Quote(ASCIIDEMO_RECORD_PROGRAM) + " --cast";
    for (const std::string& arg : c.args) command += " " + arg;
    ASSERT_EQ(std::system((command + " " + Quote(cast)).c_str()), 0);
    // The events' bytes one after another, as a player sends them.
    const std::vector<std::string> lines = CastLines(ReadBytes(cast));
    ASSERT_GT(lines.size(), 1u);
    std::string bytes;
    for (size_t i = 1; i < lines.size(); ++i) {
      CastEvent event;
      ASSERT_TRUE(ParseCastEvent(lines[i], &event)) << lines[i];
      bytes += event.data;
    }
    const std::string played = folder.File("played");
    WriteBytes(played, bytes);
    TmuxTerminal terminal(c.columns, c.rows,
                          {"cat " + Quote(played) + "; exec sleep 120"});
    ASSERT_TRUE(terminal.started());
    const std::vector<std::string> expected =
        ExpectedCells(c.last, c.columns, c.rows);
    EXPECT_TRUE(WaitFor([&] { return terminal.Screen() == expected; }));
  }
}

}  // namespace
