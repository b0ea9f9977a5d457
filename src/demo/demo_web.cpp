// The web program's entry, built with Emscripten (scripts/web): the windowed
// demo on a page's canvas. Start-up is the SDL programs' own; then the
// browser calls one frame per animation frame (emscripten_set_main_loop)
// where the SDL programs loop. A quit key stops the calls, leaves the last
// frame on the canvas and tells the page (Module.onDemoEnd); Space enters
// the loop again as DEMOPlay does. The font sheet is the page's preloaded
// font8x8.ppm. Depends on the driver, SDL 1.2 and Emscripten.
#include <SDL/SDL.h>
#include <emscripten.h>

#include <cstdint>
#include <cstdio>  // fprintf

#include "demo/demo.h"

namespace {

// emscripten_set_main_loop: call at the page's animation frame rate, and
// leave main there instead of returning from it.
constexpr int kAnimationFrameRate = 0;
constexpr int kKeepMainWaiting = 1;

constexpr int kExitNoScreen = 1;  // status when the demo cannot be shown

// Logo base of the current entry into the loop, worked out on each entry as
// DEMORun does.
struct WebLoop {
  int32_t baseColumn;  // logo base column
  int32_t baseRow;     // logo base row
};
WebLoop gLoop = {0, 0};

// Starts an entry into the frame loop: the logo base from the canvas.
void enterLoop() {
  const SCR* canvas = DEMOGlobals()->canvas;
  gLoop.baseColumn = DEMOLogoBaseColumn(canvas);
  gLoop.baseRow = DEMOLogoBaseRow(canvas);
}

// Lets the page know that the loop has ended, when it asked to be told.
void announceEnd() {
  EM_ASM({
    if (Module['onDemoEnd']) Module['onDemoEnd']();
  });
}

// One frame (compose, advance, render, show, keys), then the quit code as
// DEMOPlay reads it: a code with the quit bit ends the loop, any other code
// but 0 enters it again.
void webFrame() {
  DEMOState* state = DEMOGlobals();
  DEMOCompose(gLoop.baseColumn, gLoop.baseRow);
  DEMOAdvance();
  DEMOFrame();
  if (state->quitCode == kDEMOKeepRunning) return;
  if (DEMOQuitRequested()) {
    emscripten_cancel_main_loop();
    announceEnd();
    return;
  }
  state->quitCode = kDEMOKeepRunning;
  enterLoop();
}

}  // namespace

// Runs the demo in the page; the arguments are not used. Returns only when
// the screen cannot be opened.
int main(int argc, char* argv[]) {
  static_cast<void>(argc);
  static_cast<void>(argv);
  SDL_Init(SDL_INIT_VIDEO);
  DEMOInit();
  if (!DEMOReady()) {
    std::fprintf(stderr, "asciidemo: cannot open the %dx%d screen: %s\n",
                 kDEMOScreenWidth, kDEMOScreenHeight, SDL_GetError());
    return kExitNoScreen;
  }
  enterLoop();
  emscripten_set_main_loop(webFrame, kAnimationFrameRate, kKeepMainWaiting);
  return 0;
}
