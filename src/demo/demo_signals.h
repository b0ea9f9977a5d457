// demo signals — how the programs catch the signals that end a process:
// a handler goes only where the signal still has its default action, so a
// signal the caller ignores (nohup's SIGHUP) stays ignored and a handler
// someone else installed first (a sanitizer's) stays in place; and how a
// program that caught such a signal ends by it, as if never caught (status
// 128 + the signal's number to a shell). The programs' stop request lives
// here too, and the one way a program with a screen to restore catches
// every ending signal as a stop request. No switches; depends on POSIX
// signals.
#pragma once

#include <csignal>  // sig_atomic_t

// A signal handler: gets the signal's number.
using DEMOSignalHandler = void (*)(int);

// Installs the handler for the signal when the signal's action is the
// default one; the handler runs with every signal blocked, and calls it
// interrupts are restarted. True when installed; false, changing nothing,
// when the signal is ignored, already handled, or cannot be caught.
bool DEMOCatchSignal(int signal, DEMOSignalHandler handler);

// DEMOCatchSignal for every catchable signal whose default action ends the
// process (the real-time ones included). Returns how many were installed.
int DEMOCatchEndingSignals(DEMOSignalHandler handler);

// Whether the signal's default action ends the process (SIGKILL included).
bool DEMOSignalEnds(int signal);

// Restores the signal's default action, unblocks it and raises it, so the
// process ends by that signal. Safe in a signal handler. Returns only for a
// signal whose default action does not end the process.
void DEMODieOfSignal(int signal);

// A handler that notes the signal as the program's stop request.
void DEMONoteStopSignal(int signal);

// DEMOCatchSignal for every catchable signal whose default action ends the
// process, with one handler: it notes the signal as the stop request
// (DEMOStopSignal), so that the program can restore what it changed (a
// full-screen mode) and then end by that signal; but a fault of the
// program's own instructions (SIGSEGV, SIGBUS, SIGFPE or SIGILL raised by
// the kernel, not sent by a process) ends the process at once by that
// signal, since returning would run the faulting instruction again. Returns
// how many were installed.
int DEMOCatchStopSignals();

// The signal noted by DEMONoteStopSignal; 0 while none was.
int DEMOStopSignal();

// Forgets the noted stop signal (for tests).
void DEMOClearStopSignal();
