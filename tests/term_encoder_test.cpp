// Tests of the terminal frame encoder: exact bytes for small screens with
// chosen capabilities, random pictures decoded by an independent terminal
// model (term_model.h), the fitted screen picture, the terminfo lookup and
// the reading of the terminal's answers to the synchronized-output query.
#include "frontends/term/term_encoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "frontends/term/term_program.h"
#include "scr/scr.h"
#include "term_model.h"

namespace {

// xterm's strings for what the encoder uses.
TERMCaps XtermCaps() {
  TERMCaps caps;
  // %i adds one to both parameters, so the cell at row 1, column 2 (from 0) is sent as ESC [ 2 ; 3
  // H, which the model's H case turns back into row 1, column 2 by subtracting one.
  caps.moveTo = "\033[%i%p1%d;%p2%dH";
  caps.moveToColumn = "\033[%i%p1%dG";
  caps.moveRight = "\033[%p1%dC";
  caps.moveRightOne = "\033[C";
  // A plain line feed moves the model down one row but keeps the column, so the encoder must
  // follow it with a column move when the next run starts further left, as in the two-row case
  // below.
  caps.moveDownOne = "\n";
  caps.clearScreen = "\033[H\033[2J";
  caps.plainText = "\033[m";
  caps.marginsOff = "\033[?7l";
  caps.marginsOn = "\033[?7h";
  caps.autoMargins = true;
  // With auto-margins and late wrap, writing the bottom-right cell leaves the wrap pending instead
  // of scrolling, so that cell can be written as it is.
  caps.lateWrap = true;
  return caps;
}

// Only absolute moves, no clearing, no margin switch.
TERMCaps BareCaps() {
  // Only moveTo is left, so every run must be placed with an absolute move, and a full redraw
  // cannot clear: it has to write every cell, blanks included.
  TERMCaps caps = XtermCaps();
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
TERMCaps ColumnCaps() {
  TERMCaps caps = XtermCaps();
  caps.moveRight.clear();
  caps.moveRightOne.clear();
  return caps;
}

// Auto-margins that wrap at once (no xenl): the bottom-right cell scrolls.
TERMCaps EagerWrapCaps(bool marginSwitch) {
  // Without late wrap, writing the bottom-right cell scrolls the screen at once. With the margin
  // switch the encoder turns margins off around that cell; without it, the cell cannot be written
  // safely and is left out.
  TERMCaps caps = XtermCaps();
  caps.lateWrap = false;
  if (!marginSwitch) {
    caps.marginsOff.clear();
    caps.marginsOn.clear();
  }
  return caps;
}

// Absolute moves only, with the given cup.
TERMCaps CupCaps(const char* cup) {
  TERMCaps caps = BareCaps();
  caps.moveTo = cup;
  return caps;
}

TERMCaps SyncCaps() {
  // kTERMSyncModeBegin and kTERMSyncModeEnd are expected to come out as ESC [ ? 2026 h and l, the
  // bytes the sync case below and the model's counters check.
  TERMCaps caps = XtermCaps();
  caps.syncBegin = kTERMSyncModeBegin;
  caps.syncEnd = kTERMSyncModeEnd;
  return caps;
}

// A picture from rows of text of equal length.
TERMPicture Picture(const std::vector<std::string>& rows) {
  TERMPicture picture;
  // Cells are stored row by row with the width taken from the first row, so every row must be as
  // long as the first. An empty list gives a 0 × 0 picture.
  picture.height = static_cast<int32_t>(rows.size());
  picture.width = rows.empty() ? 0 : static_cast<int32_t>(rows[0].size());
  for (const std::string& row : rows) {
    picture.cells.insert(picture.cells.end(), row.begin(), row.end());
  }
  return picture;
}

// The picture as the model's text.
std::string TextOf(const TERMPicture& picture) {
  // Each row is followed by a line feed, the same form TermModel::Text gives, so pictures and
  // model screens compare directly as strings.
  std::string text;
  for (int32_t r = 0; r < picture.height; ++r) {
    text.append(picture.cells.data() + r * picture.width, picture.width);
    text += "\n";
  }
  return text;
}

// Encodes one frame with a fresh encoder.
std::string Encode(const TERMCaps& caps, const TERMPicture* previous,
                   const TERMPicture& next) {
  // A new encoder each time means nothing kept from an earlier frame can change these exact bytes.
  TERMEncoder encoder;
  TERMEncoderInit(&encoder, caps);
  std::string out;
  TERMEncodeFrame(&encoder, previous, next, &out);
  return out;
}

// plainText comes first, then clearScreen, which also homes the cursor. A full redraw can
// therefore write row 1 from column 1 with no move of its own.
const std::string kClear = "\033[m\033[H\033[2J";  // full redraw's start

struct EncodeCase {
  const char* description;
  TERMCaps caps;
  std::vector<std::string> previous;  // empty: no previous picture
  std::vector<std::string> next;
  std::string bytes;
};

TEST(TermEncoderTest, BytesForEachKindOfChange) {
  const std::vector<std::string> blank4x2 = {"    ", "    "};
  const std::string longRow(20, 'a');
  const std::string longRowChanged = "b" + std::string(18, 'a') + "b";
  // Worked cost: in "as far apart as a move is long" the gap between x and y is four cells, and
  // ESC [ 4 C is also four bytes. The tie goes to rewriting the cells. With a five-cell gap, ESC [
  // 5 C is shorter and is used. In the cup-of-characters case, each coordinate plus a space gives
  // the character: row 1 becomes '!' and column 2 becomes '"'.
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
  };
  for (const EncodeCase& c : cases) {
    SCOPED_TRACE(c.description);
    const TERMPicture next = Picture(c.next);
    // An empty previous list stands for no previous picture, which the encoder answers with a full
    // redraw.
    if (c.previous.empty()) {
      EXPECT_EQ(Encode(c.caps, nullptr, next), c.bytes);
    } else {
      const TERMPicture previous = Picture(c.previous);
      EXPECT_EQ(Encode(c.caps, &previous, next), c.bytes);
    }
  }
}

TEST(TermEncoderTest, RandomChangesDecodeToTheNewPicture) {
  struct CapsCase {
    const char* description;
    TERMCaps caps;
  };
  const CapsCase capsCases[] = {
      {"xterm", XtermCaps()},
      {"absolute moves only", BareCaps()},
      {"column moves", ColumnCaps()},
      {"sync pair", SyncCaps()},
      {"eager wrap with margin switch", EagerWrapCaps(true)},
  };
  // A fixed seed makes a failing trial repeat the same way on every run.
  std::mt19937 random(2026);
  // Five characters, one of them a blank, matching the % 5 used to pick them, so blanks are common
  // enough for the trailing-blank logic to be exercised.
  const char kAlphabet[] = " :-)#";
  for (const CapsCase& c : capsCases) {
    SCOPED_TRACE(c.description);
    TERMEncoder encoder;
    TERMEncoderInit(&encoder, c.caps);
    // One encoder serves all 200 trials. Whatever it keeps from one frame must not spoil the next,
    // even when the size changes.
    for (int trial = 0; trial < 200; ++trial) {
      const int32_t width = 1 + int32_t(random() % 30);
      const int32_t height = 1 + int32_t(random() % 8);
      TERMPicture previous = {width, height, {}};
      for (int32_t i = 0; i < width * height; ++i) {
        previous.cells.push_back(kAlphabet[random() % 5]);
      }
      TERMPicture next = previous;
      // The count ranges from 0 to width × height. Some trials therefore change nothing, and those
      // are checked below to send no bytes.
      const int32_t changes = int32_t(random() % (width * height + 1));
      for (int32_t i = 0; i < changes; ++i) {
        next.cells[random() % next.cells.size()] = kAlphabet[random() % 5];
      }
      // About one trial in four is a full redraw, passing no previous picture.
      const bool full = random() % 4 == 0;
      std::string bytes;
      TERMEncodeFrame(&encoder, full ? nullptr : &previous, next, &bytes);
      // A full redraw starts from a screen of rubbish; the cursor anywhere.
      TermModel model(width, height, '?');
      for (int32_t r = 0; !full && r < height; ++r) {
        model.lines[r].assign(previous.cells.data() + r * width, width);
      }
      model.lateWrap = c.caps.lateWrap;
      // The cursor starts at a random cell. Correct output must never depend on where the cursor
      // was: its first write has to be placed by a move or by the clear's homing.
      model.row = int(random() % height);
      model.column = int(random() % width);
      model.Feed(bytes);
      ASSERT_EQ(model.Text(), TextOf(next)) << "trial " << trial;
      // No skipped sequences means the encoder sent only bytes the model understands, for example
      // no padding or unknown controls.
      EXPECT_EQ(model.unknown, 0);
      EXPECT_TRUE(model.pending.empty());
      // The sync pair appears exactly once, and only when something was actually sent.
      const bool wrapped = !c.caps.syncBegin.empty() && !bytes.empty();
      EXPECT_EQ(model.syncBegins, wrapped ? 1 : 0);
      EXPECT_EQ(model.syncEnds, model.syncBegins);
      if (!full && previous.cells == next.cells) {
        EXPECT_EQ(bytes, "");
      }
    }
  }
}

TEST(TermEncoderTest, FittedPictureIsCentredOnABlankScreen) {
  SCR* canvas = SCRNew();
  SCRResize(canvas, 4, 2);
  const char kCells[] = "abcdefgh";
  for (int i = 0; i < 8; ++i) canvas->cells[i] = kCells[i];
  canvas->cells[5] = 7;  // not printable: shown blank
  // The picture starts with nonsense values (-1, -1, three cells). This shows that TERMPictureOf
  // replaces its size and cells rather than adding to them.
  TERMPicture picture = {-1, -1, std::vector<char>(3, '?')};
  // The 4 × 2 canvas is centred in 7 × 4. (7 − 4) / 2 gives one blank column on the left, and (4 −
  // 2) / 2 gives one blank row on top.
  TERMPictureOf(canvas, 7, 4, &picture);
  EXPECT_EQ(TextOf(picture),
            "       \n"
            " abcd  \n"
            " e gh  \n"
            "       \n");
  TERMPictureOf(canvas, 2, 1, &picture);  // every second column, first row
  // A target smaller than the canvas is sampled, not cropped: "ac", not "ab".
  EXPECT_EQ(TextOf(picture), "ac\n");
  // A negative size gives an empty picture instead of failing.
  TERMPictureOf(canvas, -3, 5, &picture);
  EXPECT_EQ(picture.width, 0);
  EXPECT_TRUE(picture.cells.empty());
}

TEST(TermEncoderTest, CapabilitiesComeFromTerminfo) {
  TERMCaps caps = XtermCaps();
  // A field the entry does not name must be cleared by the lookup, not left over from the caps
  // passed in.
  caps.syncBegin = "stale";
  // These checks read the system's terminfo database, so they depend on its xterm-256color, vt100
  // and dumb entries.
  ASSERT_TRUE(TERMCapsLookUp("xterm-256color", &caps));
  EXPECT_EQ(caps.moveTo, "\033[%i%p1%d;%p2%dH");
  EXPECT_EQ(caps.moveRight, "\033[%p1%dC");
  EXPECT_EQ(caps.moveToColumn, "\033[%i%p1%dG");
  EXPECT_EQ(caps.moveDownOne, "\n");
  EXPECT_TRUE(caps.autoMargins);
  EXPECT_TRUE(caps.lateWrap);
  EXPECT_EQ(caps.syncBegin, "");  // the entry names no Sync
  // vt100 pads its moves ("$<5>"): no delays are sent, so no padding.
  ASSERT_TRUE(TERMCapsLookUp("vt100", &caps));
  EXPECT_EQ(caps.moveTo, "\033[%i%p1%d;%p2%dH");
  EXPECT_EQ(caps.clearScreen, "\033[H\033[J");
  EXPECT_FALSE(TERMCapsLookUp("dumb", &caps)) << "dumb has no cup";
  EXPECT_FALSE(TERMCapsLookUp("no-such-terminal-type", &caps));
}

struct ReplyCase {
  const char* description;
  std::string bytes;
  // complete means no more bytes are coming, so an unfinished sequence must be settled now rather
  // than kept.
  bool complete;
  // -1 means no report for mode 2026 was seen. Otherwise it holds the state the terminal reported.
  int32_t syncMode;
  bool attributesSeen;
  std::string keys;
  // The number of trailing bytes kept for the next read. In the first cut-short case, ESC [ ? 2 0
  // 2 6 ; is 8 bytes.
  size_t pending;
};

TEST(TermRepliesTest, AnswersAreTakenOutAndKeysKept) {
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
    // Every field starts stale. The "nothing yet" case expects -1, false, "" and 0, which shows
    // each scan sets all fields afresh.
    TERMReplies replies = {7, true, "old", 5};
    TERMScanReplies(c.bytes.data(), c.bytes.size(), c.complete, &replies);
    EXPECT_EQ(replies.syncMode, c.syncMode);
    EXPECT_EQ(replies.attributesSeen, c.attributesSeen);
    EXPECT_EQ(replies.keys, c.keys);
    EXPECT_EQ(replies.pending, c.pending);
  }
}

TEST(TermRepliesTest, OnlyTheUsableStatesMeanSync) {
  // In a DECRPM reply, 1 and 2 mean set and reset and 3 means permanently set; only these can be
  // switched or are on. 0 means unknown and 4 means permanently reset.
  const bool expected[] = {false, true, true, true, false};  // states 0 .. 4
  for (int32_t state = -1; state <= 4; ++state) {
    SCOPED_TRACE(state);
    const TERMReplies replies = {state, true, "", 0};
    // The state >= 0 test covers -1, no answer, and also keeps expected from being read at index
    // -1.
    EXPECT_EQ(TERMSyncSupported(replies), state >= 0 && expected[state]);
  }
}

}  // namespace
