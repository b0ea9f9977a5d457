// The three programs that open an SDL window, run without a display and
// without a video driver named: each must say so in one line on standard
// error and end with status 1 at once, instead of falling back to one of
// SDL's text-art drivers and drawing over the terminal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/file_bytes.h"
#include "support/program_run.h"
#include "support/temp_dir.h"

namespace {

const std::string kProgramDir = ASCIIDEMO_BINARY_DIR "/bin";
const std::string kFontSheet = ASCIIDEMO_SOURCE_DIR "/data/font8x8.ppm";
constexpr double kStartSeconds = 1.0;  // a program that takes longer tried
                                       // more than the screen drivers

TEST(DemoNoDisplayE2eTest, EachWindowProgramSaysSoInOneLine) {
  struct NoDisplayCase {
    const char* program;
    std::vector<std::string> args;
    std::string err;  // the one line on standard error
  };
  const NoDisplayCase cases[] = {
      {"asciidemo", {},
       "asciidemo: cannot open the 640x480 screen: no display: DISPLAY is "
       "not set\n"},
      {"asciidemo-fullscreen", {},
       "asciidemo-fullscreen: cannot open the 640x480 screen: no display: "
       "DISPLAY is not set\n"},
      {"asciidemo-play", {"--font", kFontSheet, "--frames", "3"},
       "asciidemo-play: no display: DISPLAY is not set\n"},
  };
  for (const NoDisplayCase& c : cases) {
    SCOPED_TRACE(c.program);
    TempDir work;  // the SDL programs read their sheet from here
    WriteBytes(work.File("font8x8.ppm"), ReadBytes(kFontSheet));
    ProgramRun run;
    run.args = c.args;
    run.cwd = work.path();
    run.unset = {"DISPLAY", "SDL_VIDEODRIVER"};
    run.limitSeconds = kStartSeconds;
    const ProgramResult result = RunProgram(kProgramDir + "/" + c.program, run);
    EXPECT_EQ(result.status, 1) << "-1: still running after a second";
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.out.size(), 0u) << "nothing drawn on standard output";
  }
}

}  // namespace
