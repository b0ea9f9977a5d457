// Tests of the shared terminal library: the fitting rule and cell
// characters, the frame encoder (exact bytes for small screens with chosen
// capabilities, random pictures decoded by an independent terminal model,
// term_model.h), the fitted screen picture, the capabilities from terminfo
// and the ANSI set, the reading of the terminal's answers to the
// synchronized-output query, the sorting of the codes read from a terminal
// into keys, and one terminal's screen over frames.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "frontends/tty/tty_caps.h"
#include "frontends/tty/tty_encoder.h"
#include "frontends/tty/tty_keys.h"
#include "frontends/tty/tty_picture.h"
#include "frontends/tty/tty_replies.h"
#include "frontends/tty/tty_screen.h"
#include "scr/scr.h"
#include "support/term_model.h"

namespace {

// ---- Fitting ---------------------------------------------------------------

struct FitCase {
  const char* description;
  int32_t columns;  // screen size
  int32_t rows;
  TTYFit fit;  // width, height, left, top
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

TEST(TtyFitTest, PictureSizeAndPlace) {
  for (const FitCase& c : kFits) {
    SCOPED_TRACE(c.description);
    const TTYFit fit = TTYFitPicture(c.columns, c.rows, 80, 60);
    EXPECT_EQ(fit.width, c.fit.width);
    EXPECT_EQ(fit.height, c.fit.height);
    EXPECT_EQ(fit.left, c.fit.left);
    EXPECT_EQ(fit.top, c.fit.top);
  }
}

// An 80 × 60 canvas whose cells are given by a rule of column and row.
class TtyPictureTest : public testing::Test {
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
  std::vector<std::string> Picture(const TTYFit& fit) {
    std::vector<std::string> rows;
    for (int32_t i = 0; i < fit.height; ++i) {
      std::string row(fit.width + 1, '\x7f');  // one sentinel past the end
      TTYPictureRow(&canvas_, fit, i, &row[0]);
      EXPECT_EQ(row.back(), '\x7f') << "row " << i << " overran";
      row.pop_back();
      rows.push_back(row);
    }
    return rows;
  }

  std::vector<int32_t> cells_ = std::vector<int32_t>(80 * 60);
  SCR canvas_ = {80, 60, 0, 0, cells_.data(), 0};
};

TEST_F(TtyPictureTest, EveryShareOfColumnsAndRows) {
  // Cells that name their column, then cells that name their row: each
  // picture cell shows which canvas cell it came from.
  for (const FitCase& c : kFits) {
    SCOPED_TRACE(c.description);
    const TTYFit fit = TTYFitPicture(c.columns, c.rows, 80, 60);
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

TEST_F(TtyPictureTest, CellsShowTheirCharacters) {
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
    EXPECT_EQ(TTYCellChar(c.cell), c.shown);
    Fill([&c](int32_t, int32_t) { return c.cell; });
    EXPECT_EQ(Picture(TTYFitPicture(3, 1, 80, 60))[0],
              std::string(3, c.shown));
  }
}

// ---- Encoder ------------------------------------------------------------------

// xterm's strings for what the encoder uses.
TTYCaps XtermCaps() {
  TTYCaps caps;
  caps.moveTo = "\033[%i%p1%d;%p2%dH";
  caps.moveToColumn = "\033[%i%p1%dG";
  caps.moveRight = "\033[%p1%dC";
  caps.moveRightOne = "\033[C";
  caps.moveDownOne = "\n";
  caps.clearScreen = "\033[H\033[2J";
  caps.plainText = "\033[m";
  caps.marginsOff = "\033[?7l";
  caps.marginsOn = "\033[?7h";
  caps.autoMargins = true;
  caps.lateWrap = true;
  return caps;
}

// Only absolute moves, no clearing, no margin switch.
TTYCaps BareCaps() {
  TTYCaps caps = XtermCaps();
  caps.moveToColumn.clear();
  caps.moveRight.clear();
  caps.moveRightOne.clear();
  caps.moveDownOne.clear();
  caps.clearScreen.clear();
  caps.plainText.clear();
  caps.marginsOff.clear();
  caps.marginsOn.clear();
  return caps;
}

// No relative moves but the column move.
TTYCaps ColumnCaps() {
  TTYCaps caps = XtermCaps();
  caps.moveRight.clear();
  caps.moveRightOne.clear();
  return caps;
}

// Auto-margins that wrap at once (no xenl): the bottom-right cell scrolls.
TTYCaps EagerWrapCaps(bool marginSwitch) {
  TTYCaps caps = XtermCaps();
  caps.lateWrap = false;
  if (!marginSwitch) {
    caps.marginsOff.clear();
    caps.marginsOn.clear();
  }
  return caps;
}

// Absolute moves only, with the given cup.
TTYCaps CupCaps(const char* cup) {
  TTYCaps caps = BareCaps();
  caps.moveTo = cup;
  return caps;
}

TTYCaps SyncCaps() {
  TTYCaps caps = XtermCaps();
  caps.syncBegin = kTTYSyncModeBegin;
  caps.syncEnd = kTTYSyncModeEnd;
  return caps;
}

// A picture from rows of text of equal length.
TTYPicture Picture(const std::vector<std::string>& rows) {
  TTYPicture picture;
  picture.height = static_cast<int32_t>(rows.size());
  picture.width = rows.empty() ? 0 : static_cast<int32_t>(rows[0].size());
  for (const std::string& row : rows) {
    picture.cells.insert(picture.cells.end(), row.begin(), row.end());
  }
  return picture;
}

// The picture as the model's text.
std::string TextOf(const TTYPicture& picture) {
  std::string text;
  for (int32_t r = 0; r < picture.height; ++r) {
    text.append(picture.cells.data() + r * picture.width, picture.width);
    text += "\n";
  }
  return text;
}

// Encodes one frame with a fresh encoder.
std::string Encode(const TTYCaps& caps, const TTYPicture* previous,
                   const TTYPicture& next) {
  TTYEncoder encoder;
  TTYEncoderInit(&encoder, caps);
  std::string out;
  TTYEncodeFrame(&encoder, previous, next, &out);
  return out;
}

const std::string kClear = "\033[m\033[H\033[2J";  // full redraw's start

struct EncodeCase {
  const char* description;
  TTYCaps caps;
  std::vector<std::string> previous;  // empty: no previous picture
  std::vector<std::string> next;
  std::string bytes;
};

TEST(TtyEncoderTest, BytesForEachKindOfChange) {
  const std::vector<std::string> blank4x2 = {"    ", "    "};
  const std::string longRow(20, 'a');
  const std::string longRowChanged = "b" + std::string(18, 'a') + "b";
  const EncodeCase cases[] = {
      {"no change", XtermCaps(), {"ab  ", " cd "}, {"ab  ", " cd "}, ""},
      {"no change, sync terminal", SyncCaps(), {"ab  ", " cd "},
       {"ab  ", " cd "}, ""},
      {"one cell", XtermCaps(), blank4x2, {"    ", "  x "}, "\033[2;3Hx"},
      {"a run", XtermCaps(), blank4x2, {" xyz", "    "}, "\033[1;2Hxyz"},
      {"runs a few cells apart: the cells between rewritten", XtermCaps(),
       {"........", "........"}, {"x...y...", "........"},
       "\033[1;1Hx...y"},
      {"runs as far apart as a move is long: the cells between rewritten",
       XtermCaps(), {"..........", ".........."},
       {"x....y....", ".........."}, "\033[1;1Hx....y"},
      {"runs one cell further apart: a relative move", XtermCaps(),
       {"..........", ".........."}, {"x.....y...", ".........."},
       "\033[1;1Hx\033[5Cy"},
      {"runs far apart: a relative move", XtermCaps(), {longRow},
       {longRowChanged}, "\033[1;1Hb\033[18Cb"},
      {"runs far apart without relative moves: a column move", ColumnCaps(),
       {longRow}, {longRowChanged}, "\033[1;1Hb\033[20Gb"},
      {"runs far apart, absolute moves only", BareCaps(), {longRow},
       {longRowChanged}, "\033[1;1Hb\033[1;20Hb"},
      {"cup naming the column first", CupCaps("\033[%i%p2%d;%p1%d%%R"),
       blank4x2, {"    ", "  x "}, "\033[3;2%Rx"},
      {"cup of characters, through tiparm",
       CupCaps("\033Y%p1%' '%+%c%p2%' '%+%c"), blank4x2, {"    ", "  x "},
       "\033Y!\"x"},
      {"runs on two rows: down, then to the column", XtermCaps(), blank4x2,
       {"a   ", "   b"}, "\033[1;1Ha\n\033[4Gb"},
      {"runs two rows apart: cup", XtermCaps(), {"    ", "    ", "    "},
       {"a   ", "    ", "   b"}, "\033[1;1Ha\033[3;4Hb"},
      {"every cell changed", XtermCaps(), {"abcd", "efgh"}, {"ABCD", "EFGH"},
       "\033[1;1HABCD\033[2;1HEFGH"},
      {"full redraw: clear, then the non-blank cells", XtermCaps(), {},
       {"a  b", " cd "}, kClear + "a  b\033[2;2Hcd"},
      {"full redraw of a blank screen", XtermCaps(), {}, blank4x2, kClear},
      {"another size: full redraw", XtermCaps(), {"ab", "cd"},
       {"ab  ", "cd  "}, kClear + "ab\n\033[1Gcd"},
      {"full redraw without clearing: every cell", BareCaps(), {},
       {"a ", " b"}, "\033[1;1Ha \033[2;1H b"},
      {"sync pair around a change", SyncCaps(), blank4x2, {"    ", "  x "},
       "\033[?2026h\033[2;3Hx\033[?2026l"},
      {"bottom right, late wrap: written as it is", XtermCaps(), blank4x2,
       {"    ", "   z"}, "\033[2;4Hz"},
      {"bottom right, eager wrap: margins off around it",
       EagerWrapCaps(true), blank4x2, {"    ", "  yz"},
       "\033[2;3Hy\033[?7lz\033[?7h"},
      {"bottom right, eager wrap and no margin switch: left out",
       EagerWrapCaps(false), blank4x2, {"    ", "  yz"}, "\033[2;3Hy"},
      // a terminal whose type is not known: cup alone, and the cell that
      // would scroll the screen left out
      {"the ANSI set: full redraw", TTYAnsiCaps(), {}, {"ab", "cd"},
       "\033[0m\033[H\033[2Jab\033[2;1Hc"},
      {"the ANSI set: runs apart on a row", TTYAnsiCaps(),
       {longRow, longRow}, {longRowChanged, longRow},
       "\033[1;1Hb\033[1;20Hb"},
  };
  for (const EncodeCase& c : cases) {
    SCOPED_TRACE(c.description);
    const TTYPicture next = Picture(c.next);
    if (c.previous.empty()) {
      EXPECT_EQ(Encode(c.caps, nullptr, next), c.bytes);
    } else {
      const TTYPicture previous = Picture(c.previous);
      EXPECT_EQ(Encode(c.caps, &previous, next), c.bytes);
    }
  }
}

TEST(TtyEncoderTest, RandomChangesDecodeToTheNewPicture) {
  struct CapsCase {
    const char* description;
    TTYCaps caps;
  };
  const CapsCase capsCases[] = {
      {"xterm", XtermCaps()},
      {"absolute moves only", BareCaps()},
      {"column moves", ColumnCaps()},
      {"sync pair", SyncCaps()},
      {"eager wrap with margin switch", EagerWrapCaps(true)},
  };
  std::mt19937 random(2026);
  const char kAlphabet[] = " :-)#";
  for (const CapsCase& c : capsCases) {
    SCOPED_TRACE(c.description);
    TTYEncoder encoder;
    TTYEncoderInit(&encoder, c.caps);
    for (int trial = 0; trial < 200; ++trial) {
      const int32_t width = 1 + int32_t(random() % 30);
      const int32_t height = 1 + int32_t(random() % 8);
      TTYPicture previous = {width, height, {}};
      for (int32_t i = 0; i < width * height; ++i) {
        previous.cells.push_back(kAlphabet[random() % 5]);
      }
      TTYPicture next = previous;
      const int32_t changes = int32_t(random() % (width * height + 1));
      for (int32_t i = 0; i < changes; ++i) {
        next.cells[random() % next.cells.size()] = kAlphabet[random() % 5];
      }
      const bool full = random() % 4 == 0;
      std::string bytes;
      TTYEncodeFrame(&encoder, full ? nullptr : &previous, next, &bytes);
      // A full redraw starts from a screen of rubbish; the cursor anywhere.
      TermModel model(width, height, '?');
      for (int32_t r = 0; !full && r < height; ++r) {
        model.lines[r].assign(previous.cells.data() + r * width, width);
      }
      model.lateWrap = c.caps.lateWrap;
      model.row = int(random() % height);
      model.column = int(random() % width);
      model.Feed(bytes);
      ASSERT_EQ(model.Text(), TextOf(next)) << "trial " << trial;
      EXPECT_EQ(model.unknown, 0);
      EXPECT_TRUE(model.pending.empty());
      const bool wrapped = !c.caps.syncBegin.empty() && !bytes.empty();
      EXPECT_EQ(model.syncBegins, wrapped ? 1 : 0);
      EXPECT_EQ(model.syncEnds, model.syncBegins);
      if (!full && previous.cells == next.cells) {
        EXPECT_EQ(bytes, "");
      }
    }
  }
}

TEST(TtyEncoderTest, FittedPictureIsCentredOnABlankScreen) {
  SCR* canvas = SCRNew();
  SCRResize(canvas, 4, 2);
  const char kCells[] = "abcdefgh";
  for (int i = 0; i < 8; ++i) canvas->cells[i] = kCells[i];
  canvas->cells[5] = 7;  // not printable: shown blank
  TTYPicture picture = {-1, -1, std::vector<char>(3, '?')};
  TTYPictureOf(canvas, 7, 4, &picture);
  EXPECT_EQ(TextOf(picture),
            "       \n"
            " abcd  \n"
            " e gh  \n"
            "       \n");
  TTYPictureOf(canvas, 2, 1, &picture);  // every second column, first row
  EXPECT_EQ(TextOf(picture), "ac\n");
  TTYPictureOf(canvas, -3, 5, &picture);
  EXPECT_EQ(picture.width, 0);
  EXPECT_TRUE(picture.cells.empty());
}

TEST(TtyEncoderTest, CapabilitiesComeFromTerminfo) {
  TTYCaps caps = XtermCaps();
  caps.syncBegin = "stale";
  ASSERT_TRUE(TTYCapsLookUp("xterm-256color", &caps));
  EXPECT_EQ(caps.moveTo, "\033[%i%p1%d;%p2%dH");
  EXPECT_EQ(caps.moveRight, "\033[%p1%dC");
  EXPECT_EQ(caps.moveToColumn, "\033[%i%p1%dG");
  EXPECT_EQ(caps.moveDownOne, "\n");
  EXPECT_TRUE(caps.autoMargins);
  EXPECT_TRUE(caps.lateWrap);
  EXPECT_EQ(caps.syncBegin, "");  // the entry names no Sync
  EXPECT_EQ(caps.enterAlternate, "\033[?1049h\033[22;0;0t");
  EXPECT_EQ(caps.leaveAlternate, "\033[?1049l\033[23;0;0t");
  EXPECT_EQ(caps.cursorHidden, "\033[?25l");
  EXPECT_EQ(caps.cursorShown, "\033[?12l\033[?25h");
  // vt100 pads its moves ("$<5>"): no delays are sent, so no padding.
  ASSERT_TRUE(TTYCapsLookUp("vt100", &caps));
  EXPECT_EQ(caps.moveTo, "\033[%i%p1%d;%p2%dH");
  EXPECT_EQ(caps.clearScreen, "\033[H\033[J");
  EXPECT_EQ(caps.plainText, "\033[m\017");
  EXPECT_EQ(caps.enterAlternate, "") << "vt100 has no alternate screen";
  bool listed = false;
  EXPECT_FALSE(TTYCapsLookUp("dumb", &caps, &listed)) << "dumb has no cup";
  EXPECT_TRUE(listed) << "but terminfo knows it";
  EXPECT_FALSE(TTYCapsLookUp("no-such-terminal-type", &caps, &listed));
  EXPECT_FALSE(listed);
  EXPECT_TRUE(TTYCapsLookUp("vt100", &caps, &listed));
  EXPECT_TRUE(listed);
}

// ---- Answers ------------------------------------------------------------------

struct ReplyCase {
  const char* description;
  std::string bytes;
  bool complete;
  int32_t syncMode;
  bool attributesSeen;
  std::string keys;
  size_t pending;
};

TEST(TtyRepliesTest, AnswersAreTakenOutAndKeysKept) {
  const ReplyCase cases[] = {
      {"nothing yet", "", false, -1, false, "", 0},
      {"mode reset, then attributes", "\033[?2026;2$y\033[?62;22c", false, 2,
       true, "", 0},
      {"mode set", "\033[?2026;1$y\033[?1;2c", false, 1, true, "", 0},
      {"mode unknown to the terminal", "\033[?2026;0$y\033[?1;2c", false, 0,
       true, "", 0},
      {"attributes only", "\033[?1;2c", false, -1, true, "", 0},
      {"another mode's report", "\033[?1049;1$y", false, -1, false, "", 0},
      {"keys around the answers", "q\033[?2026;1$y \033[?1;2c2", false, 1,
       true, "q 2", 0},
      {"an arrow key is a key", "\033[A\033OB", false, -1, false,
       "\033[A\033OB", 0},
      {"answer cut short: waits", "x\033[?2026;", false, -1, false, "x", 8},
      {"answer cut short, no more coming: dropped", "x\033[?2026;", true, -1,
       false, "x", 0},
      {"ESC [ at the end: waits", "q\033[", false, -1, false, "q", 2},
      // kept as keys, ESC [ would take the next key typed for its final byte
      {"ESC [ at the end, no more coming: dropped", "q\033[", true, -1, false,
       "q", 0},
      {"lone Escape at the end: waits", "\033", false, -1, false, "", 1},
      {"lone Escape, no more coming: a key", "\033", true, -1, false, "\033",
       0},
  };
  for (const ReplyCase& c : cases) {
    SCOPED_TRACE(c.description);
    TTYReplies replies = {7, true, "old", 5};
    TTYScanReplies(c.bytes.data(), c.bytes.size(), c.complete, &replies);
    EXPECT_EQ(replies.syncMode, c.syncMode);
    EXPECT_EQ(replies.attributesSeen, c.attributesSeen);
    EXPECT_EQ(replies.keys, c.keys);
    EXPECT_EQ(replies.pending, c.pending);
  }
}

TEST(TtyRepliesTest, AnsweredOnceAttributesCameAndNothingIsHalfRead) {
  struct AnsweredCase {
    const char* description;
    std::string bytes;
    bool answered;
  };
  const AnsweredCase cases[] = {
      {"nothing yet", "", false},
      {"mode report without attributes", "\033[?2026;2$y", false},
      {"both answers", "\033[?2026;2$y\033[?62;22c", true},
      {"attributes, keys after them", "\033[?1;2cq", true},
      {"attributes, then an answer cut short", "\033[?1;2c\033[?2026;", false},
      {"attributes, then a lone Escape", "\033[?1;2c\033", false},
  };
  for (const AnsweredCase& c : cases) {
    SCOPED_TRACE(c.description);
    TTYReplies replies = {};
    TTYScanReplies(c.bytes.data(), c.bytes.size(), false, &replies);
    EXPECT_EQ(TTYRepliesAnswered(replies), c.answered);
  }
}

TEST(TtyRepliesTest, OnlyTheUsableStatesMeanSync) {
  const bool expected[] = {false, true, true, true, false};  // states 0 .. 4
  for (int32_t state = -1; state <= 4; ++state) {
    SCOPED_TRACE(state);
    const TTYReplies replies = {state, true, "", 0};
    EXPECT_EQ(TTYSyncSupported(replies), state >= 0 && expected[state]);
  }
}

// ---- Keys ---------------------------------------------------------------------

TEST(TtyKeyReaderTest, SequencesAreSkippedAndKeysHandedOutInOrder) {
  constexpr int kIdle = -2;        // no more codes waiting: TTYKeyReaderIdle
  constexpr int kKeyDown = 0402;   // ncurses' decoded Down key
  constexpr int kKeyUp = 0403;     // ... Up, Left, Right, Home
  constexpr int kKeyLeft = 0404;
  constexpr int kKeyRight = 0405;
  constexpr int kKeyHome = 0406;
  constexpr int kKeyF19 = 0x11b;   // decoded F19, whose low byte is Escape
  struct ReaderCase {
    const char* description;
    std::vector<int> codes;  // codes read, kIdle where reading paused
    std::vector<int> keys;   // the keys handed out, in order
  };
  const ReaderCase cases[] = {
      {"Escape alone is a key once reading pauses", {27, kIdle}, {27}},
      {"Escape held until reading pauses", {27}, {}},
      // a late answer to the start-up query: none of it is a key
      {"answer skipped", {27, '[', '?', '2', '0', '2', '6', ';', '3', '$', 'y',
                          kIdle},
       {}},
      {"answer in two pieces skipped", {27, '[', '?', '1', kIdle, ';', '3',
                                        'c', kIdle},
       {}},
      {"keys after an arrow count", {27, '[', 'A', '3', '3'},
       {kKeyUp, '3', '3'}},
      // the arrows and Home in their CSI and SS3 forms
      {"CSI arrows", {27, '[', 'A', 27, '[', 'B', 27, '[', 'C', 27, '[', 'D'},
       {kKeyUp, kKeyDown, kKeyRight, kKeyLeft}},
      {"SS3 arrows", {27, 'O', 'A', 27, 'O', 'B', 27, 'O', 'C', 27, 'O', 'D'},
       {kKeyUp, kKeyDown, kKeyRight, kKeyLeft}},
      {"Home in every form",
       {27, '[', 'H', 27, 'O', 'H', 27, '[', '1', '~', 27, '[', '7', '~'},
       {kKeyHome, kKeyHome, kKeyHome, kKeyHome}},
      {"modified arrow and Home", {27, '[', '1', ';', '5', 'A', 27, '[', '1',
                                   ';', '2', 'H'},
       {kKeyUp, kKeyHome}},
      {"arrow in two pieces", {27, '[', kIdle, 'D', kIdle}, {kKeyLeft}},
      // sequences of other keys and answers: skipped whole
      {"other numbered keys skipped", {27, '[', '2', '~', 27, '[', '1', '7',
                                       '~', 27, '[', '1', '1', '~', kIdle},
       {}},
      {"private or intermediate forms skipped",
       {27, '[', '?', 'A', 27, '[', '>', '1', 'H', 27, '[', '1', ' ', 'A',
        kIdle},
       {}},
      {"cursor report and focus skipped", {27, '[', '2', '4', ';', '8', '0',
                                           'R', 27, '[', 'I', 27, '[', 'O'},
       {}},
      {"F1 as ESC O P, then a key counts", {27, 'O', 'P', '3', kIdle}, {'3'}},
      {"Shift-F1 as ESC O 2 P skipped", {27, 'O', '2', 'P', kIdle}, {}},
      {"SS3 whose final byte is Q skipped", {27, 'O', 'Q', kIdle}, {}},
      {"SS3 has no numbered Home", {27, 'O', '1', '~', 'x'}, {'x'}},
      {"Escape then another key: both", {27, '3', kIdle}, {27, '3'}},
      {"Escape then q", {27, 'q'}, {27, 'q'}},
      {"Escape twice: two Escape keys", {27, 27, kIdle}, {27, 27}},
      {"plain keys", {'3', 'x', '3', kIdle}, {'3', 'x', '3'}},
      // the caller decides what a decoded key does: passed on as it is
      {"decoded keys passed on", {kKeyDown, kKeyF19, kIdle},
       {kKeyDown, kKeyF19}},
      {"Escape then a decoded key", {27, kKeyDown}, {27, kKeyDown}},
  };
  for (const ReaderCase& c : cases) {
    SCOPED_TRACE(c.description);
    TTYKeyReader reader = kTTYKeyReaderStart;
    std::vector<int> keys;
    for (int code : c.codes) {
      const TTYKeys handed = code == kIdle ? TTYKeyReaderIdle(&reader)
                                            : TTYKeyReaderFeed(&reader, code);
      ASSERT_GE(handed.count, 0);
      ASSERT_LE(handed.count, kTTYMostKeys);
      keys.insert(keys.end(), handed.codes, handed.codes + handed.count);
    }
    EXPECT_EQ(keys, c.keys);
  }
}

// ---- Screen -------------------------------------------------------------------

TEST(TtyScreenTest, FramesLeaveTheFittedCanvasOnTheTerminal) {
  // Frames of a 12 x 5 canvas whose cells change at random, on a terminal
  // that is resized now and then (the screen then holds anything) and whose
  // screen is disturbed now and then (a write that failed: forgotten).
  // After each frame the terminal shows the fitted canvas; only a frame
  // whose screen was forgotten, or whose size changed, draws it whole.
  struct Size {
    int32_t columns;
    int32_t rows;
  };
  const Size kSizes[] = {{12, 5}, {20, 9}, {7, 3}, {12, 1}, {1, 5}};
  std::vector<int32_t> cells(12 * 5, ' ');
  SCR canvas = {12, 5, 0, 0, cells.data(), 0};
  const char kAlphabet[] = " :-)#\x07";  // \x07 shows blank
  std::mt19937 random(2026);
  TTYScreen screen;
  TTYScreenInit(&screen, XtermCaps());
  Size size = kSizes[0];
  TermModel terminal(size.columns, size.rows, '?');
  bool whole = true;  // the next frame must be drawn whole
  for (int frame = 0; frame < 400; ++frame) {
    SCOPED_TRACE("frame " + std::to_string(frame));
    const int changes = int(random() % 6);
    for (int i = 0; i < changes; ++i) {
      cells[random() % cells.size()] = kAlphabet[random() % 6];
    }
    const Size resized = kSizes[random() % 5];
    switch (random() % 12) {
      case 0:  // resized: the terminal holds anything at the new size
        if (resized.columns == size.columns && resized.rows == size.rows) {
          break;
        }
        size = resized;
        terminal = TermModel(size.columns, size.rows, '?');
        whole = true;
        break;
      case 1:  // disturbed, as after a failed write or a resume
        terminal = TermModel(size.columns, size.rows, '?');
        TTYScreenForget(&screen);
        whole = true;
        break;
      default:
        break;
    }
    terminal.row = int(random() % size.rows);  // the cursor anywhere
    terminal.column = int(random() % size.columns);
    terminal.wrapPending = false;
    const std::string bytes =
        TTYScreenNext(&screen, &canvas,
                       {size.columns, size.rows, true, 0, 0});
    EXPECT_EQ(bytes.rfind(kClear, 0) == 0, whole);
    if (!whole && changes == 0) {
      EXPECT_EQ(bytes, "");
    }
    terminal.Feed(bytes);
    TTYPicture fitted = {};
    TTYPictureOf(&canvas, size.columns, size.rows, &fitted);
    ASSERT_EQ(terminal.Text(), TextOf(fitted));
    EXPECT_EQ(terminal.unknown, 0);
    whole = false;
  }
}

TEST(TtyScreenTest, ASizeChangeAloneRedrawsWhole) {
  // The caller need not forget on a resize it does not notice: a picture of
  // another size is never encoded against the one shown.
  std::vector<int32_t> cells(4 * 2, 'x');
  SCR canvas = {4, 2, 0, 0, cells.data(), 0};
  TTYScreen screen;
  TTYScreenInit(&screen, XtermCaps());
  EXPECT_EQ(TTYScreenNext(&screen, &canvas, {4, 2, true, 0, 0}),
            kClear + "xxxx\033[2;1Hxxxx");
  EXPECT_EQ(TTYScreenNext(&screen, &canvas, {4, 2, true, 0, 0}), "");
  // Centred: the blank before the first row's cells rewritten, shorter
  // than a move.
  EXPECT_EQ(TTYScreenNext(&screen, &canvas, {6, 2, true, 0, 0}),
            kClear + " xxxx\n\033[2Gxxxx");
  EXPECT_EQ(TTYScreenNext(&screen, &canvas, {6, 2, true, 0, 0}), "");
}

}  // namespace
