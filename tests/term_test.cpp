// Tests of what the terminal program decides without a terminal: the
// command line with its statuses, the fitting rule, cell characters and
// which codes reach the key handler.
#include "frontends/term/term_program.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "demo/demo_scene.h"
#include "frontends/cli/cli.h"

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
    // options are spelt out
    {"short option", {"-h"}, "unknown option '-h'"},
    // a prefix is not the option
    {"longer name", {"--fpss", "3"}, "unknown option '--fpss'"},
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
  std::vector<const char*> argv = {"asciidemo-term"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return TERMParseOptions(static_cast<int>(argv.size()), argv.data(), options);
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
  for (const char* word : {"--fps N", "--frames N", "--help", "--version",
                           "SIGINT", "130"}) {
    EXPECT_NE(usage.find(word), std::string::npos) << word;
  }
}

// ---- Fitting ---------------------------------------------------------------

struct FitCase {
  const char* description;
  int32_t columns;  // screen size
  int32_t rows;
  TERMFit fit;  // width, height, left, top
};

const FitCase kFits[] = {
    {"exactly the canvas", 80, 60, {80, 60, 0, 0}},
    {"larger: centred", 200, 70, {80, 60, 60, 5}},
    {"odd margins round down", 81, 61, {80, 60, 0, 0}},
    {"odd margins, wider", 83, 63, {80, 60, 1, 1}},
    {"usual terminal", 80, 24, {80, 24, 0, 0}},
    {"wide and short", 120, 40, {80, 40, 20, 0}},
    {"narrow and tall", 40, 100, {40, 60, 0, 20}},
    {"small", 40, 10, {40, 10, 0, 0}},
    {"one cell", 1, 1, {1, 1, 0, 0}},
    {"nothing", 0, 0, {0, 0, 0, 0}},
    {"negative sizes", -5, -1, {0, 0, 0, 0}},
};

TEST(TermFitTest, PictureSizeAndPlace) {
  for (const FitCase& c : kFits) {
    SCOPED_TRACE(c.description);
    const TERMFit fit = TERMFitPicture(c.columns, c.rows, 80, 60);
    EXPECT_EQ(fit.width, c.fit.width);
    EXPECT_EQ(fit.height, c.fit.height);
    EXPECT_EQ(fit.left, c.fit.left);
    EXPECT_EQ(fit.top, c.fit.top);
  }
}

// An 80 × 60 canvas whose cells are given by a rule of column and row.
class TermPictureTest : public testing::Test {
 protected:
  template <typename Rule>
  void Fill(Rule rule) {
    for (int32_t r = 0; r < canvas_.h; ++r) {
      for (int32_t c = 0; c < canvas_.w; ++c) {
        cells_[r * canvas_.w + c] = rule(c, r);
      }
    }
  }

  // Every row of the picture at the fit, as strings.
  std::vector<std::string> Picture(const TERMFit& fit) {
    std::vector<std::string> rows;
    for (int32_t i = 0; i < fit.height; ++i) {
      std::string row(fit.width + 1, '\x7f');  // one sentinel past the end
      TERMPictureRow(&canvas_, fit, i, &row[0]);
      EXPECT_EQ(row.back(), '\x7f') << "row " << i << " overran";
      row.pop_back();
      rows.push_back(row);
    }
    return rows;
  }

  std::vector<int32_t> cells_ = std::vector<int32_t>(80 * 60);
  SCR canvas_ = {80, 60, 0, 0, cells_.data(), 0};
};

TEST_F(TermPictureTest, EveryShareOfColumnsAndRows) {
  // Cells that name their column, then cells that name their row: each
  // picture cell shows which canvas cell it came from.
  for (const FitCase& c : kFits) {
    SCOPED_TRACE(c.description);
    const TERMFit fit = TERMFitPicture(c.columns, c.rows, 80, 60);
    Fill([](int32_t column, int32_t) { return 33 + column; });
    std::vector<std::string> rows = Picture(fit);
    for (int32_t i = 0; i < fit.height; ++i) {
      for (int32_t j = 0; j < fit.width; ++j) {
        ASSERT_EQ(rows[i][j], 33 + j * 80 / fit.width) << i << ", " << j;
      }
    }
    Fill([](int32_t, int32_t row) { return 33 + row; });
    rows = Picture(fit);
    for (int32_t i = 0; i < fit.height; ++i) {
      ASSERT_EQ(rows[i], std::string(fit.width, static_cast<char>(
                                                    33 + i * 60 / fit.height)))
          << i;
    }
  }
}

TEST_F(TermPictureTest, CellsShowTheirCharacters) {
  struct CellCase {
    const char* description;
    int32_t cell;
    char shown;
  };
  const CellCase cases[] = {
      {"space", 32, ' '},
      {"first after space", 33, '!'},
      {"letter", 'K', 'K'},
      {"tilde, last printable", 126, '~'},
      {"delete", 127, ' '},
      {"unit separator", 31, ' '},
      {"zero", 0, ' '},
      {"line feed", 10, ' '},
      {"negative (signed byte 0xE9)", -23, ' '},
      {"above a byte", 255, ' '},
      {"low byte 'A' but larger", 256 + 'A', ' '},
      {"largest int", INT32_MAX, ' '},
  };
  for (const CellCase& c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(TERMCellChar(c.cell), c.shown);
    Fill([&c](int32_t, int32_t) { return c.cell; });
    EXPECT_EQ(Picture(TERMFitPicture(3, 1, 80, 60))[0],
              std::string(3, c.shown));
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

TEST(TermKeyTest, ControlSequencesAreSkippedAndEscapeStillQuits) {
  constexpr int kIdle = -2;  // no more codes waiting: TERMKeyReaderIdle
  struct ReaderCase {
    const char* description;
    std::vector<int> codes;  // codes read, kIdle where reading paused
    signed char quitCode;    // after them
    signed char counter3;    // after them
  };
  const ReaderCase cases[] = {
      {"Escape alone quits once reading pauses", {27, kIdle}, kDEMOQuit, 7},
      {"Escape held until reading pauses", {27}, kDEMOKeepRunning, 7},
      // a late answer to the start-up query: its digits change nothing
      {"answer skipped", {27, '[', '?', '2', '0', '2', '6', ';', '3', '$', 'y',
                          kIdle},
       kDEMOKeepRunning, 7},
      {"answer in two pieces skipped", {27, '[', '?', '1', kIdle, ';', '3',
                                        'c', kIdle},
       kDEMOKeepRunning, 7},
      {"keys after a sequence count", {27, '[', 'A', '3', '3'},
       kDEMOKeepRunning, 9},
      // keys in their single-shift (SS3) form, as ncurses hands back a
      // key typed during the start-up wait: not Escape and a letter
      {"Up as ESC O A skipped", {27, 'O', 'A', kIdle}, kDEMOKeepRunning, 7},
      {"F1 as ESC O P, then a key counts", {27, 'O', 'P', '3', kIdle},
       kDEMOKeepRunning, 8},
      {"Shift-F1 as ESC O 2 P skipped", {27, 'O', '2', 'P', kIdle},
       kDEMOKeepRunning, 7},
      {"SS3 whose final byte is Q skipped", {27, 'O', 'Q', kIdle},
       kDEMOKeepRunning, 7},
      {"Escape then another key: both act", {27, '3', kIdle}, kDEMOQuit, 8},
      {"Escape then q", {27, 'q'}, kDEMOQuit, 7},
      {"plain keys", {'3', 'x', '3', kIdle}, kDEMOKeepRunning, 9},
  };
  DEMOScene* state = DEMOSceneState();
  for (const ReaderCase& c : cases) {
    SCOPED_TRACE(c.description);
    state->quitCode = kDEMOKeepRunning;
    state->counter3 = kDEMOCounter3Start;
    TERMKeyReader reader = {kTERMKeysPlain};
    for (int code : c.codes) {
      if (code == kIdle) {
        TERMKeyReaderIdle(&reader);
      } else {
        TERMKeyReaderFeed(&reader, code);
      }
    }
    EXPECT_EQ(state->quitCode, c.quitCode);
    EXPECT_EQ(state->counter3, c.counter3);
  }
}

}  // namespace
