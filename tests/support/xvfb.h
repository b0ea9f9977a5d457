// Test support: a private X server (Xvfb) on a free display, and running
// programs against it.
#pragma once

#include <fcntl.h>     // open
#include <poll.h>      // poll: wait for the display number with a limit
#include <signal.h>    // kill
#include <sys/wait.h>  // waitpid
#include <unistd.h>    // fork, exec, pipe, dup2

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "program_run.h"

// Starts an Xvfb of the given screen size at 24 bits per pixel on the first
// free display (Xvfb picks it and reports it through -displayfd); stops it
// when destroyed, paused or not.
class XvfbServer {
 public:
  explicit XvfbServer(const std::string& screen = "640x480x24") {
    int fds[2];
    if (pipe(fds) != 0) return;
    const std::string fd = std::to_string(fds[1]);
    pid_ = fork();
    if (pid_ == 0) {
      close(fds[0]);
      const int quiet = open("/dev/null", O_WRONLY);
      dup2(quiet, STDOUT_FILENO);
      dup2(quiet, STDERR_FILENO);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0",
             screen.c_str(), "-nolisten", "tcp", "-noreset", nullptr);
      _exit(127);
    }
    close(fds[1]);
    if (pid_ < 0) {
      close(fds[0]);
      return;
    }
    std::string number;
    pollfd waiting = {fds[0], POLLIN, 0};
    constexpr int kStartMilliseconds = 20000;
    char c = 0;
    while (poll(&waiting, 1, kStartMilliseconds) > 0 &&
           read(fds[0], &c, 1) == 1 && c != '\n') {
      number += c;
    }
    close(fds[0]);
    if (!number.empty()) display_ = ":" + number;
  }

  ~XvfbServer() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      kill(pid_, SIGCONT);  // a paused server takes the signal only then
      waitpid(pid_, nullptr, 0);
    }
  }

  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;

  // The display name (":N"), empty when the server did not start.
  const std::string& display() const { return display_; }

  // Stops the server (SIGSTOP): it answers nothing, as a hung one; whether
  // it was stopped.
  bool Pause() { return pid_ > 0 && kill(pid_, SIGSTOP) == 0; }

  // Lets a paused server go on (SIGCONT); whether it was told.
  bool Resume() { return pid_ > 0 && kill(pid_, SIGCONT) == 0; }

 private:
  pid_t pid_ = -1;       // the server's process, which this object started
  std::string display_;  // ":N" once the server reported its display
};

// Runs a shell command line with DISPLAY set to the display and returns what
// it printed on standard output (standard error of every part is dropped).
inline std::string RunOn(const std::string& display,
                         const std::string& command) {
  const std::string line =
      "export DISPLAY=" + display + "; { " + command + "; } 2>/dev/null";
  std::string output;
  FILE* pipe = popen(line.c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[256];
  size_t n = 0;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
    output.append(buffer, n);
  }
  pclose(pipe);
  return output;
}

// A run of a program from the working directory on the display (DISPLAY
// set, SDL's video driver left to find it) with the given arguments, its
// standard output sent to a file; for RunningProgram.
inline ProgramRun OnDisplay(const std::string& directory,
                            const std::string& display,
                            const std::string& outputFile,
                            const std::vector<std::string>& args = {}) {
  ProgramRun run;
  run.args = args;
  run.cwd = directory;
  run.env = {{"DISPLAY", display}};
  run.unset = {"SDL_VIDEODRIVER"};
  run.stdoutFile = outputFile;
  return run;
}
