// asciidemo-web — the windowed demo on a web page's canvas, built with
// Emscripten (scripts/web) into asciidemo-web.js, its WebAssembly and the
// font sheet as preloaded data, shown by index.html beside them.
//
// Start-up is the windowed program's own (DEMOConfigure, DEMOInit,
// DEMOReady), with the scroll text of the page's `message` URL parameter
// when it is a valid message (DEMOMessageValid; else the default text and
// one console warning). Then every animation frame of the browser runs as
// many of the scene's frame steps (DEMONextFrame) as 60 frames a second
// owe since the last one, whatever the display's refresh rate: none on
// some refreshes of a fast display, two on a 30 Hz one, at most
// kMostStepsPerAnimationFrame after a hidden tab or a stall, so the demo
// resumes where it was instead of racing. Only the last step of an
// animation frame goes through the SDL programs' front end (DEMOFrame:
// render, show, keys); the ones before it are composed and advanced
// unseen. A quit key stops the animation frames, leaves the last frame on
// the canvas and tells the page (Module.onDemoEnd); Space enters the loop
// again (DEMOEnterLoop) as the SDL programs do. The page reads the count
// of frames stepped through Module._WEBFrameCount.
#include <SDL/SDL.h>
#include <emscripten.h>
#include <emscripten/console.h>
#include <emscripten/html5.h>

#include <cmath>    // floor, fmod
#include <cstdint>  // int32_t
#include <cstdio>   // fprintf
#include <cstring>  // strlen
#include <string>

#include "demo/demo.h"
#include "frontends/loop/pacer.h"

// Copies the page's `message` URL parameter, as UTF-8, into buffer (at most
// capacity bytes with the terminating zero) and returns its length in bytes,
// which may exceed what was copied; kNoMessage (-1) when the page has none.
EM_JS(int32_t, webMessageParameter, (char* buffer, int32_t capacity), {
  var text = new URLSearchParams(location.search).get('message');
  if (text === null) return -1;
  stringToUTF8(text, buffer, capacity);
  return lengthBytesUTF8(text);
});

namespace {

// ---- Constants ------------------------------------------------------------

constexpr double kFramesPerSecond = 60;
constexpr double kStepMs = double(kPACEMillisecondsPerSecond) / kFramesPerSecond;

// Enough steps for one animation frame of a display down to 15 Hz; more
// are owed only after the page stopped getting animation frames (a hidden
// tab), and those are dropped.
constexpr int32_t kMostStepsPerAnimationFrame = 4;

// Where the first animation frame leaves the accumulator, in steps: one
// step at once (frame 0 on the first animation frame), with a quarter of a
// step left over, so that on a 30, 60 or 120 Hz display the refreshes fall
// a quarter of a step away from a step's boundary and a refresh that comes
// up to 4 ms early or late still steps as many frames as the others.
constexpr double kFirstAnimationFrameSteps = 1.25;

// The URL parameter's text is copied into a buffer one byte longer than the
// longest message, so that a longer text shows as too long.
constexpr int32_t kMessageBufferBytes = kDEMOMessageMost + 2;
constexpr int32_t kNoMessage = -1;  // webMessageParameter: no parameter

constexpr int kExitNoScreen = 1;  // status when the demo cannot be shown

// ---- Module state -----------------------------------------------------------

// The time the steps are counted against.
struct WEBClock {
  bool started;     // false until the first animation frame
  double last;      // that animation frame's time, ms
  double pendingMs; // time owed in steps, below kStepMs after each frame
};

WEBClock gClock = {false, 0, 0};
int32_t gFrameCount = 0;  // frame steps run since start
std::string gScrollText;  // the message's scroll text, kept while the scene runs

// ---- Internal helpers -------------------------------------------------------

// Lets the page know that the loop has ended, when it asked to be told.
void announceEnd() {
  EM_ASM({
    if (Module['onDemoEnd']) Module['onDemoEnd']();
  });
}

// The scroll text the page asks for: the windowed program's, or the
// message's when the page gives a valid one. A zero byte inside the
// parameter ends the copy early; the lengths then disagree.
const char* pageScrollText() {
  static char buffer[kMessageBufferBytes];
  const int32_t length = webMessageParameter(buffer, kMessageBufferBytes);
  if (length == kNoMessage) return kDEMOWindowed.scrollText;
  if (length < kMessageBufferBytes &&
      std::strlen(buffer) == static_cast<size_t>(length) &&
      DEMOMessageValid(buffer)) {
    gScrollText = DEMOScrollTextOf(buffer);
    return gScrollText.c_str();
  }
  emscripten_console_warnf(
      "asciidemo: the message parameter is not 1 to %d printable ASCII "
      "characters; the default text scrolls instead",
      static_cast<int>(kDEMOMessageMost));
  return kDEMOWindowed.scrollText;
}

// The frame steps owed at the animation frame of time now (ms): the time
// since the last one in whole steps, at most kMostStepsPerAnimationFrame,
// the rest of a step carried to the next; a clock that goes back owes
// nothing.
int32_t dueSteps(double now) {
  if (!gClock.started) {
    gClock.started = true;
    gClock.pendingMs = kFirstAnimationFrameSteps * kStepMs;
  } else if (now > gClock.last) {
    gClock.pendingMs += now - gClock.last;
  }
  gClock.last = now;
  const double owed = std::floor(gClock.pendingMs / kStepMs);
  if (owed > kMostStepsPerAnimationFrame) {
    gClock.pendingMs = std::fmod(gClock.pendingMs, kStepMs);
    return kMostStepsPerAnimationFrame;
  }
  gClock.pendingMs -= owed * kStepMs;
  return static_cast<int32_t>(owed);
}

// One animation frame: the steps owed, the last one rendered, shown and
// followed by the keys (DEMOFrame), each followed by what its quit code
// asks. Returns false to stop the animation frames after a quit key.
EM_BOOL webAnimationFrame(double time, void* userData) {
  static_cast<void>(userData);
  const int32_t steps = dueSteps(time);
  for (int32_t step = 1; step <= steps; ++step) {
    const DEMOFrontEnd* frontEnd = step == steps ? &kDEMOFrameFrontEnd : nullptr;
    const signed char next = DEMONextFrame(frontEnd);
    ++gFrameCount;
    if (next == kDEMOReenter) DEMOEnterLoop();
    if (next == kDEMOQuit) {
      announceEnd();
      return EM_FALSE;
    }
  }
  return EM_TRUE;
}

}  // namespace

// ---- Page interface -----------------------------------------------------------

// The number of frame steps run since start (Module._WEBFrameCount): the
// canvas shows frame WEBFrameCount() - 1 of the sequence.
extern "C" EMSCRIPTEN_KEEPALIVE int32_t WEBFrameCount() { return gFrameCount; }

// Runs the demo in the page; the arguments are not used. Returns only when
// the screen cannot be opened.
int main(int argc, char* argv[]) {
  static_cast<void>(argc);
  static_cast<void>(argv);
  SDL_Init(SDL_INIT_VIDEO);
  DEMOSettings settings = kDEMOWindowed;
  settings.scrollText = pageScrollText();
  DEMOConfigure(settings);
  DEMOInit();
  if (!DEMOReady()) {
    std::fprintf(stderr, "asciidemo: cannot open the %dx%d screen: %s\n",
                 kDEMOScreenWidth, kDEMOScreenHeight, SDL_GetError());
    return kExitNoScreen;
  }
  DEMOEnterLoop();
  emscripten_request_animation_frame_loop(webAnimationFrame, nullptr);
  emscripten_exit_with_live_runtime();
}
