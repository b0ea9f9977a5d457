// demo signals — handlers installed only over the default action, ending
// by a caught signal, and the SDL programs' stop request. No switches;
// depends on POSIX signals.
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

// The signal noted as the stop request; 0 while none was.
volatile sig_atomic_t gStopSignal = 0;

}  // namespace

// sigaction only over SIG_DFL.
bool DEMOCatchSignal(int signal, DEMOSignalHandler handler) {
  struct sigaction current = {};
  if (sigaction(signal, nullptr, &current) != 0) return false;
  if ((current.sa_flags & SA_SIGINFO) != 0) return false;
  if (current.sa_handler != SIG_DFL) return false;
  struct sigaction action = {};
  action.sa_handler = handler;
  action.sa_flags = SA_RESTART;
  sigfillset(&action.sa_mask);
  return sigaction(signal, &action, nullptr) == 0;
}

// The fixed list, then SIGRTMIN .. SIGRTMAX.
int DEMOCatchEndingSignals(DEMOSignalHandler handler) {
  int installed = 0;
  for (int signal : kEndingSignals) {
    if (DEMOCatchSignal(signal, handler)) ++installed;
  }
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) {
    if (DEMOCatchSignal(signal, handler)) ++installed;
  }
  return installed;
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
