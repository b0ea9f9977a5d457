// frame loop — the one frame loop of the programs that play the demo in
// real time (asciidemo-term, asciidemo-play): at each of the pacer's
// deadlines the scene's frame step, then the program shows the frame and
// reads its keys, and the loop goes on, enters the scene's loop again after
// Space, or ends after a quit key, the frame limit or the program's word.
// A program gives only what it does around the frame step, as hooks. No
// switches. Depends on the scene and the pacer.
#pragma once

#include <cstdint>  // int32_t

// What a program does around the frame step. Every hook but wake gets the
// context.
struct LOOPFrontEnd {
  void* context;                      // the program's own state (borrowed)
  bool (*wake)();                     // whether a signal that came must end
                                      // the wait for the deadline; null:
                                      // none does
  bool (*beforeFrame)(void* context);  // at the frame's start time, before
                                       // the step: false ends the loop
  void (*show)(void* context);         // the composed canvas to where the
                                       // program shows it
  bool (*afterFrame)(void* context);   // after showing (keys, a closed
                                       // window): false ends the loop
};

// Enters the scene's loop (DEMOEnterLoop), then repeats at fps frames per
// second (kPACEUnpaced: no waiting): wait for the deadline, beforeFrame,
// DEMOStepFrame, show, afterFrame, DEMOContinueLoop; ends when a hook says
// so, after a quit key, or once frameLimit frames were shown (0: no
// limit). The scene must be ready (DEMOSceneReady).
void LOOPRun(const LOOPFrontEnd* frontEnd, int32_t fps, int32_t frameLimit);
