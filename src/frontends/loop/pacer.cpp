// pacer — frame deadlines and the monotonic clock.
#include "frontends/loop/pacer.h"

#include <poll.h>    // ppoll: a sleep that lets signals through alone
#include <signal.h>  // sigprocmask
#include <time.h>    // clock_gettime, clock_nanosleep

#include <cerrno>  // EINTR

namespace {

// ⌊k × 10^9 / fps⌋ without overflow for any frame count: whole seconds and
// the remainder apart.
int64_t offsetOfFrame(int64_t k, int32_t fps) {
  return k / fps * kPACENanosecondsPerSecond +
         k % fps * kPACENanosecondsPerSecond / fps;
}

}  // namespace

void PACEStart(PACEPacer* pacer, int32_t fps, int64_t now) {
  pacer->fps = fps;
  pacer->origin = now;
  pacer->index = 0;
}

int64_t PACENext(PACEPacer* pacer, int64_t now) {
  if (pacer->fps == kPACEUnpaced) return now;
  const int64_t deadline =
      pacer->origin + offsetOfFrame(pacer->index, pacer->fps);
  if (now - deadline >= kPACEMaxLagNanoseconds) {
    PACEStart(pacer, pacer->fps, now);
    pacer->index = 1;
    return now;
  }
  ++pacer->index;
  return deadline;
}

void PACEWait(PACEPacer* pacer, bool (*wake)()) {
  PACESleepUntil(PACENext(pacer, PACENow()), wake);
}

int64_t PACENow() {
  timespec now = {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t{now.tv_sec} * kPACENanosecondsPerSecond + now.tv_nsec;
}

// An absolute sleep, begun again after each signal. With wake, signals are
// held back between asking wake and sleeping, and let through only inside
// the sleep (ppoll's mask), so one that comes just before the sleep still
// cuts it short instead of waiting a whole frame.
void PACESleepUntil(int64_t deadline, bool (*wake)()) {
  if (wake == nullptr) {
    const timespec until = {
        static_cast<time_t>(deadline / kPACENanosecondsPerSecond),
        static_cast<long>(deadline % kPACENanosecondsPerSecond)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) ==
           EINTR) {
    }
    return;
  }
  sigset_t all;
  sigset_t before;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &before);
  for (;;) {
    if (wake()) break;
    const int64_t left = deadline - PACENow();
    if (left <= 0) break;
    const timespec span = {
        static_cast<time_t>(left / kPACENanosecondsPerSecond),
        static_cast<long>(left % kPACENanosecondsPerSecond)};
    ppoll(nullptr, 0, &span, &before);
  }
  sigprocmask(SIG_SETMASK, &before, nullptr);
}
