// Every command README.md tells a reader to type is run by a test: each line
// of its code blocks (indented by four spaces, or fenced) is in kCommands,
// run by a test of this file in a folder and a home of its own, or by the
// test named there, which must exist; a command that is in no test fails
// with its text. A block whose first word is neither a path, sudo nor a
// command the shell finds is not commands (a configuration file such as
// haproxy.cfg) and is left out.
#include <arpa/inet.h>   // htons, inet_pton
#include <gtest/gtest.h>
#include <netinet/in.h>  // sockaddr_in
#include <pwd.h>         // getpwuid: the home ssh uses
#include <sched.h>       // unshare: a network and mounts of the test's own
#include <signal.h>      // kill
#include <sys/mount.h>   // mount: an empty home for ssh
#include <sys/socket.h>  // socket, connect
#include <sys/wait.h>    // WIFEXITED, WEXITSTATUS of pclose's status
#include <unistd.h>      // close

#include <chrono>
#include <cstdint>
#include <cstdio>  // popen
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

const std::string kBuildDir = ASCIIDEMO_BINARY_DIR;
const std::string kSourceDir = ASCIIDEMO_SOURCE_DIR;

constexpr const char* kCodeIndent = "    ";  // an indented block's lines
constexpr const char* kFence = "```";       // a fenced block's first and
                                            // last lines begin with it
constexpr double kCommandSeconds = 300;     // longest run of one command
constexpr double kAnswerSeconds = 20;       // longest wait for a server
constexpr int kReadmePort = 2323;           // the port the README's server
                                            // lines use
constexpr int kReadmeSshPort = 2222;        // and its ssh server line
constexpr int kReadmeHttpPort = 8023;       // and its browsers' line
constexpr int kViewerColumns = 80;          // the telnet viewer's window
constexpr int kViewerRows = 24;

// This file's tests, as kCommands names them.
constexpr const char* kInHome =
    "ReadmeCommandsE2eTest.CommandsRunInOrderInAHomeOfTheirOwn";
constexpr const char* kServerAndViewer =
    "ReadmeCommandsE2eTest.ServerAndTelnetViewerRunInAPrivateNetwork";
constexpr const char* kServerAndSshViewer =
    "ReadmeCommandsE2eTest.ServerAndSshViewerRunInAPrivateNetwork";
constexpr const char* kServerForBrowsers =
    "ReadmeCommandsE2eTest.ServerForBrowsersRunsInAPrivateNetwork";
constexpr const char* kDemoScript =
    "ReadmeCommandsE2eTest.DemoScriptBuildsAndShowsTheDemoInACopyOfTheTree";

// Whether this is the optimised build (not the sanitizers').
constexpr bool kOptimisedBuild = ASCIIDEMO_OPTIMISED_BUILD;

// A README command and who runs it.
struct Listed {
  const char* command;  // the README's line without its comment
  const char* runBy;    // the test that runs it; null: none can, see why
  const char* why;      // what that test does with it, or why none runs it
  const char* leaves;   // run here in the home: a file it leaves there, or
                        // null
};

const Listed kCommands[] = {
    {"./scripts/demo", kDemoScript,
     "in a copy of the sources, without a display or a terminal: builds the "
     "programs, shows the demo on a private X server, saves a screenshot "
     "and a recording",
     nullptr},
    {"./scripts/test", nullptr,
     "the whole suite in both builds, this test among them: a test running "
     "it would run itself",
     nullptr},
    {"./scripts/setup && cmake -S . -B build/release "
     "-DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DASCIIDEMO_BENCH=OFF "
     "&& cmake --build build/release -j\"$(nproc)\"",
     "FirstRunE2eTest",
     "checks the line's settings and builds the whole tree with them", nullptr},
    {"cmake --install build/release --prefix ~/.local", kInHome,
     "installs this build into the home's ~/.local",
     ".local/bin/asciidemo-serve"},
    {"./scripts/setup package && dpkg-buildpackage -us -uc -b -jauto",
     "FirstRunE2eTest",
     "runs the line's dpkg-buildpackage command in a copy of the tree",
     nullptr},
    {"sudo apt install ../asciidemo_1.0.0_amd64.deb "
     "../libasciidemo-dev_1.0.0_amd64.deb",
     "PackageE2eTest",
     "runs the line without sudo in a root of its own (this machine's "
     "system under overlays kept in memory), tries and purges the packages",
     nullptr},
    {"mkdir -p ~/.config/systemd/user && cp "
     "~/.local/share/doc/asciidemo/examples/asciidemo-serve.service "
     "~/.config/systemd/user/",
     kInHome, "copies the user unit the install above put in ~/.local",
     ".config/systemd/user/asciidemo-serve.service"},
    {"systemctl --user enable --now asciidemo-serve", nullptr,
     "needs a user's systemd manager, which test sessions have not; "
     "InstallE2eTest.ServerUnitsPassSystemdAnalyze checks the user unit",
     nullptr},
    {"build/release/bin/asciidemo-serve &", kServerAndViewer,
     "started in the background, answering on 127.0.0.1:2323", nullptr},
    {"telnet 127.0.0.1 2323", kServerAndViewer,
     "in a tmux pane: shows the frames, then 'q' ends its session", nullptr},
    {"build/release/bin/asciidemo-serve --ssh 127.0.0.1:2222 &",
     kServerAndSshViewer,
     "started in the background, answering ssh on 127.0.0.1:2222, its host "
     "key made in the test's home",
     nullptr},
    {"ssh -p 2222 demo@127.0.0.1", kServerAndSshViewer,
     "in a tmux pane, with an empty home: the host key accepted, shows the "
     "frames, then 'q' ends its session",
     nullptr},
    {"build/release/bin/asciidemo-serve --http 127.0.0.1:8023 &",
     kServerForBrowsers,
     "started in the background: its page, font sheet and WebSocket fetched "
     "from http://127.0.0.1:8023/ with curl",
     nullptr},
};

// ---- The README's commands -------------------------------------------------

// One command line of the README.
struct Command {
  std::string line;     // as written, its comment included
  std::string command;  // without its comment and the spaces around
  int number;           // its line number in README.md
};

// What a shell command line gave.
struct Outcome {
  int status;          // its exit status; -1 when it did not exit normally
  std::string output;  // standard output and error
};

// Runs a command line with sh, standard error with standard output.
Outcome Shell(const std::string& command) {
  Outcome outcome = {-1, ""};
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return outcome;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
    outcome.output.append(buffer, n);
  }
  const int status = pclose(pipe);
  if (WIFEXITED(status)) outcome.status = WEXITSTATUS(status);
  return outcome;
}

// The text as one word for sh, whatever it holds.
std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  }
  return quoted + "'";
}

// The line without a shell comment (a '#' that begins a word outside
// quotes) and without the spaces around what is left.
std::string WithoutComment(const std::string& line) {
  char quote = 0;
  size_t end = line.size();
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == '#' && (i == 0 || line[i - 1] == ' ')) {
      end = i;
      break;
    }
  }
  const std::string kept = line.substr(0, end);
  const size_t first = kept.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return kept.substr(first, kept.find_last_not_of(' ') + 1 - first);
}

// Whether a block whose first command is this one holds commands: its first
// word is a path, sudo, or a command the shell finds.
bool IsCommands(const std::string& first) {
  const std::string word = first.substr(0, first.find(' '));
  if (word.empty()) return false;
  if (word.find('/') != std::string::npos || word == "sudo") return true;
  return Shell("command -v " + Quoted(word) + " >/dev/null").status == 0;
}

// The code blocks of the README, each its non-empty lines.
std::vector<std::vector<Command>> CodeBlocks(const std::string& path) {
  std::ifstream file(path);
  std::vector<std::vector<Command>> blocks;
  std::vector<Command> block;
  bool fenced = false;
  bool afterBlank = true;  // an indented block follows a blank line
  int number = 0;
  auto close = [&] {
    if (!block.empty()) blocks.push_back(block);
    block.clear();
  };
  for (std::string line; std::getline(file, line);) {
    ++number;
    if (line.rfind(kFence, 0) == 0) {
      if (fenced) close();
      fenced = !fenced;
      continue;
    }
    const bool indented = line.rfind(kCodeIndent, 0) == 0;
    const bool blank = line.find_first_not_of(' ') == std::string::npos;
    if (fenced || (indented && !blank && (afterBlank || !block.empty()))) {
      if (!blank) block.push_back({line, WithoutComment(line), number});
    } else if (!blank) {
      close();
    }
    afterBlank = blank;
  }
  close();
  return blocks;
}

// Every command of the README's command blocks, in order; the first lines
// of the blocks left out into *skipped.
std::vector<Command> ReadmeCommands(std::vector<std::string>* skipped) {
  std::vector<Command> commands;
  for (const std::vector<Command>& block :
       CodeBlocks(kSourceDir + "/README.md")) {
    if (!IsCommands(block.front().command)) {
      skipped->push_back(block.front().line);
      continue;
    }
    for (const Command& command : block) {
      if (!command.command.empty()) commands.push_back(command);
    }
  }
  return commands;
}

// The entry of kCommands for a command; null when there is none.
const Listed* ListedFor(const std::string& command) {
  for (const Listed& listed : kCommands) {
    if (command == listed.command) return &listed;
  }
  return nullptr;
}

// The README's commands that kCommands has run by the test, in order.
std::vector<Command> CommandsRunBy(const std::string& test) {
  std::vector<std::string> skipped;
  std::vector<Command> run;
  for (const Command& command : ReadmeCommands(&skipped)) {
    const Listed* listed = ListedFor(command.command);
    if (listed != nullptr && listed->runBy != nullptr &&
        listed->runBy == test) {
      run.push_back(command);
    }
  }
  return run;
}

// Whether a test of that name exists: in this build's ctest list, or in
// the tests' sources (a test of the other build only, as FirstRunE2eTest).
bool TestExists(const std::string& name, const std::string& ctestList) {
  if (ctestList.find(": " + name + "\n") != std::string::npos) return true;
  const size_t dot = name.find('.');
  const std::string written =
      dot == std::string::npos
          ? "NAME " + name
          : name.substr(0, dot) + ", " + name.substr(dot + 1) + ")";
  for (const auto& entry :
       fs::recursive_directory_iterator(kSourceDir + "/tests")) {
    const std::string file = entry.path().filename().string();
    if (!entry.is_regular_file() ||
        (file != "CMakeLists.txt" && entry.path().extension() != ".cpp")) {
      continue;
    }
    std::ifstream source(entry.path());
    std::stringstream text;
    text << source.rdbuf();
    if (text.str().find(written) != std::string::npos) return true;
  }
  return false;
}

TEST(ReadmeCommandsE2eTest, EveryCommandIsRunByANamedTestOrSaysWhyNot) {
  std::vector<std::string> skipped;
  const std::vector<Command> commands = ReadmeCommands(&skipped);
  ASSERT_FALSE(commands.empty()) << "no command found in README.md";
  for (const std::string& line : skipped) {
    std::cout << "not commands, left out: " << line << "\n";
  }
  std::set<std::string> found;
  for (const Command& command : commands) {
    found.insert(command.command);
    EXPECT_NE(ListedFor(command.command), nullptr)
        << "README.md:" << command.number << " is run by no test: "
        << command.command;
  }
  const std::string ctestList =
      Shell("cd " + Quoted(kBuildDir) + " && ctest -N").output;
  for (const Listed& listed : kCommands) {
    SCOPED_TRACE(listed.command);
    EXPECT_EQ(found.count(listed.command), 1u)
        << "listed, but no longer in README.md";
    EXPECT_NE(std::string(listed.why), "");
    if (listed.runBy == nullptr) continue;
    EXPECT_TRUE(TestExists(listed.runBy, ctestList))
        << "no test " << listed.runBy;
    EXPECT_EQ(listed.leaves != nullptr, std::string(listed.runBy) == kInHome)
        << "what a command run in the home leaves is checked, and only there";
  }
}

// ---- Commands run here -----------------------------------------------------

// A folder with a home and a tree to run the README's commands in, as from
// the repository's root.
class ReadmeFolder {
 public:
  // What the tree holds.
  enum Tree {
    kThisBuild,  // build/release: this build, nothing else
    kSources,    // a copy of the sources, without a build
  };

  explicit ReadmeFolder(Tree kind) {
    fs::create_directories(home());
    fs::create_directories(tree() + "/build");
    if (kind == kThisBuild) {
      fs::create_directory_symlink(kBuildDir, tree() + "/build/release");
      return;
    }
    copied_ = Shell("tar -C " + Quoted(kSourceDir) +
                    " --exclude=./build --exclude=./out --exclude=./.git "
                    "--exclude=node_modules -cf - . | tar -C " +
                    Quoted(tree()) + " -xf -")
                  .status == 0;
  }

  std::string home() const { return folder_.Path("home"); }
  std::string tree() const { return folder_.Path("tree"); }
  bool copied() const { return copied_; }

  // Runs a README line with bash in the tree, with this home, without a
  // display or a terminal, bounded in time.
  Outcome Run(const std::string& line) const {
    return Shell("cd " + Quoted(tree()) + " && HOME=" + Quoted(home()) +
                 " timeout " + std::to_string(int(kCommandSeconds)) +
                 " env -u DISPLAY bash -c " + Quoted(line) + " </dev/null");
  }

 private:
  TempDir folder_{TempDir::kRemoveAll};
  bool copied_ = false;
};

TEST(ReadmeCommandsE2eTest, CommandsRunInOrderInAHomeOfTheirOwn) {
  const std::vector<Command> commands = CommandsRunBy(kInHome);
  ASSERT_FALSE(commands.empty());
  ReadmeFolder folder(ReadmeFolder::kThisBuild);
  for (const Command& command : commands) {
    SCOPED_TRACE("README.md:" + std::to_string(command.number) + ": " +
                 command.line);
    const Outcome outcome = folder.Run(command.line);
    ASSERT_EQ(outcome.status, 0) << outcome.output;
    const std::string left =
        folder.home() + "/" + ListedFor(command.command)->leaves;
    EXPECT_TRUE(fs::is_regular_file(left)) << "no " << left;
  }
}

TEST(ReadmeCommandsE2eTest, DemoScriptBuildsAndShowsTheDemoInACopyOfTheTree) {
  if (!kOptimisedBuild) {
    GTEST_SKIP() << "the script builds the programs optimised, as the "
                    "optimised build's suite runs it";
  }
  const std::vector<Command> commands = CommandsRunBy(kDemoScript);
  ASSERT_EQ(commands.size(), 1u);
  ReadmeFolder folder(ReadmeFolder::kSources);
  ASSERT_TRUE(folder.copied());
  // Without a display or a terminal: the demo on the script's own Xvfb, a
  // screenshot and a short recording in out/.
  const Outcome outcome = folder.Run(commands[0].line);
  ASSERT_EQ(outcome.status, 0) << outcome.output;
  EXPECT_NE(outcome.output.find("the demo ran and ended with status 0"),
            std::string::npos)
      << outcome.output;
  for (const char* file : {"out/demo-screenshot.png", "out/demo.gif"}) {
    const std::string path = folder.tree() + "/" + file;
    EXPECT_TRUE(fs::is_regular_file(path) && fs::file_size(path) > 0)
        << "no " << file;
  }
}

// Whether something accepts connections on 127.0.0.1 at the port.
bool Answers(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_port = htons(uint16_t(port));
  inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
  const bool answered =
      connect(fd, reinterpret_cast<const sockaddr*>(&address),
              sizeof address) == 0;
  close(fd);
  return answered;
}

// Waits until the condition holds, up to seconds; whether it did.
bool WaitUntil(const std::function<bool()>& condition, double seconds) {
  const auto end = std::chrono::steady_clock::now() +
                   std::chrono::duration<double>(seconds);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return true;
}

// A process started in the background by a README line, killed when this
// goes unless the test has ended it.
struct Background {
  pid_t pid = 0;
  ~Background() {
    if (pid > 0) kill(pid, SIGKILL);
  }
};

// A private tmux server on a socket of the test's folder, killed when this
// goes.
struct TmuxServer {
  std::string command;  // "tmux -S SOCKET -f /dev/null "
  ~TmuxServer() { Shell(command + "kill-server"); }
};

// How a README server line and its viewer line are tried.
struct ViewerRun {
  const char* test;      // the test kCommands names for the two lines
  int port;              // where the server line answers
  const char* question;  // what the viewer asks first, answered "yes"
                         // (ssh's unknown host key); null: nothing
};

// Runs a README server line in the background in folder (inside a network
// of this process's own) until something answers on the port.
void StartServerLine(const ReadmeFolder& folder, const Command& server,
                     int port, Background* background) {
  ASSERT_EQ(server.command.back(), '&') << "the server runs in the background";
  ASSERT_FALSE(Answers(port));
  const std::string log = folder.home() + "/server.log";
  const std::string pidFile = folder.home() + "/server.pid";
  // The server keeps no descriptor of this test's pipe; bash writes the
  // background process's id as it leaves it running.
  const Outcome started = folder.Run("exec >" + Quoted(log) +
                                     " 2>&1 </dev/null\n" + server.line +
                                     "\necho $! >" + Quoted(pidFile));
  std::ifstream(pidFile) >> background->pid;
  ASSERT_EQ(started.status, 0) << started.output;
  ASSERT_GT(background->pid, 0);
  ASSERT_TRUE(WaitUntil([&] { return Answers(port); }, kAnswerSeconds))
      << "README.md:" << server.number << ": nothing answers on port "
      << port;
}

// Ends a README server line's process with SIGTERM, as an operator would.
void StopServerLine(const ReadmeFolder& folder, const Background& background) {
  ASSERT_EQ(kill(background.pid, SIGTERM), 0)
      << "the server ended before it was asked to:\n"
      << Shell("cat " + Quoted(folder.home() + "/server.log")).output;
  EXPECT_TRUE(WaitUntil([&] { return kill(background.pid, 0) != 0; },
                        kAnswerSeconds));
}

// Runs the test's two README lines, a server in the background and a
// viewer in a tmux pane, in a network of this process's own (the README's
// fixed ports: nothing else on the machine listens there or meets these
// connections): the viewer shows frames, 'q' ends its session, the server
// ends on SIGTERM.
void RunServerAndViewer(const ViewerRun& run) {
  const std::vector<Command> commands = CommandsRunBy(run.test);
  ASSERT_EQ(commands.size(), 2u);
  const Command& viewer = commands[1];
  if (unshare(CLONE_NEWNET) != 0 || Shell("ip link set lo up").status != 0) {
    GTEST_SKIP() << "no network namespace of our own here";
  }
  if (run.question != nullptr) {
    // ssh keeps known_hosts in the home the password database names, not
    // $HOME: an empty one is mounted over it, seen by this process and its
    // children alone.
    const passwd* user = getpwuid(getuid());
    if (user == nullptr || unshare(CLONE_NEWNS) != 0 ||
        mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", user->pw_dir, "tmpfs", 0, "mode=0700") != 0) {
      GTEST_SKIP() << "no mount namespace of our own here";
    }
  }
  ReadmeFolder folder(ReadmeFolder::kThisBuild);
  Background background;
  StartServerLine(folder, commands[0], run.port, &background);
  if (::testing::Test::HasFatalFailure()) return;

  const TmuxServer tmux = {"tmux -S " + Quoted(folder.home() + "/tmux.socket") +
                           " -f /dev/null "};
  const std::string ended = "viewer ended";
  ASSERT_EQ(Shell(tmux.command + "new-session -d -s t -x " +
                  std::to_string(kViewerColumns) + " -y " +
                  std::to_string(kViewerRows) + " " +
                  Quoted("cd " + Quoted(folder.tree()) + " && " +
                         viewer.line + "\necho " + ended +
                         "; exec sleep 120"))
                .status,
            0);
  auto screen = [&] {
    return Shell(tmux.command + "capture-pane -p -t t").output;
  };
  if (run.question != nullptr) {
    ASSERT_TRUE(WaitUntil(
        [&] { return screen().find(run.question) != std::string::npos; },
        kAnswerSeconds))
        << "README.md:" << viewer.number << ": no question:\n"
        << screen();
    Shell(tmux.command + "send-keys -t t yes Enter");
  }
  // The checkerboards are drawn with ':', '-' and ')'; the clients' own
  // lines hold no ')' once the question is gone.
  EXPECT_TRUE(WaitUntil(
      [&] {
        const std::string shown = screen();
        return shown.find(')') != std::string::npos &&
               (run.question == nullptr ||
                shown.find(run.question) == std::string::npos);
      },
      kAnswerSeconds))
      << "README.md:" << viewer.number << ": no frame shown:\n"
      << screen();
  Shell(tmux.command + "send-keys -t t q");
  EXPECT_TRUE(WaitUntil(
      [&] { return screen().find(ended) != std::string::npos; },
      kAnswerSeconds))
      << "'q' did not end the session:\n"
      << screen();
  EXPECT_NE(screen().find("Goodbye from asciidemo-serve."),
            std::string::npos)
      << screen();
  StopServerLine(folder, background);
}

TEST(ReadmeCommandsE2eTest, ServerAndTelnetViewerRunInAPrivateNetwork) {
  RunServerAndViewer({kServerAndViewer, kReadmePort, nullptr});
}

TEST(ReadmeCommandsE2eTest, ServerAndSshViewerRunInAPrivateNetwork) {
  RunServerAndViewer(
      {kServerAndSshViewer, kReadmeSshPort, "continue connecting"});
}

// The README's server line for browsers, in a network of this process's
// own: the address its comment gives serves the page, the font sheet the
// page fetches and the WebSocket it opens.
TEST(ReadmeCommandsE2eTest, ServerForBrowsersRunsInAPrivateNetwork) {
  const std::vector<Command> commands = CommandsRunBy(kServerForBrowsers);
  ASSERT_EQ(commands.size(), 1u);
  if (unshare(CLONE_NEWNET) != 0 || Shell("ip link set lo up").status != 0) {
    GTEST_SKIP() << "no network namespace of our own here";
  }
  ReadmeFolder folder(ReadmeFolder::kThisBuild);
  Background background;
  StartServerLine(folder, commands[0], kReadmeHttpPort, &background);
  if (::testing::Test::HasFatalFailure()) return;
  const std::string page =
      "http://127.0.0.1:" + std::to_string(kReadmeHttpPort) + "/";
  ASSERT_NE(commands[0].line.find(page), std::string::npos)
      << "the line's comment names " << page;
  const Outcome html = Shell("curl -sf --max-time 5 " + page);
  ASSERT_EQ(html.status, 0) << html.output;
  EXPECT_NE(html.output.find("new WebSocket("), std::string::npos)
      << html.output;
  const Outcome font = Shell("curl -sf --max-time 5 -o /dev/null -w "
                             "'%{size_download}' " +
                             page + "font");
  ASSERT_EQ(font.status, 0) << font.output;
  EXPECT_GT(std::stoll(font.output), 0) << "an empty font sheet";
  // The handshake a browser makes; the stream then stays open until curl
  // gives up.
  const Outcome upgrade = Shell(
      "curl -si --max-time 2 -H 'Connection: Upgrade' -H 'Upgrade: "
      "websocket' -H 'Sec-WebSocket-Version: 13' -H 'Sec-WebSocket-Key: "
      "dGhlIHNhbXBsZSBub25jZQ==' " +
      page + "live");
  EXPECT_NE(upgrade.output.find("HTTP/1.1 101"), std::string::npos)
      << upgrade.output;
  StopServerLine(folder, background);
}

}  // namespace
