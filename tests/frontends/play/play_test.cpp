// Tests of asciidemo-play's parts linked into the test: its command line
// and the scale that fits a screen.
#include "frontends/play/play_program.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/parse_support.h"

namespace {

// The frame size that PLAYFitScale must fit on the screen, the same 640 by 480 the end-to-end
// tests see at scale 1.
constexpr int32_t kWidth = 640;
constexpr int32_t kHeight = 480;

// ---- Command line ---------------------------------------------------------

// Parses the arguments after a program name.
int Parse(const std::vector<const char*>& arguments, PLAYOptions* options) {
  // Returns the exit code ParseWords gives: kCLIExitOk when the line is good, kCLIExitUsage when
  // it is not; "asciidemo-play" is the name that begins any message.
  return ParseWords(PLAYParseOptions, "asciidemo-play", arguments, options);
}

// The -V row expects scale to stay kPLAYFitScale with status ok, so "--scale=9" after -V is
// neither applied nor refused, while "--scale 2" before -h is still applied.
TEST(PlayOptionsTest, GoodLinesAreRead) {
  struct GoodLine {
    const char* description;
    std::vector<const char*> arguments;
    int32_t fps;
    int32_t frames;
    int32_t scale;
    bool fullscreen;
    const char* font;  // null: the default lookup
    // Defaults to kRun, so only the -h and -V rows need to name an action.
    CLIAction action = CLIAction::kRun;
  };
  const GoodLine cases[] = {
      {"defaults", {}, 60, 0, kPLAYFitScale, false, nullptr},
      {"every option",
       {"--fps", "0", "--frames=9", "--scale", "8", "--fullscreen", "--font",
        "f.ppm"},
       0, 9, 8, true, "f.ppm"},
      {"smallest scale", {"--scale=1"}, 60, 0, 1, false, nullptr},
      {"every option by a prefix",
       {"--fp", "0", "--fr=9", "--s", "8", "--fu", "--fo", "f.ppm"},
       0, 9, 8, true, "f.ppm"},
      {"-h", {"--scale", "2", "-h"}, 60, 0, 2, false, nullptr,
       CLIAction::kHelp},
      {"-V", {"-V", "--scale=9"}, 60, 0, kPLAYFitScale, false, nullptr,
       CLIAction::kVersion},
  };
  for (const GoodLine& c : cases) {
    SCOPED_TRACE(c.description);
    PLAYOptions options;
    // ASSERT, so a row that fails to parse skips its field checks instead of reporting each field.
    ASSERT_EQ(Parse(c.arguments, &options), kCLIExitOk);
    EXPECT_EQ(options.action, c.action);
    EXPECT_EQ(options.fps, c.fps);
    EXPECT_EQ(options.frames, c.frames);
    EXPECT_EQ(options.scale, c.scale);
    EXPECT_EQ(options.fullscreen, c.fullscreen);
    // EXPECT_STREQ counts two null pointers as equal, so the rows with no --font check that
    // fontSheet stays null.
    EXPECT_STREQ(options.fontSheet, c.font);
  }
}

// Each row must return kCLIExitUsage and print exactly one line: the program name, the message,
// then the pointer to --help.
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
      {"operand after '--'", {"--", "--fullscreen"},
       "unexpected argument '--fullscreen'"},
      // "--f" begins four names
      {"ambiguous prefix", {"--f"},
       "option '--f' is ambiguous: --fps, --frames, --fullscreen or --font"},
      {"value to a flag's prefix", {"--fu=yes"},
       "option '--fullscreen' takes no value"},
      {"missing value after a prefix", {"--fo"},
       "option '--font' needs a value"},
      // a letter that is no short option
      {"unknown short option", {"-s", "2"}, "unknown option '-s'"},
  };
  for (const BadLine& c : cases) {
    SCOPED_TRACE(c.description);
    PLAYOptions options;
    // Capturing starts before the parse so that its message is collected; GetCapturedStderr ends
    // the capture for the next row.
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
  // Worked rows: 1920x1080 fits 1080/480 = 2.25 → 2; 3840x2160 fits 2160/480 = 4.5 → 4. 1280x960
  // gives 2 in full screen but 1 in a window, because the window frame takes room beyond the
  // picture. Scale is capped at 8, and a zero or negative size gives 1.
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

}  // namespace
