// Tests of what the terminal program decides without a terminal: the
// command line with its statuses and which key codes reach the scene's key
// handler.
#include "frontends/term/term_program.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "demo/demo_scene.h"
#include "frontends/cli/cli.h"
#include "support/parse_support.h"

namespace {

// ---- Command line ---------------------------------------------------------

struct GoodLine {
  const char* description;
  std::vector<const char*> arguments;  // after the program name
  CLIAction action;
  int32_t fps;     // when the action is kRun
  int32_t frames;  // when the action is kRun
};

const GoodLine kGoodLines[] = {
    {"nothing: defaults", {}, CLIAction::kRun, 60, 0},
    {"rate and limit", {"--fps", "30", "--frames", "100"}, CLIAction::kRun,
     30, 100},
    {"joined with =", {"--fps=1000", "--frames=1"}, CLIAction::kRun, 1000, 1},
    {"rate 0: unpaced", {"--fps", "0"}, CLIAction::kRun, 0, 0},
    {"rate 1", {"--fps", "1"}, CLIAction::kRun, 1, 0},
    {"last one counts", {"--fps", "5", "--fps", "7"}, CLIAction::kRun, 7, 0},
    {"largest limit", {"--frames", "2147483647"}, CLIAction::kRun, 60,
     INT32_MAX},
    {"help", {"--help"}, CLIAction::kHelp, 0, 0},
    {"version", {"--version"}, CLIAction::kVersion, 0, 0},
    {"help ends the reading", {"--fps", "9", "--help", "--bogus"},
     CLIAction::kHelp, 0, 0},
    {"-h", {"-h", "--bogus"}, CLIAction::kHelp, 0, 0},
    {"-V", {"-V"}, CLIAction::kVersion, 0, 0},
    {"prefixes of the names", {"--fp", "30", "--fr=5", "--mess", "Hi"},
     CLIAction::kRun, 30, 5},
    {"a prefix of help", {"--h"}, CLIAction::kHelp, 0, 0},
    {"the last one counts, by any name", {"--fps=5", "--fp", "6"},
     CLIAction::kRun, 6, 0},
    {"'--' alone", {"--fps", "2", "--"}, CLIAction::kRun, 2, 0},
};

struct BadLine {
  const char* description;
  std::vector<const char*> arguments;
  const char* message;  // the line on standard error
};

const std::string kSeeHelp = "; see 'asciidemo-term --help'\n";

const BadLine kBadLines[] = {
    // not an option of this program
    {"unknown option", {"--speed", "3"}, "unknown option '--speed'"},
    // a letter that is no short option
    {"unknown short option", {"-f", "3"}, "unknown option '-f'"},
    // longer than the name
    {"longer name", {"--fpss", "3"}, "unknown option '--fpss'"},
    // "--f" begins --fps and --frames
    {"ambiguous prefix", {"--f", "3"},
     "option '--f' is ambiguous: --fps or --frames"},
    // the message names the option, not the prefix given
    {"prefix out of range", {"--fp", "1001"},
     "option '--fps' takes a whole number from 0 to 1000, not '1001'"},
    {"value to a prefix of --version", {"--vers=2"},
     "option '--version' takes no value"},
    // after "--" every word is an operand, and there are none
    {"option after '--'", {"--", "--fps", "3"}, "unexpected argument '--fps'"},
    // no operands
    {"stray word", {"fast"}, "unexpected argument 'fast'"},
    // the number is missing at the end
    {"missing number", {"--frames"}, "option '--frames' needs a value"},
    // an empty number after '='
    {"empty after =", {"--fps="},
     "option '--fps' takes a whole number from 0 to 1000, not ''"},
    // above the highest rate
    {"rate too high", {"--fps", "1001"},
     "option '--fps' takes a whole number from 0 to 1000, not '1001'"},
    // a negative rate
    {"negative rate", {"--fps=-1"},
     "option '--fps' takes a whole number from 0 to 1000, not '-1'"},
    // not a whole number
    {"fraction", {"--fps", "2.5"},
     "option '--fps' takes a whole number from 0 to 1000, not '2.5'"},
    // the next option is not a number
    {"option as value", {"--frames", "--help"},
     "option '--frames' takes a whole number from 0 to 2147483647, not "
     "'--help'"},
    // beyond 32 bits
    {"limit too large", {"--frames", "2147483648"},
     "option '--frames' takes a whole number from 0 to 2147483647, not "
     "'2147483648'"},
    // a bad word before --help is reported
    {"error before help", {"--x", "--help"}, "unknown option '--x'"},
};

// Parses the arguments after a program name.
int Parse(const std::vector<const char*>& arguments, TERMOptions* options) {
  return ParseWords(TERMParseOptions, "asciidemo-term", arguments, options);
}

TEST(TermOptionsTest, GoodLinesAreRead) {
  for (const GoodLine& line : kGoodLines) {
    SCOPED_TRACE(line.description);
    TERMOptions options;
    testing::internal::CaptureStderr();
    EXPECT_EQ(Parse(line.arguments, &options), kCLIExitOk);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(options.action, line.action);
    if (line.action != CLIAction::kRun) continue;
    EXPECT_EQ(options.fps, line.fps);
    EXPECT_EQ(options.frames, line.frames);
  }
}

TEST(TermOptionsTest, BadLinesGiveOneLineAndStatusTwo) {
  for (const BadLine& line : kBadLines) {
    SCOPED_TRACE(line.description);
    TERMOptions options;
    testing::internal::CaptureStderr();
    EXPECT_EQ(Parse(line.arguments, &options), kCLIExitUsage);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "asciidemo-term: " + std::string(line.message) + kSeeHelp);
  }
}

TEST(TermOptionsTest, UsageNamesEveryOption) {
  testing::internal::CaptureStdout();
  CLIPrintUsage(&kTERMCommandLine, stdout);
  const std::string usage = testing::internal::GetCapturedStdout();
  EXPECT_EQ(usage.rfind("Usage: asciidemo-term ", 0), 0u);
  for (const char* word : {"--fps N", "--frames N", "-h, --help",
                           "-V, --version",
                           "SIGINT", "130", "SIGQUIT", "131"}) {
    EXPECT_NE(usage.find(word), std::string::npos) << word;
  }
}

// ---- Keys ---------------------------------------------------------------------

TEST(TermKeyTest, OnlyKeyBytesReachTheHandler) {
  struct KeyCase {
    const char* description;
    int code;
    bool keyByte;
    signed char quitCode;  // after the code
    signed char counter3;  // after the code
  };
  const KeyCase cases[] = {
      {"q", 'q', true, kDEMOQuit, 7},
      {"Q", 'Q', true, kDEMOQuit, 7},
      {"Escape", 27, true, kDEMOQuit, 7},
      {"Space", ' ', true, kDEMOReenter, 7},
      {"3 counts", '3', true, kDEMOKeepRunning, 8},
      {"other letter", 'x', true, kDEMOKeepRunning, 7},
      {"byte 0xFF", 255, true, kDEMOKeepRunning, 7},
      {"no key (ERR)", -1, false, kDEMOKeepRunning, 7},
      // decoded keys whose low byte is a key the handler knows
      {"0x11B (KEY_F(19)), low byte Escape", 0x11b, false, kDEMOKeepRunning, 7},
      {"0x171, low byte q", 0x100 + 'q', false, kDEMOKeepRunning, 7},
      {"0x120 (KEY_F(24)), low byte Space", 0x120, false, kDEMOKeepRunning, 7},
      {"0x133, low byte 3", 0x100 + '3', false, kDEMOKeepRunning, 7},
      {"KEY_DOWN", 0402, false, kDEMOKeepRunning, 7},
      {"KEY_RESIZE", 0632, false, kDEMOKeepRunning, 7},
  };
  DEMOScene* state = DEMOSceneState();
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.description);
    state->quitCode = kDEMOKeepRunning;
    state->counter3 = kDEMOCounter3Start;
    EXPECT_EQ(TERMKey(c.code), c.keyByte);
    EXPECT_EQ(state->quitCode, c.quitCode);
    EXPECT_EQ(state->counter3, c.counter3);
  }
}

}  // namespace
