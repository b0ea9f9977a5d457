// The demo driver's run with hostile font sheets, headless under SDL's dummy
// video driver. Each run is a forked child that does what the program's
// main does (SDL up, DEMOInit in a working directory holding only the sheet,
// frames, a 'q' key, DEMORun until a quit key, DEMODone, SDL down) and ends
// with status 0 only when frames kept coming and 'q' ended the play. The
// parent checks the status and what the child printed on standard output.
#include <SDL/SDL.h>
#include <gtest/gtest.h>
#include <signal.h>    // kill
#include <sys/wait.h>  // waitpid
#include <unistd.h>    // fork, chdir, _exit

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <thread>

#include "demo/demo.h"
#include "support/file_bytes.h"
#include "support/temp_dir.h"

namespace {

constexpr int kFrames = 40;  // frames run before the 'q' key
// Exit statuses of the child for each way a run can go wrong.
constexpr int kNotReady = 3;     // start-up did not give a running demo
constexpr int kStopped = 4;      // the frames stopped moving or quit early
constexpr int kNoDirectory = 5;  // the working directory could not be used
constexpr std::chrono::seconds kLimit(60);  // generous for sanitizer builds

// A P6 header and raster of the given size, every sample 0xC0, cut to
// rasterBytes raster bytes when that is not negative.
std::string RawSheet(int width, int height, int64_t rasterBytes = -1) {
  const int64_t full = int64_t{width} * height * 3;
  const int64_t bytes = rasterBytes < 0 ? full : rasterBytes;
  return "P6\n" + std::to_string(width) + " " + std::to_string(height) +
         "\n255\n" + std::string(static_cast<size_t>(bytes), '\xC0');
}

// Bytes from a fixed-seed generator.
std::string RandomBytes(size_t count) {
  std::mt19937 generator(13);
  std::string bytes;
  for (size_t i = 0; i < count; ++i) {
    bytes += static_cast<char>(generator() & 0xFF);
  }
  return bytes;
}

// The child's part: the program's run in the directory; never returns.
[[noreturn]] void PlayIn(const std::string& directory,
                         const std::string& output) {
  if (chdir(directory.c_str()) != 0 ||
      std::freopen(output.c_str(), "w", stdout) == nullptr) {
    _exit(kNoDirectory);
  }
  SDL_Init(SDL_INIT_NOPARACHUTE);
  DEMOInit();
  if (!DEMOReady()) _exit(kNotReady);
  const DEMOScene* state = DEMOSceneState();
  DEMOEnterLoop();
  std::set<int32_t> positions;
  for (int k = 0; k < kFrames; ++k) {
    DEMONextFrame(&kDEMOFrameFrontEnd);
    positions.insert(state->scroller->position);
    if (state->quitCode != kDEMOKeepRunning) _exit(kStopped);
  }
  if (positions.size() < 2) _exit(kStopped);
  SDL_Event press = {};
  press.type = SDL_KEYDOWN;
  press.key.type = SDL_KEYDOWN;
  press.key.keysym.sym = SDLK_q;
  SDL_PushEvent(&press);
  do {
    DEMORun();
  } while (state->quitCode != kDEMOQuit);
  DEMODone();
  std::fflush(stdout);
  SDL_Quit();
  _exit(0);
}

struct SheetCase {
  const char* description;
  std::string bytes;  // contents of font8x8.ppm
  int reports;        // "IMG error\n" lines expected
};

TEST(DemoSheetTest, HostileSheetsReportAtMostOnceAndQEndsThePlay) {
  const std::vector<SheetCase> cases = {
      {"empty file", "", 1},
      {"header cut short", "P6\n128 ", 1},
      {"raster cut short", RawSheet(128, 128, 5000), 0},
      {"8 x 8 sheet", RawSheet(8, 8), 0},
      {"1 x 100000 sheet", RawSheet(1, 100000), 0},
      {"P1 bitmap", "P1\n16 2\n" + std::string(32, '1'), 0},
      {"plain P3 with samples above 255", "P3\n2 1\n65535\n300 70000 256 1 2 999\n", 0},
      // 10^10 pixels, more than any reader takes.
      {"header claiming 100000 x 100000", "P6\n100000 100000\n255\n", 1},
      // Starts with a byte other than 'P': not a PNM kind.
      {"random bytes", "\x01" + RandomBytes(4096), 1},
  };
  for (const SheetCase& c : cases) {
    SCOPED_TRACE(c.description);
    TempDir folder;
    ASSERT_FALSE(folder.path().empty());
    const std::string directory = folder.path();
    const std::string sheet = folder.File("font8x8.ppm");
    const std::string output = folder.File("stdout.txt");
    WriteBytes(sheet, c.bytes);

    std::fflush(stdout);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) PlayIn(directory, output);
    int status = -1;
    const auto end = std::chrono::steady_clock::now() + kLimit;
    while (waitpid(child, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > end) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(WIFEXITED(status)) << "the run did not end by itself";
    EXPECT_EQ(WEXITSTATUS(status), 0)
        << "3: not ready, 4: frames stopped, 5: no working directory";
    std::string expected;
    for (int k = 0; k < c.reports; ++k) expected += "IMG error\n";
    EXPECT_EQ(ReadBytes(output), expected);
  }
}

}  // namespace
