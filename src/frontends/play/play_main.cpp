// asciidemo-play's program: the font sheet, SDL's
// display, the hooks of the shared frame loop (the frame rendered and shown
// scaled; every key pressed since the last frame; the window's close
// request) and the signals that end a process.
//
// The sheet is loaded and checked first, by the shared loader (a pipe, a
// device or a file cut short is refused in one line, before any window
// opens). SDL is then started without its own signal handling (its
// "parachute" would shut SDL down inside a signal handler, which can hang
// in the X library): every signal whose default action ends the process is
// caught before SDL comes up, which then leaves them to this program, and
// only sets a flag; the loop ends, the display is released (a full-screen
// mode left) and the program ends by the same signal (SIGQUIT by status 131,
// no core file: SIGNALSEndByStop). A display server that
// stopped answering would hold the program inside an X call for ever: a
// watchdog then ends it a second after the signal (SIGNALSWatchStop). A fault
// of the program's own instructions ends it at once instead
// (SIGNALSCatchStop), and a signal the caller ignores stays ignored.
// Only drivers that show a window or a screen are tried unless the user
// names one (DEMOStartVideo). The modules' error reports are dropped:
// standard output stays empty, and failures are one line on standard
// error.
#include "frontends/play/play_program.h"

#include <SDL/SDL.h>

#include <cstdint>
#include <string>

#include "demo/demo.h"
#include "frontends/cli/cli.h"
#include "frontends/cli/cli_message.h"
#include "frontends/loop/frame_loop.h"
#include "frontends/sheet/font_sheet.h"
#include "frontends/signals/signals.h"
#include "img/img.h"
#include "util/util.h"

namespace {

constexpr int32_t kKeyCodeMask = 0xFF;  // the part of a key symbol kept
// Once a stop signal came, the longest the program may take to end; past
// it the watchdog ends it (a display server that stopped answering holds it
// inside an X call, where no flag is looked at).
constexpr int kStopLimitMilliseconds = 1000;

// Whether a stop signal came: the frame loop wakes for it.
bool stopSignalled() { return SIGNALSNoted() != 0; }

// Shows the frame image with each pixel an S × S block: written straight
// into a 32-bit screen, with nothing allocated (else through a scaled copy
// and SDL's conversion).
void showFrame(int32_t scale) {
  SDLDPYShowImageScaled(DEMOVideoState()->display, DEMOSceneState()->frame, scale);
}

// At a frame's deadline: goes on unless a stop signal came.
bool goOn(void*) { return !stopSignalled(); }

// Empties SDL's event queue: every key pressed since the last frame acts,
// in the order pressed, up to a quit key (so a tap between two frames is
// seen, whatever the rate, and a quit key is not undone by Space after
// it); releases and other events change nothing. A request to close the
// window ends the program as a quit key does.
void readEvents() {
  DEMOScene* scene = DEMOSceneState();
  SDL_Event event;
  while (SDL_PollEvent(&event) != 0) {
    if (event.type == SDL_QUIT) {
      scene->quitCode = kDEMOQuit;
    } else if (event.type == SDL_KEYDOWN && scene->quitCode != kDEMOQuit) {
      // The key code as the keyboard module makes it: the symbol's low byte.
      DEMOKey(static_cast<signed char>(
          static_cast<uint8_t>(event.key.keysym.sym & kKeyCodeMask)));
    }
  }
}

// The composed canvas rendered and shown at the scale (context), then the
// keys and the window's close request.
void present(void* context) {
  DEMORenderFrame();
  showFrame(*static_cast<const int32_t*>(context));
  readEvents();
}

// The shared frame loop with the window as front end, until a quit key,
// the window closed, the frame limit or a stop signal.
void play(const PLAYOptions& options, int32_t scale) {
  const DEMOFrontEnd frontEnd = {&scale, present};
  LOOPRun(&frontEnd, {options.fps, options.frames, stopSignalled, goOn});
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
  const DEMOVideo* state = DEMOVideoState();
  return state->display != nullptr && state->keyboard != nullptr &&
         SDL_GetVideoSurface() != nullptr &&
         state->display->width == kDEMOScreenWidth * scale &&
         state->display->height == kDEMOScreenHeight * scale &&
         DEMOFrameReady() && DEMOSceneReady();
}

// Start-up on SDL (the sheet handed to the font), the frame loop,
// teardown; the exit status.
int playWithSheet(const PLAYOptions& options, IMG* sheet) {
  const char* program = kPLAYCommandLine.name;
  std::string reason;
  if (!DEMOStartVideo(&reason)) {
    IMGFree(&sheet);
    return CLIFailure(program, "%s", reason.c_str());
  }
  const int32_t scale = chooseScale(options);
  // The windowed program's frames, in a window or on the full screen.
  const std::string scrollText =
      CLIScrollText(options.message, kDEMOWindowed.scrollText);
  const DEMOSettings settings = {
      options.fullscreen ? kSDLDPYFlagsFullScreen : kSDLDPYFlagsWindowed,
      scrollText.c_str()};
  DEMOConfigure(settings);
  DEMOInitDisplay(kDEMOScreenWidth * scale, kDEMOScreenHeight * scale);
  DEMOInitFrame(kDEMOScreenWidth, kDEMOScreenHeight, nullptr);
  if (DEMOFrameReady()) {
    DEMOSceneState()->font->sheet = sheet;  // the font owns it from here
  } else {
    IMGFree(&sheet);
  }
  DEMOInitScene(settings.scrollText);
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

// The font sheet, then the demo on SDL unless a stop signal came first;
// the exit status.
int run(const PLAYOptions& options) {
  const SHEETSource source = SHEETFind(options.fontSheet, kDEMOFontSheetFile,
                                       SHEETExecutablePath());
  std::string refusal;
  IMG* sheet = SHEETLoad(source, &refusal);
  if (sheet == nullptr) {
    return CLIFailure(kPLAYCommandLine.name, "%s", refusal.c_str());
  }
  if (stopSignalled()) {
    IMGFree(&sheet);
    return kCLIExitOk;  // main ends by the signal
  }
  return playWithSheet(options, sheet);
}

}  // namespace

// Reads the command line, then plays the demo until a quit key, the window
// closed, the frame limit or a stop signal.
int main(int argc, char* argv[]) {
  PLAYOptions options;
  const int status =
      CLIParse(&kPLAYCommandLine, PLAYParseOptions, argc, argv, &options);
  if (status != kCLIRun) return status;
  ERRSetSink(kERRDropSink);
  SIGNALSWatchStop(kStopLimitMilliseconds);
  SIGNALSCatchStop();
  const int played = run(options);
  if (stopSignalled()) SIGNALSEndByStop(SIGNALSNoted());
  return played;
}
