// asciidemo-play — the windowed demo in a window (or the full screen) at a
// steady rate and any whole-number size: frame k on screen is frame k of
// asciidemo (the same scene, frame step and render), only the time between
// frames differs. Keys as in the SDL programs, except that every key
// pressed since the last frame acts (a tap between two frames is seen at
// any rate); closing the window ends it.
//
// This header holds what the program decides without a display: its
// command line and the scale that fits a screen; play_main.cpp is the
// program.
#pragma once

#include <cstdint>  // int32_t

#include "frontends/cli/cli.h"

constexpr int32_t kPLAYDefaultFps = 60;   // frames per second unless told
constexpr int32_t kPLAYMaxFps = 1000;     // highest --fps
constexpr int32_t kPLAYNoFrameLimit = 0;  // --frames 0: run until a key
constexpr int32_t kPLAYMinScale = 1;      // smallest --scale
constexpr int32_t kPLAYMaxScale = 8;      // largest --scale
constexpr int32_t kPLAYFitScale = 0;      // no --scale: fit the screen

// Height a window's title bar and the desktop's panels take from the
// screen, as far as the default scale is concerned.
constexpr int32_t kPLAYWindowFrameHeight = 80;

// The program's command line (name, options, usage).
extern const CLIProgram kPLAYCommandLine;

// The command line, read.
struct PLAYOptions {
  CLIAction action;       // what to do; the rest matters for kRun
  int32_t fps;            // kPACEUnpaced or 1 .. kPLAYMaxFps
  int32_t frames;         // frames to show, kPLAYNoFrameLimit or more
  int32_t scale;          // kPLAYMinScale .. kPLAYMaxScale, or kPLAYFitScale
  bool fullscreen;        // the full-screen program's video flags
  const char* fontSheet;  // --font, or null for the default lookup
  const char* message;    // --message, or null for the windowed program's
                          // scroll text
};

// Reads the arguments after argv[0] with CLIRead: "--fps N", "--frames N",
// "--scale S", "--fullscreen", "--font PATH", "--message TEXT". Returns kCLIExitOk with
// *options set, or kCLIExitUsage after one line on standard error.
int PLAYParseOptions(int argc, const char* const* argv, PLAYOptions* options);

// The largest whole scale from kPLAYMinScale to kPLAYMaxScale at which a
// width × height picture fits a screen of screenWidth × screenHeight
// pixels, less kPLAYWindowFrameHeight in height for a window; at least
// kPLAYMinScale, also when the screen's size is unknown (0 or less).
int32_t PLAYFitScale(int32_t screenWidth, int32_t screenHeight, int32_t width,
                     int32_t height, bool fullscreen);
