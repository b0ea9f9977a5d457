// font: the font record and glyph drawing, with a fast path for 8 × 8 cells.
#include "font/font.h"

#include <cstdint>
#include <cstdlib>  // free

#if defined(__SSE2__)
#include <emmintrin.h>  // SSE2: a glyph row blended four pixels at a time
#endif

#include "img/img.h"
#include "util/util.h"

namespace {

// Whether FONTError prints its line.
constexpr bool kFONTErrorReports = false;

constexpr int32_t kNewGlyphSide = 6;  // glyph width and height from FONTNew
constexpr int kNibbleBits = 4;
constexpr uint32_t kNibbleMask = 0xF;
constexpr uint32_t kDecimalDigits = 10;  // nibbles 0..9 draw '0'..'9'
constexpr int kByteBits = 8;
constexpr int kHalfWordBits = 16;
constexpr uint32_t kByteMask = 0xFF;
constexpr uint32_t kHalfWordMask = 0xFFFF;
constexpr int32_t kDigitsPerByte = 2;      // FONTDrawHex8 draws two digits
constexpr int32_t kDigitsPerHalfWord = 4;  // FONTDrawHex16 draws four

// Side of the glyphs that FONTDrawChar copies itself, the demo's: a row is
// two blends of four pixels, a cell eight rows.
constexpr int32_t kSquareSide = 8;
// Largest code whose cell start, code × kSquareSide, is a 32-bit value.
constexpr int32_t kSquareMaxCode = INT32_MAX / kSquareSide;
#if defined(__SSE2__)
constexpr int32_t kQuad = 4;  // pixels per 128-bit register
#endif

// x + steps × glyphWidth as a clamped pixel position (steps is small).
int32_t glyphPosition(int32_t x, int32_t steps, int32_t glyphWidth) {
  return NUMClamp32(x + int64_t{steps} * glyphWidth);
}

// Top pixel row of the cell in glyph row `row`: row × glyphHeight, clamped.
// A row beyond the 32-bit range is at least as far out as its clamped top.
int32_t cellTop(int64_t row, int32_t glyphHeight) {
  if (row >= INT32_MIN && row <= INT32_MAX) {
    return NUMClamp32(row * glyphHeight);  // |product| < 2^62
  }
  if (glyphHeight == 0) return 0;
  return (row < 0) == (glyphHeight < 0) ? INT32_MAX : INT32_MIN;
}

// Whether a block kSquareSide pixels wide and high starting at (x, y)
// lies wholly inside an image of the width and height.
bool squareInside(int64_t x, int64_t y, int32_t width, int32_t height) {
  return x >= 0 && y >= 0 && x + kSquareSide <= width &&
         y + kSquareSide <= height;
}

// Whether two blocks of kSquareSide rows of kSquareSide pixels, each row
// `pitch` pixels after the one above, share any memory.
bool squaresOverlap(const uint32_t* from, int64_t fromPitch,
                    const uint32_t* to, int64_t toPitch) {
  constexpr int64_t kLastRow = kSquareSide - 1;
  const auto fromStart = reinterpret_cast<uintptr_t>(from);
  const auto toStart = reinterpret_cast<uintptr_t>(to);
  const auto fromEnd = reinterpret_cast<uintptr_t>(
      from + kLastRow * fromPitch + kSquareSide);
  const auto toEnd =
      reinterpret_cast<uintptr_t>(to + kLastRow * toPitch + kSquareSide);
  return fromStart < toEnd && toStart < fromEnd;
}

// Copies one glyph row of kSquareSide pixels, leaving out those of value
// 0: each destination pixel becomes the sheet pixel where that is not 0
// and keeps its value where it is (the sheet pixel is 0 exactly where the
// old one is kept, so with SSE2 an OR joins them, without a branch).
inline void copyGlyphRow(const uint32_t* from, uint32_t* to) {
#if defined(__SSE2__)
  for (int32_t k = 0; k < kSquareSide; k += kQuad) {
    const __m128i v =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + k));
    __m128i* target = reinterpret_cast<__m128i*>(to + k);
    const __m128i kept = _mm_and_si128(_mm_cmpeq_epi32(v, _mm_setzero_si128()),
                                       _mm_loadu_si128(target));
    _mm_storeu_si128(target, _mm_or_si128(kept, v));
  }
#else
  for (int32_t k = 0; k < kSquareSide; ++k) {
    if (from[k] != 0) to[k] = from[k];
  }
#endif
}

// Draws the code's 8 × 8 cell to (x, y) when the code is 0 or more, the
// cell lies wholly inside the sheet and the destination and shares no
// memory with its place there; false, with nothing drawn, otherwise. The
// cell is the font's, in 32-bit unsigned division (the same quotient and
// remainder for these codes), and the pixels are those of IMGBlit on the
// same arguments: its tests pass, its clipping changes nothing, and as no
// pixel written is read afterwards, copying four at a time gives what its
// pixel-by-pixel order gives.
bool drawSquareCell(const IMG* sheet, int32_t code, int32_t x, int32_t y,
                    IMG* destination) {
  if (destination == nullptr || destination->pixels == nullptr) return false;
  if (!squareInside(x, y, destination->width, destination->height)) {
    return false;
  }
  if (sheet->pixels == nullptr || sheet->width < kSquareSide) return false;
  if (code < 0 || code > kSquareMaxCode) return false;
  const uint32_t start = static_cast<uint32_t>(code) * kSquareSide;
  const uint32_t sheetWidth = static_cast<uint32_t>(sheet->width);
  const uint32_t sx = start % sheetWidth;
  const uint32_t row = start / sheetWidth;
  // Inside the sheet: sx + 8 <= W, and (row + 1) × 8 <= H, that is, row
  // below the number of whole glyph rows.
  if (sx > sheetWidth - kSquareSide ||
      int64_t{row} >= sheet->height / kSquareSide) {
    return false;
  }
  const int64_t fromPitch = sheetWidth, toPitch = destination->width;
  const uint32_t* from =
      sheet->pixels + int64_t{row} * kSquareSide * fromPitch + sx;
  uint32_t* to = destination->pixels + y * toPitch + x;
  if (squaresOverlap(from, fromPitch, to, toPitch)) return false;
  for (int32_t r = 0; r < kSquareSide; ++r, from += fromPitch, to += toPitch) {
    copyGlyphRow(from, to);
  }
  return true;
}

// Glyph code of the upper-case hexadecimal digit of a nibble 0..15.
int32_t hexDigit(uint32_t nibble) {
  return nibble < kDecimalDigits
             ? static_cast<int32_t>('0' + nibble)
             : static_cast<int32_t>('A' + (nibble - kDecimalDigits));
}

}  // namespace

// ---- Errors -------------------------------------------------------------

void FONTError() {
  if (kFONTErrorReports) ERRReport("FONT Error.\n");
}

// ---- Record -------------------------------------------------------------

FONT* FONTNew() {
  FONT* font = static_cast<FONT*>(MEMAlloc(1, sizeof(FONT)));
  if (font == nullptr) {
    FONTError();
    return nullptr;
  }
  font->glyphWidth = kNewGlyphSide;
  font->glyphHeight = kNewGlyphSide;
  return font;
}

void FONTFree(FONT** font) {
  if (font == nullptr || *font == nullptr) {
    FONTError();
    return;
  }
  if ((*font)->sheet != nullptr) IMGFree(&(*font)->sheet);
  std::free(*font);
  *font = nullptr;
}

// ---- Drawing ------------------------------------------------------------

// An 8 × 8 cell wholly inside both images is copied here directly
// (drawSquareCell, every glyph of the demo's), any other one through IMGBlit,
// which clips it and reports a bad destination.
void FONTDrawChar(const FONT* font, int32_t code, int32_t x, int32_t y,
                  IMG* destination) {
  if (font == nullptr || font->sheet == nullptr) {
    FONTError();
    return;
  }
  const int64_t sheetWidth = font->sheet->width;
  if (sheetWidth == 0) return;  // a sheet without columns holds no cells
  if (font->glyphWidth == kSquareSide && font->glyphHeight == kSquareSide &&
      drawSquareCell(font->sheet, code, x, y, destination)) {
    return;
  }
  const int64_t offset = int64_t{code} * font->glyphWidth;
  const int32_t sx = static_cast<int32_t>(offset % sheetWidth);
  const int32_t sy = cellTop(offset / sheetWidth, font->glyphHeight);
  IMGBlit(font->sheet, destination, sx, sy, x, y, font->glyphWidth,
          font->glyphHeight);
}

void FONTDrawHex8(const FONT* font, unsigned char value, int32_t x, int32_t y,
                  IMG* destination) {
  if (font == nullptr) {
    FONTError();
    return;
  }
  for (int32_t digit = 0; digit < kDigitsPerByte; ++digit) {
    const int shift = (kDigitsPerByte - 1 - digit) * kNibbleBits;
    FONTDrawChar(font, hexDigit((uint32_t{value} >> shift) & kNibbleMask),
                 glyphPosition(x, digit, font->glyphWidth), y, destination);
  }
}

void FONTDrawHex16(const FONT* font, unsigned short value, int32_t x, int32_t y,
                   IMG* destination) {
  if (font == nullptr) {
    FONTError();
    return;
  }
  const uint32_t bits = value;
  FONTDrawHex8(font,
               static_cast<unsigned char>((bits >> kByteBits) & kByteMask), x,
               y, destination);
  FONTDrawHex8(font, static_cast<unsigned char>(bits & kByteMask),
               glyphPosition(x, kDigitsPerByte, font->glyphWidth), y,
               destination);
}

void FONTDrawHex32(const FONT* font, uint32_t value, int32_t x, int32_t y,
                   IMG* destination) {
  if (font == nullptr) {
    FONTError();
    return;
  }
  FONTDrawHex16(
      font,
      static_cast<unsigned short>((value >> kHalfWordBits) & kHalfWordMask), x,
      y, destination);
  FONTDrawHex16(font, static_cast<unsigned short>(value & kHalfWordMask),
                glyphPosition(x, kDigitsPerHalfWord, font->glyphWidth), y,
                destination);
}

void FONTDrawLine(const FONT* font, const char* text, int32_t x, int32_t y,
                  IMG* destination) {
  if (font == nullptr || text == nullptr) {
    FONTError();
    return;
  }
  int32_t pen = x;
  for (const char* p = text; *p != '\0' && *p != kSTRLineFeed; ++p) {
    const int32_t code = static_cast<signed char>(*p);
    FONTDrawChar(font, code, pen, y, destination);
    pen = glyphPosition(pen, 1, font->glyphWidth);
  }
}
