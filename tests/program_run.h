// Test support: running one of our programs as a child process with its own
// arguments, environment changes, ignored signals and working folder, its
// standard output and error kept, optionally sent a signal while it runs,
// and waited for with a time limit (killed past it).
#pragma once

#include <fcntl.h>         // open
#include <signal.h>        // kill, signal
#include <sys/resource.h>  // setrlimit: no core file
#include <sys/wait.h>      // waitpid
#include <unistd.h>        // fork, execv, dup2, chdir

#include <chrono>
#include <cstdlib>  // setenv
#include <string>
#include <thread>
#include <vector>

#include "file_bytes.h"
#include "temp_dir.h"

// How to run the program.
struct ProgramRun {
  std::vector<std::string> args;         // after the program name
  std::vector<std::pair<std::string, std::string>> env;  // set in the child
  std::vector<std::string> unset;        // removed from the child's
                                         // environment
  std::vector<int> ignored;              // signals ignored in the child,
                                         // as a caller such as nohup does
  std::string cwd = ".";                 // working folder
  double limitSeconds = 60;              // killed (SIGKILL) past this
  int signal = 0;                        // sent after signalAfterSeconds
  double signalAfterSeconds = 0;         // from the start
  std::string stdoutFile;                // standard output goes there
                                         // (opened for writing) instead of
                                         // being kept, when not empty
  bool stdoutClosed = false;             // no standard output at all
  bool noCoreFile = false;               // a signal that dumps core leaves
                                         // no core file (RLIMIT_CORE 0)
};

// What the run gave.
struct ProgramResult {
  int status = -1;            // exit status; 128 + n when ended by signal
                              // n; -1 when killed at the time limit
  std::string out;            // standard output
  std::string err;            // standard error
  double secondsAfterSignal;  // from the signal sent to the end; 0 if none
};

// Runs the program and waits for it.
inline ProgramResult RunProgram(const std::string& program,
                                const ProgramRun& run) {
  using Clock = std::chrono::steady_clock;
  TempDir logs;
  const std::string outPath = logs.File("stdout");
  const std::string errPath = logs.File("stderr");
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(run.cwd.c_str()) != 0) _exit(126);
    for (const auto& [name, value] : run.env) {
      setenv(name.c_str(), value.c_str(), 1);
    }
    for (const std::string& name : run.unset) unsetenv(name.c_str());
    for (int number : run.ignored) signal(number, SIG_IGN);
    if (run.noCoreFile) {
      const rlimit none = {0, 0};
      setrlimit(RLIMIT_CORE, &none);
    }
    const std::string& out = run.stdoutFile.empty() ? outPath : run.stdoutFile;
    dup2(open(out.c_str(), O_WRONLY | O_CREAT, 0600), STDOUT_FILENO);
    dup2(open(errPath.c_str(), O_WRONLY | O_CREAT, 0600), STDERR_FILENO);
    if (run.stdoutClosed) close(STDOUT_FILENO);
    std::vector<char*> argv = {const_cast<char*>(program.c_str())};
    for (const std::string& arg : run.args) {
      argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  ProgramResult result;
  result.secondsAfterSignal = 0;
  const Clock::time_point start = Clock::now();
  Clock::time_point signalled = start;
  bool sent = run.signal == 0;
  int status = 0;
  for (;;) {
    if (waitpid(pid, &status, WNOHANG) == pid) break;
    const double elapsed =
        std::chrono::duration<double>(Clock::now() - start).count();
    if (!sent && elapsed >= run.signalAfterSeconds) {
      kill(pid, run.signal);
      signalled = Clock::now();
      sent = true;
    }
    if (elapsed > run.limitSeconds) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      status = -1;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (status != -1) {
    result.status =
        WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  if (run.signal != 0 && sent) {
    result.secondsAfterSignal =
        std::chrono::duration<double>(Clock::now() - signalled).count();
  }
  result.out = ReadBytes(outPath);
  result.err = ReadBytes(errPath);
  return result;
}
