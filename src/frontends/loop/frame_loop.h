// frame loop — the one loop of the programs that play the demo in real
// time: at each of the pacer's deadlines the scene's frame step
// (DEMONextFrame) with the program's front end, and after it the loop goes
// on, enters the scene's loop again after Space, or ends after a quit key,
// the frame limit or the program's word. A program gives only its front
// end (where the picture goes, its keys) and how the frames are timed.
#pragma once

#include <cstdint>  // int32_t

#include "demo/demo_scene.h"

// How a real-time program times its frames.
struct LOOPTiming {
  int32_t fps;          // frames per second; kPACEUnpaced: never wait
  int32_t frameLimit;   // frames to show before ending; 0: no limit
  bool (*wake)();       // whether a signal that came must end the wait for
                        // the deadline; null: none does
  bool (*goOn)(void* context);  // at the deadline, before the frame, with
                                // the front end's context: false ends the
                                // loop; null: always goes on
};

// Enters the scene's loop (DEMOEnterLoop), then repeats: wait for the
// deadline, goOn, DEMONextFrame with the front end, and what the quit code
// says; ends when goOn says so, after a quit key, or once frameLimit frames
// were shown. The scene must be ready (DEMOSceneReady).
void LOOPRun(const DEMOFrontEnd* frontEnd, const LOOPTiming& timing);
