// Test support: running one of our programs as a child process with its own
// arguments, environment changes, ignored signals, limits, working folder
// and descriptors, optionally under another program (a tracer), its
// standard output (a file or a pipe) and error kept, optionally sent a
// signal or watched by the test while it runs, and waited for with a time
// limit (killed past it).
#pragma once

#include <fcntl.h>         // open, fcntl
#include <signal.h>        // kill, signal
#include <sys/resource.h>  // setrlimit: no core file, file size limit
#include <sys/wait.h>      // waitpid
#include <unistd.h>        // fork, execv, dup2, chdir, pipe

#include <chrono>
#include <cstdlib>  // setenv
#include <functional>
#include <map>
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
                                         // (opened for writing, emptied)
                                         // instead of being kept, when not
                                         // empty
  bool stdoutClosed = false;             // no standard output at all
  bool noCoreFile = false;               // a signal that dumps core leaves
                                         // no core file (RLIMIT_CORE 0)
  bool stdoutPipe = false;               // standard output is a pipe this
                                         // process reads as it comes
  rlim_t fileSizeLimit = RLIM_INFINITY;  // largest file it may write
                                         // (RLIMIT_FSIZE)
  std::map<int, int> descriptors;        // the child's descriptor -> one of
                                         // this process's, shared as it is
                                         // (position, O_APPEND); set after
                                         // standard output and error, over
                                         // them too (out is then empty)
  std::vector<std::string> wrapper;      // a program and its arguments the
                                         // program runs under (a tracer),
                                         // followed by the program's path
                                         // and args; empty for none
  std::function<void(pid_t)> whileRunning;  // called once the child is
                                            // started; the time limit
                                            // counts from its return
};

// What the run gave.
struct ProgramResult {
  int status = -1;            // exit status; 128 + n when ended by signal
                              // n; -1 when killed at the time limit
  std::string out;            // standard output
  std::string err;            // standard error
  double secondsAfterSignal;  // from the signal sent to the end; 0 if none
  bool bySignal = false;      // a signal ended it (else it exited)
};

// Reads what the pipe holds now (all of it once its writers are gone) into
// bytes; the pipe does not block.
inline void ReadPipe(int fd, std::string* bytes) {
  char buffer[65536];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) {
    bytes->append(buffer, size_t(n));
  }
}

// The status of a child that waitpid reported: its exit status, or 128 + n
// when signal n ended it.
inline int ExitStatus(int waitStatus) {
  return WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus)
                               : 128 + WTERMSIG(waitStatus);
}

// Starts the program as a child as run says, its standard output into
// outPath (unless run names a file or a pipe: pipeWrite, the write end, whose
// read end pipeRead the child closes) and its standard error into errPath;
// the child's process id (-1 when fork failed).
inline pid_t StartProgram(const std::string& program, const ProgramRun& run,
                          const std::string& outPath,
                          const std::string& errPath, int pipeWrite = -1,
                          int pipeRead = -1) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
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
  const rlimit size = {run.fileSizeLimit, run.fileSizeLimit};
  setrlimit(RLIMIT_FSIZE, &size);
  const std::string& out = run.stdoutFile.empty() ? outPath : run.stdoutFile;
  dup2(pipeWrite >= 0
           ? pipeWrite
           : open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY, 0600),
       STDOUT_FILENO);
  dup2(open(errPath.c_str(), O_WRONLY | O_CREAT, 0600), STDERR_FILENO);
  if (run.stdoutClosed) close(STDOUT_FILENO);
  for (const auto& [child, shared] : run.descriptors) dup2(shared, child);
  if (pipeRead >= 0) close(pipeRead);
  std::vector<char*> argv;
  for (const std::string& word : run.wrapper) {
    argv.push_back(const_cast<char*>(word.c_str()));
  }
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : run.args) {
    argv.push_back(const_cast<char*>(arg.c_str()));
  }
  argv.push_back(nullptr);
  execv(argv[0], argv.data());
  _exit(127);
}

// Runs the program and waits for it.
inline ProgramResult RunProgram(const std::string& program,
                                const ProgramRun& run) {
  using Clock = std::chrono::steady_clock;
  TempDir logs;
  const std::string outPath = logs.File("stdout");
  const std::string errPath = logs.File("stderr");
  int fds[2] = {-1, -1};
  if (run.stdoutPipe && pipe(fds) != 0) {
    ProgramResult none;
    none.err = "no pipe";
    none.secondsAfterSignal = 0;
    return none;
  }
  const pid_t pid =
      StartProgram(program, run, outPath, errPath, fds[1], fds[0]);
  ProgramResult result;
  result.secondsAfterSignal = 0;
  if (run.stdoutPipe) {
    close(fds[1]);
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
  }
  if (pid > 0 && run.whileRunning) run.whileRunning(pid);
  const Clock::time_point start = Clock::now();
  Clock::time_point signalled = start;
  bool sent = run.signal == 0;
  int status = 0;
  for (;;) {
    if (run.stdoutPipe) ReadPipe(fds[0], &result.out);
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
    result.status = ExitStatus(status);
    result.bySignal = WIFSIGNALED(status);
  }
  if (run.signal != 0 && sent) {
    result.secondsAfterSignal =
        std::chrono::duration<double>(Clock::now() - signalled).count();
  }
  if (run.stdoutPipe) {
    ReadPipe(fds[0], &result.out);
    close(fds[0]);
  } else {
    result.out = ReadBytes(outPath);
  }
  result.err = ReadBytes(errPath);
  return result;
}

// A program started as a child as a ProgramRun says (its arguments,
// environment, ignored signals, limits, working folder, standard output to
// stdoutFile), going on while the test does; its standard error, and its
// standard output when no file is named, go to a folder of the object's
// own (limitSeconds, signal, stdoutPipe and whileRunning are RunProgram's
// alone). Killed (SIGKILL) if still running when the object goes.
class RunningProgram {
 public:
  // The status Wait() gives while the program is still running.
  static constexpr int kStillRunning = -1;

  RunningProgram(const std::string& program, const ProgramRun& run)
      : pid_(StartProgram(program, run, logs_.File("stdout"),
                          logs_.File("stderr"))) {}

  ~RunningProgram() {
    if (pid_ > 0 && status_ == kStillRunning) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;

  // Whether the program is still running.
  bool Running() {
    int status = 0;
    if (pid_ > 0 && status_ == kStillRunning &&
        waitpid(pid_, &status, WNOHANG) == pid_) {
      status_ = ExitStatus(status);
      bySignal_ = WIFSIGNALED(status);
    }
    return pid_ > 0 && status_ == kStillRunning;
  }

  // Sends the signal to the program.
  void Send(int signal) {
    if (Running()) kill(pid_, signal);
  }

  // How it ended (its exit status, or 128 + n when signal n ended it),
  // waiting up to the limit; kStillRunning when it has not ended by then.
  int Wait(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (Running() && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(kPollMilliseconds));
    }
    return status_;
  }

  // Whether a signal ended it (else it exited, or still runs).
  bool EndedBySignal() const { return bySignal_; }

 private:
  static constexpr int kPollMilliseconds = 10;  // between looks at it

  TempDir logs_;                // its standard error (and output)
  pid_t pid_;                   // the child, started by this object
  int status_ = kStillRunning;  // how it ended, once it has
  bool bySignal_ = false;       // a signal ended it
};
