// The program's entry: SDL up, the demo's start-up, the frame loop until a
// quit key, teardown, SDL down. The stop signals end the frame loop like a
// quit key, then, after the same teardown, the process ends as after any
// stop signal (SIGNALSEndByStop); the window's close request stays
// ignored. Only video drivers that show a window or a screen are tried
// unless the user names one (DEMOStartVideo): without a display the program
// says so in one line instead of drawing text art over the terminal. Built
// into both programs, which differ only in their build settings
// (DEMOSettings), chosen by the switch below.
#include <SDL/SDL.h>

#include <cstdio>  // fprintf
#include <string>

#include "demo/demo.h"
#include "frontends/signals/signals.h"

namespace {

// Which program this build is: asciidemo-fullscreen with
// -DASCIIDEMO_FULL_SCREEN=1, asciidemo otherwise.
#ifndef ASCIIDEMO_FULL_SCREEN
#define ASCIIDEMO_FULL_SCREEN 0
#endif
constexpr bool kFullScreen = ASCIIDEMO_FULL_SCREEN != 0;

// Where SDL renames main to SDL_main, its own entry code initialises SDL
// before calling it and shuts SDL down at exit; elsewhere main does both.
#if defined(main)
constexpr bool kMainStartsSDL = false;
#else
constexpr bool kMainStartsSDL = true;
#endif

constexpr int kExitNoScreen = 1;  // status when the demo cannot be shown
constexpr const char* kProgram =
    kFullScreen ? "asciidemo-fullscreen" : "asciidemo";

// Says in one line why the demo cannot be shown; the status for it.
int noScreen(const char* reason) {
  std::fprintf(stderr, "%s: cannot open the %dx%d screen: %s\n", kProgram,
               kDEMOScreenWidth, kDEMOScreenHeight, reason);
  return kExitNoScreen;
}

}  // namespace

// Runs the demo; the arguments are not used. 0 after a quit key.
int main(int argc, char* argv[]) {
  static_cast<void>(argc);
  static_cast<void>(argv);
  // Caught before SDL's video comes up: SDL then leaves these handlers in
  // place instead of turning the signals into a close request.
  for (int signal : kSIGNALSStop) {
    SIGNALSCatch(signal, SIGNALSNoteStop);
  }
  if (kMainStartsSDL) SDL_Init(SDL_INIT_NOPARACHUTE);
  std::string reason;
  if (!DEMOStartVideo(&reason)) {
    if (kMainStartsSDL) SDL_Quit();
    return noScreen(reason.c_str());
  }
  DEMOConfigure(kFullScreen ? kDEMOFullScreen : kDEMOWindowed);
  DEMOInit();
  int status = 0;
  if (DEMOReady()) {
    // Space ends DEMORun, which enters the loop afresh; a quit key ends it.
    do {
      DEMORun();
    } while (DEMOSceneState()->quitCode != kDEMOQuit);
  } else {
    // Without a screen no key can ever arrive: say why and stop.
    status = noScreen(SDL_GetError());
  }
  DEMODone();
  if (kMainStartsSDL) SDL_Quit();
  if (SIGNALSNoted() != 0) SIGNALSEndByStop(SIGNALSNoted());
  return status;
}
