// Tests of the real-time programs' shared frame loop, unpaced, with a front
// end and a word on going on that record what they were called for: the
// order around the frame step, the frame limit, the program's and the
// keys' ways of ending it, Space.
#include "frontends/loop/frame_loop.h"

#include <gtest/gtest.h>

#include <string>

#include "demo/demo_scene.h"
#include "frontends/loop/pacer.h"

namespace {

// What the hooks saw and what they are to do.
struct Recorder {
  std::string calls;     // 'g' go-on asked, 'p' presented, per frame
  int frames = 0;        // presents so far
  int endBeforeAt = 0;   // goOn says stop at this frame (1-based)
  int keyAt = 0;         // present hands key to the scene at this frame
  signed char key = 0;   // the key
};

bool GoOn(void* context) {
  Recorder* recorder = static_cast<Recorder*>(context);
  recorder->calls += 'g';
  return recorder->endBeforeAt != recorder->frames + 1;
}

void Present(void* context) {
  Recorder* recorder = static_cast<Recorder*>(context);
  recorder->calls += 'p';
  ++recorder->frames;
  if (recorder->keyAt == recorder->frames) DEMOKey(recorder->key);
}

TEST(FrameLoopTest, FramesAtTheDeadlinesUntilAnEnd) {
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
  const LoopCase cases[] = {
      {"the limit ends it after the frame", Recorder(), 3, "gpgpgp",
       kDEMOKeepRunning},
      {"a quit key ends it after that frame", quit, 0, "gpgp", kDEMOQuit},
      {"Space enters the loop again and goes on", space, 3, "gpgpgp",
       kDEMOKeepRunning},
      {"goOn ends it before the step", before, 0, "gpg", kDEMOKeepRunning},
  };
  DEMOInitScene(kDEMOScrollTextWindowed);
  ASSERT_TRUE(DEMOSceneReady());
  for (const LoopCase& c : cases) {
    SCOPED_TRACE(c.description);
    Recorder recorder = c.setup;
    const int32_t logoX = DEMOSceneState()->logoXIndex;
    DEMOSceneState()->logoBaseColumn = -1;  // set by an entry alone
    const DEMOFrontEnd frontEnd = {&recorder, Present};
    LOOPRun(&frontEnd, {kPACEUnpaced, c.limit, nullptr, GoOn});
    EXPECT_EQ(recorder.calls, c.calls);
    EXPECT_EQ(DEMOSceneState()->quitCode, c.quitCode);
    EXPECT_EQ(DEMOSceneState()->logoBaseColumn,
              DEMOLogoBaseColumn(DEMOSceneState()->canvas))
        << "the loop is entered";
    const int steps = recorder.frames;
    EXPECT_EQ(DEMOSceneState()->logoXIndex, (logoX + steps) % kDEMOLogoX.count)
        << "one step of motion per frame shown";
    DEMOSceneState()->quitCode = kDEMOKeepRunning;
  }
}

}  // namespace
