// End-to-end tests of the two SDL programs under SDL's dummy video driver:
// SIGINT and SIGTERM end the frame loop as a quit key does, and the program
// then ends by that signal within a second; a signal the caller ignores
// stays ignored.
#include <fcntl.h>  // open
#include <gtest/gtest.h>
#include <signal.h>        // kill, signal
#include <sys/resource.h>  // setrlimit: no core files
#include <sys/wait.h>      // waitpid, waitid
#include <unistd.h>        // fork, exec, chdir

#include <chrono>
#include <cstdlib>  // setenv
#include <string>
#include <thread>

#include "support/file_bytes.h"
#include "support/temp_dir.h"

namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

const std::string kProgramDir = ASCIIDEMO_BINARY_DIR "/bin";
const std::string kFontSheet = ASCIIDEMO_SOURCE_DIR "/data/font8x8.ppm";

constexpr milliseconds kRunning(1500);      // well into the frame loop
constexpr milliseconds kEndLimit(1000);     // a signal ends it within this
constexpr milliseconds kStillRunning(500);  // an ignored signal: still on
constexpr milliseconds kPoll(10);
constexpr int kNotEnded = -1;

// One program started in a folder of its own with the font sheet.
class Program {
 public:
  Program(const std::string& name, bool ignoreTerm) {
    sheet_ = work_.File("font8x8.ppm");
    WriteBytes(sheet_, ReadBytes(kFontSheet));
    const std::string output = work_.File("output.txt");
    const std::string path = kProgramDir + "/" + name;
    pid_ = fork();
    if (pid_ != 0) return;
    if (chdir(work_.path().c_str()) != 0) _exit(126);
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    const rlimit noCore = {0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    if (ignoreTerm) signal(SIGTERM, SIG_IGN);
    const int out = open(output.c_str(), O_WRONLY | O_CREAT, 0600);
    dup2(out, STDOUT_FILENO);
    dup2(out, STDERR_FILENO);
    execl(path.c_str(), path.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  ~Program() {
    if (pid_ > 0 && status_ == kNotEnded) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // Sends the signal.
  void Send(int signal) { kill(pid_, signal); }

  // How it ended (status, or 128 + signal), waiting up to limit; kNotEnded
  // when it is still running.
  int Ended(milliseconds limit) {
    const Clock::time_point end = Clock::now() + limit;
    while (status_ == kNotEnded) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        status_ =
            WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        break;
      }
      if (Clock::now() >= end) break;
      std::this_thread::sleep_for(kPoll);
    }
    return status_;
  }

 private:
  TempDir work_;            // the working folder
  std::string sheet_;       // the font sheet copy in it
  pid_t pid_ = -1;          // the program
  int status_ = kNotEnded;  // how it ended
};

struct StopCase {
  const char* description;
  const char* program;
  int signal;
};

TEST(DemoSignalE2eTest, InterruptAndTerminateEndTheProgramBySignal) {
  const StopCase cases[] = {
      {"windowed, SIGTERM", "asciidemo", SIGTERM},
      {"windowed, SIGINT (Ctrl-C)", "asciidemo", SIGINT},
      {"full screen, SIGTERM", "asciidemo-fullscreen", SIGTERM},
      {"full screen, SIGINT (Ctrl-C)", "asciidemo-fullscreen", SIGINT},
  };
  for (const StopCase& c : cases) {
    SCOPED_TRACE(c.description);
    Program program(c.program, false);
    ASSERT_EQ(program.Ended(kRunning), kNotEnded) << "runs until told";
    program.Send(c.signal);
    EXPECT_EQ(program.Ended(kEndLimit), 128 + c.signal);
  }
}

TEST(DemoSignalE2eTest, SignalIgnoredByTheCallerStaysIgnored) {
  for (const char* name : {"asciidemo", "asciidemo-fullscreen"}) {
    SCOPED_TRACE(name);
    Program program(name, true);
    ASSERT_EQ(program.Ended(kRunning), kNotEnded);
    program.Send(SIGTERM);
    EXPECT_EQ(program.Ended(kStillRunning), kNotEnded) << "SIGTERM ignored";
    program.Send(SIGINT);
    EXPECT_EQ(program.Ended(kEndLimit), 128 + SIGINT);
  }
}

}  // namespace
