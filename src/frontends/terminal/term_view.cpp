// term view — the window on the canvas and its keys.
#include "frontends/terminal/term_view.h"

#include "demo/demo_scene.h"
#include "frontends/terminal/term_keys.h"
#include "util/util.h"

namespace {

// The entry of a motion table in use in frame number frame.
int32_t entryAt(const DEMOTable& table, int64_t frame) {
  return table.values[frame % table.count];
}

// One axis of the following window in frame number frame: the frames of the
// first lap walked from the centre, then, past it, the frames of the
// current lap walked from where the first lap ended (the place the window
// holds at the end of every lap; see term_view.h).
int32_t followAxis(const DEMOTable& path, int32_t base, int64_t frame,
                   int32_t size, int32_t logoSize, int32_t canvasSize) {
  int32_t position = (canvasSize - size) / 2;
  if (frame >= path.count) {
    for (int32_t k = 0; k < path.count; ++k) {
      position = TERMFollowStep(position, size, base + path.values[k],
                                logoSize, canvasSize);
    }
  }
  const int32_t last = static_cast<int32_t>(frame % path.count);
  for (int32_t k = 0; k <= last; ++k) {
    position = TERMFollowStep(position, size, base + path.values[k],
                              logoSize, canvasSize);
  }
  return position;
}

}  // namespace

// ---- Following the logo ---------------------------------------------------

// Into the range that shows the logo, then into the canvas: the canvas's
// edges win where the two disagree.
int32_t TERMFollowStep(int32_t position, int32_t size, int32_t logoStart,
                       int32_t logoSize, int32_t canvasSize) {
  const int64_t low = size >= logoSize ? int64_t{logoStart} + logoSize - size
                                       : int64_t{logoStart} - size + 1;
  const int64_t inSight = NUMClamp(position, low, logoStart);
  return static_cast<int32_t>(NUMClamp(inSight, 0, canvasSize - size));
}

// Base plus offsets, as DEMOCompose draws it.
void TERMLogoAt(const SCR* canvas, int64_t frame, int32_t* column,
                int32_t* row) {
  *column = DEMOLogoBaseColumn(canvas) + entryAt(kDEMOLogoX, frame);
  *row = DEMOLogoBaseRow(canvas) + entryAt(kDEMOLogoY, frame);
}

// Each axis on its own path.
void TERMFollowAt(const SCR* canvas, int64_t frame, int32_t width,
                  int32_t height, int32_t* column, int32_t* row) {
  *column = followAxis(kDEMOLogoX, DEMOLogoBaseColumn(canvas), frame, width,
                       kDEMOLogoWidth, canvas->w);
  *row = followAxis(kDEMOLogoY, DEMOLogoBaseRow(canvas), frame, height,
                    kDEMOLogoHeight, canvas->h);
}

// ---- What a window shows --------------------------------------------------

// The fitted size decides the window's; its place follows or stays.
TERMShown TERMViewShown(const TERMView& view, const SCR* canvas,
                        int64_t frame, int32_t columns, int32_t rows) {
  TERMShown shown = {columns < 0 ? 0 : columns, rows < 0 ? 0 : rows,
                     view.mode == kTERMViewWhole, 0, 0};
  if (shown.whole) return shown;
  const TERMFit fit =
      TERMFitPicture(shown.columns, shown.rows, canvas->w, canvas->h);
  if (fit.width == 0 || fit.height == 0) return shown;
  if (view.following) {
    TERMFollowAt(canvas, frame, fit.width, fit.height, &shown.column,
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
bool TERMViewKey(TERMView* view, int key, const SCR* canvas, int64_t frame,
                 int32_t columns, int32_t rows) {
  const TERMView before = *view;
  if (key == kTERMViewSwitchKey) {
    view->mode = view->mode == kTERMViewWhole ? kTERMViewCells
                                              : kTERMViewWhole;
  } else if (key == kTERMKeyHome || key == kTERMViewFollowKey) {
    view->following = true;
  } else if (view->mode == kTERMViewCells &&
             (key == kTERMKeyUp || key == kTERMKeyDown ||
              key == kTERMKeyLeft || key == kTERMKeyRight)) {
    const TERMShown shown = TERMViewShown(*view, canvas, frame, columns, rows);
    const TERMFit fit =
        TERMFitPicture(shown.columns, shown.rows, canvas->w, canvas->h);
    const int32_t across =
        key == kTERMKeyLeft ? -1 : key == kTERMKeyRight ? 1 : 0;
    const int32_t down = key == kTERMKeyUp ? -1 : key == kTERMKeyDown ? 1 : 0;
    view->following = false;
    view->column = static_cast<int32_t>(
        NUMClamp(int64_t{shown.column} + across, 0, canvas->w - fit.width));
    view->row = static_cast<int32_t>(
        NUMClamp(int64_t{shown.row} + down, 0, canvas->h - fit.height));
  }
  return view->mode != before.mode || view->following != before.following ||
         view->column != before.column || view->row != before.row;
}
