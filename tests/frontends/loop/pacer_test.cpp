// Tests of the frame pacer shared by the real-time programs: start times of
// frames on a fake clock, steady, caught up after a late frame, started
// afresh after a stall, unpaced; and the real sleep, cut short by a signal
// whenever it comes.
#include "frontends/loop/pacer.h"

#include <gtest/gtest.h>
#include <signal.h>  // sigaction, raise

#include <cstdint>
#include <vector>

namespace {

constexpr int64_t kSecond = kPACENanosecondsPerSecond;
constexpr int64_t kMillisecond = kSecond / 1000;
constexpr int64_t kOrigin = 5 * kSecond;  // any clock reading

// A frame loop on a fake clock: each frame waits for its start time, then
// takes work(k) nanoseconds. Returns the times the frames started.
template <typename Work>
std::vector<int64_t> StartTimes(int32_t fps, int32_t frames, Work work) {
  PACEPacer pacer;
  PACEStart(&pacer, fps, kOrigin);
  int64_t now = kOrigin;
  std::vector<int64_t> starts;
  for (int32_t k = 0; k < frames; ++k) {
    const int64_t start = PACENext(&pacer, now);
    if (start > now) now = start;  // the sleep
    starts.push_back(now);
    now += work(k);
  }
  return starts;
}

TEST(PacerTest, SteadyRateWithoutDrift) {
  for (const int32_t fps : {60, 7, 1, 1000}) {
    SCOPED_TRACE(fps);
    // An hour of frames (a minute at 1 fps), each 1 ns shorter than the
    // period.
    const int32_t frames = fps == 1 ? 60 : fps * 3600;
    const int64_t period = kSecond / fps;
    const std::vector<int64_t> starts =
        StartTimes(fps, frames + 1, [&](int32_t) { return period - 1; });
    for (int32_t k = 0; k <= frames; k += fps) {
      ASSERT_EQ(starts[k], kOrigin + int64_t{k / fps} * kSecond) << k;
    }
    for (int32_t k = 1; k <= frames; ++k) {
      const int64_t gap = starts[k] - starts[k - 1];
      ASSERT_TRUE(gap == kSecond / fps || gap == kSecond / fps + 1) << k;
    }
  }
}

TEST(PacerTest, SlowFrameIsCaughtUpWithoutSkipping) {
  // At 100 fps frame 10 takes 45 ms: frames 11 .. 14 follow at once, one
  // frame each, and frame 15 is back on the 10 ms grid.
  const std::vector<int64_t> starts = StartTimes(100, 20, [](int32_t k) {
    return k == 10 ? 45 * kMillisecond : kMillisecond;
  });
  for (int32_t k = 0; k <= 10; ++k) {
    EXPECT_EQ(starts[k], kOrigin + k * 10 * kMillisecond) << k;
  }
  EXPECT_EQ(starts[11], kOrigin + 145 * kMillisecond);
  for (int32_t k = 12; k <= 14; ++k) {
    EXPECT_EQ(starts[k], starts[k - 1] + kMillisecond) << "late: at once";
  }
  for (int32_t k = 15; k < 20; ++k) {
    EXPECT_EQ(starts[k], kOrigin + k * 10 * kMillisecond) << "back on time";
  }
}

TEST(PacerTest, TerminalSlowerThanTheRateSetsThePace) {
  // Every frame takes 25 ms at 60 fps: frames follow each other at once
  // (the lag grows until it is too far behind, then starts afresh).
  const std::vector<int64_t> starts =
      StartTimes(60, 100, [](int32_t) { return 25 * kMillisecond; });
  for (int32_t k = 1; k < 100; ++k) {
    ASSERT_EQ(starts[k] - starts[k - 1], 25 * kMillisecond) << k;
  }
}

TEST(PacerTest, FarBehindStartsAfresh) {
  // A 2-second stall after frame 3 at 10 fps: no burst of 20 frames, the
  // next frame starts at once and the deadlines run from there.
  const std::vector<int64_t> starts = StartTimes(10, 8, [](int32_t k) {
    return k == 3 ? 2 * kSecond : kMillisecond;
  });
  const int64_t resumed = kOrigin + 300 * kMillisecond + 2 * kSecond;
  EXPECT_EQ(starts[4], resumed);
  for (int32_t k = 5; k < 8; ++k) {
    EXPECT_EQ(starts[k], resumed + (k - 4) * 100 * kMillisecond) << k;
  }
}

TEST(PacerTest, UnpacedNeverWaits) {
  const std::vector<int64_t> starts =
      StartTimes(kPACEUnpaced, 5, [](int32_t k) { return (k + 1) * 3; });
  EXPECT_EQ(starts, (std::vector<int64_t>{kOrigin, kOrigin + 3, kOrigin + 9,
                                          kOrigin + 18, kOrigin + 30}));
}

// The flag a test's signal handler sets, and whether the wake function has
// raised its signal yet.
volatile sig_atomic_t gSignalled = 0;
bool gRaised = false;

void NoteSignal(int) { gSignalled = 1; }

// Raises the signal the first time it is asked, just before the sleep would
// begin (where a check-then-sleep misses it), then says whether it came.
bool RaiseThenWake() {
  if (!gRaised) {
    gRaised = true;
    raise(SIGUSR1);
    return false;
  }
  return gSignalled != 0;
}

TEST(PacerTest, SignalJustBeforeTheSleepCutsItShort) {
  struct sigaction action = {};
  struct sigaction before = {};
  action.sa_handler = NoteSignal;
  sigaction(SIGUSR1, &action, &before);
  const int64_t start = PACENow();
  PACESleepUntil(start + 10 * kSecond, RaiseThenWake);
  const int64_t slept = PACENow() - start;
  sigaction(SIGUSR1, &before, nullptr);
  EXPECT_EQ(gSignalled, 1);
  EXPECT_LT(slept, 5 * kSecond) << "the signal was seen before the deadline";
}

}  // namespace
