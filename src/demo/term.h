// demo term — what the terminal program (asciidemo-term) decides without a
// terminal: its command line, where the canvas goes on a screen of a given
// size and which character each cell shows, the start times of its frames,
// and which key codes reach the driver's key handler.
//
// Nothing here touches the terminal or reads a clock: times are passed in
// (nanoseconds on any monotonic clock), so the whole of it runs in tests.
// No switches. Depends on the driver (DEMOKey, DEMOParseNumber, SCR).
#pragma once

#include <cstdint>  // int32_t, int64_t

#include "scr/scr.h"

// ---- Command line ---------------------------------------------------------

// The program's name in its messages.
constexpr const char* kTERMProgram = "asciidemo-term";

constexpr int32_t kTERMDefaultFps = 60;    // frames per second unless told
constexpr int32_t kTERMMaxFps = 1000;      // highest --fps
constexpr int32_t kTERMUnpaced = 0;        // --fps 0: no waiting at all
constexpr int32_t kTERMNoFrameLimit = 0;   // --frames 0: run until a key

// What the command line asks for.
enum class TERMAction {
  kRun,      // run the demo
  kHelp,     // print the usage
  kVersion,  // print the version
};

// The command line, read.
struct TERMOptions {
  TERMAction action;  // what to do
  int32_t fps;        // kTERMUnpaced or 1 .. kTERMMaxFps
  int32_t frames;     // frames to show before ending, kTERMNoFrameLimit or more
};

// Reads the arguments after argv[0]: "--fps N", "--frames N" (each also as
// "--opt=N"), "--help", "--version"; the first --help or --version ends the
// reading. Returns kDEMOExitOk with *options set, or kDEMOExitUsage after
// one line on standard error (unknown option, stray argument, missing,
// malformed or out-of-range number), *options then unspecified.
int TERMParseOptions(int argc, const char* const* argv, TERMOptions* options);

// Prints the usage text on standard output.
void TERMPrintUsage();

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

// ---- Pacing ---------------------------------------------------------------

constexpr int64_t kTERMNanosecondsPerSecond = 1000000000;

// A frame that would start this long after its deadline or later starts a
// fresh run of deadlines instead (after a stop, a suspended process, a
// stalled terminal), so that no burst of frames follows.
constexpr int64_t kTERMMaxLagNanoseconds = kTERMNanosecondsPerSecond / 4;

// Start times of frames at a steady rate: frame k of a run starts at
// origin + ⌊k × 10^9 / fps⌋ ns, exactly, so rounding never adds up.
struct TERMPacer {
  int32_t fps;     // frames per second; kTERMUnpaced: never wait
  int64_t origin;  // start time of the run's first frame, ns
  int64_t index;   // frames of this run handed out so far
};

// Starts the deadlines at now with fps frames per second (kTERMUnpaced or
// 1 .. kTERMMaxFps).
void TERMPacerStart(TERMPacer* pacer, int32_t fps, int64_t now);

// The time the next frame should start, the current time being now: its
// deadline, even when that has passed (a late frame follows at once and the
// ones after it catch up, every frame still one step of motion); now itself
// when unpaced, or when the deadline is kTERMMaxLagNanoseconds or more in
// the past, which starts a fresh run of deadlines at now.
int64_t TERMPacerNext(TERMPacer* pacer, int64_t now);

// ---- Keys -------------------------------------------------------------------

// Acts on a code read from the terminal: codes 0 .. 255 are key bytes and go
// to DEMOKey; everything else (function and arrow keys, resize events, no
// key) does nothing. Returns whether the code was a key byte.
bool TERMKey(int code);

// Sorts the codes read from the terminal into keys: an Escape followed at
// once by '[' begins a control sequence (a terminal's late answer, a key
// the terminal library does not know), which is skipped up to its final
// byte; every other code goes to TERMKey in order. An Escape waits for the
// next code, or for TERMKeyReaderIdle, to know which it is.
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
