// End-to-end tests of asciidemo-play run as a child process under SDL's
// dummy video driver: its shown frames seen through a preload library
// (tools/screen_capture_shim.cpp, which also counts them) and compared with
// the frames the scene renders here at scales 1, 2 and 3 (on a 32-bit
// screen, where they are written straight into it), its keys and close
// request queued by that library, every signal that ends a process, and
// hostile start-ups (sheets that are pipes, devices or cut short, no
// display), each refused in one line with nothing on standard output.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>  // chmod

#include <cstdint>
#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "support/file_bytes.h"
#include "support/program_run.h"
#include "support/scene_frames.h"
#include "support/temp_dir.h"

#ifndef ASCIIDEMO_PLAY_PROGRAM
#error "ASCIIDEMO_PLAY_PROGRAM comes from the build (the program's path)"
#endif
#ifndef ASCIIDEMO_CAPTURE_SHIM
#error "ASCIIDEMO_CAPTURE_SHIM comes from the build (the library's path)"
#endif

namespace {

const std::string kSheet = ASCIIDEMO_SOURCE_DIR "/data/font8x8.ppm";
constexpr int32_t kWidth = 640;
constexpr int32_t kHeight = 480;
constexpr int kSdlkSpace = 32;  // SDL 1.2 key symbols
constexpr int kSdlkEscape = 27;

// ---- The program under the dummy driver ------------------------------------

// What one run of the program showed.
struct Shown {
  ProgramResult result;                       // status and output
  int32_t width = 0;                          // screen size of the frames
  int32_t height = 0;
  std::vector<std::vector<uint32_t>> frames;  // every frame presented
  std::string quit;  // how the program shut SDL down, restoring the screen
                     // ("quit"; empty when it did not)
};

// How to run the program under the capture library.
struct PlayRun {
  std::vector<std::string> args;  // after the program name
  std::string event;              // CAPTURE_EVENT, when not empty
  int eventAt = 0;                // CAPTURE_EVENT_AT
  int signal = 0;                 // sent kSignalAfterSeconds after the start
  std::vector<int> ignored;       // signals the caller ignores
  std::string countFile;          // CAPTURE_COUNT_FILE, when not empty
};

constexpr double kSignalAfterSeconds = 1.5;  // the program plays by then
constexpr double kSignalLimitSeconds = 1.0;  // from the signal to the end

// A run with these arguments alone.
PlayRun WithArgs(const std::vector<std::string>& args) {
  PlayRun play;
  play.args = args;
  return play;
}

// Runs asciidemo-play under the dummy driver with the capture library.
Shown RunPlay(const PlayRun& play) {
  TempDir work;
  const std::string capture = work.File("frames");
  work.File("frames.size");
  work.File("frames.quit");
  ProgramRun run;
  run.args = play.args;
  run.cwd = work.path();
  run.env = {{"SDL_VIDEODRIVER", "dummy"},
             {"LD_PRELOAD", ASCIIDEMO_CAPTURE_SHIM},
             // The capture library comes before the sanitizer's runtime,
             // and the fault signals a test sends are left to the program.
             {"ASAN_OPTIONS",
              "verify_asan_link_order=0:handle_segv=0:handle_sigbus=0:"
              "handle_sigfpe=0:handle_sigill=0"},
             {"CAPTURE_FILE", capture},
             {"CAPTURE_DEPTH", "32"}};
  if (!play.countFile.empty()) {
    run.env.push_back({"CAPTURE_COUNT_FILE", play.countFile});
  }
  if (!play.event.empty()) {
    run.env.push_back({"CAPTURE_EVENT", play.event});
    run.env.push_back({"CAPTURE_EVENT_AT", std::to_string(play.eventAt)});
  }
  run.signal = play.signal;
  run.signalAfterSeconds = kSignalAfterSeconds;
  run.ignored = play.ignored;
  run.noCoreFile = true;  // SIGQUIT and SIGSEGV would leave one
  Shown shown;
  shown.result = RunProgram(ASCIIDEMO_PLAY_PROGRAM, run);
  shown.quit = ReadBytes(capture + ".quit");
  std::istringstream size(ReadBytes(capture + ".size"));
  size >> shown.width >> shown.height;
  const std::string bytes = ReadBytes(capture);
  const size_t frameBytes = size_t(shown.width) * shown.height * 4;
  for (size_t at = 0; frameBytes > 0 && at + frameBytes <= bytes.size();
       at += frameBytes) {
    std::vector<uint32_t> pixels(frameBytes / 4);
    bytes.copy(reinterpret_cast<char*>(pixels.data()), frameBytes, at);
    shown.frames.push_back(std::move(pixels));
  }
  return shown;
}

TEST(PlayE2eTest, FramesAreTheWindowedProgramsFrames) {
  constexpr int kFrames = 4;
  const std::vector<std::vector<uint32_t>> expected =
      WindowedFrames(kFrames, kSheet);
  const Shown shown = RunPlay(WithArgs(
      {"--frames", "4", "--fps", "0", "--scale", "1", "--font", kSheet}));
  ASSERT_EQ(shown.result.status, 0) << shown.result.err;
  EXPECT_EQ(shown.result.err, "");
  EXPECT_EQ(shown.result.out, "");
  ASSERT_EQ(shown.width, kWidth);
  ASSERT_EQ(shown.height, kHeight);
  ASSERT_EQ(shown.frames.size(), size_t(kFrames));
  for (int k = 0; k < kFrames; ++k) {
    EXPECT_TRUE(shown.frames[k] == expected[k]) << "frame " << k;
  }
}

TEST(PlayE2eTest, ScaledFramesShowEachPixelAsABlock) {
  constexpr int kFrames = 2;
  const std::vector<std::vector<uint32_t>> expected =
      WindowedFrames(kFrames, kSheet);
  for (const int32_t scale : {2, 3}) {
    SCOPED_TRACE("scale " + std::to_string(scale));
    const Shown shown = RunPlay(WithArgs({"--frames", "2", "--fps", "0",
                                          "--scale", std::to_string(scale),
                                          "--font", kSheet}));
    ASSERT_EQ(shown.result.status, 0) << shown.result.err;
    ASSERT_EQ(shown.width, scale * kWidth);
    ASSERT_EQ(shown.height, scale * kHeight);
    ASSERT_EQ(shown.frames.size(), size_t(kFrames));
    for (int k = 0; k < kFrames; ++k) {
      EXPECT_EQ(ScaledMismatches(expected[k], shown.frames[k], scale), 0u)
          << "frame " << k;
    }
  }
}

TEST(PlayE2eTest, TheCaptureLibraryCountsEveryPresent) {
  // Its counting mode, as scripts/soak reads it: a 64-bit count in a file.
  TempDir work;
  PlayRun play = WithArgs(
      {"--frames", "7", "--fps", "0", "--scale", "1", "--font", kSheet});
  play.countFile = work.File("count");
  WriteBytes(play.countFile, std::string(sizeof(uint64_t), '\0'));
  const Shown shown = RunPlay(play);
  ASSERT_EQ(shown.result.status, 0) << shown.result.err;
  const std::string bytes = ReadBytes(play.countFile);
  ASSERT_EQ(bytes.size(), sizeof(uint64_t));
  uint64_t count = 0;
  bytes.copy(reinterpret_cast<char*>(&count), sizeof count);
  EXPECT_EQ(count, 7u);
  EXPECT_EQ(shown.frames.size(), 7u);
}

TEST(PlayE2eTest, KeysAndTheCloseRequest) {
  struct EventCase {
    const char* description;
    std::string event;  // CAPTURE_EVENT
    int at;             // after this present
    const char* fps;    // the rate played at
    int frames;         // frames shown in all
  };
  const std::string q = std::to_string('q');
  const std::string space = std::to_string(kSdlkSpace);
  const EventCase cases[] = {
      {"q ends it after that frame", q, 3, "0", 3},
      {"Q", std::to_string('Q'), 2, "0", 2},
      {"Escape", std::to_string(kSdlkEscape), 1, "0", 1},
      {"closing the window", "quit", 2, "0", 2},
      {"Space: the loop goes on", space, 2, "0", 6},
      // A press and its release between two frames: still seen.
      {"a tap of q at one frame a second", "tap:" + q, 1, "1", 1},
      {"a tap of Escape", "tap:" + std::to_string(kSdlkEscape), 2, "0", 2},
      {"a tap of Space: the loop goes on", "tap:" + space, 2, "0", 6},
      // Every key since the last frame acts, in order; a quit key stays.
      {"Space, then q", space + "," + q, 2, "0", 2},
      {"q, then Space", "tap:" + q + ",tap:" + space, 2, "0", 2},
      {"1 and 2, then a tap of q", "49,50,tap:" + q, 3, "0", 3},
  };
  const std::vector<std::vector<uint32_t>> expected = WindowedFrames(6, kSheet);
  for (const EventCase& c : cases) {
    SCOPED_TRACE(c.description);
    PlayRun play = WithArgs(
        {"--frames", "6", "--fps", c.fps, "--scale", "1", "--font", kSheet});
    play.event = c.event;
    play.eventAt = c.at;
    const Shown shown = RunPlay(play);
    EXPECT_EQ(shown.result.status, 0) << shown.result.err;
    ASSERT_EQ(shown.frames.size(), size_t(c.frames));
    for (int k = 0; k < c.frames; ++k) {
      EXPECT_TRUE(shown.frames[k] == expected[k]) << "frame " << k;
    }
  }
}

constexpr int kSignalRunFrames = 25;  // 2.5 s at 10 frames a second

TEST(PlayE2eTest, EveryEndingSignalEndsItPromptlyByThatSignal) {
  struct SignalCase {
    const char* description;
    int signal;
    std::vector<int> ignored;  // by the caller
    int status;                // 128 + the signal, or 0 after the frames
    bool bySignal;             // ended by the signal (else by its status)
  };
  const SignalCase cases[] = {
      {"SIGTERM", SIGTERM, {}, 128 + SIGTERM, true},
      {"SIGINT (Ctrl-C)", SIGINT, {}, 128 + SIGINT, true},
      {"SIGHUP", SIGHUP, {}, 128 + SIGHUP, true},
      // SDL's own handling once shut SDL down inside the handler; a stop
      // asked for by Ctrl-\ ends by its status, without a core file.
      {"SIGQUIT", SIGQUIT, {}, 128 + SIGQUIT, false},
      {"SIGUSR1", SIGUSR1, {}, 128 + SIGUSR1, true},
      {"SIGALRM", SIGALRM, {}, 128 + SIGALRM, true},
      {"SIGPIPE", SIGPIPE, {}, 128 + SIGPIPE, true},
      {"SIGSEGV sent by another process", SIGSEGV, {}, 128 + SIGSEGV, true},
      {"a real-time signal", SIGRTMIN + 2, {}, 128 + SIGRTMIN + 2, true},
      // Bad row: what the caller ignores stays ignored (the frames run out).
      {"SIGHUP under nohup", SIGHUP, {SIGHUP}, 0, false},
  };
  for (const SignalCase& c : cases) {
    SCOPED_TRACE(c.description);
    PlayRun play = WithArgs({"--fps", "10", "--frames",
                             std::to_string(kSignalRunFrames), "--scale", "1",
                             "--font", kSheet});
    play.signal = c.signal;
    play.ignored = c.ignored;
    const Shown shown = RunPlay(play);
    EXPECT_EQ(shown.result.status, c.status) << shown.result.err;
    EXPECT_EQ(shown.result.bySignal, c.bySignal);
    EXPECT_EQ(shown.quit, "quit")
        << "SDL must be shut down, and outside any signal handler";
    EXPECT_EQ(shown.result.err, "");
    EXPECT_EQ(shown.result.out, "");
    if (c.status != 0) {
      EXPECT_LT(shown.result.secondsAfterSignal, kSignalLimitSeconds);
      EXPECT_GT(shown.frames.size(), 0u);
    } else {
      EXPECT_EQ(shown.frames.size(), size_t(kSignalRunFrames));
    }
  }
}

// ---- Hostile start-up: one line, status 1, nothing on standard output -------

constexpr double kStartLimitSeconds = 10;  // a run that lasts longer hangs

// The text with every "{root}" replaced by the folder.
std::string InRoot(std::string text, const std::string& root) {
  const std::string mark = "{root}";
  for (size_t at = text.find(mark); at != std::string::npos;
       at = text.find(mark, at + root.size())) {
    text.replace(at, mark.size(), root);
  }
  return text;
}

struct HostileCase {
  const char* description;
  std::vector<std::string> args;  // after the program name; {root} stands
                                  // for the test's folder
  std::function<void(TempDir*)> plant;  // fills {root}/work, the working
                                        // folder, and {root}/share/asciidemo,
                                        // where the installed sheet lies
  std::vector<std::pair<std::string, std::string>> env;  // set
  std::vector<std::string> unset;  // removed from the environment
  std::string err;                 // the one line on standard error
};

TEST(PlayE2eTest, HostileStartUpSaysWhyInOneLine) {
  const auto nothing = [](TempDir*) {};
  const std::string sheet = ReadBytes(kSheet);
  const std::string cut = sheet.substr(0, 100);
  const HostileCase cases[] = {
      // Sheets that were once read for ever, or blocked the open.
      {"a device as --font",
       {"--font", "/dev/zero"},
       nothing,
       {},
       {},
       "the font sheet '/dev/zero' is not a regular file"},
      {"a pipe as --font",
       {"--font", "pipe.ppm"},
       [](TempDir* root) { root->Fifo("work/pipe.ppm"); },
       {},
       {},
       "the font sheet 'pipe.ppm' is not a regular file"},
      {"a pipe named font8x8.ppm in the working folder",
       {},
       [](TempDir* root) { root->Fifo("work/font8x8.ppm"); },
       {},
       {},
       "the font sheet 'font8x8.ppm' is not a regular file"},
      // Sheets whose header promises more than they hold.
      {"a header of 16384 x 16384 alone",
       {"--font", "h.ppm", "--frames", "3"},
       [](TempDir* root) {
         WriteBytes(root->File("work/h.ppm"), "P6\n16384 16384\n255\n");
       },
       {},
       {},
       "the font sheet 'h.ppm' is cut short: its header promises 16384x16384 "
       "pixels in 19 bytes"},
      {"the sheet's first 100 bytes",
       {"--font", "cut.ppm", "--frames", "3"},
       [&cut](TempDir* root) { WriteBytes(root->File("work/cut.ppm"), cut); },
       {},
       {},
       "the font sheet 'cut.ppm' is cut short: its header promises 128x64 "
       "pixels in 100 bytes"},
      {"the installed sheet's first 100 bytes",
       {"--frames", "3"},
       [&cut](TempDir* root) {
         WriteBytes(root->File("share/asciidemo/font8x8.ppm"), cut);
       },
       {},
       {},
       "the font sheet '{root}/bin/../share/asciidemo/font8x8.ppm' is cut "
       "short: its header promises 128x64 pixels in 100 bytes"},
      // Sheets missing or unreadable.
      {"a missing --font",
       {"--font", "missing.ppm"},
       nothing,
       {},
       {},
       "cannot read the font sheet 'missing.ppm': No such file or directory"},
      {"no sheet in the working folder nor installed",
       {},
       nothing,
       {},
       {},
       "cannot read the font sheet '{root}/bin/../share/asciidemo/"
       "font8x8.ppm': No such file or directory (and there is no font8x8.ppm "
       "in the working folder)"},
      {"not a PNM image",
       {"--font", "text.ppm"},
       [](TempDir* root) {
         WriteBytes(root->File("work/text.ppm"), "P7 not an image\n");
       },
       {},
       {},
       "the font sheet 'text.ppm' is not a PNM image"},
      // No display: SDL's text-art drivers are not taken for one.
      {"no DISPLAY, no driver named",
       {"--frames", "3", "--font", kSheet},
       nothing,
       {},
       {"DISPLAY", "SDL_VIDEODRIVER"},
       "no display: DISPLAY is not set"},
      {"a DISPLAY no server answers",
       {"--frames", "3", "--font", kSheet},
       nothing,
       {{"DISPLAY", ":65000"}},
       {"SDL_VIDEODRIVER"},
       "no display: cannot open the X display ':65000'"},
      {"a driver the user names that SDL lacks",
       {"--frames", "3", "--font", kSheet},
       nothing,
       {{"SDL_VIDEODRIVER", "nosuch"}},
       {},
       "cannot start SDL's video driver 'nosuch': No available video device"},
  };
  for (const HostileCase& c : cases) {
    SCOPED_TRACE(c.description);
    // The program runs from {root}/bin, so its installed sheet is the one
    // in {root}/share/asciidemo.
    TempDir root;
    root.Folder("bin");
    root.Folder("share");
    root.Folder("share/asciidemo");
    const std::string work = root.Folder("work");
    const std::string program = root.File("bin/asciidemo-play");
    WriteBytes(program, ReadBytes(ASCIIDEMO_PLAY_PROGRAM));
    ASSERT_EQ(chmod(program.c_str(), 0700), 0);
    c.plant(&root);
    ProgramRun run;
    for (const std::string& arg : c.args) {
      run.args.push_back(InRoot(arg, root.path()));
    }
    run.cwd = work;
    run.env = c.env;
    run.unset = c.unset;
    run.limitSeconds = kStartLimitSeconds;
    const ProgramResult result = RunProgram(program, run);
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_EQ(result.err, "asciidemo-play: " + InRoot(c.err, root.path()) +
                              "\n");
    EXPECT_EQ(result.out, "");
  }
}

TEST(PlayE2eTest, BadUsageSaysWhyInOneLine) {
  ProgramRun run;
  run.args = {"--scale", "3x"};
  const ProgramResult bad = RunProgram(ASCIIDEMO_PLAY_PROGRAM, run);
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.err,
            "asciidemo-play: option '--scale' takes a whole number from 1 to "
            "8, not '3x'; see 'asciidemo-play --help'\n");
  EXPECT_EQ(bad.out, "");
}

}  // namespace
