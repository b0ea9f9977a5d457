// demo — the driver of the SDL programs asciidemo and asciidemo-fullscreen:
// start-up, the frame loop, key handling and shutdown over the display and
// the keyboard, on top of the display-free scene (demo_scene.h).
//
// One frame of the SDL programs: the scene's frame step (compose, advance),
// then the canvas rendered into the frame image, shown, and the keyboard
// polled. There is no timing: every motion moves one table step per frame.
// The build settings SDLDPYVideoFlags (sdldpy.h) and DEMOScrollText
// (demo_scene.h) default to the windowed program's; the full-screen program
// defines both. No switches. Depends on the scene, sdldpy, sdlkbd and SDL
// 1.2 (milliseconds).
//
// Null displays and keyboards are passed on to their modules, which refuse
// them as their headers state.
#pragma once

#include <cstdint>  // int32_t, uint32_t

#include "demo/demo_scene.h"
#include "sdldpy/sdldpy.h"
#include "sdlkbd/sdlkbd.h"

// What the SDL side holds besides the scene. Handles are created by
// DEMOInit and released by DEMODone.
struct DEMOState {
  SDLDPY* display;      // the video surface
  SDLKBD* keyboard;     // key polling; buffer[0] is the key byte
  int32_t frameCounter; // calls of DEMOFramesPerSecond
  uint32_t (*ticks)();  // milliseconds DEMOFramesPerSecond reads; null:
                        // SDL_GetTicks (tests set their own clock)
};

// The SDL side's state, readable and writable by tests.
DEMOState* DEMOGlobals();

// ---- Start-up and shutdown ----------------------------------------------------

// Creates the display, the keyboard and the 640 × 480 mode, in that order.
void DEMOInitDisplay();

// DEMOInitDisplay with a mode of width × height and the given video flags
// (kSDLDPYFlagsWindowed or kSDLDPYFlagsFullScreen), for a program that
// chooses them at run time.
void DEMOInitDisplayMode(int32_t width, int32_t height, uint32_t flags);

// Start-up of the SDL programs: DEMOInitDisplay, then DEMOInitFrame at the
// display's recorded size with kDEMOFontSheetFile from the working
// directory, then DEMOInitScene.
void DEMOInit();

// True when start-up produced a running demo: the 640 × 480 mode was set
// and every object exists (a missing font sheet still counts as running).
bool DEMOReady();

// Enters the frame loop (DEMOEnterLoop), then runs frames (DEMOStepFrame,
// DEMOFrame) until a key sets the quit code; returns after that frame.
void DEMORun();

// Runs DEMORun again after each Space until a quit key (Escape, 'q', 'Q').
void DEMOPlay();

// Releases the frame image, the font with its sheet, the keyboard and the
// display, in that order; their handles become null.
void DEMODone();

// One frame of the SDL programs: DEMORenderFrame, DEMOShowFrame,
// DEMOPollKeys.
void DEMOFrame();

// Shows the frame image on the display.
void DEMOShowFrame();

// Drains the keyboard's events, acts on the key byte, then clears it; a
// stop signal noted since (DEMOStopSignal) then sets the quit code as a
// quit key does.
void DEMOPollKeys();

// Counts a call (wrapping at 32 bits) and returns the count divided by the
// seconds started so far: by ticks() / 1000 + 1, SDL_GetTicks when ticks is
// null (milliseconds since SDL started).
int DEMOFramesPerSecond();
