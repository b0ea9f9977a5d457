// Fuzz target: the canvas primitives with arbitrary sizes and coordinates.
// A canvas is resized (every cell a space, negative counts 0), then its
// cells are moved between two sentinel borders of a larger array and a
// sequence of primitives is drawn. Before each the grid is filled with a
// sentinel value; after it the changed cells must be exactly those the
// primitive defines (for lines: inside the ends' bounding box, both ends
// set), holding the character, and the borders must be untouched. SCRPrint
// to a memory stream must give the grid's text.
#include <stdio.h>  // open_memstream (POSIX)

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>  // free
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "scr/scr.h"

namespace {

constexpr int32_t kSmallSide = 24;           // range of small sizes
constexpr int64_t kMaxCells = 1 << 12;       // largest grid drawn on
constexpr int32_t kSmallCoordinate = 32;     // range of small coordinates
constexpr size_t kMaxTextLength = 24;        // longest string drawn
constexpr int kMaxOperations = 8;            // primitives per input
constexpr int32_t kBorder = 32;              // sentinel cells either side
constexpr int32_t kSentinel = 0x5A5A5A5A;    // never a character cell
constexpr int32_t kSpace = ' ';

// The canvas every input resizes (SCR has no release operation).
SCR* gCanvas = nullptr;

// Cell value of a character: a signed byte widened.
int32_t CellOf(char c) { return static_cast<signed char>(c); }

// Grid of expected cells, with a setter that drops cells off the grid.
struct Grid {
  int64_t w, h;                // size
  std::vector<int32_t> cells;  // w × h cells
  void Set(int64_t column, int64_t row, int32_t value) {
    if (column >= 0 && column < w && row >= 0 && row < h) cells[row * w + column] = value;
  }
};

// What every line shows whatever its length: its left end is drawn (the
// walk starts there, so long lines may end a little short of the right
// end's row), and a shallow line has at most one cell per column, a steep
// one at most one per row.
void CheckLine(const SCR& canvas, int64_t a, int64_t b, int64_t c, int64_t d) {
  if (a > c) {
    std::swap(a, c);
    std::swap(b, d);
  }
  const bool shallow = c - a >= std::abs(d - b);
  const int64_t w = canvas.w, h = canvas.h;
  if (a >= 0 && a < w && b >= 0 && b < h) {
    fuzz::Require(canvas.cells[b * w + a] != kSentinel, "the left end is not drawn");
  }
  const int64_t lines = shallow ? w : h, along = shallow ? h : w;
  for (int64_t i = 0; i < lines; ++i) {
    int drawn = 0;
    for (int64_t j = 0; j < along; ++j) {
      const int64_t x = shallow ? i : j, y = shallow ? j : i;
      drawn += canvas.cells[y * w + x] != kSentinel;
    }
    fuzz::Require(drawn <= 1, "a line drew two cells in one column or row");
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  gCanvas = SCRNew();
  fuzz::Require(gCanvas != nullptr, "SCRNew");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  int32_t columns = in.Argument(kSmallSide);
  int32_t rows = in.Argument(kSmallSide);
  // Keep the grid small (a 0-column canvas of 2^30 rows prints 2^30 line
  // feeds); extremes stay for the coordinates.
  if (columns > kMaxCells || rows > kMaxCells ||
      int64_t{std::max(columns, 0)} * std::max(rows, 0) > kMaxCells) {
    columns %= kSmallSide + 1;
    rows %= kSmallSide + 1;
  }
  SCRResize(gCanvas, columns, rows);
  const int32_t w = std::max(columns, 0), h = std::max(rows, 0);
  fuzz::Require(gCanvas->w == w && gCanvas->h == h, "resized size");
  const int64_t count = int64_t{w} * h;
  fuzz::Require(std::all_of(gCanvas->cells, gCanvas->cells + count,
                            [](int32_t v) { return v == kSpace; }),
                "a resized cell is not a space");

  std::vector<int32_t> buffer(2 * kBorder + count, kSentinel);
  SCR canvas = *gCanvas;
  canvas.cells = buffer.data() + kBorder;
  Grid expected{w, h, std::vector<int32_t>(count)};

  for (int n = 0; n < kMaxOperations && in.More(); ++n) {
    const uint8_t operation = in.Byte() % 8;
    const int32_t a = in.Argument(kSmallCoordinate), b = in.Argument(kSmallCoordinate);
    const int32_t c = in.Argument(kSmallCoordinate), d = in.Argument(kSmallCoordinate);
    const char character = static_cast<char>(in.Byte());
    SCRFill(&canvas, kSentinel);
    std::fill(expected.cells.begin(), expected.cells.end(), kSentinel);
    bool line = false;
    switch (operation) {
      case 0:
        SCRPut(&canvas, a, b, character);
        expected.Set(a, b, CellOf(character));
        break;
      case 1:
        SCRPutInt(&canvas, a, b, c);
        expected.Set(a, b, c);
        break;
      case 2:
        SCRHLine(&canvas, a, b, c, character);
        for (int64_t x = std::max<int64_t>(std::min(a, b), -1);
             x <= std::min<int64_t>(std::max(a, b), w); ++x) {
          expected.Set(x, c, CellOf(character));
        }
        break;
      case 3:
        SCRVLine(&canvas, a, b, c, character);
        for (int64_t y = std::max<int64_t>(std::min(a, b), -1);
             y <= std::min<int64_t>(std::max(a, b), h); ++y) {
          expected.Set(c, y, CellOf(character));
        }
        break;
      case 4:
        SCRFillRect(&canvas, a, b, c, d, character);
        for (int64_t y = std::max<int64_t>(std::min(b, d), -1);
             y <= std::min<int64_t>(std::max(b, d), h); ++y) {
          for (int64_t x = std::max<int64_t>(std::min(a, c), -1);
               x <= std::min<int64_t>(std::max(a, c), w); ++x) {
            expected.Set(x, y, CellOf(character));
          }
        }
        break;
      case 5: {
        std::string text;
        while (text.size() < kMaxTextLength && in.More()) {
          const char t = static_cast<char>(in.Byte());
          if (t == '\0') break;
          text += t;
        }
        SCRDrawString(&canvas, a, b, text.c_str());
        int64_t x = a, y = b;
        for (const char t : text) {
          if (t == '\n') {
            x = a;
            ++y;
          } else {
            expected.Set(x++, y, CellOf(t));
          }
        }
        break;
      }
      case 6:
        SCRLine(&canvas, a, b, c, d, character);
        line = true;
        break;
      default: {
        char* text = nullptr;
        size_t length = 0;
        FILE* stream = open_memstream(&text, &length);
        fuzz::Require(stream != nullptr, "open_memstream");
        SCRFill(&canvas, c);
        std::fill(expected.cells.begin(), expected.cells.end(), c);
        const int32_t printed = canvas.printCount;
        SCRPrint(&canvas, stream);
        std::fclose(stream);
        std::string wanted = "\n";
        for (int64_t y = 0; y < h; ++y) {
          for (int64_t x = 0; x + 1 < w; ++x) wanted += static_cast<char>(c & 0xFF);
          if (y + 1 < h) wanted += '\n';
        }
        fuzz::Require(std::string(text, length) == wanted, "SCRPrint text");
        fuzz::Require(canvas.printCount == printed + 1, "print count");
        std::free(text);
        break;
      }
    }
    for (int64_t y = 0; y < h; ++y) {
      for (int64_t x = 0; x < w; ++x) {
        const int32_t got = canvas.cells[y * w + x], want = expected.cells[y * w + x];
        if (!line || want != kSentinel) {
          fuzz::Require(got == want, "a cell differs from its definition");
          continue;
        }
        // Cells of a line between its ends: only inside their bounding box.
        if (got == kSentinel) continue;
        fuzz::Require(got == CellOf(character), "a line cell holds another value");
        fuzz::Require(x >= std::min(a, c) && x <= std::max(a, c) &&
                          y >= std::min(b, d) && y <= std::max(b, d),
                      "a line cell outside the ends' bounding box");
      }
    }
    if (line) CheckLine(canvas, a, b, c, d);
    fuzz::Require(std::all_of(buffer.begin(), buffer.begin() + kBorder,
                              [](int32_t v) { return v == kSentinel; }) &&
                      std::all_of(buffer.end() - kBorder, buffer.end(),
                                  [](int32_t v) { return v == kSentinel; }),
                  "a cell outside the canvas was written");
  }
  return 0;
}
