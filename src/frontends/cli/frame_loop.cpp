// frame loop — the real-time programs' frame loop (see frame_loop.h).
// No switches. Depends on the scene and the pacer.
#include "frontends/cli/frame_loop.h"

#include <cstdint>

#include "demo/demo_scene.h"
#include "frontends/cli/pacer.h"

namespace {

constexpr int32_t kNoFrameLimit = 0;  // frameLimit: run until a key

}  // namespace

// Deadline, hooks around the frame step, the scene's word on going on.
void LOOPRun(const LOOPFrontEnd* frontEnd, int32_t fps, int32_t frameLimit) {
  void* context = frontEnd->context;
  PACEPacer pacer;
  PACEStart(&pacer, fps, PACENow());
  int64_t frames = 0;
  DEMOEnterLoop();
  for (;;) {
    PACEWait(&pacer, frontEnd->wake);
    if (!frontEnd->beforeFrame(context)) return;
    DEMOStepFrame();
    frontEnd->show(context);
    ++frames;
    if (frameLimit != kNoFrameLimit && frames >= frameLimit) return;
    if (!frontEnd->afterFrame(context)) return;
    if (!DEMOContinueLoop()) return;
  }
}
