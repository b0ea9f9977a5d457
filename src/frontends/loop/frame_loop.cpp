// frame loop — the real-time programs' frame loop.
#include "frontends/loop/frame_loop.h"

#include <cstdint>

#include "frontends/loop/pacer.h"

namespace {

constexpr int32_t kNoFrameLimit = 0;  // frameLimit: run until a key

}  // namespace

void LOOPRun(const DEMOFrontEnd* frontEnd, const LOOPTiming& timing) {
  PACEPacer pacer;
  PACEStart(&pacer, timing.fps, PACENow());
  int64_t frames = 0;
  DEMOEnterLoop();
  for (;;) {
    PACEWait(&pacer, timing.wake);
    // Asked after the wait, so a stop signal that cut the sleep short ends the loop before another
    // frame is drawn.
    if (timing.goOn != nullptr && !timing.goOn(frontEnd->context)) return;
    const signed char next = DEMONextFrame(frontEnd);
    ++frames;
    // With frameLimit 3 the loop returns right after the third frame, whatever code that frame
    // gave.
    if (timing.frameLimit != kNoFrameLimit && frames >= timing.frameLimit) {
      return;
    }
    if (next == kDEMOQuit) return;
    if (next == kDEMOReenter) DEMOEnterLoop();
  }
}
