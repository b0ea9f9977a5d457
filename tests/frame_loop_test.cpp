// Tests of the real-time programs' shared frame loop, unpaced, with hooks
// that record what they were called for: the order around the frame step,
// the frame limit, the hooks' and the keys' ways of ending it, Space.
#include "frontends/cli/frame_loop.h"

#include <gtest/gtest.h>

#include <string>

#include "demo/demo_scene.h"
#include "frontends/cli/pacer.h"

namespace {

// What the hooks saw and what they are to do.
struct Recorder {
  std::string calls;     // 'b' before, 's' show, 'a' after, per frame
  int frames = 0;        // shows so far
  int endBeforeAt = 0;   // beforeFrame says stop at this frame (1-based)
  int endAfterAt = 0;    // afterFrame says stop at this show
  int keyAt = 0;         // afterFrame hands key to the scene at this show
  signed char key = 0;   // the key
};

bool Before(void* context) {
  Recorder* recorder = static_cast<Recorder*>(context);
  recorder->calls += 'b';
  return recorder->endBeforeAt != recorder->frames + 1;
}

void Show(void* context) {
  Recorder* recorder = static_cast<Recorder*>(context);
  recorder->calls += 's';
  ++recorder->frames;
}

bool After(void* context) {
  Recorder* recorder = static_cast<Recorder*>(context);
  recorder->calls += 'a';
  if (recorder->keyAt == recorder->frames) DEMOKey(recorder->key);
  return recorder->endAfterAt != recorder->frames;
}

TEST(FrameLoopTest, HooksAroundTheFrameStepUntilAnEnd) {
  struct LoopCase {
    const char* description;
    Recorder setup;
    int limit;
    const char* calls;     // what the hooks saw
    signed char quitCode;  // at the end: Space's was cleared by the entry
  };
  Recorder quit;
  quit.keyAt = 2;
  quit.key = 'q';
  Recorder space;
  space.keyAt = 1;
  space.key = ' ';
  Recorder before;
  before.endBeforeAt = 2;
  Recorder after;
  after.endAfterAt = 2;
  const LoopCase cases[] = {
      {"the limit ends it after the show", Recorder(), 3, "bsabsabs",
       kDEMOKeepRunning},
      {"a quit key ends it after that frame", quit, 0, "bsabsa", kDEMOQuit},
      {"Space enters the loop again and goes on", space, 3, "bsabsabs",
       kDEMOKeepRunning},
      {"beforeFrame ends it before the step", before, 0, "bsab",
       kDEMOKeepRunning},
      {"afterFrame ends it", after, 0, "bsabsa", kDEMOKeepRunning},
  };
  DEMOInitScene();
  ASSERT_TRUE(DEMOSceneReady());
  for (const LoopCase& c : cases) {
    SCOPED_TRACE(c.description);
    Recorder recorder = c.setup;
    const int32_t logoX = DEMOSceneState()->logoXIndex;
    const LOOPFrontEnd frontEnd = {&recorder, nullptr, Before, Show, After};
    LOOPRun(&frontEnd, kPACEUnpaced, c.limit);
    EXPECT_EQ(recorder.calls, c.calls);
    EXPECT_EQ(DEMOSceneState()->quitCode, c.quitCode);
    const int steps = recorder.frames;
    EXPECT_EQ(DEMOSceneState()->logoXIndex, (logoX + steps) % kDEMOLogoX.count)
        << "one step of motion per frame shown";
    DEMOSceneState()->quitCode = kDEMOKeepRunning;
  }
}

}  // namespace
