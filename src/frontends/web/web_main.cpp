// asciidemo-web — the windowed demo on a web page's canvas, built with
// Emscripten (scripts/web) into asciidemo-web.js, its WebAssembly and the
// font sheet as preloaded data, shown by index.html beside them.
//
// Start-up is the windowed program's own (DEMOConfigure, DEMOInit,
// DEMOReady); then the browser calls one frame per animation frame
// (emscripten_set_main_loop) where the SDL programs loop: the scene's frame
// step with their front end (DEMONextFrame, DEMOFrame: render, show, keys),
// then what the quit code says. A quit key stops the calls,
// leaves the last frame on the canvas and tells the page
// (Module.onDemoEnd); Space enters the loop again (DEMOEnterLoop) as the
// SDL programs do. Depends on the driver, SDL 1.2 and Emscripten.
#include <SDL/SDL.h>
#include <emscripten.h>

#include <cstdio>  // fprintf

#include "demo/demo.h"

namespace {

// emscripten_set_main_loop: call at the page's animation frame rate, and
// leave main there instead of returning from it.
constexpr int kAnimationFrameRate = 0;
constexpr int kKeepMainWaiting = 1;

constexpr int kExitNoScreen = 1;  // status when the demo cannot be shown

// Lets the page know that the loop has ended, when it asked to be told.
void announceEnd() {
  EM_ASM({
    if (Module['onDemoEnd']) Module['onDemoEnd']();
  });
}

// One frame (the frame step with DEMOFrame: render, show, keys), then what
// the quit code asks: an entry into the loop again, or its end.
void webFrame() {
  const signed char next = DEMONextFrame(&kDEMOFrameFrontEnd);
  if (next == kDEMOReenter) DEMOEnterLoop();
  if (next != kDEMOQuit) return;
  emscripten_cancel_main_loop();
  announceEnd();
}

}  // namespace

// Runs the demo in the page; the arguments are not used. Returns only when
// the screen cannot be opened.
int main(int argc, char* argv[]) {
  static_cast<void>(argc);
  static_cast<void>(argv);
  SDL_Init(SDL_INIT_VIDEO);
  DEMOConfigure(kDEMOWindowed);
  DEMOInit();
  if (!DEMOReady()) {
    std::fprintf(stderr, "asciidemo: cannot open the %dx%d screen: %s\n",
                 kDEMOScreenWidth, kDEMOScreenHeight, SDL_GetError());
    return kExitNoScreen;
  }
  DEMOEnterLoop();
  emscripten_set_main_loop(webFrame, kAnimationFrameRate, kKeepMainWaiting);
  return 0;
}
