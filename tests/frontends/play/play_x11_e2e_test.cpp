// asciidemo-play in a real window on a private X server (Xvfb): the window's
// caption and size at scales 1 and 2, the pictures in the window (read back
// from the X server) exactly the windowed program's frames at scales 1 and
// 2, the window's close request (as a window manager sends it) ending the
// program with status 0, a short tap of a quit key between two frames at
// one frame a second, signals that end it while it talks to the X server,
// and a stop signal that ends it while the X server answers nothing.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdint>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/program_run.h"
#include "support/scene_frames.h"
#include "support/temp_dir.h"
#include "support/xvfb.h"

// Last: its macros (None, Bool, Status, ...) would rename declarations in
// the headers above.
#include <X11/Xlib.h>   // the close request, as a window manager sends it
#include <X11/Xutil.h>  // XGetPixel, XDestroyImage: the window read back

#ifndef ASCIIDEMO_PLAY_PROGRAM
#error "ASCIIDEMO_PLAY_PROGRAM comes from the build (the program's path)"
#endif

namespace {

using std::chrono::milliseconds;

const std::string kDataDir = ASCIIDEMO_SOURCE_DIR "/data";
const std::string kSheet = kDataDir + "/font8x8.ppm";
constexpr milliseconds kWindowLimit(20000);  // for the window to appear
constexpr milliseconds kEndLimit(5000);      // for the program to end
constexpr double kSignalAfterSeconds = 1.2;  // the window plays by then
constexpr double kSignalLimitSeconds = 1.0;  // from the signal to the end
constexpr double kRunLimitSeconds = 20;      // a run that lasts longer hangs

// The id of the window titled "KOVA4018", waiting for it while the program
// runs; empty when it does not appear.
std::string FindWindow(const std::string& display, RunningProgram* child) {
  const auto end = std::chrono::steady_clock::now() + kWindowLimit;
  while (std::chrono::steady_clock::now() < end && child->Running()) {
    std::istringstream ids(RunOn(display, "xdotool search --name '^KOVA4018$'"));
    std::string id;
    if (ids >> id) return id;
    std::this_thread::sleep_for(milliseconds(100));
  }
  return "";
}

// The window's size as "WIDTHxHEIGHT".
std::string WindowSize(const std::string& display, const std::string& window) {
  std::istringstream lines(
      RunOn(display, "xdotool getwindowgeometry " + window));
  for (std::string word; lines >> word;) {
    if (word == "Geometry:" && lines >> word) return word;
  }
  return "";
}

// Sends the window the close request a window manager sends when the user
// closes it (WM_DELETE_WINDOW); false when the display cannot be opened.
bool RequestClose(const std::string& display, const std::string& window) {
  Display* connection = XOpenDisplay(display.c_str());
  if (connection == nullptr) return false;
  const Window id = std::stoul(window);
  XEvent event = {};
  event.xclient.type = ClientMessage;
  event.xclient.window = id;
  event.xclient.message_type = XInternAtom(connection, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = long(XInternAtom(connection, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(connection, id, False, NoEventMask, &event);
  XFlush(connection);
  XCloseDisplay(connection);
  return true;
}

// The window's picture as 0x00RRGGBB values, row by row, read from the X
// server; empty when it cannot be read.
std::vector<uint32_t> WindowPicture(const std::string& display,
                                    const std::string& window, int width,
                                    int height) {
  constexpr unsigned long kColourBits = 0x00FFFFFF;
  Display* connection = XOpenDisplay(display.c_str());
  if (connection == nullptr) return {};
  // A window that has just gone away is an error to note, not to end on.
  XErrorHandler previous = XSetErrorHandler([](Display*, XErrorEvent*) {
    return 0;
  });
  std::vector<uint32_t> pixels;
  XImage* image = XGetImage(connection, std::stoul(window), 0, 0, width,
                            height, AllPlanes, ZPixmap);
  XSync(connection, False);
  if (image != nullptr) {
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        pixels.push_back(uint32_t(XGetPixel(image, x, y) & kColourBits));
      }
    }
    XDestroyImage(image);
  }
  XSetErrorHandler(previous);
  XCloseDisplay(connection);
  return pixels;
}

TEST(PlayX11E2eTest, PicturesAreTheWindowedProgramsFramesScaled) {
  // At four frames a second, the window is read back twice, some frames
  // apart; each picture must be one of the first frames, every pixel of it
  // a scale × scale block, and the frames must have moved on.
  constexpr int kFrames = 40;  // ten seconds at the rate below
  constexpr milliseconds kBetweenReads(600);
  const std::vector<std::vector<uint32_t>> expected =
      WindowedFrames(kFrames, kSheet);
  XvfbServer server("1600x1200x24");
  ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
  for (const int32_t scale : {1, 2}) {
    SCOPED_TRACE("scale " + std::to_string(scale));
    TempDir logs;
    RunningProgram child(
        ASCIIDEMO_PLAY_PROGRAM,
        OnDisplay(kDataDir, server.display(), logs.File("stdout"),
                  {"--scale", std::to_string(scale), "--fps", "4",
                   "--frames", std::to_string(kFrames)}));
    const std::string window = FindWindow(server.display(), &child);
    ASSERT_FALSE(window.empty()) << "no window titled KOVA4018";
    std::vector<int> found;  // the frame each read showed
    for (int read = 0; read < 2; ++read) {
      std::this_thread::sleep_for(kBetweenReads);
      const std::vector<uint32_t> picture =
          WindowPicture(server.display(), window, kDEMOScreenWidth * scale,
                        kDEMOScreenHeight * scale);
      for (int k = 0; k < kFrames; ++k) {
        if (ScaledMismatches(expected[k], picture, scale) == 0) {
          found.push_back(k);
          break;
        }
      }
    }
    ASSERT_EQ(found.size(), 2u) << "a picture that is none of the frames";
    EXPECT_LT(found[0], found[1]) << "the frames did not move on";
  }
}

TEST(PlayX11E2eTest, CaptionSizeAndClosing) {
  struct ScaleCase {
    const char* scale;
    const char* size;  // the window's
  };
  const ScaleCase cases[] = {{"1", "640x480"}, {"2", "1280x960"}};
  XvfbServer server("1600x1200x24");
  ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
  for (const ScaleCase& c : cases) {
    SCOPED_TRACE(std::string("scale ") + c.scale);
    TempDir logs;
    RunningProgram child(ASCIIDEMO_PLAY_PROGRAM,
                         OnDisplay(kDataDir, server.display(),
                                   logs.File("stdout"), {"--scale", c.scale}));
    const std::string window = FindWindow(server.display(), &child);
    ASSERT_FALSE(window.empty()) << "no window titled KOVA4018";
    EXPECT_EQ(WindowSize(server.display(), window), c.size);
    EXPECT_TRUE(child.Running()) << "it plays until asked to end";
    ASSERT_TRUE(RequestClose(server.display(), window));
    EXPECT_EQ(child.Wait(kEndLimit), 0);
  }
}

TEST(PlayX11E2eTest, ATapBetweenTwoFramesIsSeen) {
  XvfbServer server("1600x1200x24");
  ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
  TempDir logs;
  RunningProgram child(ASCIIDEMO_PLAY_PROGRAM,
                       OnDisplay(kDataDir, server.display(), logs.File("stdout"),
                                 {"--fps", "1", "--scale", "1"}));
  const std::string window = FindWindow(server.display(), &child);
  ASSERT_FALSE(window.empty()) << "no window titled KOVA4018";
  // Pressed and released at once, while the program waits a second for
  // its next frame.
  RunOn(server.display(), "xdotool windowfocus --sync " + window + " key q");
  EXPECT_EQ(child.Wait(kEndLimit), 0);
}

TEST(PlayX11E2eTest, SignalsEndItByThatSignalWhileItDrawsAtFullSpeed) {
  // SDL's own handling of SIGQUIT once shut SDL down inside the handler,
  // which hung in the X library in about one run of five here (and then
  // ignored SIGTERM too); several runs, at full speed, so that the signal
  // meets the X calls.
  struct SignalCase {
    const char* description;
    int signal;
    int runs;
  };
  const SignalCase cases[] = {
      {"SIGQUIT", SIGQUIT, 6},
      {"SIGTERM", SIGTERM, 1},
      {"SIGUSR2", SIGUSR2, 1},
  };
  XvfbServer server("1600x1200x24");
  ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
  for (const SignalCase& c : cases) {
    for (int run = 0; run < c.runs; ++run) {
      SCOPED_TRACE(std::string(c.description) + ", run " +
                   std::to_string(run + 1));
      ProgramRun play;
      play.args = {"--fps", "0", "--scale", "1"};
      play.cwd = kDataDir;
      play.env = {{"DISPLAY", server.display()}};
      play.unset = {"SDL_VIDEODRIVER"};
      play.signal = c.signal;
      play.signalAfterSeconds = kSignalAfterSeconds;
      play.limitSeconds = kRunLimitSeconds;
      play.noCoreFile = true;
      const ProgramResult result = RunProgram(ASCIIDEMO_PLAY_PROGRAM, play);
      EXPECT_EQ(result.status, 128 + c.signal) << result.err;
      EXPECT_LT(result.secondsAfterSignal, kSignalLimitSeconds);
      EXPECT_EQ(result.out, "");
    }
  }
}

TEST(PlayX11E2eTest, StopSignalEndsItWhileTheServerAnswersNothing) {
  constexpr double kHangAfterSeconds = 1.2;   // the window plays by then
  constexpr auto kBlocked = milliseconds(500);  // in an X call by then
  constexpr double kHungLimitSeconds = 2.0;   // from the signal to the end
  XvfbServer server;
  ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
  ProgramRun play;
  play.args = {"--fps", "60", "--scale", "1"};
  play.cwd = kDataDir;
  play.env = {{"DISPLAY", server.display()}};
  play.unset = {"SDL_VIDEODRIVER"};
  play.signal = SIGINT;
  play.signalAfterSeconds =
      kHangAfterSeconds + std::chrono::duration<double>(kBlocked).count();
  play.limitSeconds = kRunLimitSeconds;
  play.noCoreFile = true;
  bool paused = false;
  // The server stops answering once the window plays, a while before the
  // signal, so that the program waits inside an X call when it comes.
  std::thread hang([&] {
    std::this_thread::sleep_for(std::chrono::duration<double>(
        kHangAfterSeconds));
    paused = server.Pause();
  });
  const ProgramResult result = RunProgram(ASCIIDEMO_PLAY_PROGRAM, play);
  hang.join();
  EXPECT_TRUE(server.Resume());
  ASSERT_TRUE(paused) << "the X server was not stopped";
  EXPECT_EQ(result.status, 128 + SIGINT) << result.err;
  EXPECT_LT(result.secondsAfterSignal, kHungLimitSeconds);
  EXPECT_EQ(result.out, "");
}

}  // namespace
