// tty picture — the fitting rule, cell characters and pictures.
#include "frontends/tty/tty_picture.h"

#include <cstddef>  // size_t

#include "util/util.h"

namespace {

constexpr int32_t kFirstShown = 32;   // lowest code shown as itself
constexpr int32_t kLastShown = 126;   // highest code shown as itself

// A size, negative counting as 0.
int32_t nonNegative(int32_t size) { return size < 0 ? 0 : size; }

}  // namespace

// ---- Fitting the canvas -----------------------------------------------------

// Picture size limited by both, centred in what is left over.
TTYFit TTYFitPicture(int32_t columns, int32_t rows, int32_t canvasColumns,
                       int32_t canvasRows) {
  TTYFit fit;
  // Canvas sizes are never negative, so the clamp's range is never empty.
  fit.width = static_cast<int32_t>(NUMClamp(columns, 0, canvasColumns));
  fit.height = static_cast<int32_t>(NUMClamp(rows, 0, canvasRows));
  fit.left = (nonNegative(columns) - fit.width) / 2;
  fit.top = (nonNegative(rows) - fit.height) / 2;
  return fit;
}

char TTYCellChar(int32_t cell) {
  if (cell < kFirstShown || cell > kLastShown) return kTTYBlank;
  return static_cast<char>(cell);
}

// One screen row of the picture: every width-th share of the canvas row.
// The width is read once: a store to out could otherwise change fit as far
// as the compiler knows, which keeps the one-to-one loop from being
// vectorised.
void TTYPictureRow(const SCR* canvas, const TTYFit& fit, int32_t i,
                    char* out) {
  const int32_t width = fit.width;
  const int32_t row = static_cast<int32_t>(int64_t{i} * canvas->h / fit.height);
  const int32_t* cells = canvas->cells + int64_t{row} * canvas->w;
  if (width == canvas->w) {
    // One to one: the same cells without a division for each.
    for (int32_t j = 0; j < width; ++j) out[j] = TTYCellChar(cells[j]);
    return;
  }
  for (int32_t j = 0; j < width; ++j) {
    out[j] = TTYCellChar(cells[int64_t{j} * canvas->w / width]);
  }
}

// ---- Pictures -----------------------------------------------------------------

// Blank screen, then the fitted rows at their place.
void TTYPictureOf(const SCR* canvas, int32_t columns, int32_t rows,
                   TTYPicture* picture) {
  picture->width = nonNegative(columns);
  picture->height = nonNegative(rows);
  picture->cells.assign(size_t(picture->width) * size_t(picture->height),
                        kTTYBlank);
  const TTYFit fit = TTYFitPicture(columns, rows, canvas->w, canvas->h);
  for (int32_t i = 0; i < fit.height; ++i) {
    char* line = picture->cells.data() +
                 size_t(fit.top + i) * size_t(picture->width) +
                 size_t(fit.left);
    TTYPictureRow(canvas, fit, i, line);
  }
}

// The window's rows copied cell by cell; a whole picture as before.
void TTYPictureShown(const SCR* canvas, const TTYShown& shown,
                      TTYPicture* picture) {
  if (shown.whole) {
    TTYPictureOf(canvas, shown.columns, shown.rows, picture);
    return;
  }
  picture->width = nonNegative(shown.columns);
  picture->height = nonNegative(shown.rows);
  picture->cells.assign(size_t(picture->width) * size_t(picture->height),
                        kTTYBlank);
  const TTYFit fit =
      TTYFitPicture(shown.columns, shown.rows, canvas->w, canvas->h);
  const int32_t width = fit.width;
  for (int32_t i = 0; i < fit.height; ++i) {
    char* line = picture->cells.data() +
                 size_t(fit.top + i) * size_t(picture->width) +
                 size_t(fit.left);
    const int32_t* cells =
        canvas->cells + int64_t{shown.row + i} * canvas->w + shown.column;
    for (int32_t j = 0; j < width; ++j) line[j] = TTYCellChar(cells[j]);
  }
}
