// demo driver: the SDL side of the programs (start-up, loop, frames, keys).
#include "demo/demo.h"

#include <SDL/SDL.h>

#include <cstdint>
#include <cstdlib>  // getenv, setenv, unsetenv
#include <string>

#include "frontends/signals/signals.h"

namespace {

constexpr int32_t kMillisecondsPerSecond = 1000;
constexpr const char* kDriverVariable = "SDL_VIDEODRIVER";
constexpr const char* kDisplayVariable = "DISPLAY";
constexpr uint32_t kVideo = SDL_INIT_VIDEO | SDL_INIT_NOPARACHUTE;

// SDL 1.2's video drivers that show a window or a screen, in SDL's own
// order of trying them; its text-art drivers (aalib, caca) and the dummy
// driver are left out. Drivers this SDL lacks simply fail to start.
constexpr const char* kScreenDrivers[] = {"x11", "dga", "fbcon", "directfb",
                                          "svgalib"};

// Presents a composed frame: DEMOFrame (the front end needs no context).
void presentFrame(void*) { DEMOFrame(); }

}  // namespace

const DEMOSettings kDEMOWindowed = {kSDLDPYFlagsWindowed,
                                    kDEMOScrollTextWindowed};
const DEMOSettings kDEMOFullScreen = {kSDLDPYFlagsFullScreen,
                                      kDEMOScrollTextFullScreen};

const DEMOFrontEnd kDEMOFrameFrontEnd = {nullptr, presentFrame};

namespace {

DEMOVideo gState = {
    kDEMOWindowed,  // settings
    nullptr,        // display
    nullptr,        // keyboard
    0,              // frameCounter
    nullptr,        // ticks: SDL_GetTicks
};

}  // namespace

// ---- State ---------------------------------------------------------------

DEMOVideo* DEMOVideoState() { return &gState; }

// ---- Start-up and shutdown ---------------------------------------------

void DEMOConfigure(const DEMOSettings& settings) {
  gState.settings = settings;
  SDLDPYSetVideoFlags(settings.videoFlags);
}

// SDL 1.2 takes its driver from SDL_VIDEODRIVER alone, so each screen
// driver is tried by setting the variable.
bool DEMOStartVideo(std::string* reason) {
  const char* chosen = std::getenv(kDriverVariable);
  if (chosen != nullptr && chosen[0] != '\0') {
    if (SDL_Init(kVideo) == 0) return true;
    *reason = std::string("cannot start SDL's video driver '") + chosen +
              "': " + SDL_GetError();
    return false;
  }
  bool started = false;
  for (const char* driver : kScreenDrivers) {
    setenv(kDriverVariable, driver, 1);
    started = SDL_Init(kVideo) == 0;
    if (started) break;
  }
  unsetenv(kDriverVariable);
  if (started) return true;
  const char* display = std::getenv(kDisplayVariable);
  *reason = display == nullptr || display[0] == '\0'
                ? std::string("no display: DISPLAY is not set")
                : std::string("no display: cannot open the X display '") +
                      display + "'";
  return false;
}

void DEMOInitDisplay(int32_t width, int32_t height) {
  gState.display = SDLDPYNew();
  gState.keyboard = SDLKBDNew();
  SDLDPYSetMode(gState.display, width, height);
}

void DEMOInit() {
  DEMOInitDisplay(kDEMOScreenWidth, kDEMOScreenHeight);
  // Without a display there is no size to take: a 0 × 0 frame image.
  const SDLDPY* display = gState.display;
  DEMOInitFrame(display != nullptr ? display->width : 0,
                display != nullptr ? display->height : 0, kDEMOFontSheetFile);
  DEMOInitScene(gState.settings.scrollText);
}

bool DEMOReady() {
  if (gState.display == nullptr || gState.keyboard == nullptr ||
      !DEMOFrameReady() || !DEMOSceneReady()) {
    return false;
  }
  return gState.display->width == kDEMOScreenWidth &&
         gState.display->height == kDEMOScreenHeight &&
         SDL_GetVideoSurface() != nullptr;
}

void DEMODone() {
  DEMODoneFrame();
  SDLKBDFree(&gState.keyboard);
  SDLDPYFree(&gState.display);
}

// ---- Frame loop --------------------------------------------------------

void DEMORun() {
  DEMOEnterLoop();
  while (DEMONextFrame(&kDEMOFrameFrontEnd) == kDEMOKeepRunning) {
  }
}

void DEMOFrame() {
  DEMORenderFrame();
  DEMOShowFrame();
  DEMOPollKeys();
}

void DEMOShowFrame() {
  SDLDPYShowImage(gState.display, DEMOSceneState()->frame);
}

void DEMOPollKeys() {
  SDLKBD* keyboard = gState.keyboard;
  SDLKBDGetKey(keyboard);
  if (keyboard != nullptr) {
    DEMOKey(static_cast<signed char>(keyboard->buffer[kSDLKBDKeyByte]));
    keyboard->buffer[kSDLKBDKeyByte] = 0;
  }
  if (SIGNALSNoted() != 0) DEMOSceneState()->quitCode = kDEMOQuit;
}

// ---- Frame rate --------------------------------------------------------

int DEMOFramesPerSecond() {
  // The count wraps at 32 bits instead of overflowing.
  gState.frameCounter =
      static_cast<int32_t>(static_cast<uint32_t>(gState.frameCounter) + 1u);
  const uint32_t milliseconds =
      gState.ticks != nullptr ? gState.ticks() : SDL_GetTicks();
  const uint32_t seconds = milliseconds / kMillisecondsPerSecond;
  return gState.frameCounter / static_cast<int32_t>(seconds + 1);
}
