// pacer — frame deadlines at a steady rate, and the monotonic clock the
// programs read them on (see pacer.h). No switches. Depends on POSIX clocks.
#include "frontends/cli/pacer.h"

#include <time.h>  // clock_gettime, clock_nanosleep

#include <cerrno>  // EINTR

namespace {

// ⌊k × 10^9 / fps⌋ without overflow for any frame count: whole seconds and
// the remainder apart.
int64_t offsetOfFrame(int64_t k, int32_t fps) {
  return k / fps * kPACENanosecondsPerSecond +
         k % fps * kPACENanosecondsPerSecond / fps;
}

}  // namespace

// A fresh run of deadlines from now.
void PACEStart(PACEPacer* pacer, int32_t fps, int64_t now) {
  pacer->fps = fps;
  pacer->origin = now;
  pacer->index = 0;
}

// The run's next deadline, or a fresh run when too far behind.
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

// The next deadline, slept to.
void PACEWait(PACEPacer* pacer, bool (*wake)()) {
  PACESleepUntil(PACENext(pacer, PACENow()), wake);
}

// CLOCK_MONOTONIC in nanoseconds.
int64_t PACENow() {
  timespec now = {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t{now.tv_sec} * kPACENanosecondsPerSecond + now.tv_nsec;
}

// An absolute sleep, begun again after each signal unless told to wake.
void PACESleepUntil(int64_t deadline, bool (*wake)()) {
  const timespec until = {
      static_cast<time_t>(deadline / kPACENanosecondsPerSecond),
      static_cast<long>(deadline % kPACENanosecondsPerSecond)};
  while ((wake == nullptr || !wake()) &&
         clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) ==
             EINTR) {
  }
}
