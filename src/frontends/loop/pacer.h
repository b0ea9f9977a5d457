// pacer — the start times of frames at a steady rate for the programs that
// play the demo in real time: absolute deadlines on a monotonic clock, so
// rounding never adds up; a late frame follows at once and the ones after
// it catch up, every frame still one step of motion; far behind (a stopped
// process, a stalled output) the deadlines start afresh instead of a burst
// of frames.
//
// PACEStart and PACENext read no clock: times are passed in (nanoseconds on
// any monotonic clock), so they run in tests; PACEWait, PACENow and
// PACESleepUntil use the real clock for the programs. The time units below
// are the programs' one copy of them.
#pragma once

#include <cstdint>  // int32_t, int64_t

constexpr int64_t kPACEMillisecondsPerSecond = 1000;
constexpr int64_t kPACEMicrosecondsPerSecond = 1000 * 1000;
constexpr int64_t kPACENanosecondsPerSecond = 1000 * 1000 * 1000;
constexpr int64_t kPACEMicrosecondsPerMillisecond =
    kPACEMicrosecondsPerSecond / kPACEMillisecondsPerSecond;
constexpr int64_t kPACENanosecondsPerMillisecond =
    kPACENanosecondsPerSecond / kPACEMillisecondsPerSecond;
constexpr int64_t kPACENanosecondsPerMicrosecond =
    kPACENanosecondsPerSecond / kPACEMicrosecondsPerSecond;
constexpr int32_t kPACEUnpaced = 0;  // a rate of 0: never wait

// A frame that would start this long after its deadline or later starts a
// fresh run of deadlines instead (after a stop, a suspended process, a
// stalled terminal), so that no burst of frames follows.
constexpr int64_t kPACEMaxLagNanoseconds = kPACENanosecondsPerSecond / 4;

// Start times of frames at a steady rate: frame k of a run starts at
// origin + ⌊k × 10^9 / fps⌋ ns, exactly.
struct PACEPacer {
  int32_t fps;     // frames per second; kPACEUnpaced: never wait
  int64_t origin;  // start time of the run's first frame, ns
  int64_t index;   // frames of this run handed out so far
};

// Starts the deadlines at now with fps frames per second (kPACEUnpaced or
// more).
void PACEStart(PACEPacer* pacer, int32_t fps, int64_t now);

// The time the next frame should start, the current time being now: its
// deadline, even when that has passed; now itself when unpaced, or when the
// deadline is kPACEMaxLagNanoseconds or more in the past, which starts a
// fresh run of deadlines at now.
int64_t PACENext(PACEPacer* pacer, int64_t now);

// Sleeps until the next frame's start time (PACENext from now), or until a
// signal interrupts the sleep and wake (null: never) says so.
void PACEWait(PACEPacer* pacer, bool (*wake)());

// Nanoseconds on the monotonic clock.
int64_t PACENow();

// Sleeps until the monotonic time deadline, or until wake (null: never)
// says a signal that came must be seen at once, as when a handler has set a
// flag; a signal that comes at any moment of the call is seen.
void PACESleepUntil(int64_t deadline, bool (*wake)());
