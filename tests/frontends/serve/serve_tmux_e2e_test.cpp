// asciidemo-serve with telnet, nc and ssh in private tmux servers.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "demo/demo_scene.h"
#include "frontends/serve/serve_frames.h"
#include "frontends/serve/serve_support.h"
#include "support/scene_frames.h"
#include "support/temp_dir.h"

#ifndef ASCIIDEMO_SERVE_PROGRAM
#error "ASCIIDEMO_SERVE_PROGRAM comes from the build (the program's path)"
#endif

namespace {

using serve_support::ComposedFrames;
using serve_support::MatchingFrame;
using serve_support::ServerProcess;
using serve_support::WaitUntil;

constexpr double kWait = 15;  // longest wait for any screen
const char kEnded[] = "client ended";  // what a pane prints after its client

// Single-quotes a word for sh.
std::string Quote(const std::string& word) {
  std::string quoted = "'";
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// A private tmux server with one detached session of a size running one
// client command, then the marker line, then a long sleep; killed when the
// object goes.
class ClientPane {
 public:
  ClientPane(int columns, int rows, const std::string& command)
      : socket_(folder_.Path("tmux.socket")) {
    Tmux("new-session -d -s t -x " + std::to_string(columns) + " -y " +
         std::to_string(rows) + " " +
         Quote(command + "; echo " + kEnded + "; exec sleep 120"));
  }

  ~ClientPane() { Tmux("kill-server"); }

  ClientPane(const ClientPane&) = delete;
  ClientPane& operator=(const ClientPane&) = delete;

  // Runs a tmux command on this pane's server; its output.
  std::string Tmux(const std::string& arguments) const {
    std::string output;
    FILE* pipe = popen(("tmux -S " + Quote(socket_) + " -f /dev/null " +
                        arguments + " 2>/dev/null")
                           .c_str(),
                       "r");
    if (pipe == nullptr) return output;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
      output.append(buffer, n);
    }
    pclose(pipe);
    return output;
  }

  // The pane's lines, trailing spaces taken off.
  std::vector<std::string> Screen() const {
    std::vector<std::string> lines;
    std::istringstream text(Tmux("capture-pane -p -t t"));
    for (std::string line; std::getline(text, line);) {
      line.erase(line.find_last_not_of(' ') + 1);
      lines.push_back(line);
    }
    return lines;
  }

  // Whether a line of the screen holds the text.
  bool Shows(const std::string& text) const {
    for (const std::string& line : Screen()) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }

  // Waits until the pane shows a composed frame after `after` as a window
  // of columns × rows shows it in the view (by default the one before any
  // key), in its first `compared` rows (0: all); the frame, or -1.
  int WaitForFrame(int columns, int rows, int after = -1, int compared = 0,
                   const TTYView& view = kTTYViewStart) const {
    int found = -1;
    WaitUntil(
        [&] {
          found = MatchingFrame(Screen(), columns, rows, true, after,
                                compared, view);
          return found >= 0;
        },
        kWait);
    return found;
  }

 private:
  TempDir folder_{TempDir::kRemoveAll};  // holds the socket, which the
                                         // tmux server makes and leaves
  std::string socket_;                   // the tmux server's socket
};

// telnet to the server on loopback.
std::string Telnet(int port) {
  return "telnet 127.0.0.1 " + std::to_string(port);
}

TEST(ServeTmuxE2eTest, TelnetPanesShowTheirFramesResizeAndQuitAlone) {
  ComposedFrames();
  ServerProcess server(ASCIIDEMO_SERVE_PROGRAM,
                       {"--listen", "127.0.0.1:0", "--fps", "8"});
  const int port = server.Port();
  ASSERT_GT(port, 0) << server.Log();
  ClientPane tall(80, 60, Telnet(port));
  ClientPane wide(120, 40, Telnet(port));
  ClientPane small(40, 20, Telnet(port));
  const int first = tall.WaitForFrame(80, 60);
  ASSERT_GE(first, 0) << "80 x 60";
  ASSERT_GE(wide.WaitForFrame(120, 40), 0) << "120 x 40";
  ASSERT_GE(small.WaitForFrame(40, 20), 0) << "40 x 20";

  wide.Tmux("resize-window -t t -x 100 -y 30");
  EXPECT_GE(wide.WaitForFrame(100, 30), 0) << "refitted to 100 x 30";

  small.Tmux("send-keys -t t q");
  EXPECT_TRUE(WaitUntil([&] { return small.Shows(kEnded); }, kWait));
  EXPECT_TRUE(small.Shows("Goodbye from asciidemo-serve."));
  EXPECT_EQ(small.Tmux("display-message -p -t t '#{alternate_on} "
                       "#{cursor_flag}'"),
            "0 1\n");
  EXPECT_GT(tall.WaitForFrame(80, 60, first + 1), first) << "goes on";
  EXPECT_FALSE(tall.Shows(kEnded));

  server.Signal(SIGTERM);
  EXPECT_EQ(server.Wait(kWait), 128 + SIGTERM);
  for (const ClientPane* pane : {&tall, &wide}) {
    EXPECT_TRUE(WaitUntil([&] { return pane->Shows(kEnded); }, kWait));
    EXPECT_TRUE(pane->Shows("Goodbye from asciidemo-serve."));
  }
  EXPECT_EQ(server.LogCount(" connected: 80x60, tmux-256color"), 1)
      << server.Log();
  EXPECT_EQ(server.LogCount("disconnected: 40x20, tmux-256color"), 1);
}

TEST(ServeTmuxE2eTest, SmallPaneShowsCellsTheKeysLineAndTabTheWhole) {
  ComposedFrames();
  ServerProcess server(ASCIIDEMO_SERVE_PROGRAM,
                       {"--listen", "127.0.0.1:0", "--fps", "8"});
  const int port = server.Port();
  ASSERT_GT(port, 0) << server.Log();
  ClientPane pane(80, 24, Telnet(port));
  const auto keysLineShown = [&] {
    const std::vector<std::string> screen = pane.Screen();
    return screen.size() == 24u && screen[23] == kSERVEKeysLine;
  };
  // At first the line of keys over the bottom row, cells above it.
  ASSERT_GE(pane.WaitForFrame(80, 24, -1, 23), 0) << "no cells";
  EXPECT_TRUE(WaitUntil(keysLineShown, kWait)) << "no line of keys";
  // Then the picture alone: 24 rows of cells, the logo whole in them.
  const int frame = pane.WaitForFrame(80, 24);
  ASSERT_GE(frame, 0) << "the line of keys stayed";
  EXPECT_TRUE(LogoWhole(pane.Screen()));
  // Tab: the whole frame fitted, every 2.5th row.
  pane.Tmux("send-keys -t t Tab");
  EXPECT_GE(pane.WaitForFrame(80, 24, frame, 0, serve_support::kWholeView),
            0)
      << "not whole";
  // '?' shows the line of keys again.
  pane.Tmux("send-keys -t t '?'");
  EXPECT_TRUE(WaitUntil(keysLineShown, kWait)) << "no line of keys again";
  pane.Tmux("send-keys -t t q");
  EXPECT_TRUE(WaitUntil([&] { return pane.Shows(kEnded); }, kWait));
}

TEST(ServeTmuxE2eTest, NcGetsTheAnsiPictureAt80x24) {
  ComposedFrames();
  ServerProcess server(ASCIIDEMO_SERVE_PROGRAM,
                       {"--listen", "127.0.0.1:0", "--fps", "8"});
  const int port = server.Port();
  ASSERT_GT(port, 0) << server.Log();
  ClientPane pane(100, 30, "nc 127.0.0.1 " + std::to_string(port));
  // Drawn at the top left; the bottom-right cell is left out.
  EXPECT_GE(pane.WaitForFrame(80, 24, -1, 23), 0);
  pane.Tmux("send-keys -t t q Enter");
  // nc itself goes on until its input ends.
  EXPECT_TRUE(WaitUntil(
      [&] { return pane.Shows("Goodbye from asciidemo-serve."); }, kWait));
  EXPECT_TRUE(WaitUntil(
      [&] { return server.LogCount("disconnected: 80x24") == 1; }, kWait));
  EXPECT_EQ(server.LogCount(" connected: 80x24, no type (ansi)"), 1)
      << server.Log();
}

// The program serving ssh on a free port beside telnet, its host key kept
// in the folder (as systemd's StateDirectory= gives one).
std::unique_ptr<ServerProcess> SshServer(const TempDir& state) {
  return std::make_unique<ServerProcess>(
      "/usr/bin/env",
      std::vector<std::string>{"STATE_DIRECTORY=" + state.path(),
                               ASCIIDEMO_SERVE_PROGRAM, "--listen",
                               "127.0.0.1:0", "--ssh", "127.0.0.1:0",
                               "--fps", "8"});
}

// OpenSSH's client to the server on loopback, with no settings but these:
// the server's key checked against known_hosts under one name whatever
// the port (accept-new: taken on first sight; yes: only as known).
std::string Ssh(int port, const std::string& knownHosts,
                const std::string& checking) {
  return "ssh -F /dev/null -o BatchMode=yes -o LogLevel=ERROR "
         "-o HostKeyAlias=asciidemo-test -o UserKnownHostsFile=" +
         knownHosts + " -o StrictHostKeyChecking=" + checking + " -p " +
         std::to_string(port) + " demo@127.0.0.1";
}

TEST(ServeTmuxE2eTest, SshPanesShowTheirFramesResizeQuitAndKeepTheHostKey) {
  ComposedFrames();
  TempDir state(TempDir::kRemoveAll);
  const std::string knownHosts = state.Path("known_hosts");
  auto server = SshServer(state);
  const int port = server->Port(1);
  ASSERT_GT(port, 0) << server->Log();
  // The fingerprint said at start is the kept key's, as ssh-keygen says it.
  const std::string key = state.Path("ssh_host_ed25519_key");
  FILE* keygen = popen(("ssh-keygen -lf " + key).c_str(), "r");
  ASSERT_NE(keygen, nullptr);
  char bits[16] = "";
  char fingerprint[128] = "";
  EXPECT_EQ(fscanf(keygen, "%15s %127s", bits, fingerprint), 2);
  pclose(keygen);
  EXPECT_EQ(server->LogCount(std::string("ssh host key ED25519 ") +
                             fingerprint),
            1)
      << server->Log();

  ClientPane small(80, 24, Ssh(port, knownHosts, "accept-new"));
  ASSERT_GE(small.WaitForFrame(80, 24), 0) << "80 x 24";
  ClientPane large(100, 40, Ssh(port, knownHosts, "accept-new"));
  const int first = large.WaitForFrame(100, 40);
  ASSERT_GE(first, 0) << "100 x 40";
  large.Tmux("resize-window -t t -x 90 -y 30");
  EXPECT_GE(large.WaitForFrame(90, 30), 0) << "refitted to 90 x 30";

  small.Tmux("send-keys -t t q");
  EXPECT_TRUE(WaitUntil([&] { return small.Shows(kEnded); }, kWait));
  EXPECT_TRUE(small.Shows("Goodbye from asciidemo-serve."));
  EXPECT_EQ(small.Tmux("display-message -p -t t '#{alternate_on} "
                       "#{cursor_flag}'"),
            "0 1\n");
  EXPECT_GT(large.WaitForFrame(90, 30, first + 1), first) << "goes on";
  EXPECT_FALSE(large.Shows(kEnded));
  server->Signal(SIGTERM);
  EXPECT_EQ(server->Wait(kWait), 128 + SIGTERM);
  EXPECT_TRUE(WaitUntil([&] { return large.Shows(kEnded); }, kWait));
  EXPECT_TRUE(large.Shows("Goodbye from asciidemo-serve."));
  EXPECT_EQ(server->LogCount(" connected: 80x24, tmux-256color"), 1)
      << server->Log();
  EXPECT_EQ(server->LogCount("disconnected: 80x24, tmux-256color"), 1);

  // Started again, it shows the same key: known_hosts lets it in.
  server = SshServer(state);
  const int again = server->Port(1);
  ASSERT_GT(again, 0) << server->Log();
  ClientPane known(80, 24, Ssh(again, knownHosts, "yes"));
  EXPECT_GE(known.WaitForFrame(80, 24), 0) << server->Log();
  known.Tmux("send-keys -t t q");
  EXPECT_TRUE(WaitUntil([&] { return known.Shows(kEnded); }, kWait));
}

}  // namespace
