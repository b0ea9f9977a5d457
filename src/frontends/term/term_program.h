// asciidemo-term — the demo live in a text terminal: the windowed program's
// scene (same canvas, layers, logo path and scroll text, unless --message
// gives another), each frame's canvas shown as characters as the terminal
// view gives it for the terminal's size (frontends/tty/tty_view.h:
// cells one to one following the logo, or the whole canvas fitted), at a
// steady rate, through ncurses. No SDL, no font sheet.
//
// This header holds what the program decides without a terminal: its
// command line and which key codes reach the scene's key handler;
// term_main.cpp is the program.
#pragma once

#include <cstdint>  // int32_t

#include "frontends/cli/cli.h"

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
  const char* message;  // --message (into argv), or null for the windowed
                        // program's scroll text
};

// Reads the arguments after argv[0] with CLIRead: "--fps N", "--frames N",
// "--message TEXT".
// Returns kCLIExitOk with *options set, or kCLIExitUsage after one line on
// standard error, *options then unspecified.
int TERMParseOptions(int argc, const char* const* argv, TERMOptions* options);

// ---- Keys -------------------------------------------------------------------

// Acts on a key code read from the terminal (one that the key reader,
// tty_keys.h, handed out): codes 0 .. 255 are key bytes and go to DEMOKey;
// everything else (function and arrow keys, resize events, no key) does
// nothing here (the view takes Tab, the arrows and Home on its own:
// tty_view.h). Returns whether the code was a key byte.
bool TERMKey(int code);
