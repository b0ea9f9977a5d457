// tty picture — what a text terminal's screen shows of the scene's canvas:
// the rule that fits the canvas to a screen of any size (centred, every
// n-th column and row when the screen is smaller, or a window of cells
// onto it one to one), the character each cell value shows, and the whole
// screen as one picture of characters. Pictures are plain values: once
// made, one can be shared by reference between the screens that show it.
#pragma once

#include <cstdint>  // int32_t
#include <vector>

#include "scr/scr.h"

// ---- Fitting the canvas -----------------------------------------------------

// Where the picture of a canvas goes on a screen.
struct TTYFit {
  int32_t width;   // picture columns: min(screen columns, canvas columns)
  int32_t height;  // picture rows: min(screen rows, canvas rows)
  int32_t left;    // screen column of the picture's first column
  int32_t top;     // screen row of the picture's first row
};

// The picture of a canvasColumns × canvasRows canvas on a screen of
// columns × rows cells, centred (halves rounded down). Negative sizes count
// as 0; a 0 width or height means nothing is shown.
TTYFit TTYFitPicture(int32_t columns, int32_t rows, int32_t canvasColumns,
                       int32_t canvasRows);

// The character a cell value shows: codes 32 .. 126 as themselves, every
// other value as a space.
char TTYCellChar(int32_t cell);

// Fills out[0 .. fit.width) with picture row i (0 <= i < fit.height): the
// characters of canvas row ⌊i × h / height⌋ at columns ⌊j × w / width⌋.
// fit must come from TTYFitPicture with the canvas's size.
void TTYPictureRow(const SCR* canvas, const TTYFit& fit, int32_t i,
                    char* out);

// ---- Pictures -----------------------------------------------------------------

// What an empty cell shows.
constexpr char kTTYBlank = ' ';

// What a screen shows: one printable ASCII character per cell.
struct TTYPicture {
  int32_t width;            // columns of the screen, 0 or more
  int32_t height;           // rows of the screen, 0 or more
  std::vector<char> cells;  // height × width characters, row-major
};

// Fills *picture with a screen of columns × rows cells showing the canvas
// fitted and centred as TTYFitPicture and TTYPictureRow say, blank around
// it. Negative sizes count as 0.
void TTYPictureOf(const SCR* canvas, int32_t columns, int32_t rows,
                   TTYPicture* picture);

// What a screen shows of the canvas (tty_view.h decides it).
struct TTYShown {
  int32_t columns;  // the screen's size, 0 or more
  int32_t rows;
  bool whole;       // the whole canvas fitted (TTYPictureOf); else cells
                    // one to one
  int32_t column;   // cells: canvas column and row shown in the picture's
  int32_t row;      // first cell, such that the picture (TTYFitPicture's
                    // size) lies within the canvas
};

// Fills *picture with the screen shown says: the whole canvas as
// TTYPictureOf makes it, or the canvas cells from (column, row) on, one
// to one, in the place and size TTYFitPicture gives, blank around them.
void TTYPictureShown(const SCR* canvas, const TTYShown& shown,
                      TTYPicture* picture);
