// demo driver — the display side: start-up and shutdown of the SDL
// programs, their frame loop, showing frames and polling keys.
//
// One frame: the canvas is composed and all motion advances (the scene,
// demo_scene.cpp), then the canvas is rendered through the 8 × 8 font into
// the frame image, shown, and the keyboard is polled. There is no timing:
// every motion moves one table step per frame. No switches.
// Depends on the scene, sdldpy, sdlkbd and SDL 1.2 (milliseconds).
#include "demo/demo.h"

#include <SDL/SDL.h>

#include <cstdint>

#include "demo/demo_signals.h"

namespace {

constexpr int32_t kMillisecondsPerSecond = 1000;

}  // namespace

// ---- Start-up and shutdown ---------------------------------------------

// The display, the keyboard and the mode, in that order.
void DEMOInitDisplay() {
  DEMOState* state = DEMOGlobals();
  state->display = SDLDPYNew();
  state->keyboard = SDLKBDNew();
  SDLDPYSetMode(state->display, kDEMOScreenWidth, kDEMOScreenHeight);
}

// The display side, the frame image at the display's size with the font,
// then the scene.
void DEMOInit() {
  DEMOInitDisplay();
  // Without a display there is no size to take: a 0 × 0 frame image.
  const SDLDPY* display = DEMOGlobals()->display;
  DEMOInitFrame(display != nullptr ? display->width : 0,
                display != nullptr ? display->height : 0, kDEMOFontSheetFile);
  DEMOInitScene();
}

// The mode is 640 × 480 and every object exists.
bool DEMOReady() {
  const DEMOState& state = *DEMOGlobals();
  if (state.display == nullptr || state.keyboard == nullptr ||
      state.frame == nullptr || state.frame->pixels == nullptr ||
      state.font == nullptr || !DEMOSceneReady()) {
    return false;
  }
  return state.display->width == kDEMOScreenWidth &&
         state.display->height == kDEMOScreenHeight &&
         SDL_GetVideoSurface() != nullptr;
}

// Releases the display-side objects, last of all the display.
void DEMODone() {
  DEMOState* state = DEMOGlobals();
  DEMODoneFrame();
  SDLKBDFree(&state->keyboard);
  SDLDPYFree(&state->display);
}

// ---- Frame loop --------------------------------------------------------

// Composes, advances and shows frames until the quit code is set.
void DEMORun() {
  DEMOState* state = DEMOGlobals();
  const int32_t baseColumn = DEMOLogoBaseColumn(state->canvas);
  const int32_t baseRow = DEMOLogoBaseRow(state->canvas);
  do {
    DEMOCompose(baseColumn, baseRow);
    DEMOAdvance();
    DEMOFrame();
  } while (state->quitCode == kDEMOKeepRunning);
}

// Re-enters the frame loop after Space, until a quit key.
void DEMOPlay() {
  DEMOState* state = DEMOGlobals();
  for (;;) {
    DEMORun();
    if (DEMOQuitRequested()) return;
    state->quitCode = kDEMOKeepRunning;
  }
}

// Render, show, poll.
void DEMOFrame() {
  DEMORenderFrame();
  DEMOShowFrame();
  DEMOPollKeys();
}

// The frame image onto the screen.
void DEMOShowFrame() {
  SDLDPYShowImage(DEMOGlobals()->display, DEMOGlobals()->frame);
}

// Poll, act on the key byte and clear it; a stop signal ends the program.
void DEMOPollKeys() {
  DEMOState* state = DEMOGlobals();
  SDLKBD* keyboard = state->keyboard;
  SDLKBDGetKey(keyboard);
  if (keyboard != nullptr) {
    DEMOKey(static_cast<signed char>(keyboard->buffer[kSDLKBDKeyByte]));
    keyboard->buffer[kSDLKBDKeyByte] = 0;
  }
  if (DEMOStopSignal() != 0) state->quitCode = kDEMOQuit;
}

// ---- Frame rate --------------------------------------------------------

// Calls so far divided by the seconds started since SDL came up (or since
// the test's clock started).
int DEMOFramesPerSecond() {
  DEMOState* state = DEMOGlobals();
  // The count wraps at 32 bits instead of overflowing.
  state->frameCounter =
      static_cast<int32_t>(static_cast<uint32_t>(state->frameCounter) + 1u);
  const uint32_t milliseconds =
      state->ticks != nullptr ? state->ticks() : SDL_GetTicks();
  const uint32_t seconds = milliseconds / kMillisecondsPerSecond;
  return state->frameCounter / static_cast<int32_t>(seconds + 1);
}
