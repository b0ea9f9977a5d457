// signals — catching the signals that end a process, and the
// programs' stop request with its watchdog. A handler goes only where the
// signal still has its default action, so a signal the caller ignores
// (nohup's SIGHUP) stays ignored and a handler installed first (a
// sanitizer's) stays in place; a program that caught such a signal ends by
// it, as if never caught (status 128 + the signal's number to a shell). No
// switches.
#pragma once

#include <csignal>  // sig_atomic_t, SIGINT, SIGTERM, SIGHUP, SIGQUIT

// A signal handler: gets the signal's number.
using SIGNALSHandler = void (*)(int);

// The stop signals: what the user or the system sends to end a program that
// has something to put back first (a terminal, viewers' terminals, a video
// mode), each caught where the caller left its default action.
inline constexpr int kSIGNALSStop[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Installs the handler for the signal when the signal's action is the
// default one; the handler runs with every signal blocked, and the system
// calls it interrupts are restarted. True when installed; false, changing nothing,
// when the signal is ignored, already handled, or cannot be caught.
bool SIGNALSCatch(int signal, SIGNALSHandler handler);

// SIGNALSCatch for every catchable signal whose default action ends the
// process (the real-time ones included). Returns how many were installed.
int SIGNALSCatchEnding(SIGNALSHandler handler);

// Whether the signal's default action ends the process (SIGKILL included).
bool SIGNALSEnds(int signal);

// Restores the signal's default action, unblocks it and raises it, so the
// process ends by that signal. Safe in a signal handler. Returns only for a
// signal whose default action does not end the process.
void SIGNALSDieOf(int signal);

// Ends the process after the stop signal was caught and what the program
// changed was put back: by that signal, as if never caught
// (SIGNALSDieOf), except SIGQUIT, whose default action also dumps core:
// exit status 128 + SIGQUIT then, and no core file, since an end asked for
// is no crash. Safe in a signal handler (the exit is _exit: nothing left in
// stdio's buffers is written). Returns only for a signal whose default
// action does not end the process.
void SIGNALSEndByStop(int signal);

// A handler that notes the signal as the program's stop request.
void SIGNALSNoteStop(int signal);

// SIGNALSCatch for every catchable signal whose default action ends the
// process, with one handler: it notes the signal as the stop request
// (SIGNALSNoted), so that the program can restore what it changed (a
// full-screen mode) and then end by that signal; but a fault of the
// program's own instructions (SIGSEGV, SIGBUS, SIGFPE or SIGILL raised by
// the kernel, not sent by a process) ends the process at once by that
// signal, since returning would run the faulting instruction again. Returns
// how many were installed.
int SIGNALSCatchStop();

// The signal noted by SIGNALSNoteStop; 0 while none was.
int SIGNALSNoted();

// Forgets the noted stop signal (for tests).
void SIGNALSClearNoted();

// Starts a watchdog: once a stop signal is noted (SIGNALSNoteStop or
// SIGNALSCatchStop' handler), the process has that many milliseconds to
// end; past them the watchdog ends it with exit status 128 + the noted
// signal's number (by _exit: nothing put back, nothing flushed), whatever
// the program is waiting in (a display server that no longer answers). The
// watchdog is a thread of its own, with every signal blocked. Call once,
// before a stop signal can come. False when the thread cannot be started.
bool SIGNALSWatchStop(int milliseconds);
