// record palette — a recording's colours and the changed rectangle.
#include "frontends/record/record_palette.h"

#include <algorithm>  // sort, unique, lower_bound, copy
#include <cstring>    // memcmp
#include <vector>

// ---- Palette ----------------------------------------------------------------

// Black and the sheet's colours, sorted and without repeats.
bool RECPaletteOf(const IMG* sheet, RECPalette* palette, int64_t* count) {
  const int64_t pixels = int64_t{sheet->width} * sheet->height;
  std::vector<uint32_t> colours(size_t(pixels) + 1, 0);
  for (int64_t i = 0; i < pixels; ++i) {
    colours[size_t(i)] = sheet->pixels[i] & kRECColourMask;
  }
  std::sort(colours.begin(), colours.end());
  colours.erase(std::unique(colours.begin(), colours.end()), colours.end());
  *count = int64_t(colours.size());
  if (*count > kRECMaxColours) return false;
  palette->count = int32_t(colours.size());
  std::copy(colours.begin(), colours.end(), palette->colours);
  return true;
}

// Binary search of the ascending colours.
int32_t RECPaletteIndex(const RECPalette* palette, uint32_t colour) {
  colour &= kRECColourMask;
  const uint32_t* end = palette->colours + palette->count;
  const uint32_t* found = std::lower_bound(palette->colours, end, colour);
  if (found == end || *found != colour) return -1;
  return int32_t(found - palette->colours);
}

// ---- Changed rectangle ------------------------------------------------------

// First and last differing rows by whole-row comparison, then the columns
// by scanning those rows inwards from both edges.
RECRect RECChangedRect(const uint8_t* previous, const uint8_t* current,
                       int32_t width, int32_t height) {
  const RECRect empty = {0, 0, 0, 0};
  const size_t rowBytes = size_t(width);
  auto rowDiffers = [&](int32_t y) {
    return std::memcmp(previous + size_t(y) * rowBytes,
                       current + size_t(y) * rowBytes, rowBytes) != 0;
  };
  int32_t top = 0;
  while (top < height && !rowDiffers(top)) ++top;
  if (top == height) return empty;
  int32_t bottom = height - 1;
  while (!rowDiffers(bottom)) --bottom;

  int32_t left = width;
  int32_t right = -1;
  for (int32_t y = top; y <= bottom; ++y) {
    const uint8_t* a = previous + size_t(y) * rowBytes;
    const uint8_t* b = current + size_t(y) * rowBytes;
    for (int32_t x = 0; x < left; ++x) {
      if (a[x] != b[x]) {
        left = x;
        break;
      }
    }
    for (int32_t x = width - 1; x > right; --x) {
      if (a[x] != b[x]) {
        right = x;
        break;
      }
    }
  }
  return {left, top, right - left + 1, bottom - top + 1};
}
