// record palette — the colours of a recording and the rectangle in which
// two frames differ, for the recorder's GIF writer (gif_writer.h).
#pragma once

#include <cstdint>  // int32_t, int64_t, uint8_t, uint32_t

#include "img/img.h"

// ---- Palette ----------------------------------------------------------------

constexpr int32_t kRECMaxColours = 255;  // one GIF index stays transparent
constexpr uint32_t kRECColourMask = 0x00FFFFFFu;  // the 0x00RRGGBB a GIF keeps

// The colours a recording can hold, ascending, so black (0) comes first.
struct RECPalette {
  int32_t count;                     // colours in use, 1 .. kRECMaxColours
  uint32_t colours[kRECMaxColours];  // 0x00RRGGBB values, ascending
};

// The palette of every frame drawn from the sheet on black: black and each
// colour of the sheet (top bytes ignored). False when that makes more than
// kRECMaxColours colours, with *count set to how many it would be; the
// sheet must have pixels.
bool RECPaletteOf(const IMG* sheet, RECPalette* palette, int64_t* count);

// The palette index of the colour (top byte ignored); -1 when it is not in
// the palette.
int32_t RECPaletteIndex(const RECPalette* palette, uint32_t colour);

// ---- Changed rectangle ------------------------------------------------------

// A rectangle of pixels; empty when width or height is 0.
struct RECRect {
  int32_t x;       // left column
  int32_t y;       // top row
  int32_t width;   // columns
  int32_t height;  // rows
};

// The smallest rectangle that holds every pixel in which two width × height
// index frames differ; empty (all fields 0) when they are equal.
RECRect RECChangedRect(const uint8_t* previous, const uint8_t* current,
                       int32_t width, int32_t height);
