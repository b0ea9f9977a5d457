// Tests of the view: the logo's place against the canvas the scene
// composes, the following window against a brute-force least move over
// many frames and window sizes, one axis's move with the logo at every
// edge, and the keys (panning against every edge, Tab, Home, resizes).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>  // abs
#include <string>
#include <vector>

#include "demo/demo_scene.h"
#include "frontends/tty/tty_keys.h"
#include "frontends/tty/tty_picture.h"
#include "frontends/tty/tty_view.h"
#include "scr/scr.h"

namespace {

constexpr int32_t kCanvasColumns = 80;
constexpr int32_t kCanvasRows = 60;
constexpr int64_t kLap = 58;         // the logo path's length
constexpr int64_t kFramesWalked = 5 * kLap;

// An 80 × 60 canvas for the view's arithmetic (its cells are not read).
class TtyViewTest : public ::testing::Test {
 protected:
  std::vector<int32_t> cells_ = std::vector<int32_t>(80 * 60, ' ');
  SCR canvas_ = {kCanvasColumns, kCanvasRows, 0, 0, cells_.data(), 0};
};

// The logo's rows as the scene holds them.
std::vector<std::string> LogoRows() {
  std::vector<std::string> rows;
  std::string row;
  for (const char* c = kDEMOLogo; *c != '\0'; ++c) {
    if (*c == '\n') {
      rows.push_back(row);
      row.clear();
    } else {
      row += *c;
    }
  }
  rows.push_back(row);
  return rows;
}

TEST(TtyViewLogoTest, LogoPlaceIsWhereTheSceneDrawsIt) {
  DEMOInitScene(kDEMOScrollTextWindowed);
  ASSERT_TRUE(DEMOSceneReady());
  DEMOEnterLoop();
  const SCR* canvas = DEMOSceneState()->canvas;
  const std::vector<std::string> logo = LogoRows();
  ASSERT_EQ(logo.size(), size_t(kDEMOLogoHeight));
  for (int64_t frame = 0; frame < 2 * kLap + 3; ++frame) {
    SCOPED_TRACE("frame " + std::to_string(frame));
    DEMONextFrame(nullptr);
    int32_t column = 0;
    int32_t row = 0;
    TTYLogoAt(canvas, frame, &column, &row);
    for (int32_t i = 0; i < kDEMOLogoHeight; ++i) {
      std::string drawn;
      for (int32_t j = 0; j < kDEMOLogoWidth; ++j) {
        drawn += char(canvas->cells[(row + i) * canvas->w + column + j]);
      }
      ASSERT_EQ(drawn, logo[size_t(i)]) << "logo row " << i;
    }
  }
}

// Whether a window from position of size cells shows what it must of a
// logo from start: all of it, or its first cell when the window is
// smaller than the logo.
bool InSight(int32_t position, int32_t size, int32_t start, int32_t logo) {
  if (size < logo) return start >= position && start < position + size;
  return start >= position && start + logo <= position + size;
}

// The least move by brute force: among the places within the canvas that
// show the logo, the nearest to where the window was (none: -1).
int32_t NearestInSight(int32_t from, int32_t size, int32_t start,
                       int32_t logo, int32_t canvas) {
  int32_t best = -1;
  for (int32_t p = 0; p + size <= canvas; ++p) {
    if (!InSight(p, size, start, logo)) continue;
    if (best < 0 || std::abs(p - from) < std::abs(best - from)) best = p;
  }
  return best;
}

TEST_F(TtyViewTest, FollowingWindowMakesTheLeastMoveThatShowsTheLogo) {
  struct SizeCase {
    const char* description;
    int32_t columns;  // the screen
    int32_t rows;
  };
  const SizeCase cases[] = {
      {"1 x 1: the logo's corner", 1, 1},
      {"20 x 6: smaller than the logo", 20, 6},
      {"21 x 7: the logo's own size", 21, 7},
      {"40 x 20", 40, 20},
      {"79 x 59: one short each way", 79, 59},
      {"80 x 24: the usual terminal", 80, 24},
      {"200 x 24: wide, centred across", 200, 24},
      {"30 x 100: tall, centred down", 30, 100},
      {"80 x 60: the whole canvas", 80, 60},
  };
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(c.description);
    const TTYFit fit =
        TTYFitPicture(c.columns, c.rows, kCanvasColumns, kCanvasRows);
    int32_t column = (kCanvasColumns - fit.width) / 2;  // before frame 0
    int32_t row = (kCanvasRows - fit.height) / 2;
    std::vector<TTYShown> seen;
    for (int64_t frame = 0; frame < kFramesWalked; ++frame) {
      SCOPED_TRACE("frame " + std::to_string(frame));
      const TTYShown shown =
          TTYViewShown(kTTYViewStart, &canvas_, frame, c.columns, c.rows);
      ASSERT_FALSE(shown.whole);
      ASSERT_EQ(shown.columns, c.columns);
      ASSERT_EQ(shown.rows, c.rows);
      int32_t logoColumn = 0;
      int32_t logoRow = 0;
      TTYLogoAt(&canvas_, frame, &logoColumn, &logoRow);
      const int32_t wantColumn = NearestInSight(
          column, fit.width, logoColumn, kDEMOLogoWidth, kCanvasColumns);
      const int32_t wantRow = NearestInSight(row, fit.height, logoRow,
                                             kDEMOLogoHeight, kCanvasRows);
      ASSERT_GE(wantColumn, 0);
      ASSERT_GE(wantRow, 0);
      EXPECT_EQ(shown.column, wantColumn);
      EXPECT_EQ(shown.row, wantRow);
      column = shown.column;
      row = shown.row;
      seen.push_back(shown);
      // From the second lap on, each lap repeats the one before.
      if (frame >= 2 * kLap) {
        EXPECT_EQ(shown.column, seen[size_t(frame - kLap)].column);
        EXPECT_EQ(shown.row, seen[size_t(frame - kLap)].row);
      }
    }
  }
}

TEST_F(TtyViewTest, CellsWindowIsCentredOnAScreenLargerInOneDirection) {
  // 200 x 24: 80 columns of cells from the canvas's first column, at
  // screen column 60; the rows come from the following window.
  TTYShown shown = TTYViewShown(kTTYViewStart, &canvas_, 0, 200, 24);
  TTYPicture picture = {};
  for (int32_t i = 0; i < kCanvasRows; ++i) {
    for (int32_t j = 0; j < kCanvasColumns; ++j) {
      cells_[size_t(i * kCanvasColumns + j)] = 'A' + (i + j) % 26;
    }
  }
  TTYPictureShown(&canvas_, shown, &picture);
  ASSERT_EQ(picture.width, 200);
  ASSERT_EQ(picture.height, 24);
  EXPECT_EQ(shown.column, 0);
  for (int32_t i = 0; i < 24; ++i) {
    const std::string line(picture.cells.begin() + i * 200,
                           picture.cells.begin() + (i + 1) * 200);
    std::string want(60, ' ');
    for (int32_t j = 0; j < kCanvasColumns; ++j) {
      want += char('A' + (shown.row + i + j) % 26);
    }
    want += std::string(60, ' ');
    ASSERT_EQ(line, want) << "row " << i;
  }
}

TEST(TtyViewStepTest, OneAxisAgainstEveryEdge) {
  struct StepCase {
    const char* description;
    int32_t position;  // before the move
    int32_t size;      // the window's
    int32_t logoStart;
    int32_t logoSize;
    int32_t canvasSize;
    int32_t expected;
  };
  const StepCase cases[] = {
      {"logo inside: no move", 10, 30, 20, 7, 80, 10},
      {"logo leaves at the far side: least move", 10, 30, 35, 7, 80, 12},
      {"logo leaves at the near side: least move", 10, 30, 8, 7, 80, 8},
      {"logo at the canvas's start", 10, 30, 0, 7, 80, 0},
      {"logo at the canvas's end", 10, 30, 73, 7, 80, 50},
      {"logo beyond the start: the edge holds", 10, 30, -5, 7, 80, 0},
      {"logo beyond the end: the edge holds", 10, 30, 78, 7, 80, 50},
      {"window of the logo's size", 3, 7, 20, 7, 80, 20},
      {"window smaller: corner kept, no move", 18, 5, 20, 7, 80, 18},
      {"window smaller: corner leaves to the right", 10, 5, 20, 7, 80, 16},
      {"window smaller: corner leaves to the left", 25, 5, 20, 7, 80, 20},
      {"one cell on the logo's corner", 0, 1, 33, 21, 80, 33},
      {"one cell at the canvas's last cell", 0, 1, 79, 21, 80, 79},
      {"window of the canvas's size never moves", 0, 80, 70, 21, 80, 0},
  };
  for (const StepCase& c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(TTYFollowStep(c.position, c.size, c.logoStart, c.logoSize,
                             c.canvasSize),
              c.expected);
  }
}

// A key pressed, or the screen resized, between frames.
struct Action {
  int key;          // a key code, or 0 for a resize
  int32_t columns;  // a resize's new size
  int32_t rows;
};

Action Key(int key) { return {key, 0, 0}; }
Action Resize(int32_t columns, int32_t rows) { return {0, columns, rows}; }
std::vector<Action> Keys(int key, int times) {
  return std::vector<Action>(size_t(times), Key(key));
}
std::vector<Action> Then(std::vector<Action> a, const std::vector<Action>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST_F(TtyViewTest, KeysPanSwitchAndFollowAgain) {
  // At frame 0 the following window of 80 x 24 starts at row 18 and that
  // of 40 x 20 at column 31, row 20 (the logo's box is 50 .. 70 x 27 .. 33).
  constexpr int kTab = kTTYViewSwitchKey;
  struct KeyCase {
    const char* description;
    int32_t columns;  // the screen's first size
    int32_t rows;
    std::vector<Action> actions;
    bool whole;       // then shown at frame 0
    int32_t column;
    int32_t row;
    bool following;
  };
  const KeyCase cases[] = {
      {"no key: following", 80, 24, {}, false, 0, 18, true},
      {"Up moves one row from the followed place", 80, 24,
       {Key(kTTYKeyUp)}, false, 0, 17, false},
      {"panning stops at the top", 80, 24, Keys(kTTYKeyUp, 30), false, 0, 0,
       false},
      {"panning stops at the bottom", 80, 24, Keys(kTTYKeyDown, 60), false,
       0, 36, false},
      {"no room across: Left and Right do not move", 80, 24,
       {Key(kTTYKeyLeft), Key(kTTYKeyRight), Key(kTTYKeyRight)}, false, 0,
       18, false},
      {"panning stops at the left", 40, 20, Keys(kTTYKeyLeft, 50), false, 0,
       20, false},
      {"panning stops at the right", 40, 20, Keys(kTTYKeyRight, 50), false,
       40, 20, false},
      {"back from an edge at once", 40, 20,
       Then(Keys(kTTYKeyRight, 50), {Key(kTTYKeyLeft)}), false, 39, 20,
       false},
      {"Home follows again", 40, 20,
       Then(Keys(kTTYKeyDown, 9), {Key(kTTYKeyHome)}), false, 31, 20, true},
      {"'.' follows again", 40, 20,
       Then(Keys(kTTYKeyDown, 9), {Key(kTTYViewFollowKey)}), false, 31, 20,
       true},
      {"Tab: the whole canvas", 80, 24, {Key(kTab)}, true, 0, 0, true},
      {"arrows do nothing to the whole canvas", 80, 24,
       Then({Key(kTab)}, Keys(kTTYKeyUp, 3)), true, 0, 0, true},
      {"Tab twice: cells again, still panned", 40, 20,
       {Key(kTTYKeyUp), Key(kTab), Key(kTab)}, false, 31, 19, false},
      {"other keys change nothing", 40, 20,
       {Key('x'), Key(' '), Key(kTTYEscapeKey)}, false, 31, 20, true},
      {"a window as large as the canvas has nowhere to pan", 80, 60,
       Then(Keys(kTTYKeyUp, 3), Keys(kTTYKeyLeft, 3)), false, 0, 0, false},
      // A resize keeps the mode and the place, brought within the canvas.
      {"resize keeps the whole mode", 80, 24, {Key(kTab), Resize(40, 20)},
       true, 0, 0, true},
      {"resize keeps following", 80, 24, {Resize(40, 20)}, false, 31, 20,
       true},
      {"resize keeps a panned place", 40, 20,
       {Key(kTTYKeyLeft), Resize(30, 10)}, false, 30, 20, false},
      {"resize brings a panned place within the canvas", 40, 20,
       Then(Keys(kTTYKeyDown, 50), {Resize(80, 24)}), false, 0, 36, false},
      {"a 1 x 1 window pans to the last cell", 1, 1,
       Then(Keys(kTTYKeyRight, 100), Keys(kTTYKeyDown, 100)), false, 79, 59,
       false},
      {"a 1 x 1 window pans to the first cell", 1, 1,
       Then(Keys(kTTYKeyLeft, 100), Keys(kTTYKeyUp, 100)), false, 0, 0,
       false},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.description);
    TTYView view = kTTYViewStart;
    int32_t columns = c.columns;
    int32_t rows = c.rows;
    for (const Action& action : c.actions) {
      if (action.key == 0) {
        columns = action.columns;
        rows = action.rows;
        continue;
      }
      TTYViewKey(&view, action.key, &canvas_, 0, columns, rows);
    }
    const TTYShown shown = TTYViewShown(view, &canvas_, 0, columns, rows);
    EXPECT_EQ(shown.whole, c.whole);
    EXPECT_EQ(view.following, c.following);
    if (!c.whole) {
      EXPECT_EQ(shown.column, c.column);
      EXPECT_EQ(shown.row, c.row);
    }
  }
}

TEST_F(TtyViewTest, KeysSayWhetherTheViewChanged) {
  TTYView view = kTTYViewStart;
  EXPECT_FALSE(TTYViewKey(&view, 'x', &canvas_, 0, 80, 24));
  EXPECT_FALSE(TTYViewKey(&view, kTTYKeyHome, &canvas_, 0, 80, 24));
  EXPECT_TRUE(TTYViewKey(&view, kTTYKeyUp, &canvas_, 0, 80, 24));
  EXPECT_TRUE(TTYViewKey(&view, kTTYViewSwitchKey, &canvas_, 0, 80, 24));
  EXPECT_FALSE(TTYViewKey(&view, kTTYKeyUp, &canvas_, 0, 80, 24));
}

TEST_F(TtyViewTest, EmptyScreenShowsNothing) {
  for (const auto& size : {std::make_pair(0, 24), std::make_pair(80, 0),
                           std::make_pair(-3, -3)}) {
    const TTYShown shown =
        TTYViewShown(kTTYViewStart, &canvas_, 100, size.first, size.second);
    TTYPicture picture = {};
    TTYPictureShown(&canvas_, shown, &picture);
    EXPECT_TRUE(picture.cells.empty());
  }
}

}  // namespace
