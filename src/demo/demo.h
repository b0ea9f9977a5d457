// demo — the driver of the SDL programs asciidemo and asciidemo-fullscreen:
// start-up, the frame loop, key handling and shutdown over the display and
// the keyboard, on top of the display-free scene (demo_scene.h). No
// switches.
//
// One frame: the scene's frame step (compose, advance), then DEMOFrame:
// the canvas rendered into the frame image, shown, and the keyboard polled.
// There is no timing: every motion moves one table step per frame. The two
// programs differ only in their settings (DEMOSettings), handed to
// DEMOConfigure before DEMOInit.
//
// Null displays and keyboards are passed on to their modules, which refuse
// them as their headers state.
#pragma once

#include <cstdint>  // int32_t, uint32_t
#include <string>

#include "demo/demo_scene.h"
#include "sdldpy/sdldpy.h"
#include "sdlkbd/sdlkbd.h"

// A program's build settings: what the windowed and the full-screen
// program differ in.
struct DEMOSettings {
  uint32_t videoFlags;     // kSDLDPYFlagsWindowed or kSDLDPYFlagsFullScreen
  const char* scrollText;  // kDEMOScrollTextWindowed or
                           // kDEMOScrollTextFullScreen (static data), or
                           // a text the program keeps while the scene runs
};

// The windowed program's settings (the default) and the full-screen
// program's.
extern const DEMOSettings kDEMOWindowed;
extern const DEMOSettings kDEMOFullScreen;

// What the SDL side holds besides the scene. Handles are created by
// DEMOInit and released by DEMODone.
struct DEMOVideo {
  DEMOSettings settings;  // chosen by DEMOConfigure; kDEMOWindowed until then
  SDLDPY* display;        // the video surface
  SDLKBD* keyboard;       // key polling; buffer[0] is the key byte
  int32_t frameCounter;   // calls of DEMOFramesPerSecond
  uint32_t (*ticks)();    // milliseconds DEMOFramesPerSecond reads; null:
                          // SDL_GetTicks (tests set their own clock)
};

// The SDL side's state, readable and writable by tests.
DEMOVideo* DEMOVideoState();

// The SDL programs' front end for the scene's frame step: DEMOFrame.
extern const DEMOFrontEnd kDEMOFrameFrontEnd;

// ---- Start-up and shutdown ----------------------------------------------------

// Starts SDL's video (without SDL's parachute): with the driver the user
// names in SDL_VIDEODRIVER, else with the first of SDL's drivers that show a
// window or a screen that starts (never its text-art drivers, which would
// draw over the terminal, nor its dummy driver). False when none starts,
// with *reason set to one line: "cannot start SDL's video driver 'NAME':
// SDL's reason", "no display: DISPLAY is not set" or "no display: cannot
// open the X display 'NAME'".
bool DEMOStartVideo(std::string* reason);

// Takes the program's settings for everything after it: the display's video
// flags (SDLDPYSetVideoFlags) and the scroll text DEMOInit gives the scene.
// Called once, before DEMOInit or DEMOInitDisplay.
void DEMOConfigure(const DEMOSettings& settings);

// Creates the display, the keyboard and a width × height mode with the
// configured video flags, in that order.
void DEMOInitDisplay(int32_t width, int32_t height);

// Start-up of the SDL programs: DEMOInitDisplay at 640 × 480, then
// DEMOInitFrame at the display's recorded size with kDEMOFontSheetFile from
// the working directory, then DEMOInitScene with the configured scroll
// text.
void DEMOInit();

// True when start-up produced a running demo: the 640 × 480 mode was set
// and every object exists (a missing font sheet still counts as running).
bool DEMOReady();

// Enters the frame loop (DEMOEnterLoop), then runs frames (DEMONextFrame
// with DEMOFrame) until a key sets the quit code; returns after that frame.
void DEMORun();

// Releases the frame image, the font with its sheet, the keyboard and the
// display, in that order; their handles become null.
void DEMODone();

// The SDL programs' frame after the scene composed it: DEMORenderFrame,
// DEMOShowFrame, DEMOPollKeys.
void DEMOFrame();

// Shows the frame image on the display.
void DEMOShowFrame();

// Drains the keyboard's events, acts on the key byte, then clears it; a
// noted stop signal (SIGNALSNoted) then sets the quit code as a quit key
// does.
void DEMOPollKeys();

// Counts a call (wrapping at 32 bits) and returns the count divided by the
// seconds started so far: by ticks() / 1000 + 1, SDL_GetTicks when ticks is
// null (milliseconds since SDL started). The frame loop does not call it:
// it is the driver's frame-rate query for whoever wants one.
int DEMOFramesPerSecond();
