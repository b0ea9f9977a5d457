// demo signals — handlers installed only over the default action, ending
// by a caught signal, and the programs' stop request. No switches; depends
// on POSIX signals.
#include "demo/demo_signals.h"

#include <signal.h>  // sigaction, sigprocmask, raise, SIGRTMIN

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

// The signal noted as the stop request; 0 while none was.
volatile sig_atomic_t gStopSignal = 0;

// The action of a plain handler: every signal blocked while it runs,
// interrupted calls restarted.
struct sigaction actionOf(DEMOSignalHandler handler) {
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

// The stop handler: a fault ends the process now, anything else is noted.
void noteStopOrDie(int signal, siginfo_t* info, void*) {
  if (isFault(signal, info)) DEMODieOfSignal(signal);
  gStopSignal = signal;
}

}  // namespace

// sigaction only over SIG_DFL.
bool DEMOCatchSignal(int signal, DEMOSignalHandler handler) {
  return installOverDefault(signal, actionOf(handler));
}

// The plain handler for every ending signal.
int DEMOCatchEndingSignals(DEMOSignalHandler handler) {
  return installForEndingSignals(actionOf(handler));
}

// The stop handler, which sees how the signal came, for every ending
// signal.
int DEMOCatchStopSignals() {
  struct sigaction action = {};
  action.sa_sigaction = noteStopOrDie;
  action.sa_flags = SA_RESTART | SA_SIGINFO;
  sigfillset(&action.sa_mask);
  return installForEndingSignals(action);
}

// The list, the real-time range and SIGKILL.
bool DEMOSignalEnds(int signal) {
  if (signal == SIGKILL) return true;
  if (signal >= SIGRTMIN && signal <= SIGRTMAX) return true;
  for (int ending : kEndingSignals) {
    if (ending == signal) return true;
  }
  return false;
}

// Default action, unblocked, raised (all three are async-signal-safe).
void DEMODieOfSignal(int signal) {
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

// Stores the number; the frame loop reads it.
void DEMONoteStopSignal(int signal) { gStopSignal = signal; }

// The stored number.
int DEMOStopSignal() { return gStopSignal; }

// Back to 0.
void DEMOClearStopSignal() { gStopSignal = 0; }
