// bigfont: the block-letter font record and its drawing.
#include "scroll/bigfont.h"

#include <cstdint>
#include <cstdlib>  // free

#include "scroll/bigfont_glyphs.h"
#include "util/util.h"

namespace {

constexpr char kSpace = ' ';  // transparent in BIGFONTDrawString

}  // namespace

// ---- Record -------------------------------------------------------------

BIGFONT* BIGFONTNew() {
  SCR* canvas = SCRCurrent();
  if (canvas == nullptr) return nullptr;
  BIGFONT* font = static_cast<BIGFONT*>(MEMAlloc(1, sizeof(BIGFONT)));
  if (font == nullptr) return nullptr;
  font->canvas = canvas;
  font->w = kBigFontDefinition.w;
  font->h = kBigFontDefinition.h;
  font->count = kBigFontDefinition.count;
  font->glyphs = kBigFontDefinition.glyphs;
  return font;
}

void BIGFONTFree(BIGFONT* font) { std::free(font); }

// ---- Drawing ------------------------------------------------------------

// A glyph at column -w still passes the tests here and is then skipped cell
// by cell.
void BIGFONTDrawGlyph(BIGFONT* font, int32_t column, int32_t row,
                      int32_t code) {
  if (code < 0 || code >= font->count) return;
  const char* glyph = font->glyphs[code];
  if (glyph == nullptr) return;
  const SCR* canvas = font->canvas;
  if (column >= canvas->w || row >= canvas->h) return;
  if (int64_t{column} < -int64_t{font->w}) return;
  if (int64_t{row} < -int64_t{font->h}) return;
  BIGFONTDrawString(font->canvas, column, row, glyph);
}

// The column and row run in 64 bits, so that no start position overflows;
// cells right of or below the canvas are skipped here, SCRPut skips those
// left of or above it.
void BIGFONTDrawString(SCR* canvas, int32_t column, int32_t row,
                       const char* text) {
  int64_t c = column;
  int64_t r = row;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p == kSTRLineFeed) {
      c = column;
      ++r;
      continue;
    }
    if (*p != kSpace && c < canvas->w && r < canvas->h) {
      SCRPut(canvas, static_cast<int32_t>(c), static_cast<int32_t>(r), *p);
    }
    ++c;
  }
}
