// asciidemo-play's program (see play_program.h): SDL's display and
// keyboard, the hooks of the shared frame loop (the frame rendered and shown
// scaled, the keys, the window's close request) and the stop signals.
//
// SIGINT, SIGTERM and SIGHUP only set a flag here (caught before SDL comes
// up, which then leaves them to this program); the loop ends, the display
// is released (a full-screen mode left) and the program ends by the same
// signal. The font sheet is loaded and checked by the shared loader before
// SDL starts. No switches. Depends on the driver and its signal handling,
// play_program.h, the shared command line, frame loop and font sheet
// loading, SDL 1.2 and POSIX signals.
#include "frontends/play/play_program.h"

#include <SDL/SDL.h>
#include <signal.h>  // SIGINT, SIGTERM, SIGHUP

#include <cstdint>
#include <string>

#include "demo/demo.h"
#include "demo/demo_signals.h"
#include "frontends/cli/cli.h"
#include "frontends/cli/frame_loop.h"
#include "frontends/sheet/font_sheet.h"
#include "img/img.h"

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Whether a stop signal came: the frame loop wakes for it.
bool stopSignalled() { return DEMOStopSignal() != 0; }

// Whether the window was asked to close (the request stays queued for the
// keyboard, which ignores it).
bool closeRequested() {
  SDL_PumpEvents();
  SDL_Event event;
  return SDL_PeepEvents(&event, 1, SDL_PEEKEVENT, SDL_QUITMASK) > 0;
}

// Shows the frame image, scaled to S × S blocks through the image module.
void showFrame(int32_t scale) {
  if (scale == kPLAYMinScale) {
    DEMOShowFrame();
    return;
  }
  const IMG* frame = DEMOSceneState()->frame;
  IMG* scaled = IMGScale(frame, frame->width * scale, frame->height * scale);
  if (scaled == nullptr) return;
  SDLDPYShowImage(DEMOGlobals()->display, scaled);
  IMGFree(&scaled);
}

// At a frame's start: ends on a stop signal.
bool beforeFrame(void*) { return !stopSignalled(); }

// The composed canvas rendered and shown at the scale (context).
void showScaledFrame(void* context) {
  DEMORenderFrame();
  showFrame(*static_cast<const int32_t*>(context));
}

// Ends when the window was closed, else reads the frame's keys.
bool afterFrame(void*) {
  if (closeRequested()) return false;
  DEMOPollKeys();
  return true;
}

// The shared frame loop with the window's hooks, until a quit key, the
// window closed, the frame limit or a stop signal.
void play(const PLAYOptions& options, int32_t scale) {
  const LOOPFrontEnd frontEnd = {&scale, stopSignalled, beforeFrame,
                                 showScaledFrame, afterFrame};
  LOOPRun(&frontEnd, options.fps, options.frames);
}

// The scale asked for, or the one that fits the desktop SDL reports.
int32_t chooseScale(const PLAYOptions& options) {
  if (options.scale != kPLAYFitScale) return options.scale;
  const SDL_VideoInfo* info = SDL_GetVideoInfo();
  if (info == nullptr) return kPLAYMinScale;
  return PLAYFitScale(info->current_w, info->current_h, kDEMOScreenWidth,
                      kDEMOScreenHeight, options.fullscreen);
}

// Whether start-up made every object and SDL granted the mode.
bool ready(int32_t scale) {
  const DEMOState* state = DEMOGlobals();
  return state->display != nullptr && state->keyboard != nullptr &&
         SDL_GetVideoSurface() != nullptr &&
         state->display->width == kDEMOScreenWidth * scale &&
         state->display->height == kDEMOScreenHeight * scale &&
         DEMOFrameReady() && DEMOSceneReady();
}

// Start-up, the frame loop, teardown; the exit status.
int run(const PLAYOptions& options) {
  const char* program = kPLAYCommandLine.name;
  const SHEETSource source = SHEETFind(options.fontSheet, kDEMOFontSheetFile,
                                       SHEETExecutablePath());
  std::string refusal;
  IMG* sheet = SHEETLoad(source, &refusal);
  if (sheet == nullptr) return CLIFailure(program, "%s", refusal.c_str());
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    IMGFree(&sheet);
    return CLIFailure(program, "cannot start SDL: %s", SDL_GetError());
  }
  const int32_t scale = chooseScale(options);
  DEMOInitDisplayMode(
      kDEMOScreenWidth * scale, kDEMOScreenHeight * scale,
      options.fullscreen ? kSDLDPYFlagsFullScreen : kSDLDPYFlagsWindowed);
  DEMOInitFrame(kDEMOScreenWidth, kDEMOScreenHeight, nullptr);
  if (DEMOFrameReady()) {
    DEMOSceneState()->font->sheet = sheet;  // the font owns it from here
  } else {
    IMGFree(&sheet);
  }
  DEMOInitSceneWithText(kDEMOScrollTextWindowed);
  int status = kCLIExitOk;
  if (!ready(scale)) {
    status = CLIFailure(program, "cannot open the %dx%d screen: %s",
                        kDEMOScreenWidth * scale, kDEMOScreenHeight * scale,
                        SDL_GetError());
  } else {
    play(options, scale);
  }
  DEMODone();
  SDL_Quit();
  return status;
}

}  // namespace

// Reads the command line, then plays the demo until a quit key, the window
// closed, the frame limit or a stop signal.
int main(int argc, char* argv[]) {
  PLAYOptions options;
  const int status = PLAYParseOptions(argc, argv, &options);
  if (status != kCLIExitOk) return status;
  if (options.action != CLIAction::kRun) {
    return CLIAnswer(&kPLAYCommandLine, options.action);
  }
  // Caught before SDL starts, which then leaves them to this program; a
  // signal the caller ignores stays ignored.
  for (int signal : kStopSignals) DEMOCatchSignal(signal, DEMONoteStopSignal);
  const int played = run(options);
  if (stopSignalled()) DEMODieOfSignal(DEMOStopSignal());
  return played;
}
