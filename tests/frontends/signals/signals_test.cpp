// Tests of the shared signal handling: handlers only over the default
// action, ending by a caught signal, the programs' stop request, how they
// end after one, and the watchdog that ends a program stuck after one.
// Every disposition is changed in a forked child, so this process keeps its
// own.
#include "frontends/signals/signals.h"

#include <gtest/gtest.h>
#include <signal.h>        // sigaction, kill
#include <sys/mman.h>      // mmap: a page no access may touch
#include <sys/resource.h>  // setrlimit: no core files
#include <sys/wait.h>      // waitpid
#include <unistd.h>        // fork, _exit, sysconf

#include <chrono>
#include <functional>
#include <iterator>  // std::size
#include <string>

#include "demo/demo.h"

namespace {

constexpr int kChildPassed = 0;  // the child's status when its checks held
constexpr int kChildFailed = 1;

// Runs body in a forked child; its wait status.
int WaitStatusOfChild(const std::function<bool()>& body) {
  const pid_t pid = fork();
  if (pid == 0) {
    const rlimit noCore = {0, 0};  // SIGQUIT and the like dump no core
    setrlimit(RLIMIT_CORE, &noCore);
    _exit(body() ? kChildPassed : kChildFailed);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

// Runs body in a forked child; how the child ended, as a shell tells it:
// its exit status, or 128 + the signal that ended it.
int InChild(const std::function<bool()>& body) {
  const int status = WaitStatusOfChild(body);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The handler currently installed for the signal.
SIGNALSHandler HandlerOf(int signal) {
  struct sigaction current = {};
  sigaction(signal, nullptr, &current);
  return current.sa_handler;
}

// A handler that does nothing (a stand-in for someone else's).
void OtherHandler(int) {}

// A handler that ends the process by the signal it got.
void DieHandler(int signal) { SIGNALSDieOf(signal); }

TEST(SignalsTest, HandlerGoesOnlyWhereTheActionIsTheDefault) {
  struct CatchCase {
    const char* description;
    SIGNALSHandler before;  // the action found
    bool installed;
  };
  const CatchCase cases[] = {
      {"default action", SIG_DFL, true},
      // Bad rows: actions that are not ours to replace.
      {"ignored, as under nohup", SIG_IGN, false},
      {"someone else's handler", OtherHandler, false},
  };
  for (const CatchCase& c : cases) {
    SCOPED_TRACE(c.description);
    const int ended = InChild([&c] {
      signal(SIGHUP, c.before);
      const bool installed = SIGNALSCatch(SIGHUP, SIGNALSNoteStop);
      const SIGNALSHandler after = HandlerOf(SIGHUP);
      return installed == c.installed &&
             after == (c.installed ? SIGNALSNoteStop : c.before);
    });
    EXPECT_EQ(ended, kChildPassed);
  }
  // An ignored signal stays ignored: sending it changes nothing.
  EXPECT_EQ(InChild([] {
              signal(SIGHUP, SIG_IGN);
              SIGNALSCatch(SIGHUP, DieHandler);
              kill(getpid(), SIGHUP);
              return true;
            }),
            kChildPassed);
}

TEST(SignalsTest, EveryEndingSignalIsCaughtAndNoOther) {
  struct EndCase {
    const char* description;
    int signal;
    bool ends;  // the default action ends the process
  };
  const EndCase cases[] = {
      {"SIGHUP", SIGHUP, true},
      {"SIGINT", SIGINT, true},
      {"SIGQUIT", SIGQUIT, true},
      {"SIGUSR1", SIGUSR1, true},
      {"SIGUSR2", SIGUSR2, true},
      {"SIGPIPE", SIGPIPE, true},
      {"SIGALRM", SIGALRM, true},
      {"SIGTERM", SIGTERM, true},
      {"SIGVTALRM", SIGVTALRM, true},
      {"SIGPROF", SIGPROF, true},
      {"SIGXCPU", SIGXCPU, true},
      {"SIGPWR", SIGPWR, true},
      {"SIGRTMIN", SIGRTMIN, true},
      {"SIGRTMAX", SIGRTMAX, true},
      // Bad rows: their default action leaves the process running.
      {"SIGCHLD", SIGCHLD, false},
      {"SIGWINCH", SIGWINCH, false},
      {"SIGCONT", SIGCONT, false},
      {"SIGTSTP", SIGTSTP, false},
      {"SIGURG", SIGURG, false},
  };
  for (const EndCase& c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(SIGNALSEnds(c.signal), c.ends);
    // Caught: the handler ends the child by the same signal.
    const int ended = InChild([&c] {
      SIGNALSCatchEnding(DieHandler);
      if ((HandlerOf(c.signal) == DieHandler) != c.ends) return false;
      if (c.ends) kill(getpid(), c.signal);
      return !c.ends;
    });
    EXPECT_EQ(ended, c.ends ? 128 + c.signal : kChildPassed);
  }
  EXPECT_TRUE(SIGNALSEnds(SIGKILL));
  // What the caller ignores is left ignored.
  EXPECT_EQ(InChild([] {
              signal(SIGTERM, SIG_IGN);
              SIGNALSCatchEnding(DieHandler);
              return HandlerOf(SIGTERM) == SIG_IGN &&
                     HandlerOf(SIGINT) == DieHandler;
            }),
            kChildPassed);
}

TEST(SignalsTest, DyingOfASignalWorksWhereTheSignalIsBlocked) {
  // Inside its own handler the signal is blocked, and here every other one
  // too; the process still ends by it at once.
  for (int number : {SIGTERM, SIGINT, SIGUSR2}) {
    SCOPED_TRACE(number);
    EXPECT_EQ(InChild([number] {
                SIGNALSCatch(number, DieHandler);
                raise(number);
                return false;  // not reached
              }),
              128 + number);
  }
  EXPECT_EQ(InChild([] {
              sigset_t all;
              sigfillset(&all);
              sigprocmask(SIG_BLOCK, &all, nullptr);
              SIGNALSDieOf(SIGALRM);
              return false;
            }),
            128 + SIGALRM);
  // A signal whose default action is to be ignored returns.
  EXPECT_EQ(InChild([] {
              SIGNALSDieOf(SIGCHLD);
              return true;
            }),
            kChildPassed);
}

// The signals the kernel raises for a faulting instruction: a sanitizer's
// handlers for them are put back to the default first, so that the stop
// handler goes in.
constexpr int kFaults[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};
constexpr rlim_t kSpinSeconds = 2;  // CPU seconds a child may spin

TEST(SignalsTest, StopHandlerNotesSentSignalsAndEndsAtAFault) {
  struct StopCase {
    const char* description;
    std::function<void()> cause;  // brings the signal about
    int signal;
    bool noted;  // noted and returned from; else the child ends by it
  };
  const StopCase cases[] = {
      {"SIGTERM sent", [] { kill(getpid(), SIGTERM); }, SIGTERM, true},
      {"SIGQUIT sent", [] { kill(getpid(), SIGQUIT); }, SIGQUIT, true},
      {"a real-time signal sent",
       [] { kill(getpid(), SIGRTMIN + 1); }, SIGRTMIN + 1, true},
      // A fault signal sent by a process is a stop request like any other.
      {"SIGSEGV sent", [] { kill(getpid(), SIGSEGV); }, SIGSEGV, true},
      {"SIGFPE raised by the program", [] { raise(SIGFPE); }, SIGFPE, true},
      // Bad rows: faults of the running instruction; returning would run it
      // again for ever.
      {"write to a page without access",
       [] {
         void* page = mmap(nullptr, size_t(sysconf(_SC_PAGESIZE)), PROT_NONE,
                           MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
         *static_cast<volatile char*>(page) = 1;
       },
       SIGSEGV, false},
      {"an illegal instruction", [] { __builtin_trap(); }, SIGILL, false},
  };
  for (const StopCase& c : cases) {
    SCOPED_TRACE(c.description);
    const int ended = InChild([&c] {
      // A handler that returned from a fault would spin on it: the CPU
      // limit then kills the child (SIGKILL) instead of hanging the test.
      const rlimit cpu = {kSpinSeconds, kSpinSeconds + 1};
      setrlimit(RLIMIT_CPU, &cpu);
      for (int fault : kFaults) signal(fault, SIG_DFL);
      SIGNALSClearNoted();
      if (SIGNALSCatchStop() == 0) return false;
      c.cause();
      return SIGNALSNoted() == c.signal;
    });
    EXPECT_EQ(ended, c.noted ? kChildPassed : 128 + c.signal);
  }
  // What the caller ignores is left ignored.
  EXPECT_EQ(InChild([] {
              signal(SIGHUP, SIG_IGN);
              SIGNALSCatchStop();
              kill(getpid(), SIGHUP);
              return HandlerOf(SIGHUP) == SIG_IGN && SIGNALSNoted() == 0;
            }),
            kChildPassed);
}

TEST(SignalsTest, StopSignalsEndByThemselvesButSigquitByExit) {
  struct EndCase {
    const char* description;
    int signal;
    bool byExit;  // an exit status 128 + the signal; else the signal itself
  };
  const EndCase cases[] = {
      {"SIGINT", SIGINT, false},
      {"SIGTERM", SIGTERM, false},
      {"SIGHUP", SIGHUP, false},
      // Its default action dumps core: a stop asked for is no crash.
      {"SIGQUIT", SIGQUIT, true},
  };
  int listed = 0;
  for (const EndCase& c : cases) {
    SCOPED_TRACE(c.description);
    for (int stop : kSIGNALSStop) listed += stop == c.signal ? 1 : 0;
    // Ended from its own handler, where the signal is blocked.
    const int status = WaitStatusOfChild([&c] {
      SIGNALSCatch(c.signal, SIGNALSEndByStop);
      raise(c.signal);
      return false;  // not reached
    });
    ASSERT_EQ(WIFEXITED(status), c.byExit);
    if (c.byExit) {
      EXPECT_EQ(WEXITSTATUS(status), 128 + c.signal);
    } else {
      EXPECT_EQ(WTERMSIG(status), c.signal);
    }
  }
  EXPECT_EQ(listed, int(std::size(kSIGNALSStop)))
      << "each stop signal once, and only these";
}

// A watchdog's limit in the tests, and what a child stuck past it waits.
constexpr int kWatchMilliseconds = 200;
constexpr unsigned kStuckSeconds = 10;

TEST(SignalsTest, WatchdogEndsAProgramStuckAfterAStopSignal) {
  struct WatchCase {
    const char* description;
    std::function<void()> afterSignal;  // what the child does then
    bool byWatchdog;  // exit status 128 + SIGINT; else by the signal itself
  };
  const WatchCase cases[] = {
      {"stuck in a call", [] { sleep(kStuckSeconds); }, true},
      {"stuck with every signal blocked",
       [] {
         sigset_t all;
         sigfillset(&all);
         sigprocmask(SIG_BLOCK, &all, nullptr);
         sleep(kStuckSeconds);
       },
       true},
      // Bad row: a program that ends in time ends its own way.
      {"ends by the signal in time", [] { SIGNALSDieOf(SIGINT); }, false},
  };
  for (const WatchCase& c : cases) {
    SCOPED_TRACE(c.description);
    const auto start = std::chrono::steady_clock::now();
    const int status = WaitStatusOfChild([&c] {
      if (!SIGNALSWatchStop(kWatchMilliseconds)) return false;
      SIGNALSCatchStop();
      kill(getpid(), SIGINT);
      c.afterSignal();
      return false;
    });
    const double seconds = std::chrono::duration<double>(
                               std::chrono::steady_clock::now() - start)
                               .count();
    ASSERT_EQ(WIFEXITED(status), c.byWatchdog);
    if (c.byWatchdog) {
      EXPECT_EQ(WEXITSTATUS(status), 128 + SIGINT);
      EXPECT_GE(seconds, kWatchMilliseconds / 1000.0);
    } else {
      EXPECT_EQ(WTERMSIG(status), SIGINT);
    }
    EXPECT_LT(seconds, kStuckSeconds / 2.0);
  }
  // Without a stop signal the watchdog never acts.
  EXPECT_EQ(InChild([] {
              if (!SIGNALSWatchStop(kWatchMilliseconds / 4)) return false;
              SIGNALSCatchStop();
              usleep(kWatchMilliseconds * 1000);
              return true;
            }),
            kChildPassed);
}

TEST(SignalsTest, StopSignalEndsTheFrameLoopLikeAQuitKey) {
  DEMOVideo* driver = DEMOVideoState();
  const DEMOVideo savedDriver = *driver;
  driver->keyboard = nullptr;  // no keys: only the signal can act
  DEMOScene* state = DEMOSceneState();
  const DEMOScene saved = *state;
  state->quitCode = kDEMOKeepRunning;
  SIGNALSClearNoted();
  DEMOPollKeys();
  EXPECT_EQ(state->quitCode, kDEMOKeepRunning) << "no signal, no quit";
  SIGNALSNoteStop(SIGTERM);
  EXPECT_EQ(SIGNALSNoted(), SIGTERM);
  state->quitCode = kDEMOReenter;  // Space in the same frame
  DEMOPollKeys();
  EXPECT_EQ(state->quitCode, kDEMOQuit);
  SIGNALSClearNoted();
  EXPECT_EQ(SIGNALSNoted(), 0);
  *state = saved;
  *driver = savedDriver;
}

}  // namespace
