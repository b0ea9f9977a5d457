// tty view — which part of the canvas a terminal window shows, decided in
// one place for every terminal we draw on, as a pure function of the frame
// number, the window's size, the mode and the keys pressed so far.
//
// A window of the canvas's size or more shows it one to one, centred. A
// smaller one shows by default its own size of canvas cells one to one (a
// window onto the canvas, centred where the screen is wider or taller than
// the canvas), which follows the logo: it moves only when the logo would
// leave it, by the least that keeps the logo whole in sight (its top-left
// corner where the window is smaller than the logo), never past the
// canvas's edges. Tab switches to the whole canvas fitted (every n-th
// column and row) and back; the arrow keys move the cells' window by one
// cell and stop its following; Home or '.' makes it follow again.
//
// The following window starts centred on the canvas before frame 0 and
// takes one least move per frame along the logo's path. The map of one lap
// of the path is a composition of clamps, so itself a clamp, which leaves
// every position it reaches where it is: from the end of the first lap on
// the window's place repeats with the path, and no place needs more than
// two laps walked. Windows of one size that follow therefore show the same
// cells whenever they started.
#pragma once

#include <cstdint>  // int32_t, int64_t

#include "frontends/tty/tty_picture.h"
#include "scr/scr.h"

// ---- The view ---------------------------------------------------------------

constexpr int32_t kTTYViewCells = 0;  // cells one to one (the default)
constexpr int32_t kTTYViewWhole = 1;  // the whole canvas fitted

// The view's own keys (the arrows and Home are tty_keys.h's codes).
constexpr int kTTYViewSwitchKey = '\t';  // Tab: cells or the whole canvas
constexpr int kTTYViewFollowKey = '.';   // as Home: follow the logo again

// What the keys pressed so far made of the view.
struct TTYView {
  int32_t mode;    // kTTYViewCells or kTTYViewWhole
  bool following;  // the cells' window follows the logo
  int32_t column;  // not following: the window's first canvas column and
  int32_t row;     // row as last moved, brought within the canvas when used
};

// The view before any key: cells, following the logo.
constexpr TTYView kTTYViewStart = {kTTYViewCells, true, 0, 0};

// ---- Following the logo ---------------------------------------------------

// One axis of the least move: the window's first cell position along the
// axis, for a window of size cells (1 .. canvasSize) and a logo of
// logoSize cells from logoStart (anywhere, even beyond the canvas), after
// the least move that keeps the logo in sight (its first cell when size <
// logoSize), then brought within 0 .. canvasSize − size.
int32_t TTYFollowStep(int32_t position, int32_t size, int32_t logoStart,
                       int32_t logoSize, int32_t canvasSize);

// The logo's top-left canvas cell in frame number frame (0: the first
// frame the scene composes, and so on; 0 or more), as the scene draws it
// on a canvas of that size: its logo base plus the path's offsets.
void TTYLogoAt(const SCR* canvas, int64_t frame, int32_t* column,
                int32_t* row);

// The following window's first canvas column and row in frame number
// frame, for a window of width × height cells (1 .. the canvas's size
// each): centred on the canvas before frame 0, then TTYFollowStep with
// each frame's logo up to this one.
void TTYFollowAt(const SCR* canvas, int64_t frame, int32_t width,
                  int32_t height, int32_t* column, int32_t* row);

// ---- What a window shows --------------------------------------------------

// What a screen of columns × rows cells shows of the canvas in frame number
// frame: the whole canvas fitted, or the cells' window (of TTYFitPicture's
// size) at the following place or where the keys moved it, within the
// canvas. Negative sizes count as 0.
TTYShown TTYViewShown(const TTYView& view, const SCR* canvas,
                        int64_t frame, int32_t columns, int32_t rows);

// Acts on a key handed out by the key reader (tty_keys.h) while the screen
// of columns × rows cells shows frame number frame: Tab switches the mode;
// Home and '.' make the cells' window follow the logo; in the cells mode an
// arrow moves the window by one cell from where it is shown, within the
// canvas, and ends its following. Every other key, and an arrow in the
// whole mode, changes nothing. Returns whether the view changed.
bool TTYViewKey(TTYView* view, int key, const SCR* canvas, int64_t frame,
                 int32_t columns, int32_t rows);
