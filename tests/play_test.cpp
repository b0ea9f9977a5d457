// Tests of asciidemo-play: its command line and the scale that fits a
// screen; then the program itself under SDL's dummy video driver, its shown
// frames seen through a preload library (screen_capture_shim.cpp) and
// compared with the frames the scene renders here, its keys and close
// request queued by that library, and its stop signals.
#include "frontends/play/play_program.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "demo/demo_scene.h"
#include "file_bytes.h"
#include "program_run.h"
#include "temp_dir.h"

#ifndef ASCIIDEMO_PLAY_PROGRAM
#error "ASCIIDEMO_PLAY_PROGRAM comes from the build (the program's path)"
#endif
#ifndef ASCIIDEMO_CAPTURE_SHIM
#error "ASCIIDEMO_CAPTURE_SHIM comes from the build (the library's path)"
#endif

namespace {

// The same font sheet is passed to the program with --font and used by SceneFrames, so both sides
// draw with the same glyphs and their frames can be compared pixel for pixel.
const std::string kSheet = ASCIIDEMO_SOURCE_DIR "/data/font8x8.ppm";
// The scene's frame size; the shown size at scale s must be s times it, and PLAYFitScale measures
// screens against it.
constexpr int32_t kWidth = 640;
constexpr int32_t kHeight = 480;
// The key symbols are passed as decimal text in CAPTURE_EVENT, as are letters: std::to_string('q')
// gives "113".
constexpr int kSdlkSpace = 32;  // SDL 1.2 key symbols
constexpr int kSdlkEscape = 27;

// ---- Command line ---------------------------------------------------------

// Parses the arguments after a program name.
int Parse(const std::vector<const char*>& arguments, PLAYOptions* options) {
  // The parser gets an argv laid out as main's, with the program name first and the tested
  // arguments from index 1.
  std::vector<const char*> argv = {"asciidemo-play"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return PLAYParseOptions(static_cast<int>(argv.size()), argv.data(), options);
}

// Each case gives every field the parse should set; a null font means no --font was read.
TEST(PlayOptionsTest, GoodLinesAreRead) {
  struct GoodLine {
    const char* description;
    std::vector<const char*> arguments;
    int32_t fps;
    int32_t frames;
    int32_t scale;
    bool fullscreen;
    const char* font;  // null: the default lookup
  };
  // Options are given both as a separate word and with '=' to check that both forms are read.
  const GoodLine cases[] = {
      {"defaults", {}, 60, 0, kPLAYFitScale, false, nullptr},
      {"every option",
       {"--fps", "0", "--frames=9", "--scale", "8", "--fullscreen", "--font",
        "f.ppm"},
       0, 9, 8, true, "f.ppm"},
      {"smallest scale", {"--scale=1"}, 60, 0, 1, false, nullptr},
  };
  for (const GoodLine& c : cases) {
    SCOPED_TRACE(c.description);
    PLAYOptions options;
    ASSERT_EQ(Parse(c.arguments, &options), kCLIExitOk);
    EXPECT_EQ(options.action, CLIAction::kRun);
    EXPECT_EQ(options.fps, c.fps);
    EXPECT_EQ(options.frames, c.frames);
    EXPECT_EQ(options.scale, c.scale);
    EXPECT_EQ(options.fullscreen, c.fullscreen);
    EXPECT_STREQ(options.fontSheet, c.font);
  }
}

// A refused line writes exactly one line to standard error, the program name first and the help
// hint last, and returns kCLIExitUsage.
TEST(PlayOptionsTest, BadLinesGiveOneLineAndStatusTwo) {
  struct BadLine {
    const char* description;
    std::vector<const char*> arguments;
    const char* message;
  };
  const BadLine cases[] = {
      // above the largest block
      {"scale 9", {"--scale", "9"},
       "option '--scale' takes a whole number from 1 to 8, not '9'"},
      // no block at all
      {"scale 0", {"--scale=0"},
       "option '--scale' takes a whole number from 1 to 8, not '0'"},
      // a flag takes nothing
      {"value to a flag", {"--fullscreen=yes"},
       "option '--fullscreen' takes no value"},
      // the path is missing
      {"font at the end", {"--font"}, "option '--font' needs a value"},
      // no operands
      {"operand", {"big"}, "unexpected argument 'big'"},
  };
  for (const BadLine& c : cases) {
    SCOPED_TRACE(c.description);
    PLAYOptions options;
    // Capture starts before each parse and is read right after, so each case sees only its own
    // message.
    testing::internal::CaptureStderr();
    EXPECT_EQ(Parse(c.arguments, &options), kCLIExitUsage);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "asciidemo-play: " + std::string(c.message) +
                  "; see 'asciidemo-play --help'\n");
  }
}

// ---- Scale -----------------------------------------------------------------

TEST(PlayScaleTest, LargestWholeScaleThatFits) {
  struct ScaleCase {
    const char* description;
    int32_t screenWidth;
    int32_t screenHeight;
    bool fullscreen;
    int32_t scale;
  };
  // The scale is the largest whole factor of 640x480 that fits, from 1 to 8: 1920x1080 gives
  // 1080/480 = 2.25, so 2, and 3840x2160 gives 4.5, so 4. An exact 1280x960 fits 2 only in full
  // screen, since a window has less room than the screen. A zero, negative or too small screen
  // still gives 1.
  const ScaleCase cases[] = {
      {"full HD window: the frame takes height", 1920, 1080, false, 2},
      {"full HD, full screen", 1920, 1080, true, 2},
      {"4K window", 3840, 2160, false, 4},
      {"4K full screen", 3840, 2160, true, 4},
      {"exactly 2x in full screen", 1280, 960, true, 2},
      {"exactly 2x, less the window frame", 1280, 960, false, 1},
      {"narrow but tall", 1000, 4000, false, 1},
      {"smaller than the frame", 320, 200, false, 1},
      {"huge: at most 8", 100000, 100000, true, 8},
      {"unknown size", 0, 0, false, 1},
      {"negative size", -640, -480, true, 1},
  };
  for (const ScaleCase& c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(PLAYFitScale(c.screenWidth, c.screenHeight, kWidth, kHeight,
                           c.fullscreen),
              c.scale);
  }
}

// ---- The program under the dummy driver ------------------------------------

// The frames the scene renders from the start, as the windowed program
// shows them.
std::vector<std::vector<uint32_t>> SceneFrames(int count) {
  // The scene is set up in this order: frame and font, windowed text, loop entry. Then each step
  // and render is copied out, because the one frame read through the same pointer is drawn over by
  // the next render.
  std::vector<std::vector<uint32_t>> frames;
  DEMOInitFrame(kWidth, kHeight, kSheet.c_str());
  DEMOInitSceneWithText(kDEMOScrollTextWindowed);
  const IMG* frame = DEMOSceneState()->frame;
  DEMOEnterLoop();
  for (int k = 0; k < count; ++k) {
    DEMOStepFrame();
    DEMORenderFrame();
    frames.emplace_back(frame->pixels,
                        frame->pixels + size_t(kWidth) * kHeight);
  }
  DEMODoneFrame();
  return frames;
}

// What one run of the program showed.
struct Shown {
  // When the size file is not read, width and height stay 0 and no frames are cut from the bytes.
  ProgramResult result;                       // status and output
  int32_t width = 0;                          // screen size of the frames
  int32_t height = 0;
  std::vector<std::vector<uint32_t>> frames;  // every frame presented
};

// Runs asciidemo-play under the dummy driver with the capture library;
// event: CAPTURE_EVENT at present eventAt, when not empty.
Shown RunPlay(const std::vector<std::string>& args,
              const std::string& event = "", int eventAt = 0,
              int signal = 0) {
  TempDir work;
  const std::string capture = work.File("frames");
  work.File("frames.size");
  ProgramRun run;
  run.args = args;
  run.cwd = work.path();
  // CAPTURE_DEPTH 32 makes each captured pixel 4 bytes, the same layout as the uint32_t pixels
  // SceneFrames copies.
  run.env = {{"SDL_VIDEODRIVER", "dummy"},
             {"LD_PRELOAD", ASCIIDEMO_CAPTURE_SHIM},
             // The capture library comes before the sanitizer's runtime.
             {"ASAN_OPTIONS", "verify_asan_link_order=0"},
             {"CAPTURE_FILE", capture},
             {"CAPTURE_DEPTH", "32"}};
  // The event and its present number are set only when an event is given; otherwise nothing is
  // queued.
  if (!event.empty()) {
    run.env.push_back({"CAPTURE_EVENT", event});
    run.env.push_back({"CAPTURE_EVENT_AT", std::to_string(eventAt)});
  }
  // The signal goes 1.5 seconds after start, so some frames are shown before it arrives.
  if (signal != 0) {
    run.signal = signal;
    run.signalAfterSeconds = 1.5;
  }
  Shown shown;
  shown.result = RunProgram(ASCIIDEMO_PLAY_PROGRAM, run);
  // The size file holds the width then the height of the presented frames.
  std::istringstream size(ReadBytes(capture + ".size"));
  size >> shown.width >> shown.height;
  const std::string bytes = ReadBytes(capture);
  const size_t frameBytes = size_t(shown.width) * shown.height * 4;
  // The capture is cut into whole frames: at 640x480 that is 1228800 bytes each, and a partial
  // frame at the end is dropped.
  for (size_t at = 0; frameBytes > 0 && at + frameBytes <= bytes.size();
       at += frameBytes) {
    std::vector<uint32_t> pixels(frameBytes / 4);
    bytes.copy(reinterpret_cast<char*>(pixels.data()), frameBytes, at);
    shown.frames.push_back(std::move(pixels));
  }
  return shown;
}

// At scale 1 with no frame rate limit, each of the four presented frames must equal the frame
// rendered here at the same step.
TEST(PlayProgramTest, FramesAreTheWindowedProgramsFrames) {
  constexpr int kFrames = 4;
  const std::vector<std::vector<uint32_t>> expected = SceneFrames(kFrames);
  const Shown shown =
      RunPlay({"--frames", "4", "--fps", "0", "--scale", "1", "--font", kSheet});
  ASSERT_EQ(shown.result.status, 0) << shown.result.err;
  EXPECT_EQ(shown.result.err, "");
  ASSERT_EQ(shown.width, kWidth);
  ASSERT_EQ(shown.height, kHeight);
  ASSERT_EQ(shown.frames.size(), size_t(kFrames));
  for (int k = 0; k < kFrames; ++k) {
    EXPECT_TRUE(shown.frames[k] == expected[k]) << "frame " << k;
  }
}

// At scale 2, shown pixel (x, y) must equal scene pixel (x/2, y/2); for example shown (3, 5) comes
// from (1, 2). Mismatches are counted so that a wrong frame gives one failure, not thousands.
TEST(PlayProgramTest, ScaleTwoShowsEachPixelAsABlock) {
  constexpr int kFrames = 2;
  const std::vector<std::vector<uint32_t>> expected = SceneFrames(kFrames);
  const Shown shown =
      RunPlay({"--frames", "2", "--fps", "0", "--scale", "2", "--font", kSheet});
  ASSERT_EQ(shown.result.status, 0) << shown.result.err;
  ASSERT_EQ(shown.width, 2 * kWidth);
  ASSERT_EQ(shown.height, 2 * kHeight);
  ASSERT_EQ(shown.frames.size(), size_t(kFrames));
  for (int k = 0; k < kFrames; ++k) {
    SCOPED_TRACE("frame " + std::to_string(k));
    int wrong = 0;
    for (int32_t y = 0; y < 2 * kHeight; ++y) {
      for (int32_t x = 0; x < 2 * kWidth; ++x) {
        const uint32_t want = expected[k][size_t(y / 2) * kWidth + x / 2];
        if (shown.frames[k][size_t(y) * 2 * kWidth + x] != want) ++wrong;
      }
    }
    EXPECT_EQ(wrong, 0);
  }
}

// The event is queued after present number "at". q, Q, Escape and the close request end the run
// after that frame. Space does not, so all six frames are shown.
TEST(PlayProgramTest, KeysAndTheCloseRequest) {
  struct EventCase {
    const char* description;
    std::string event;  // CAPTURE_EVENT
    int at;             // after this present
    int frames;         // frames shown in all
  };
  const EventCase cases[] = {
      {"q ends it after that frame", std::to_string('q'), 3, 3},
      {"Q", std::to_string('Q'), 2, 2},
      {"Escape", std::to_string(kSdlkEscape), 1, 1},
      {"closing the window", "quit", 2, 2},
      {"Space: the loop goes on", std::to_string(kSdlkSpace), 2, 6},
  };
  // The six expected frames are rendered once and shared by all cases; each run's frames must
  // match them from the start.
  const std::vector<std::vector<uint32_t>> expected = SceneFrames(6);
  for (const EventCase& c : cases) {
    SCOPED_TRACE(c.description);
    const Shown shown = RunPlay(
        {"--frames", "6", "--fps", "0", "--scale", "1", "--font", kSheet},
        c.event, c.at);
    EXPECT_EQ(shown.result.status, 0) << shown.result.err;
    ASSERT_EQ(shown.frames.size(), size_t(c.frames));
    for (int k = 0; k < c.frames; ++k) {
      EXPECT_TRUE(shown.frames[k] == expected[k]) << "frame " << k;
    }
  }
}

// Without --frames the program runs until the signal. The status must be 128 plus the signal
// (SIGTERM 15 gives 143), less than a second after it, with frames already shown.
TEST(PlayProgramTest, StopSignalsEndItByTheSignal) {
  for (const int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    const Shown shown =
        RunPlay({"--fps", "10", "--scale", "1", "--font", kSheet}, "", 0,
                signal);
    EXPECT_EQ(shown.result.status, 128 + signal) << shown.result.err;
    EXPECT_LT(shown.result.secondsAfterSignal, 1.0);
    EXPECT_GT(shown.frames.size(), 0u);
  }
}

// A missing font sheet gives status 1 and one line naming the path and the system's reason.
TEST(PlayProgramTest, FailuresSayWhyInOneLine) {
  TempDir work;
  const std::string missing = work.path() + "/none.ppm";
  ProgramRun run;
  run.args = {"--frames", "1", "--font", missing};
  run.env = {{"SDL_VIDEODRIVER", "dummy"}};
  const ProgramResult result = RunProgram(ASCIIDEMO_PLAY_PROGRAM, run);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err,
            "asciidemo-play: cannot read the font sheet '" + missing +
                "': No such file or directory\n");

  // The same run is reused with its environment, and only the arguments change: "3x" is not a
  // whole number, so usage status 2.
  run.args = {"--scale", "3x"};
  const ProgramResult bad = RunProgram(ASCIIDEMO_PLAY_PROGRAM, run);
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.err,
            "asciidemo-play: option '--scale' takes a whole number from 1 to "
            "8, not '3x'; see 'asciidemo-play --help'\n");
}

}  // namespace
