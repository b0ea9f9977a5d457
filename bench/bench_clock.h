// Benchmark clocks: times in nanoseconds, in the pacer's units.
#pragma once

#include <sys/time.h>  // timeval
#include <time.h>      // clock_gettime

#include <cstdint>

#include "frontends/loop/pacer.h"

// Nanoseconds on the clock.
inline int64_t BenchNow(clockid_t clock) {
  timespec now = {};
  clock_gettime(clock, &now);
  return int64_t{now.tv_sec} * kPACENanosecondsPerSecond + now.tv_nsec;
}

// A time value (as getrusage gives) in nanoseconds.
inline int64_t BenchNanoseconds(const timeval& time) {
  return int64_t{time.tv_sec} * kPACENanosecondsPerSecond +
         int64_t{time.tv_usec} * kPACENanosecondsPerMicrosecond;
}
