// tty encoder — the frame encoder.
#include "frontends/tty/tty_encoder.h"

#include <curses.h>  // tiparm; term.h is left out, its macros rename fields

#include <algorithm>  // min
#include <climits>    // CHAR_BIT, INT32_MAX
#include <cstddef>    // size_t
#include <cstdint>    // SIZE_MAX
#include <cstring>    // memcpy

namespace {

constexpr int32_t kUnknown = -1;       // a cursor coordinate not known
constexpr char kPercent = '%';         // begins a parameter directive
constexpr size_t kParameterLength = 5;  // "%p1%d"
constexpr size_t kDecimalDigits = 12;  // room for any int32_t
constexpr int32_t kWordCells = 8;      // cells compared at once
constexpr uint64_t kLowBytes = 0x0101010101010101;  // 1 in every byte
constexpr uint64_t kHighBits = 0x8080808080808080;  // each byte's top bit

// Where the cursor is while a frame is encoded.
struct Cursor {
  int32_t row;     // kUnknown when not known
  int32_t column;  // kUnknown when not known
};

// Prepares a move: its pieces when it only prints its parameters in
// decimal (see TTYMove), else for tiparm.
void planMove(const std::string& format, TTYMove* move) {
  move->format = format;
  move->increment = 0;
  move->texts.assign(1, std::string());
  move->parameters.clear();
  move->expanded.clear();
  move->direct = false;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] != kPercent) {
      move->texts.back().push_back(format[i]);
      continue;
    }
    const std::string directive = format.substr(i, kParameterLength);
    if (directive.compare(0, 2, "%%") == 0) {
      move->texts.back().push_back(kPercent);
      ++i;
    } else if (directive.compare(0, 2, "%i") == 0 &&
               move->parameters.empty()) {
      move->increment = 1;
      ++i;
    } else if (directive == "%p1%d" || directive == "%p2%d") {
      move->parameters.push_back(directive[2] - '1');
      move->texts.emplace_back();
      i += kParameterLength - 1;
    } else {
      return;
    }
  }
  move->direct = true;
}

// The fewest bytes the move can expand to: its texts and a digit for each
// parameter when direct; 0 (no lower bound) for any other.
int32_t shortestExpansion(const TTYMove& move) {
  if (!move.direct) return 0;
  size_t size = move.parameters.size();
  for (const std::string& text : move.texts) size += text.size();
  return static_cast<int32_t>(size);
}

// Appends a non-negative number in decimal.
void appendDecimal(int32_t number, std::string* out) {
  char digits[kDecimalDigits];
  size_t count = 0;
  do {
    digits[count++] = static_cast<char>('0' + number % 10);
    number /= 10;
  } while (number > 0);
  while (count > 0) out->push_back(digits[--count]);
}

// The move's expansion with those parameters, made the first time index is
// asked for (from its pieces when direct, else by tiparm) and kept; empty
// when it cannot be expanded.
const std::string& expandedMove(TTYMove* move, size_t index, int32_t first,
                                int32_t second = 0) {
  std::string& entry = move->expanded[index];
  if (!entry.empty()) return entry;
  if (move->direct) {
    const int32_t values[] = {first, second};
    for (size_t k = 0; k < move->parameters.size(); ++k) {
      entry.append(move->texts[k]);
      appendDecimal(values[move->parameters[k]] + move->increment, &entry);
    }
    entry.append(move->texts.back());
  } else {
    const char* text = tiparm(move->format.c_str(), first, second);
    if (text != nullptr) entry = text;
  }
  return entry;
}

// The moves' caches sized for a screen; emptied when the size changes.
void prepare(TTYEncoder* encoder, int32_t width, int32_t height) {
  if (encoder->width == width && encoder->height == height) return;
  encoder->width = width;
  encoder->height = height;
  const size_t cells = size_t(width) * size_t(height);
  const auto size = [](TTYMove* move, size_t count) {
    move->expanded.assign(move->format.empty() ? 0 : count, std::string());
  };
  size(&encoder->moveTo, cells);
  size(&encoder->moveToColumn, size_t(width));
  size(&encoder->moveRight, size_t(width) + 1);
}

// The ways from the cursor to a cell, in their order of preference.
enum class Move { kRewrite, kRightOnes, kRight, kToColumn, kDownToColumn, kTo };

// Appends the shortest way from the cursor to (row, column) of the screen
// whose row of characters is line: along the row, rewriting the unchanged
// cells between, cuf1 repeated, cuf or hpa, the first of these on equal
// lengths; to the next row, cud1 and hpa when shorter than cup; cup to any
// other row, or when the terminal has no move along the row (cup, which
// names the row too, is never shorter than hpa).
void moveCursor(TTYEncoder* encoder, const Cursor& cursor, int32_t row,
                int32_t column, const char* line, std::string* out) {
  const TTYCaps& caps = encoder->caps;
  const bool sameRow = cursor.row == row && cursor.column != kUnknown;
  const int32_t gap = sameRow ? column - cursor.column : 0;
  Move chosen = Move::kTo;
  size_t best = SIZE_MAX;
  if (sameRow && !caps.moveToColumn.empty()) {
    const size_t size =
        expandedMove(&encoder->moveToColumn, size_t(column), column).size();
    if (size > 0) {
      chosen = Move::kToColumn;
      best = size;
    }
  }
  if (gap > 0 && !caps.moveRight.empty()) {
    const size_t size =
        expandedMove(&encoder->moveRight, size_t(gap), gap).size();
    if (size > 0 && size <= best) {
      chosen = Move::kRight;
      best = size;
    }
  }
  if (gap > 0 && !caps.moveRightOne.empty() &&
      caps.moveRightOne.size() * size_t(gap) <= best) {
    chosen = Move::kRightOnes;
    best = caps.moveRightOne.size() * size_t(gap);
  }
  const size_t cell = size_t(row) * size_t(encoder->width) + size_t(column);
  if (best == SIZE_MAX) {
    best = expandedMove(&encoder->moveTo, cell, row, column).size();
  }
  // To the next row: down, then to the column (a line feed that also
  // returns the carriage does no harm; it never scrolls, the row is there).
  if (cursor.row != kUnknown && cursor.row + 1 == row &&
      !caps.moveDownOne.empty() &&
      !caps.moveToColumn.empty()) {
    const size_t size =
        caps.moveDownOne.size() +
        expandedMove(&encoder->moveToColumn, size_t(column), column).size();
    if (size < best) {
      chosen = Move::kDownToColumn;
      best = size;
    }
  }
  // The cells between are unchanged: writing them again moves as far.
  if (gap > 0 && size_t(gap) <= best) chosen = Move::kRewrite;
  switch (chosen) {
    case Move::kRewrite:
      out->append(line + cursor.column, size_t(gap));
      break;
    case Move::kRightOnes:
      for (int32_t i = 0; i < gap; ++i) out->append(caps.moveRightOne);
      break;
    case Move::kRight:
      out->append(expandedMove(&encoder->moveRight, size_t(gap), gap));
      break;
    case Move::kToColumn:
      out->append(
          expandedMove(&encoder->moveToColumn, size_t(column), column));
      break;
    case Move::kDownToColumn:
      out->append(caps.moveDownOne);
      out->append(
          expandedMove(&encoder->moveToColumn, size_t(column), column));
      break;
    case Move::kTo:
      out->append(expandedMove(&encoder->moveTo, cell, row, column));
      break;
  }
}

// Writes the cells [begin, end) of a row of the screen, line being that
// row's characters, and tracks the cursor. Ending in the last column leaves
// it unknown (wrapped, or waiting to wrap). A bottom-right cell that would
// scroll the screen goes with the margins off, or not at all.
void putRun(TTYEncoder* encoder, Cursor* cursor, int32_t row, int32_t begin,
            int32_t end, const char* line, std::string* out) {
  const TTYCaps& caps = encoder->caps;
  const bool lastColumn = end == encoder->width;
  const bool scrolls = lastColumn && row + 1 == encoder->height &&
                       caps.autoMargins && !caps.lateWrap;
  const int32_t plainEnd = scrolls ? end - 1 : end;
  if (plainEnd > begin || (scrolls && !caps.marginsOff.empty())) {
    if (cursor->row != row || cursor->column != begin) {
      moveCursor(encoder, *cursor, row, begin, line, out);
    }
    out->append(line + begin, size_t(plainEnd - begin));
    cursor->row = row;
    cursor->column = plainEnd;
  }
  if (scrolls && !caps.marginsOff.empty()) {
    out->append(caps.marginsOff);
    out->push_back(line[end - 1]);
    out->append(caps.marginsOn);
  }
  if (lastColumn) *cursor = {kUnknown, kUnknown};
}

// Eight cells of a row from column on, as one word (loaded little-endian,
// as on every machine the program is built for: the lowest byte is the
// first cell).
uint64_t wordAt(const char* line, int32_t column) {
  uint64_t word = 0;
  std::memcpy(&word, line + column, sizeof word);
  return word;
}

// The first column from column on where the rows differ; width when none
// does. Eight cells at a time: the lowest non-zero byte of the words' XOR
// is the first differing cell.
int32_t firstChange(const char* line, const char* before, int32_t column,
                    int32_t width) {
  for (; column + kWordCells <= width; column += kWordCells) {
    const uint64_t differ = wordAt(line, column) ^ wordAt(before, column);
    if (differ != 0) return column + __builtin_ctzll(differ) / CHAR_BIT;
  }
  while (column < width && line[column] == before[column]) ++column;
  return column;
}

// The first column from column on where the rows agree; width when none
// does. Eight cells at a time: the lowest zero byte of the words' XOR is the
// first equal cell, and (x - 0x01…01) & ~x & 0x80…80 marks exactly that
// byte at its lowest set bit (borrows reach only the bytes above it).
int32_t firstSame(const char* line, const char* before, int32_t column,
                  int32_t width) {
  for (; column + kWordCells <= width; column += kWordCells) {
    const uint64_t differ = wordAt(line, column) ^ wordAt(before, column);
    const uint64_t zero = (differ - kLowBytes) & ~differ & kHighBits;
    if (zero != 0) return column + __builtin_ctzll(zero) / CHAR_BIT;
  }
  while (column < width && line[column] != before[column]) ++column;
  return column;
}

}  // namespace

// ---- Encoder --------------------------------------------------------------------

// The moves planned from the capabilities; nothing expanded yet.
void TTYEncoderInit(TTYEncoder* encoder, const TTYCaps& caps) {
  encoder->caps = caps;
  planMove(caps.moveTo, &encoder->moveTo);
  planMove(caps.moveToColumn, &encoder->moveToColumn);
  planMove(caps.moveRight, &encoder->moveRight);
  // Repeated cuf1 is never shorter than the cells it passes, and cup counts
  // only when the row has no move of its own.
  const TTYMove* rowMoves[] = {&encoder->moveToColumn, &encoder->moveRight};
  encoder->shortestRowMove = INT32_MAX;
  for (const TTYMove* move : rowMoves) {
    if (move->format.empty()) continue;
    encoder->shortestRowMove =
        std::min(encoder->shortestRowMove, shortestExpansion(*move));
  }
  if (encoder->shortestRowMove == INT32_MAX) {
    encoder->shortestRowMove = shortestExpansion(encoder->moveTo);
  }
  encoder->width = kUnknown;
  encoder->height = kUnknown;
  prepare(encoder, 0, 0);
}

// Row by row, left to right: each run of changed cells is reached from
// where the last one left the cursor.
void TTYEncodeFrame(TTYEncoder* encoder, const TTYPicture* previous,
                     const TTYPicture& next, std::string* out) {
  const TTYCaps& caps = encoder->caps;
  out->clear();
  prepare(encoder, next.width, next.height);
  const bool full = previous == nullptr || previous->width != next.width ||
                    previous->height != next.height;
  const bool cleared = full && !caps.clearScreen.empty();
  out->append(caps.syncBegin);
  const size_t begin = out->size();
  Cursor cursor = {kUnknown, kUnknown};
  if (full) {
    out->append(caps.plainText);
    out->append(caps.clearScreen);
    if (cleared) cursor = {0, 0};
  }
  const size_t width = size_t(next.width);
  for (int32_t row = 0; row < next.height; ++row) {
    const char* line = next.cells.data() + size_t(row) * width;
    const char* before =
        full ? nullptr : previous->cells.data() + size_t(row) * width;
    if (before != nullptr) {
      // Runs of changed cells, found eight cells at a time. Unchanged cells
      // between two runs that no move along the row could pass in fewer
      // bytes go out again with them: what moveCursor would choose, as one
      // longer run.
      for (int32_t column = firstChange(line, before, 0, next.width);
           column < next.width;) {
        int32_t end = firstSame(line, before, column + 1, next.width);
        int32_t after = firstChange(line, before, end, next.width);
        while (after < next.width &&
               after - end <= encoder->shortestRowMove) {
          end = firstSame(line, before, after + 1, next.width);
          after = firstChange(line, before, end, next.width);
        }
        putRun(encoder, &cursor, row, column, end, line, out);
        column = after;
      }
      continue;
    }
    // A full redraw: every cell, or on a cleared screen the non-blank ones.
    for (int32_t column = 0; column < next.width; ++column) {
      if (cleared && line[column] == kTTYBlank) continue;
      int32_t end = column + 1;
      while (end < next.width && !(cleared && line[end] == kTTYBlank)) ++end;
      putRun(encoder, &cursor, row, column, end, line, out);
      column = end - 1;
    }
  }
  if (out->size() == begin && !full) {
    out->clear();
    return;
  }
  out->append(caps.syncEnd);
}
