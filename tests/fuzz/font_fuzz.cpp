// Fuzz target: the bitmap font over arbitrary sheets (sizes and contents),
// glyph sizes, codes, pen positions and texts. The destination's pixels lie
// between two sentinel borders of a larger array; after every drawing call
// the destination must equal a pixel-by-pixel copy of the glyph cells the
// font defines (cell of code c at ((c w) mod W, ((c w) div W) h), black
// transparent) and the borders must be untouched.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "font/font.h"
#include "fuzz_support.h"
#include "img/img.h"

namespace {

constexpr int32_t kMaxSheetSide = 64;    // sheet sides 0 .. 64
constexpr int32_t kMaxTargetSide = 32;   // destination sides 0 .. 32
constexpr int32_t kSmallGlyph = 12;      // range of small glyph sizes
constexpr int32_t kSmallCode = 300;      // range of small codes
constexpr int32_t kSmallPosition = 40;   // range of small pen positions
constexpr size_t kMaxTextLength = 16;    // longest text drawn
constexpr int32_t kBorder = 64;          // sentinel pixels on either side
constexpr uint32_t kSentinel = 0xA5A5A5A5u;
constexpr int kDigits32 = 8;             // hexadecimal digits of 32 bits
// Cell positions beyond this lie outside every image here; cells are
// clamped to it so that the reference stays in 64 bits.
constexpr __int128 kFar = int64_t{1} << 40;

// The glyph cell of the code drawn at (x, y), done pixel by pixel.
void ReferenceChar(const FONT& font, int64_t code, int64_t x, int64_t y,
                   IMG* target) {
  const IMG* sheet = font.sheet;
  const int64_t w = font.glyphWidth, h = font.glyphHeight;
  if (sheet->width == 0 || w <= 0 || h <= 0) return;
  const __int128 offset = __int128{code} * w;
  const __int128 sx = offset % sheet->width;
  const __int128 sy = std::clamp<__int128>((offset / sheet->width) * h, -kFar, kFar);
  for (int64_t r = std::max<int64_t>(0, -y); r < h && y + r < target->height; ++r) {
    for (int64_t c = std::max<int64_t>(0, -x); c < w && x + c < target->width; ++c) {
      const __int128 fromX = sx + c, fromY = sy + r;
      if (x + c < 0 || y + r < 0 || fromX < 0 || fromY < 0 ||
          fromX >= sheet->width || fromY >= sheet->height) {
        continue;
      }
      const uint32_t v = sheet->pixels[int64_t(fromY) * sheet->width + int64_t(fromX)];
      if (v != 0) target->pixels[(y + r) * target->width + x + c] = v;
    }
  }
}

// Upper-case hexadecimal digit of a nibble.
char HexDigit(uint32_t nibble) {
  return static_cast<char>(nibble < 10 ? '0' + nibble : 'A' + nibble - 10);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::SilenceReports();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  FONT* font = FONTNew();
  fuzz::Require(font != nullptr, "FONTNew");
  font->glyphWidth = in.Argument(kSmallGlyph);
  font->glyphHeight = in.Argument(kSmallGlyph);
  font->sheet = IMGNew();
  IMGResize(font->sheet, in.Byte() % (kMaxSheetSide + 1),
            in.Byte() % (kMaxSheetSide + 1));
  const int64_t sheetPixels = int64_t{font->sheet->width} * font->sheet->height;
  // Sheet contents: a seed byte spread with a simple generator, zeros kept
  // common so that transparency is exercised.
  uint32_t state = in.Word() | 1;
  for (int64_t j = 0; j < sheetPixels; ++j) {
    state = state * 1103515245u + 12345u;
    font->sheet->pixels[j] = (state >> 28) < 6 ? 0 : (state >> 8) | 1;
  }

  const int32_t width = in.Byte() % (kMaxTargetSide + 1);
  const int32_t height = in.Byte() % (kMaxTargetSide + 1);
  std::vector<uint32_t> buffer(2 * kBorder + size_t(width) * height, kSentinel);
  IMG target = {width, height, buffer.data() + kBorder};
  std::vector<uint32_t> expectedPixels(size_t(width) * height + 1, 0);
  IMG expected = {width, height, expectedPixels.data()};

  while (in.More()) {
    const uint8_t operation = in.Byte() % 5;
    const int32_t x = in.Argument(kSmallPosition);
    const int32_t y = in.Argument(kSmallPosition);
    std::copy(target.pixels, target.pixels + size_t(width) * height,
              expected.pixels);
    const int64_t pitch = font->glyphWidth;
    if (operation == 0) {
      const int32_t code = in.Argument(kSmallCode);
      FONTDrawChar(font, code, x, y, &target);
      ReferenceChar(*font, code, x, y, &expected);
    } else if (operation == 1) {
      std::string text;
      while (text.size() < kMaxTextLength && in.More()) {
        const char c = static_cast<char>(in.Byte());
        if (c == '\0') break;
        text += c;
      }
      FONTDrawLine(font, text.c_str(), x, y, &target);
      for (size_t i = 0; i < text.size() && text[i] != '\n'; ++i) {
        ReferenceChar(*font, static_cast<signed char>(text[i]),
                      x + int64_t(i) * pitch, y, &expected);
      }
    } else {
      // Two, four or eight digits, most significant first.
      const int digits = operation == 2 ? 2 : operation == 3 ? 4 : kDigits32;
      const uint32_t value = in.Word();
      if (digits == 2) FONTDrawHex8(font, static_cast<unsigned char>(value), x, y, &target);
      if (digits == 4) FONTDrawHex16(font, static_cast<unsigned short>(value), x, y, &target);
      if (digits == kDigits32) FONTDrawHex32(font, value, x, y, &target);
      for (int k = 0; k < digits; ++k) {
        const uint32_t nibble = (value >> (4 * (digits - 1 - k))) & 0xF;
        ReferenceChar(*font, HexDigit(nibble), x + k * pitch, y, &expected);
      }
    }
    fuzz::Require(std::equal(target.pixels, target.pixels + size_t(width) * height,
                             expected.pixels),
                  "drawing differs from the glyph cells");
    fuzz::Require(std::all_of(buffer.begin(), buffer.begin() + kBorder,
                              [](uint32_t v) { return v == kSentinel; }) &&
                      std::all_of(buffer.end() - kBorder, buffer.end(),
                                  [](uint32_t v) { return v == kSentinel; }),
                  "a pixel outside the destination was written");
  }
  FONTFree(&font);
  return 0;
}
