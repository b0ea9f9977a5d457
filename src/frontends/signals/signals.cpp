// signals — handlers installed only over the default action, ending
// by a caught signal, and the programs' stop request with its watchdog.
#include "frontends/signals/signals.h"

#include <pthread.h>    // pthread_create, pthread_sigmask: the watchdog
#include <semaphore.h>  // sem_post: the one wake-up a handler may give
#include <signal.h>     // sigaction, sigprocmask, raise, SIGRTMIN
#include <time.h>       // clock_nanosleep
#include <unistd.h>     // _exit

#include <cerrno>
#include <cstdint>  // intptr_t

namespace {

// The signals below the real-time range whose default action ends the
// process and that a handler can catch (SIGKILL cannot be).
constexpr int kEndingSignals[] = {
    SIGHUP,  SIGINT,    SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,    SIGFPE,
    SIGUSR1, SIGSEGV,   SIGUSR2, SIGPIPE, SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU,
    SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS,
};

// The signals by which the kernel reports a fault of the running
// instruction; a handler that returns from one runs that instruction again.
constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};

constexpr int kShellSignalBase = 128;  // a shell's status for signal n
constexpr int kMillisecondsPerSecond = 1000;
constexpr long kNanosecondsPerMillisecond = 1000 * 1000;

// The signal noted as the stop request; 0 while none was.
volatile sig_atomic_t gStopSignal = 0;
// The watchdog runs and waits on gStopNoted.
volatile sig_atomic_t gWatching = 0;
// Posted for every stop signal noted while the watchdog runs.
sem_t gStopNoted;

// The action of a plain handler: every signal blocked while it runs,
// interrupted calls restarted.
struct sigaction actionOf(SIGNALSHandler handler) {
  struct sigaction action = {};
  action.sa_handler = handler;
  action.sa_flags = SA_RESTART;
  sigfillset(&action.sa_mask);
  return action;
}

// Installs the action for the signal where its action is the default one.
bool installOverDefault(int signal, const struct sigaction& action) {
  struct sigaction current = {};
  if (sigaction(signal, nullptr, &current) != 0) return false;
  if ((current.sa_flags & SA_SIGINFO) != 0) return false;
  if (current.sa_handler != SIG_DFL) return false;
  return sigaction(signal, &action, nullptr) == 0;
}

// installOverDefault for the fixed list, then SIGRTMIN .. SIGRTMAX; how
// many were installed.
int installForEndingSignals(const struct sigaction& action) {
  int installed = 0;
  for (int signal : kEndingSignals) {
    if (installOverDefault(signal, action)) ++installed;
  }
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) {
    if (installOverDefault(signal, action)) ++installed;
  }
  return installed;
}

// Whether the kernel raised the signal for the instruction that runs (a
// positive code; a process's kill, tgkill or sigqueue gives 0 or less).
bool isFault(int signal, const siginfo_t* info) {
  if (info == nullptr || info->si_code <= 0) return false;
  for (int fault : kFaultSignals) {
    if (fault == signal) return true;
  }
  return false;
}

// Notes the stop signal and wakes the watchdog (both async-signal-safe).
void noteStop(int signal) {
  gStopSignal = signal;
  if (gWatching != 0) sem_post(&gStopNoted);
}

// The stop handler: a fault ends the process now, anything else is noted.
void noteStopOrDie(int signal, siginfo_t* info, void*) {
  if (isFault(signal, info)) SIGNALSDieOf(signal);
  noteStop(signal);
}

// The watchdog: waits for the first stop signal, then for the time given
// (as the argument), then ends the process, which is still running.
void* watchStop(void* limit) {
  const intptr_t milliseconds = reinterpret_cast<intptr_t>(limit);
  while (sem_wait(&gStopNoted) != 0 && errno == EINTR) {
  }
  timespec left = {};
  left.tv_sec = milliseconds / kMillisecondsPerSecond;
  left.tv_nsec =
      milliseconds % kMillisecondsPerSecond * kNanosecondsPerMillisecond;
  while (clock_nanosleep(CLOCK_MONOTONIC, 0, &left, &left) == EINTR) {
  }
  _exit(kShellSignalBase + gStopSignal);
}

}  // namespace

bool SIGNALSCatch(int signal, SIGNALSHandler handler) {
  return installOverDefault(signal, actionOf(handler));
}

int SIGNALSCatchEnding(SIGNALSHandler handler) {
  return installForEndingSignals(actionOf(handler));
}

// SA_SIGINFO, so that the handler sees whether the kernel raised a fault.
int SIGNALSCatchStop() {
  struct sigaction action = {};
  action.sa_sigaction = noteStopOrDie;
  action.sa_flags = SA_RESTART | SA_SIGINFO;
  sigfillset(&action.sa_mask);
  return installForEndingSignals(action);
}

bool SIGNALSEnds(int signal) {
  if (signal == SIGKILL) return true;
  if (signal >= SIGRTMIN && signal <= SIGRTMAX) return true;
  for (int ending : kEndingSignals) {
    if (ending == signal) return true;
  }
  return false;
}

// All three calls are async-signal-safe.
void SIGNALSDieOf(int signal) {
  struct sigaction byDefault = {};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  sigaction(signal, &byDefault, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  raise(signal);
}

void SIGNALSEndByStop(int signal) {
  if (signal == SIGQUIT) _exit(kShellSignalBase + signal);
  SIGNALSDieOf(signal);
}

void SIGNALSNoteStop(int signal) { noteStop(signal); }

int SIGNALSNoted() { return gStopSignal; }

void SIGNALSClearNoted() { gStopSignal = 0; }

// The thread is started with every signal blocked so that it inherits that
// mask: the handlers run on the program's own threads.
bool SIGNALSWatchStop(int milliseconds) {
  if (sem_init(&gStopNoted, 0, 0) != 0) return false;
  sigset_t all;
  sigset_t previous;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  pthread_t thread;
  const bool started =
      pthread_create(&thread, nullptr, watchStop,
                     reinterpret_cast<void*>(intptr_t{milliseconds})) == 0;
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (!started) return false;
  pthread_detach(thread);
  gWatching = 1;
  return true;
}
