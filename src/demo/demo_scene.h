// demo scene — the side of the driver that knows no display: the
// choreography data, the scene (canvas, scroller, layers), the frame step
// that composes one frame and advances all motion, rendering the canvas
// through the 8 × 8 font into the frame image, and the key rules. Nothing
// here includes SDL or names a display or a keyboard. No switches.
//
// Every program runs the same frames through DEMONextFrame and decides only
// when a frame happens; DEMOEnterLoop begins the loop, at start and after
// Space.
//
// Preconditions, the caller's duty: DEMOEnterLoop, DEMONextFrame and
// DEMORenderFrame need every scene object made by DEMOInitScene
// (DEMOSceneReady tells), DEMORenderCanvas a canvas. Null frame images and
// fonts are passed on to their modules, which refuse them as their headers
// state.
#pragma once

#include <cstdint>  // int32_t
#include <string>

#include "checker/checker.h"
#include "font/font.h"
#include "img/img.h"
#include "scr/scr.h"
#include "scroll/scroll.h"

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

// The scroll texts of the two SDL programs: one line of printable ASCII, 40
// spaces in front, 25 (windowed) or 40 (full screen) spaces at the end.
// Every other program shows the windowed one.
extern const char kDEMOScrollTextWindowed[];
extern const char kDEMOScrollTextFullScreen[];

// A scroll text of one's own (a program's --message): 1 .. kDEMOMessageMost
// printable ASCII characters, codes 32 .. 126, each of which the
// block-letter font draws.
constexpr int32_t kDEMOMessageMost = 1000;

// True when message is such a text; false for null.
bool DEMOMessageValid(const char* message);

// The scroll text that shows a valid message the way the built-in texts
// show theirs: 40 spaces in front, so that it enters at the right edge, and
// 25 after it. The caller keeps the result for as long as the scene runs.
std::string DEMOScrollTextOf(const char* message);

// The font sheet's file name, looked up in the working directory by the
// SDL programs and beside the installed programs by the others.
constexpr const char* kDEMOFontSheetFile = "font8x8.ppm";

// ---- Scene state ------------------------------------------------------------

// Values of the quit code, which tells the frame loop what to do after a
// frame.
constexpr signed char kDEMOKeepRunning = 0;  // go on with the next frame
constexpr signed char kDEMOQuit = 1;         // end the program
constexpr signed char kDEMOReenter = 2;      // Space: leave the loop and
                                             // enter it again (DEMOEnterLoop)

// Starting values of the key-controlled bytes.
constexpr signed char kDEMOToggleStart = 1;    // toggle 1 and toggle 2
constexpr signed char kDEMOCounter3Start = 7;  // counter 3

// Everything the scene holds. The frame image and the font are made by
// DEMOInitFrame and released by DEMODoneFrame; the canvas, the scroller and
// the layers live until the process ends.
struct DEMOScene {
  IMG* frame;                        // picture of each frame (owned)
  FONT* font;                        // 8 × 8 bitmap font (owns its sheet)
  SCR* canvas;                       // 80 × 60 cells every effect draws into
  SCROLL* scroller;                  // block-letter scroller on row 45
  CHECKER* layers[kDEMOLayerCount];  // checkerboards in drawing order
  int32_t logoXIndex;                // entry of kDEMOLogoX in use, 0 .. 57
  int32_t logoYIndex;                // entry of kDEMOLogoY in use, 0 .. 57
  int32_t logoBaseColumn;            // logo column at path offset 0, set by
                                     // DEMOEnterLoop
  int32_t logoBaseRow;               // logo row at path offset 0, likewise
  signed char quitCode;              // kDEMOKeepRunning, kDEMOQuit or
                                     // kDEMOReenter
  signed char toggle1;               // flipped by key '1'; starts at 1
  signed char toggle2;               // flipped by key '2'; starts at 1
  signed char counter3;              // counted up by key '3' (8-bit wrap);
                                     // starts at 7
};

// The one scene, readable and writable by programs and tests.
DEMOScene* DEMOSceneState();

// ---- Start-up and shutdown --------------------------------------------------

// Creates the canvas (current, 80 × 60), the scroller on row 45 with a cursor
// over the scroll text (kDEMOScrollTextWindowed, kDEMOScrollTextFullScreen
// or a DEMOScrollTextOf kept by the caller while the scene runs), and the
// three layers with cursors over their tables and, once all three exist,
// their fill characters. Objects that cannot be created stay null; a cursor
// that cannot be made leaves the object's default one.
void DEMOInitScene(const char* scrollText);

// True when the canvas (with its cells), the scroller and the three layers
// all exist.
bool DEMOSceneReady();

// Creates the frame image of width × height pixels and the 8 × 8 font with
// its sheet read from sheetFile by IMGLoadPNM ("IMG error\n" and no sheet,
// so black frames, when it cannot be read). A null sheetFile reads nothing:
// the font has no sheet until its owner sets the font's sheet field (the
// programs that load and check the sheet themselves). Objects that cannot
// be created stay null.
void DEMOInitFrame(int32_t width, int32_t height, const char* sheetFile);

// True when the frame image (with its pixels) and the font exist; the font
// may lack its sheet (it then draws nothing).
bool DEMOFrameReady();

// Releases the frame image and the font with its sheet, in that order; their
// handles become null. Null handles are skipped.
void DEMODoneFrame();

// ---- The frame step ---------------------------------------------------------

// What a program does with each frame the scene composes. Either hook may
// be null (nothing to do).
struct DEMOFrontEnd {
  void* context;                // the program's own state (borrowed)
  void (*present)(void* context);  // shows the composed canvas where the
                                   // program shows it and reads the keys
                                   // that came (DEMOKey); may set the quit
                                   // code (a closed window, a stop signal)
};

// Enters the frame loop: the quit code back to kDEMOKeepRunning and the logo
// base worked out from the canvas, as at start and after each Space. Motion
// carries on where it was.
void DEMOEnterLoop();

// One frame of the sequence: composes the canvas (DEMOCompose), advances all
// motion (DEMOAdvance), then lets the front end present the frame (null:
// nobody sees it). Returns the quit code: kDEMOKeepRunning to go on,
// kDEMOReenter to enter the loop again first (DEMOEnterLoop), kDEMOQuit to
// end.
signed char DEMONextFrame(const DEMOFrontEnd* frontEnd);

// ---- Parts of the frame step --------------------------------------------------

// Logo base column and row for the canvas: its centre less half the logo.
int32_t DEMOLogoBaseColumn(const SCR* canvas);
int32_t DEMOLogoBaseRow(const SCR* canvas);

// Composes one frame on the canvas: spaces, the three layers, the logo at
// the logo base plus the current path offsets, the scroller.
void DEMOCompose();

// Advances all motion by one frame: logo path indices, scroller, layers.
void DEMOAdvance();

// ---- Rendering --------------------------------------------------------------

// Clears the frame image and renders the canvas into it through the font.
void DEMORenderFrame();

// Draws every canvas cell, row by row, through the font at an 8-pixel
// pitch into the image (the cell value passed as stored).
void DEMORenderCanvas(IMG* image, const SCR* canvas, const FONT* font);

// ---- Keys ---------------------------------------------------------------------

// Acts on a key code: Escape, 'q', 'Q' quit; Space re-enters the loop;
// '1', '2' flip toggles; '3' counts; every other code does nothing.
void DEMOKey(signed char key);
