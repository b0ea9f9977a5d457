// asciidemo-term — the demo live in a text terminal: the windowed program's
// scene (same canvas, layers, logo path and scroll text), each frame's
// canvas shown as characters fitted to the terminal, at a steady rate,
// through ncurses. No SDL, no font sheet.
//
// Scene operations it uses: DEMOInitScene, DEMOSceneReady, DEMOLoopStatus
// and DEMOKey (through TERMKey); the frame step (DEMOEnterLoop,
// DEMOStepFrame, DEMOContinueLoop) through the shared frame loop
// (frame_loop.h), which the pacer times.
//
// This header holds what the program decides without a terminal: its
// command line, where the canvas goes on a screen of a given size and which
// character each cell shows, and which key codes reach the scene's key
// handler; term_main.cpp is the program. No switches. Depends on the scene
// and the shared command line.
#pragma once

#include <cstdint>  // int32_t

#include "frontends/cli/cli.h"
#include "scr/scr.h"

// ---- Command line ---------------------------------------------------------

constexpr int32_t kTERMDefaultFps = 60;    // frames per second unless told
constexpr int32_t kTERMMaxFps = 1000;      // highest --fps
constexpr int32_t kTERMNoFrameLimit = 0;   // --frames 0: run until a key

// The program's command line (name, options, usage).
extern const CLIProgram kTERMCommandLine;

// The command line, read.
struct TERMOptions {
  CLIAction action;  // what to do
  int32_t fps;       // kPACEUnpaced or 1 .. kTERMMaxFps
  int32_t frames;    // frames to show before ending, kTERMNoFrameLimit or more
};

// Reads the arguments after argv[0] with CLIRead: "--fps N", "--frames N".
// Returns kCLIExitOk with *options set, or kCLIExitUsage after one line on
// standard error, *options then unspecified.
int TERMParseOptions(int argc, const char* const* argv, TERMOptions* options);

// ---- Fitting the canvas -----------------------------------------------------

// Where the picture of a canvas goes on a screen.
struct TERMFit {
  int32_t width;   // picture columns: min(screen columns, canvas columns)
  int32_t height;  // picture rows: min(screen rows, canvas rows)
  int32_t left;    // screen column of the picture's first column
  int32_t top;     // screen row of the picture's first row
};

// The picture of a canvasColumns × canvasRows canvas on a screen of
// columns × rows cells, centred (halves rounded down). Negative sizes count
// as 0; a 0 width or height means nothing is shown.
TERMFit TERMFitPicture(int32_t columns, int32_t rows, int32_t canvasColumns,
                       int32_t canvasRows);

// The character a cell value shows: codes 32 .. 126 as themselves, every
// other value as a space.
char TERMCellChar(int32_t cell);

// Fills out[0 .. fit.width) with picture row i (0 <= i < fit.height): the
// characters of canvas row ⌊i × h / height⌋ at columns ⌊j × w / width⌋.
// fit must come from TERMFitPicture with the canvas's size.
void TERMPictureRow(const SCR* canvas, const TERMFit& fit, int32_t i,
                    char* out);

// ---- Keys -------------------------------------------------------------------

// Acts on a code read from the terminal: codes 0 .. 255 are key bytes and go
// to DEMOKey; everything else (function and arrow keys, resize events, no
// key) does nothing. Returns whether the code was a key byte.
bool TERMKey(int code);

// Sorts the codes read from the terminal into keys: an Escape followed at
// once by '[' (a control sequence: a terminal's late answer, a key the
// terminal library does not know) or by 'O' (a key's single-shift form,
// such as ESC O A for Up or ESC O P for F1) begins a sequence, which is
// skipped up to its final byte; every other code goes to TERMKey in order.
// An Escape waits for the next code, or for TERMKeyReaderIdle, to know
// which it is.
struct TERMKeyReader {
  int32_t state;  // kTERMKeysPlain, kTERMKeysEscape or kTERMKeysSequence
};

constexpr int32_t kTERMKeysPlain = 0;     // codes are keys
constexpr int32_t kTERMKeysEscape = 1;    // an Escape is held
constexpr int32_t kTERMKeysSequence = 2;  // inside a control sequence

// Takes one code read from the terminal (not ERR).
void TERMKeyReaderFeed(TERMKeyReader* reader, int code);

// No more codes are waiting: a held Escape is the Escape key. A sequence
// begun goes on with the next codes (an answer may arrive in pieces).
void TERMKeyReaderIdle(TERMKeyReader* reader);
