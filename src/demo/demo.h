// demo — the driver of the demo: start-up, the frame loop, key handling and
// shutdown, and the choreography data it plays back.
//
// All state is program-wide and open (DEMOGlobals). The driver has two
// sides that programs combine as they need:
//  - the scene (demo_scene.cpp, no SDL): canvas, scroller and layers set up
//    by DEMOInitScene, one frame composed by DEMOCompose and advanced by
//    DEMOAdvance, keys acted on by DEMOKey; the frame image and the font set
//    up by DEMOInitFrame and drawn by DEMORenderFrame;
//  - the display side (demo.cpp, SDL 1.2): display, keyboard and mode
//    (DEMOInitDisplay), showing (DEMOShowFrame), polling (DEMOPollKeys) and
//    the frame loop of the SDL programs.
// The build settings SDLDPYVideoFlags (sdldpy.h) and DEMOScrollText below
// default to the windowed program's; the full-screen program defines both.
// No switches. Depends on every module.
//
// Preconditions, the caller's duty: DEMOCompose, DEMOAdvance and
// DEMORenderFrame need every scene object made by DEMOInitScene,
// DEMORenderCanvas a canvas (null ones lie outside the domain; DEMOReady
// tells whether start-up made them all).
// Null frame images, fonts, displays and keyboards are passed on to their
// modules, which refuse them as their headers state.
#pragma once

#include <cstdint>  // int32_t

#include "checker/checker.h"
#include "font/font.h"
#include "img/img.h"
#include "scr/scr.h"
#include "scroll/scroll.h"
#include "sdldpy/sdldpy.h"
#include "sdlkbd/sdlkbd.h"

// ---- Choreography data (demo_data.cpp) -----------------------------------

constexpr int32_t kDEMOScreenWidth = 640;   // video mode width in pixels
constexpr int32_t kDEMOScreenHeight = 480;  // video mode height in pixels
constexpr int32_t kDEMOLayerCount = 3;      // checkerboard layers

// A motion table: values in canvas cells, walked cyclically.
struct DEMOTable {
  const int32_t* values;  // the table (static data)
  int32_t count;          // number of values, at least 1
};

// What one checkerboard layer plays back.
struct DEMOLayerData {
  DEMOTable xOffset;     // horizontal offsets
  DEMOTable yOffset;     // vertical offsets
  DEMOTable squareSize;  // square sides
  char fill;             // character the squares are drawn with
};

// The framed KOVA logo: 7 rows of 21 characters joined by line feeds.
extern const char kDEMOLogo[];
constexpr int32_t kDEMOLogoWidth = 21;  // logo columns
constexpr int32_t kDEMOLogoHeight = 7;  // logo rows

// Column and row offsets of the logo's closed path, 58 entries each.
extern const DEMOTable kDEMOLogoX;
extern const DEMOTable kDEMOLogoY;

// The three layers in drawing order: ':', '-' and ')'.
extern const DEMOLayerData kDEMOLayers[kDEMOLayerCount];

// The scroll texts of the two programs: one line of printable ASCII, 40
// spaces in front, 25 (windowed) or 40 (full screen) spaces at the end.
extern const char kDEMOScrollTextWindowed[];
extern const char kDEMOScrollTextFullScreen[];

// The build's scroll text: the windowed text unless the program defines its
// own (the full-screen program does).
extern const char* const DEMOScrollText;

// ---- Program-wide state ---------------------------------------------------

// Values of the quit code.
constexpr signed char kDEMOKeepRunning = 0;  // stay in the frame loop
constexpr signed char kDEMOQuit = 1;         // end the program
constexpr signed char kDEMOReenter = 2;      // leave the loop and enter again

// Starting values of the key-controlled bytes.
constexpr signed char kDEMOToggleStart = 1;    // toggle 1 and toggle 2
constexpr signed char kDEMOCounter3Start = 7;  // counter 3

// The font sheet the SDL programs read from the working directory.
constexpr const char* kDEMOFontSheetFile = "font8x8.ppm";

// Everything the driver holds. Handles are created by DEMOInit and never
// replaced; the canvas, the scroller and the layers live until the process
// ends.
struct DEMOState {
  SDLDPY* display;                   // the video surface
  SDLKBD* keyboard;                  // key polling; buffer[0] is the key byte
  IMG* frame;                        // picture shown each frame, display-sized
  FONT* font;                        // 8 × 8 bitmap font (owns its sheet)
  SCR* canvas;                       // 80 × 60 cells every effect draws into
  SCROLL* scroller;                  // block-letter scroller on row 45
  CHECKER* layers[kDEMOLayerCount];  // checkerboards in drawing order
  int32_t logoXIndex;                // entry of kDEMOLogoX in use, 0 .. 57
  int32_t logoYIndex;                // entry of kDEMOLogoY in use, 0 .. 57
  signed char quitCode;              // kDEMOKeepRunning, kDEMOQuit or
                                     // kDEMOReenter
  signed char toggle1;               // flipped by key '1'; starts at 1
  signed char toggle2;               // flipped by key '2'; starts at 1
  signed char counter3;              // counted up by key '3' (8-bit wrap);
                                     // starts at 7
  int32_t frameCounter;              // calls of DEMOFramesPerSecond
  uint32_t (*ticks)();               // milliseconds DEMOFramesPerSecond
                                     // reads; null: SDL_GetTicks (tests
                                     // set their own clock)
};

// The driver's state, readable and writable by tests.
DEMOState* DEMOGlobals();

// ---- Scene (no display) ----------------------------------------------------

// Creates the canvas (current, 80 × 60), the scroller on row 45 with a cursor
// over DEMOScrollText, and the three layers with cursors over their tables
// and, once all three exist, their fill characters. Objects that cannot be
// created stay null.
void DEMOInitScene();

// DEMOInitScene with the given scroll text (static data, such as
// kDEMOScrollTextWindowed or kDEMOScrollTextFullScreen) in place of the
// build's, for programs that choose it at run time.
void DEMOInitSceneWithText(const char* scrollText);

// Creates the frame image of width × height pixels and the 8 × 8 font with
// its sheet read from sheetFile ("IMG error\n" and no sheet, so black
// frames, when it cannot be read). Objects that cannot be created stay null.
void DEMOInitFrame(int32_t width, int32_t height, const char* sheetFile);

// Logo base column and row for the canvas: its centre less half the logo.
int32_t DEMOLogoBaseColumn(const SCR* canvas);
int32_t DEMOLogoBaseRow(const SCR* canvas);

// Composes one frame on the canvas: spaces, the three layers, the logo at
// base plus the current path offsets, the scroller.
void DEMOCompose(int32_t baseColumn, int32_t baseRow);

// Advances all motion by one frame: logo path indices, scroller, layers.
void DEMOAdvance();

// Clears the frame image and renders the canvas into it through the font.
void DEMORenderFrame();

// Draws every canvas cell, row by row, through the font at an 8-pixel
// pitch into the image (the cell value passed as stored).
void DEMORenderCanvas(IMG* image, const SCR* canvas, const FONT* font);

// True when the canvas, the scroller and the three layers all exist.
bool DEMOSceneReady();

// True when the quit code ends the program (a quit key was handled); false
// while running and after Space.
bool DEMOQuitRequested();

// Acts on a key code: Escape, 'q', 'Q' quit; Space re-enters the loop;
// '1', '2' flip toggles; '3' counts; every other code does nothing.
void DEMOKey(signed char key);

// Releases the frame image and the font with its sheet, in that order; their
// handles become null. Null handles are skipped.
void DEMODoneFrame();

// ---- Display side (SDL) -----------------------------------------------------

// Creates the display, the keyboard and the 640 × 480 mode, in that order.
void DEMOInitDisplay();

// Start-up of the SDL programs: DEMOInitDisplay, then DEMOInitFrame at the
// display's recorded size with kDEMOFontSheetFile from the working
// directory, then DEMOInitScene.
void DEMOInit();

// True when start-up produced a running demo: the 640 × 480 mode was set
// and every object exists (a missing font sheet still counts as running).
bool DEMOReady();

// Runs frames until a key sets the quit code; returns after that frame.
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
