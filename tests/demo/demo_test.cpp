// Tests of the demo driver and its data, headless under SDL's dummy video
// driver: start-up, the frame sequence against expected text pictures, the
// rendering of the canvas, keys arriving as pushed SDL events, teardown.
#include "demo/demo.h"

#include <SDL/SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>  // chdir, getcwd

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "seq/seq.h"
#include "support/canvas_support.h"
#include "support/capture.h"
#include "support/file_bytes.h"
#include "support/layer_support.h"
#include "support/sdl_events.h"
#include "support/temp_dir.h"

namespace {

// The source tree's data folder; Start(kDataDir) makes it the working directory, so DEMOInit finds
// its font sheet there and prints nothing, as StartUpCreatesEveryObject expects.
const std::string kDataDir = ASCIIDEMO_SOURCE_DIR "/data";

// ---- Data -----------------------------------------------------------------

struct ScrollTextCase {
  const char* description;
  const char* text;        // the scroll text
  int32_t trailingSpaces;  // spaces at its end
  size_t nearLength;       // the length the text keeps close to
  const char* hint;        // how to leave the demo
};

// Each row names a scroll text with its expected padding, rough length and the hint that tells the
// viewer how to leave.
const ScrollTextCase kScrollTexts[] = {
    {"windowed", kDEMOScrollTextWindowed, 25, 1170, "Press [ESC] to exit."},
    {"full screen", kDEMOScrollTextFullScreen, 40, 700, "press Q or [ESC]"},
};

TEST(DemoDataTest, ScrollTextsHaveTheirForm) {
  constexpr int32_t kLeadingSpaces = 40;
  constexpr size_t kLengthTolerance = 40;
  for (const ScrollTextCase& c : kScrollTexts) {
    SCOPED_TRACE(c.description);
    const std::string text = c.text;
    for (char ch : text) {
      // Every byte must be printable ASCII, from space (32) to tilde (126); int{ch} prints a
      // failing byte as its number, not as the raw character.
      ASSERT_TRUE(ch >= 32 && ch <= 126) << "byte " << int{ch};
    }
    // The index of the first non-space character equals the count of leading spaces, for example
    // 40 spaces followed by text gives index 40.
    EXPECT_EQ(text.find_first_not_of(' '), size_t{kLeadingSpaces});
    // Trailing spaces are counted from the end: for "ab  " the size is 4 and the last non-space is
    // at 1, so 4 - 1 - 1 = 2.
    EXPECT_EQ(text.size() - 1 - text.find_last_not_of(' '),
              size_t(c.trailingSpaces));
    // The tolerance of 40 lets the windowed text be anywhere from 1130 to 1210 bytes, so small
    // edits to the wording still pass.
    EXPECT_NEAR(double(text.size()), double(c.nearLength),
                double(kLengthTolerance));
    EXPECT_NE(text.find(c.hint), std::string::npos);
  }
}

TEST(DemoDataTest, MessagesArePrintableAsciiUpToTheLimit) {
  struct Case {
    const char* description;
    std::string message;
    bool valid;
  };
  const Case cases[] = {
      {"one character", "A", true},
      {"every printable character", [] {
         std::string all;
         for (char c = ' '; c <= '~'; ++c) all += c;
         return all;
       }(), true},
      {"the longest allowed", std::string(kDEMOMessageMost, 'x'), true},
      // Each bad row says what is wrong with it.
      {"empty", "", false},
      {"one character too long", std::string(kDEMOMessageMost + 1, 'x'),
       false},
      {"a line feed", "two\nlines", false},
      {"a tab", "a\tb", false},
      {"DEL", "a\x7f", false},
      {"a UTF-8 letter", "caf\xc3\xa9", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(DEMOMessageValid(c.message.c_str()), c.valid);
  }
  // A null message is rejected rather than read.
  EXPECT_FALSE(DEMOMessageValid(nullptr));
}

// A message given to DEMOScrollTextOf must scroll in and out like the windowed text, with the same
// leading and trailing padding around it.
TEST(DemoDataTest, MessageScrollsInLikeTheWindowedText) {
  const std::string windowed = kDEMOScrollTextWindowed;
  const std::string text = DEMOScrollTextOf("Hi");
  EXPECT_EQ(text.find_first_not_of(' '), windowed.find_first_not_of(' '));
  EXPECT_EQ(text.size() - 1 - text.find_last_not_of(' '),
            windowed.size() - 1 - windowed.find_last_not_of(' '));
  EXPECT_NE(text.find("Hi"), std::string::npos);
}

TEST(DemoDataTest, LogoIsSevenRowsOfTwentyOne) {
  std::vector<std::string> rows;
  std::stringstream logo(kDEMOLogo);
  for (std::string row; std::getline(logo, row);) rows.push_back(row);
  ASSERT_EQ(rows.size(), 7u);
  for (const std::string& row : rows) EXPECT_EQ(row.size(), 21u) << row;
  // Seven rows of 21 characters plus six line feeds between them make 7 * 21 + 6 = 153 bytes, so
  // the logo ends without a final line feed.
  EXPECT_EQ(std::strlen(kDEMOLogo), 153u);
  EXPECT_EQ(rows[0], std::string(21, '|'));
  EXPECT_EQ(rows[3], "| KK   O O V V AAAA |");
}

struct TableCase {
  const char* description;
  DEMOTable table;              // the table checked
  int32_t count;                // its length
  int32_t from;                 // first entry of the checked run
  std::vector<int32_t> values;  // entries from, from + 1, ...
};

// Checks each table's length, then a short run of its entries where the values do not follow a
// plain pattern.
TEST(DemoDataTest, TablesHaveTheirLengthsAndIrregularRuns) {
  const TableCase cases[] = {
      {"logo x starts at the rightmost point", kDEMOLogoX, 58, 0, {20, 20}},
      {"logo y starts level", kDEMOLogoY, 58, 0, {0, 1}},
      {"layer 1 x steps back at 35",
       kDEMOLayers[0].xOffset,
       78,
       35,
       {4, 2, 3, 1, 0}},
      {"layer 1 y", kDEMOLayers[0].yOffset, 76, 74, {-1, -1}},
      {"layer 1 squares", kDEMOLayers[0].squareSize, 12, 0, {4, 4}},
      {"layer 2 x", kDEMOLayers[1].xOffset, 150, 148, {-2, -1}},
      {"layer 2 y", kDEMOLayers[1].yOffset, 124, 122, {-1, -1}},
      {"layer 2 squares", kDEMOLayers[1].squareSize, 12, 10, {12, 12}},
      {"layer 3 x", kDEMOLayers[2].xOffset, 178, 176, {-4, -2}},
      {"layer 3 y steps back at 35",
       kDEMOLayers[2].yOffset,
       78,
       35,
       {4, 2, 3, 1, 0}},
      {"layer 3 y ends out of order",
       kDEMOLayers[2].yOffset,
       78,
       74,
       {-4, -2, -3, -1}},
      {"layer 3 squares", kDEMOLayers[2].squareSize, 12, 11, {36}},
  };
  for (const TableCase& c : cases) {
    SCOPED_TRACE(c.description);
    // The length is asserted first; every case keeps from plus the run's size within count, for
    // example 74 + 4 = 78 for layer 3 y.
    ASSERT_EQ(c.table.count, c.count);
    // Copies entries from, from + 1 and onward, as many as the case lists, so the run compares as
    // a whole vector.
    const std::vector<int32_t> run(
        c.table.values + c.from,
        c.table.values + c.from + static_cast<int32_t>(c.values.size()));
    EXPECT_EQ(run, c.values);
  }
  // Each layer draws with its own fill character.
  EXPECT_EQ(kDEMOLayers[0].fill, ':');
  EXPECT_EQ(kDEMOLayers[1].fill, '-');
  EXPECT_EQ(kDEMOLayers[2].fill, ')');
}

// ---- Driver -----------------------------------------------------------------

// Runs the driver's start-up in the given working directory the way main
// does, and releases at the end what the driver made, the objects it keeps
// until the process ends included, so that the next test starts afresh.
class DemoTest : public testing::Test {
 protected:
  // Remembers the starting directory, because Start changes into another one and TearDown must
  // return to it.
  void SetUp() override { ASSERT_NE(getcwd(home_, sizeof home_), nullptr); }

  // The driver's state is process-wide. DEMODone runs only while a display exists, so tests that
  // already called it, or never opened a screen, skip it.
  void TearDown() override {
    if (DEMOVideoState()->display != nullptr) DEMODone();
    *DEMOVideoState() = DEMOVideo{};
    DEMOScene* state = DEMOSceneState();
    ReleaseScene(state);
    *state = DEMOScene{};
    // A zeroed DEMOScene would leave these at 0. They are set back to 1, 1 and 7, the values
    // StartUpCreatesEveryObject and FrameHandlesEachKeyPressOnce expect at start.
    state->toggle1 = 1;
    state->toggle2 = 1;
    state->counter3 = 7;
    // SDL goes down so that the next Start's SDL_Init begins without a leftover video driver or
    // events.
    SDL_Quit();
    ASSERT_EQ(chdir(home_), 0);
  }

  // SDL up, then the driver's start-up in the directory.
  std::string Start(const std::string& directory) {
    // EXPECT rather than ASSERT, since an ASSERT cannot return from a function that returns a
    // string; the result is DEMOInit's standard output, for example "IMG error\n" when the sheet
    // is missing.
    EXPECT_EQ(chdir(directory.c_str()), 0);
    SDL_Init(SDL_INIT_NOPARACHUTE);
    return CapturedStdout([] { DEMOInit(); });
  }

  // Releases the canvas, the scroller and the layers with their cursors.
  static void ReleaseScene(DEMOScene* state) {
    // The loop goes by reference so each released layer's slot is nulled, which keeps a second
    // release from touching it.
    for (CHECKER*& layer : state->layers) {
      if (layer == nullptr) continue;
      FreeLayer(layer);
      layer = nullptr;
    }
    if (state->scroller != nullptr) {
      FreeScroller(state->scroller);
      state->scroller = nullptr;
    }
    // DEMODone leaves the canvas in place (see DoneReleasesTheDisplaySide), so it is freed here,
    // its cells before the canvas through which they are reached.
    if (state->canvas != nullptr) {
      std::free(state->canvas->cells);
      std::free(state->canvas);
      state->canvas = nullptr;
    }
  }

  char home_[4096] = {};
};

// Steps frame after frame as DEMORun does, without showing them.
std::vector<std::string> ComposedFrames(int count) {
  // DEMOEnterLoop runs once, then each DEMONextFrame without a front end composes the canvas and
  // advances the motion. Element k is therefore the picture composed from the motion after k
  // advances.
  const DEMOScene* state = DEMOSceneState();
  DEMOEnterLoop();
  std::vector<std::string> frames;
  for (int k = 0; k < count; ++k) {
    DEMONextFrame(nullptr);
    frames.push_back(Picture(state->canvas));
  }
  return frames;
}

// Everything that moves from frame to frame.
struct Motion {
  int32_t logoX;                       // logo X index
  int32_t logoY;                       // logo Y index
  int32_t position;                    // scroller position
  std::vector<int32_t> cursorIndices;  // the layers' cursors, in order
};

// The current motion.
Motion SaveMotion() {
  const DEMOScene* state = DEMOSceneState();
  Motion motion = {
      state->logoXIndex, state->logoYIndex, state->scroller->position, {}};
  for (const CHECKER* layer : state->layers) {
    for (const SEQ* cursor :
         {layer->xOffset, layer->yOffset, layer->squareSize}) {
      motion.cursorIndices.push_back(cursor->index);
    }
  }
  return motion;
}

// Puts the motion back where it was when saved.
void RestoreMotion(const Motion& motion) {
  DEMOScene* state = DEMOSceneState();
  state->logoXIndex = motion.logoX;
  state->logoYIndex = motion.logoY;
  state->scroller->position = motion.position;
  size_t i = 0;
  for (CHECKER* layer : state->layers) {
    for (SEQ* cursor : {layer->xOffset, layer->yOffset, layer->squareSize}) {
      cursor->index = motion.cursorIndices[i++];
    }
  }
}

TEST_F(DemoTest, StartUpCreatesEveryObject) {
  // An empty capture means start-up printed nothing, so the font sheet was read.
  EXPECT_EQ(Start(kDataDir), "");
  const DEMOScene* state = DEMOSceneState();
  EXPECT_TRUE(DEMOReady());
  ASSERT_NE(DEMOVideoState()->display, nullptr);
  EXPECT_EQ(DEMOVideoState()->display, SDLDPYCurrent());
  EXPECT_EQ(DEMOVideoState()->display->width, 640);
  EXPECT_EQ(DEMOVideoState()->display->height, 480);
  ASSERT_NE(DEMOVideoState()->keyboard, nullptr);
  // A zero first byte means no key is waiting.
  EXPECT_EQ(DEMOVideoState()->keyboard->buffer[0], 0);
  ASSERT_NE(state->frame, nullptr);
  EXPECT_EQ(state->frame->width, 640);
  EXPECT_EQ(state->frame->height, 480);
  ASSERT_NE(state->font, nullptr);
  EXPECT_EQ(state->font->glyphWidth, 8);
  EXPECT_EQ(state->font->glyphHeight, 8);
  EXPECT_NE(state->font->sheet, nullptr);
  ASSERT_NE(state->canvas, nullptr);
  EXPECT_EQ(state->canvas, SCRCurrent());
  // 80 x 60 cells at the 8 x 8 glyph size cover exactly the 640 x 480 frame.
  EXPECT_EQ(state->canvas->w, 80);
  EXPECT_EQ(state->canvas->h, 60);
  ASSERT_NE(state->scroller, nullptr);
  EXPECT_EQ(state->scroller->y, 45);
  EXPECT_EQ(state->scroller->canvas, state->canvas);
  EXPECT_EQ(state->scroller->text->table, kDEMOScrollTextWindowed);
  // The text cursor's size of 1 and the layer cursors' size of 4 match the one-byte characters and
  // the int32_t entries of their tables.
  EXPECT_EQ(state->scroller->text->size, 1);
  EXPECT_EQ(state->scroller->text->count,
            static_cast<int32_t>(std::strlen(kDEMOScrollTextWindowed)));
  for (int32_t i = 0; i < kDEMOLayerCount; ++i) {
    SCOPED_TRACE(i);
    const CHECKER* layer = state->layers[i];
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->canvas, state->canvas);
    EXPECT_EQ(layer->fill, kDEMOLayers[i].fill);
    const std::pair<const SEQ*, DEMOTable> cursors[] = {
        {layer->xOffset, kDEMOLayers[i].xOffset},
        {layer->yOffset, kDEMOLayers[i].yOffset},
        {layer->squareSize, kDEMOLayers[i].squareSize}};
    // Every cursor points straight at its table, covers all of its entries and starts at index 0
    // with a step of 1.
    for (const auto& [cursor, table] : cursors) {
      EXPECT_EQ(cursor->table, table.values);
      EXPECT_EQ(cursor->count, table.count);
      EXPECT_EQ(cursor->size, 4);
      EXPECT_EQ(cursor->step, 1);
      EXPECT_EQ(cursor->index, 0);
    }
  }
  EXPECT_EQ(state->quitCode, kDEMOKeepRunning);
  EXPECT_EQ(state->toggle1, 1);
  EXPECT_EQ(state->toggle2, 1);
  EXPECT_EQ(state->counter3, 7);
}

TEST_F(DemoTest, FramesMatchTheirPictures) {
  Start(kDataDir);
  const std::vector<std::string> frames = ComposedFrames(201);
  // Frame 58 is the first one after the 58-entry logo path starts over.
  for (int k : {0, 37, 58, 75, 200}) {
    SCOPED_TRACE("frame " + std::to_string(k));
    const std::string expected =
        Fixture("demo/frame_" + std::to_string(k) + ".txt");
    // A fixture holds 60 rows of 80 cells, each row ending in a line feed: 60 * 81 = 4860 bytes.
    ASSERT_EQ(expected.size(), 60u * 81u) << "fixture missing";
    EXPECT_EQ(frames[k], expected);
  }
}

// What a front end saw of the frame it was handed.
struct Presented {
  signed char keyCode;       // the quit code its keys leave
  int calls = 0;             // frames presented
  int32_t logoXIndex = -1;   // the scene's logo index while presenting
  std::string canvas;        // the canvas while presenting
};

// A front end that notes the frame and leaves its quit code.
void Present(void* context) {
  Presented* seen = static_cast<Presented*>(context);
  ++seen->calls;
  seen->logoXIndex = DEMOSceneState()->logoXIndex;
  seen->canvas = Picture(DEMOSceneState()->canvas);
  DEMOSceneState()->quitCode = seen->keyCode;
}

TEST_F(DemoTest, NextFrameComposesAdvancesPresentsAndTellsTheQuitCode) {
  const std::pair<const char*, signed char> cases[] = {
      {"no key", kDEMOKeepRunning},
      {"Space", kDEMOReenter},
      {"a quit key", kDEMOQuit},
  };
  Start(kDataDir);
  DEMOScene* state = DEMOSceneState();
  for (const auto& [description, keyCode] : cases) {
    SCOPED_TRACE(description);
    // Composing one frame ahead and rewinding gives the exact picture the front end must be
    // handed, without disturbing the motion the call under test starts from.
    const Motion before = SaveMotion();
    const std::string composed = ComposedFrames(1)[0];
    RestoreMotion(before);
    Presented seen;
    seen.keyCode = keyCode;
    const DEMOFrontEnd frontEnd = {&seen, Present};
    // The previous case left its own quit code behind, so each case starts from "keep running".
    state->quitCode = kDEMOKeepRunning;
    EXPECT_EQ(DEMONextFrame(&frontEnd), keyCode);
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.canvas, composed) << "the frame is composed first";
    // The logo index wraps with the table's 58 entries, for example 57 becomes 0.
    EXPECT_EQ(seen.logoXIndex, (before.logoX + 1) % kDEMOLogoX.count)
        << "and the motion advanced before it is presented";
  }
  // Without a front end the frame is only composed and advanced.
  state->quitCode = kDEMOKeepRunning;
  const int32_t logoXIndex = state->logoXIndex;
  EXPECT_EQ(DEMONextFrame(nullptr), kDEMOKeepRunning);
  EXPECT_EQ(state->logoXIndex, (logoXIndex + 1) % kDEMOLogoX.count);
}

TEST_F(DemoTest, LogoPathWrapsAfter58Frames) {
  Start(kDataDir);
  const DEMOScene* state = DEMOSceneState();
  // Both logo tables have 58 entries, so 58 advances bring both indices back to 0.
  for (int k = 0; k < 58; ++k) DEMOAdvance();
  EXPECT_EQ(state->logoXIndex, 0);
  EXPECT_EQ(state->logoYIndex, 0);
  EXPECT_EQ(DEMOLogoBaseColumn(state->canvas), 30);
  EXPECT_EQ(DEMOLogoBaseRow(state->canvas), 27);
}

TEST_F(DemoTest, SpaceReentryContinuesTheSameSequence) {
  Start(kDataDir);
  DEMOScene* state = DEMOSceneState();
  const Motion start = SaveMotion();
  constexpr int kFrames = 60;
  // The 60 frames are composed ahead of time, and the motion is rewound so DEMORun replays from
  // the same start.
  const std::vector<std::string> expected = ComposedFrames(kFrames);
  RestoreMotion(start);
  IMG* rendered = IMGNew();
  IMGResize(rendered, 640, 480);
  for (int k = 0; k < kFrames; ++k) {
    SCOPED_TRACE("frame " + std::to_string(k));
    // Space, held: the frame that handles it ends DEMORun, and main enters
    // it again.
    PushKey(SDLK_SPACE, true);
    DEMORun();
    ASSERT_EQ(state->quitCode, kDEMOReenter);
    // Reset as main would before entering DEMORun again.
    state->quitCode = kDEMOKeepRunning;
    // Equal to the precomposed frame, so re-entering neither repeats nor skips a step of the
    // sequence.
    ASSERT_EQ(Picture(state->canvas), expected[k]);
    // The frame shown is the canvas rendered through the font.
    IMGClear(rendered);
    DEMORenderCanvas(rendered, state->canvas, state->font);
    ASSERT_TRUE(IMGEqual(rendered, state->frame));
  }
  IMGFree(&rendered);
}

TEST_F(DemoTest, QuitKeysEndTheRunAfterOneFrame) {
  // SDL names no upper-case letter key, so 'Q' is passed as a cast character code.
  const std::pair<const char*, SDLKey> keys[] = {{"q", SDLK_q},
                                                 {"Q", static_cast<SDLKey>('Q')},
                                                 {"escape", SDLK_ESCAPE},
                                                 {"F2", SDLK_F2}};
  Start(kDataDir);
  DEMOScene* state = DEMOSceneState();
  for (const auto& [name, symbol] : keys) {
    SCOPED_TRACE(name);
    const int32_t before = state->logoXIndex;
    PushKey(symbol, true);
    DEMORun();
    EXPECT_EQ(state->quitCode, kDEMOQuit);
    // before + 1 needs no wrap here: after Start the four runs stay near index 0, far from the
    // wrap at 58.
    EXPECT_EQ(state->logoXIndex, before + 1) << "one frame";
    // The handled key is removed, so the next DEMORun does not see it again.
    EXPECT_EQ(DEMOVideoState()->keyboard->buffer[0], 0);
    state->quitCode = kDEMOKeepRunning;
  }
}

TEST_F(DemoTest, FrameHandlesEachKeyPressOnce) {
  Start(kDataDir);
  DEMOScene* state = DEMOSceneState();
  PushKey(SDLK_1, true);  // held down: one event
  DEMOFrame();
  EXPECT_EQ(state->toggle1, 0);
  EXPECT_EQ(DEMOVideoState()->keyboard->buffer[0], 0);
  DEMOFrame();
  EXPECT_EQ(state->toggle1, 0) << "a held key acts once";
  // Pressed and released before the frame reads its events, so the frame must not act on the key.
  PushKey(SDLK_q, true);  // a quick tap between two frames
  PushKey(SDLK_q, false);
  DEMOFrame();
  EXPECT_EQ(state->quitCode, kDEMOKeepRunning);
  // The test expects a close request alone to leave the quit code unchanged.
  PushOther(SDL_QUIT);  // the window's close request
  DEMOFrame();
  EXPECT_EQ(state->quitCode, kDEMOKeepRunning);
  // 307 - 256 = 51, the code of '3', so the count goes from 7 to 8.
  PushKey(SDLK_RALT, true);  // 307 arrives as '3'
  DEMOFrame();
  EXPECT_EQ(state->counter3, 8);
}

struct KeyCase {
  const char* description;
  signed char key;       // the code handled
  signed char quitCode;  // afterwards, from 0
  signed char toggle1;   // afterwards, from 1
  signed char toggle2;   // afterwards, from 1
  signed char counter3;  // afterwards, from 7
};

// DEMOKey is called directly on the scene state, without start-up or SDL events.
TEST_F(DemoTest, KeyTable) {
  const KeyCase cases[] = {
      {"q quits", 'q', 1, 1, 1, 7},
      {"Q quits", 'Q', 1, 1, 1, 7},
      {"escape quits", 27, 1, 1, 1, 7},
      {"space re-enters", ' ', 2, 1, 1, 7},
      {"1 flips toggle 1", '1', 0, 0, 1, 7},
      {"2 flips toggle 2", '2', 0, 1, 0, 7},
      {"3 counts", '3', 0, 1, 1, 8},
      {"no key", 0, 0, 1, 1, 7},
      {"another letter", 'a', 0, 1, 1, 7},
      {"a byte above 127", -27, 0, 1, 1, 7},
  };
  DEMOScene* state = DEMOSceneState();
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.description);
    state->quitCode = 0;
    state->toggle1 = 1;
    state->toggle2 = 1;
    state->counter3 = 7;
    DEMOKey(c.key);
    EXPECT_EQ(state->quitCode, c.quitCode);
    EXPECT_EQ(state->toggle1, c.toggle1);
    EXPECT_EQ(state->toggle2, c.toggle2);
    EXPECT_EQ(state->counter3, c.counter3);
  }
  state->quitCode = 0;
  // 127 is the largest signed char, so one more count wraps.
  state->counter3 = 127;
  DEMOKey('3');
  EXPECT_EQ(state->counter3, -128) << "an 8-bit count wraps";
  DEMOKey('1');
  DEMOKey('1');
  EXPECT_EQ(state->toggle1, 1) << "two flips restore the toggle";
}

// The test's clock: the milliseconds DEMOFramesPerSecond reads.
uint32_t gTestTicks = 0;
// DEMOVideo's ticks hook calls this instead of SDL's clock, so each case sets the time exactly.
uint32_t TestTicks() { return gTestTicks; }

struct RateCase {
  const char* description;
  uint32_t ticks;        // milliseconds on the clock at the call
  int32_t countBefore;   // frame counter before the call
  int32_t countAfter;    // frame counter after it
  int rate;              // the result
};

TEST_F(DemoTest, FramesPerSecondDividesTheCountByTheStartedSeconds) {
  // The frame counter is incremented, wrapping at 32 bits, then divided by the seconds started,
  // ticks / 1000 + 1. For example, 2999 ms gives 2 + 1 = 3, and 7000 / 3 = 2333.
  const RateCase cases[] = {
      {"first call", 0, 0, 1, 1},
      {"late in the first second", 999, 1, 2, 2},
      {"the second second has started", 1000, 5999, 6000, 3000},
      {"the division truncates", 2999, 6999, 7000, 2333},
      {"the largest clock value", UINT32_MAX, 8589933, 8589934, 1},
      {"the count wraps at 32 bits", 0, INT32_MAX, INT32_MIN, INT32_MIN},
      {"a wrapped count divides as a negative one", 1000, INT32_MAX,
       INT32_MIN, INT32_MIN / 2},
  };
  DEMOVideo* state = DEMOVideoState();
  state->ticks = TestTicks;
  for (const RateCase& c : cases) {
    SCOPED_TRACE(c.description);
    gTestTicks = c.ticks;
    state->frameCounter = c.countBefore;
    EXPECT_EQ(DEMOFramesPerSecond(), c.rate);
    EXPECT_EQ(state->frameCounter, c.countAfter);
  }
}

TEST_F(DemoTest, FramesPerSecondReadsSdlsClockByDefault) {
  SDL_Init(SDL_INIT_NOPARACHUTE | SDL_INIT_TIMER);
  DEMOVideo* state = DEMOVideoState();
  // A null hook means DEMOFramesPerSecond falls back to SDL_GetTicks.
  ASSERT_EQ(state->ticks, nullptr);
  constexpr int32_t kCount = 600000;
  // The call raises the count to exactly 600000 before dividing.
  state->frameCounter = kCount - 1;
  SDL_Delay(1000);  // past the first second, so the clock must divide
  // The seconds the call reads lie between these two readings, so the rate lies between 600000
  // divided by each of them plus one; at one second that is 300000.
  const uint32_t before = SDL_GetTicks() / 1000;
  ASSERT_GE(before, 1u);
  const int rate = DEMOFramesPerSecond();
  const uint32_t after = SDL_GetTicks() / 1000;
  // Whichever second the call fell in, the rate lies between the two ends.
  EXPECT_LE(rate, kCount / static_cast<int>(before + 1));
  EXPECT_GE(rate, kCount / static_cast<int>(after + 1));
}

TEST_F(DemoTest, DoneReleasesTheDisplaySide) {
  Start(kDataDir);
  DEMODone();
  const DEMOScene* state = DEMOSceneState();
  EXPECT_EQ(state->frame, nullptr);
  EXPECT_EQ(state->font, nullptr);
  EXPECT_EQ(DEMOVideoState()->keyboard, nullptr);
  EXPECT_EQ(DEMOVideoState()->display, nullptr);
  EXPECT_EQ(SDLDPYCurrent(), nullptr);
  // TearDown's ReleaseScene frees it afterwards.
  EXPECT_NE(state->canvas, nullptr) << "the canvas lives on";
}

TEST_F(DemoTest, WithoutTheFontSheetFramesAreBlack) {
  TempDir directory;  // holds no font sheet
  ASSERT_FALSE(directory.path().empty());
  // One report during start-up, when the sheet cannot be read.
  EXPECT_EQ(Start(directory.path()), "IMG error\n");
  DEMOScene* state = DEMOSceneState();
  EXPECT_EQ(state->font->sheet, nullptr);
  EXPECT_TRUE(DEMOReady());
  ComposedFrames(1);
  PushKey(SDLK_q, true);
  // Framing without a sheet prints nothing more, so the error is reported only once.
  EXPECT_EQ(CapturedStdout([] { DEMOFrame(); }), "");
  EXPECT_EQ(state->quitCode, kDEMOQuit) << "the keys still work";
  // A freshly resized image is taken here as all black.
  IMG* black = IMGNew();
  IMGResize(black, 640, 480);
  EXPECT_TRUE(IMGEqual(state->frame, black));
  IMGFree(&black);
}

TEST_F(DemoTest, NoScreenIsNotReady) {
  // An unknown driver keeps the screen from opening; the dummy driver is set back at once so later
  // tests still run headless.
  setenv("SDL_VIDEODRIVER", "no-such-driver", 1);
  Start(kDataDir);
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  EXPECT_FALSE(DEMOReady());
}

// ---- Rendering ------------------------------------------------------------

// A 128 × 64 sheet of sixteen 8 × 8 glyphs per row for codes 0..127, every
// pixel a different non-zero value, except that glyph pixels on the cell's
// diagonal are 0 (transparent).
IMG* NumberedSheet() {
  IMG* sheet = IMGNew();
  IMGResize(sheet, 128, 64);
  for (int32_t y = 0; y < 64; ++y) {
    for (int32_t x = 0; x < 128; ++x) {
      // Each pixel gets 1 + x + 128 * y, a distinct non-zero value, unless x and y sit at the same
      // offset within their cell. For example, x = 9, y = 8 gives 1034, while x = 8, y = 8 is 0.
      sheet->pixels[y * 128 + x] = x % 8 == y % 8 ? 0 : 1 + x + 128 * y;
    }
  }
  return sheet;
}

TEST_F(DemoTest, RenderCanvasDrawsEveryCellAtAnEightPixelPitch) {
  FONT* font = FONTNew();
  font->glyphWidth = 8;
  font->glyphHeight = 8;
  font->sheet = NumberedSheet();
  SCR* canvas = SCRNew();
  SCRResize(canvas, 80, 60);
  // A fixed seed makes the random canvas the same on every run.
  std::mt19937 random(17);
  // Codes of the sheet, and values no glyph has: beyond the sheet, negative,
  // and one whose low byte is a letter (the whole value counts).
  const int32_t unusual[] = {128, 1000, -1, -23, 256 + 'A'};
  for (int32_t i = 0; i < 80 * 60; ++i) {
    // About one cell in eight gets an unusual code; the two random() calls draw the choice and the
    // index separately.
    canvas->cells[i] =
        random() % 8 == 0 ? unusual[random() % 5] : int32_t(random() % 128);
  }
  IMG* image = IMGNew();
  IMGResize(image, 640, 480);
  // 0xEE marks pixels the renderer left untouched.
  for (int32_t i = 0; i < 640 * 480; ++i) image->pixels[i] = 0xEE;
  DEMORenderCanvas(image, canvas, font);
  for (int32_t r = 0; r < 60; ++r) {
    for (int32_t c = 0; c < 80; ++c) {
      const int32_t code = canvas->cells[r * 80 + c];
      // Only codes 0 to 127 have glyphs; 256 + 'A' counts as its whole value, so it draws nothing.
      const bool drawn = code >= 0 && code < 128;
      for (int32_t y = 0; y < 8; ++y) {
        for (int32_t x = 0; x < 8; ++x) {
          // Glyph code sits at row code / 16 and column code % 16 of the sheet, eight pixels each;
          // code 17 covers x 8 to 15 and y 8 to 15.
          const uint32_t glyph =
              drawn
                  ? font->sheet
                        ->pixels[(code / 16 * 8 + y) * 128 + code % 16 * 8 + x]
                  : 0;
          // A zero glyph pixel, or a cell with no glyph, must leave the background showing.
          const uint32_t expected = glyph != 0 ? glyph : 0xEE;
          // Cell (c, r) starts at pixel (8c, 8r) of the 640-pixel-wide image.
          ASSERT_EQ(image->pixels[(8 * r + y) * 640 + 8 * c + x], expected)
              << "cell " << c << "," << r << " code " << code;
        }
      }
    }
  }
  IMGFree(&image);
  FONTFree(&font);
  // The canvas and its cells are released the way ReleaseScene releases the scene's canvas.
  std::free(canvas->cells);
  std::free(canvas);
}

}  // namespace
