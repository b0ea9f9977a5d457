// tty view — the window on the canvas and its keys.
#include "frontends/tty/tty_view.h"

#include "demo/demo_scene.h"
#include "frontends/tty/tty_keys.h"
#include "util/util.h"

namespace {

// The entry of a motion table in use in frame number frame.
int32_t entryAt(const DEMOTable& table, int64_t frame) {
  return table.values[frame % table.count];
}

// One axis of the following window in frame number frame: the frames of the
// first lap walked from the centre, then, past it, the frames of the
// current lap walked from where the first lap ended (the place the window
// holds at the end of every lap; see tty_view.h).
int32_t followAxis(const DEMOTable& path, int32_t base, int64_t frame,
                   int32_t size, int32_t logoSize, int32_t canvasSize) {
  int32_t position = (canvasSize - size) / 2;
  if (frame >= path.count) {
    for (int32_t k = 0; k < path.count; ++k) {
      position = TTYFollowStep(position, size, base + path.values[k],
                                logoSize, canvasSize);
    }
  }
  const int32_t last = static_cast<int32_t>(frame % path.count);
  for (int32_t k = 0; k <= last; ++k) {
    position = TTYFollowStep(position, size, base + path.values[k],
                              logoSize, canvasSize);
  }
  return position;
}

}  // namespace

// ---- Following the logo ---------------------------------------------------

// Into the range that shows the logo, then into the canvas: the canvas's
// edges win where the two disagree.
int32_t TTYFollowStep(int32_t position, int32_t size, int32_t logoStart,
                       int32_t logoSize, int32_t canvasSize) {
  const int64_t low = size >= logoSize ? int64_t{logoStart} + logoSize - size
                                       : int64_t{logoStart} - size + 1;
  const int64_t inSight = NUMClamp(position, low, logoStart);
  return static_cast<int32_t>(NUMClamp(inSight, 0, canvasSize - size));
}

// Base plus offsets, as DEMOCompose draws it.
void TTYLogoAt(const SCR* canvas, int64_t frame, int32_t* column,
                int32_t* row) {
  *column = DEMOLogoBaseColumn(canvas) + entryAt(kDEMOLogoX, frame);
  *row = DEMOLogoBaseRow(canvas) + entryAt(kDEMOLogoY, frame);
}

// Each axis on its own path.
void TTYFollowAt(const SCR* canvas, int64_t frame, int32_t width,
                  int32_t height, int32_t* column, int32_t* row) {
  *column = followAxis(kDEMOLogoX, DEMOLogoBaseColumn(canvas), frame, width,
                       kDEMOLogoWidth, canvas->w);
  *row = followAxis(kDEMOLogoY, DEMOLogoBaseRow(canvas), frame, height,
                    kDEMOLogoHeight, canvas->h);
}

// ---- What a window shows --------------------------------------------------

// The fitted size decides the window's; its place follows or stays.
TTYShown TTYViewShown(const TTYView& view, const SCR* canvas,
                        int64_t frame, int32_t columns, int32_t rows) {
  TTYShown shown = {columns < 0 ? 0 : columns, rows < 0 ? 0 : rows,
                     view.mode == kTTYViewWhole, 0, 0};
  if (shown.whole) return shown;
  const TTYFit fit =
      TTYFitPicture(shown.columns, shown.rows, canvas->w, canvas->h);
  if (fit.width == 0 || fit.height == 0) return shown;
  if (view.following) {
    TTYFollowAt(canvas, frame, fit.width, fit.height, &shown.column,
                 &shown.row);
    return shown;
  }
  shown.column =
      static_cast<int32_t>(NUMClamp(view.column, 0, canvas->w - fit.width));
  shown.row =
      static_cast<int32_t>(NUMClamp(view.row, 0, canvas->h - fit.height));
  return shown;
}

// Arrows start from the place shown, so the first one after following
// moves the window by one cell from where the logo had it.
bool TTYViewKey(TTYView* view, int key, const SCR* canvas, int64_t frame,
                 int32_t columns, int32_t rows) {
  const TTYView before = *view;
  if (key == kTTYViewSwitchKey) {
    view->mode = view->mode == kTTYViewWhole ? kTTYViewCells
                                              : kTTYViewWhole;
  } else if (key == kTTYKeyHome || key == kTTYViewFollowKey) {
    view->following = true;
  } else if (view->mode == kTTYViewCells &&
             (key == kTTYKeyUp || key == kTTYKeyDown ||
              key == kTTYKeyLeft || key == kTTYKeyRight)) {
    const TTYShown shown = TTYViewShown(*view, canvas, frame, columns, rows);
    const TTYFit fit =
        TTYFitPicture(shown.columns, shown.rows, canvas->w, canvas->h);
    const int32_t across =
        key == kTTYKeyLeft ? -1 : key == kTTYKeyRight ? 1 : 0;
    const int32_t down = key == kTTYKeyUp ? -1 : key == kTTYKeyDown ? 1 : 0;
    view->following = false;
    view->column = static_cast<int32_t>(
        NUMClamp(int64_t{shown.column} + across, 0, canvas->w - fit.width));
    view->row = static_cast<int32_t>(
        NUMClamp(int64_t{shown.row} + down, 0, canvas->h - fit.height));
  }
  return view->mode != before.mode || view->following != before.following ||
         view->column != before.column || view->row != before.row;
}
