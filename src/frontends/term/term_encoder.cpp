// term encoder — screen pictures, the frame encoder and the reading of the
// terminal's answers (see term_encoder.h). No switches. Depends on
// term_program.h, ncurses' parameter engine (tiparm) and the standard
// library.
#include "frontends/term/term_encoder.h"

#include <curses.h>  // tiparm; term.h is left out, its macros rename fields

#include <cstdint>  // SIZE_MAX
#include <cstring>  // memcmp, memcpy

#include "frontends/term/term_program.h"

namespace {

constexpr int32_t kUnknown = -1;       // a cursor coordinate not known
constexpr char kEscape = '\033';
constexpr char kIntroducer = '[';      // ESC [ begins a control sequence
constexpr char kPrivate = '?';         // ... ESC [ ? one of the answers
constexpr char kModeReport = '$';      // DECRPM: ESC [ ? mode ; state $ y
constexpr char kModeReportFinal = 'y';
constexpr char kAttributesFinal = 'c';  // DA1: ESC [ ? ... c
constexpr char kSeparator = ';';
constexpr int32_t kSyncMode = 2026;    // the synchronized-output mode
constexpr int32_t kModeSet = 1;        // DECRPM states that mean the mode
constexpr int32_t kModeReset = 2;      // is known and can be used
constexpr int32_t kModeAlwaysSet = 3;
constexpr size_t kShortestAnswerStart = 3;  // ESC [ ?: an answer has begun
constexpr char kPercent = '%';         // begins a parameter directive
constexpr size_t kParameterLength = 5;  // "%p1%d"
constexpr size_t kDecimalDigits = 12;  // room for any int32_t
constexpr int32_t kWordCells = 8;      // cells compared at once

// Where the cursor is while a frame is encoded.
struct Cursor {
  int32_t row;     // kUnknown when not known
  int32_t column;  // kUnknown when not known
};

// Prepares a move: its pieces when it only prints its parameters in
// decimal (see TERMMove), else for tiparm.
void planMove(const std::string& format, TERMMove* move) {
  move->format = format;
  move->increment = 0;
  move->texts.assign(1, std::string());
  move->parameters.clear();
  move->expanded.clear();
  move->textSize = 0;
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
  move->textSize = 0;
  for (const std::string& text : move->texts) move->textSize += text.size();
  move->direct = true;
}

// Digits of a non-negative number in decimal.
size_t decimalSize(int32_t number) {
  size_t size = 1;
  for (; number >= 10; number /= 10) ++size;
  return size;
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

// tiparm's expansion of a move that is not direct, made once for index;
// empty when it fails.
const std::string& expandedMove(TERMMove* move, size_t index, int32_t first,
                                int32_t second) {
  std::string& entry = move->expanded[index];
  if (entry.empty()) {
    const char* text = tiparm(move->format.c_str(), first, second);
    if (text != nullptr) entry = text;
  }
  return entry;
}

// The bytes of the move's expansion with those parameters, without making
// it when direct; 0 when it cannot be expanded. index says where tiparm's
// expansion is kept.
size_t moveSize(TERMMove* move, size_t index, int32_t first,
                int32_t second = 0) {
  if (!move->direct) return expandedMove(move, index, first, second).size();
  const int32_t values[] = {first, second};
  size_t size = move->textSize;
  for (int32_t parameter : move->parameters) {
    size += decimalSize(values[parameter] + move->increment);
  }
  return size;
}

// Appends the move's expansion with those parameters.
void appendMove(TERMMove* move, size_t index, int32_t first, int32_t second,
                std::string* out) {
  if (!move->direct) {
    out->append(expandedMove(move, index, first, second));
    return;
  }
  const int32_t values[] = {first, second};
  for (size_t k = 0; k < move->parameters.size(); ++k) {
    out->append(move->texts[k]);
    appendDecimal(values[move->parameters[k]] + move->increment, out);
  }
  out->append(move->texts.back());
}

// The moves' caches sized for a screen; emptied when the size changes.
void prepare(TERMEncoder* encoder, int32_t width, int32_t height) {
  if (encoder->width == width && encoder->height == height) return;
  encoder->width = width;
  encoder->height = height;
  const size_t cells = size_t(width) * size_t(height);
  const auto size = [](TERMMove* move, size_t count) {
    move->expanded.assign(move->direct ? 0 : count, std::string());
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
void moveCursor(TERMEncoder* encoder, const Cursor& cursor, int32_t row,
                int32_t column, const char* line, std::string* out) {
  const TERMCaps& caps = encoder->caps;
  const bool sameRow = cursor.row == row && cursor.column != kUnknown;
  const int32_t gap = sameRow ? column - cursor.column : 0;
  Move chosen = Move::kTo;
  size_t best = SIZE_MAX;
  if (sameRow && !caps.moveToColumn.empty()) {
    const size_t size = moveSize(&encoder->moveToColumn, size_t(column), column);
    if (size > 0) {
      chosen = Move::kToColumn;
      best = size;
    }
  }
  if (gap > 0 && !caps.moveRight.empty()) {
    const size_t size = moveSize(&encoder->moveRight, size_t(gap), gap);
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
  if (best == SIZE_MAX) best = moveSize(&encoder->moveTo, cell, row, column);
  // To the next row: down, then to the column (a line feed that also
  // returns the carriage does no harm; it never scrolls, the row is there).
  if (cursor.row != kUnknown && cursor.row + 1 == row &&
      !caps.moveDownOne.empty() &&
      !caps.moveToColumn.empty()) {
    const size_t size =
        caps.moveDownOne.size() +
        moveSize(&encoder->moveToColumn, size_t(column), column);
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
      appendMove(&encoder->moveRight, size_t(gap), gap, 0, out);
      break;
    case Move::kToColumn:
      appendMove(&encoder->moveToColumn, size_t(column), column, 0, out);
      break;
    case Move::kDownToColumn:
      out->append(caps.moveDownOne);
      appendMove(&encoder->moveToColumn, size_t(column), column, 0, out);
      break;
    case Move::kTo:
      appendMove(&encoder->moveTo, cell, row, column, out);
      break;
  }
}

// Writes the cells [begin, end) of a row of the screen, line being that
// row's characters, and tracks the cursor. Ending in the last column leaves
// it unknown (wrapped, or waiting to wrap). A bottom-right cell that would
// scroll the screen goes with the margins off, or not at all.
void putRun(TERMEncoder* encoder, Cursor* cursor, int32_t row, int32_t begin,
            int32_t end, const char* line, std::string* out) {
  const TERMCaps& caps = encoder->caps;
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

// Whether the kWordCells cells from column on are the same in both rows
// (false when fewer are left): one comparison instead of eight.
bool sameWord(const char* line, const char* before, int32_t column,
              int32_t width) {
  if (column + kWordCells > width) return false;
  uint64_t now = 0;
  uint64_t then = 0;
  std::memcpy(&now, line + column, sizeof now);
  std::memcpy(&then, before + column, sizeof then);
  return now == then;
}

// A whole number at text[*at], moving *at past it; 0 when there is none.
int32_t readNumber(const char* text, size_t end, size_t* at) {
  int32_t number = 0;
  while (*at < end && text[*at] >= '0' && text[*at] <= '9') {
    if (number < kSyncMode * 10) number = number * 10 + (text[*at] - '0');
    ++*at;
  }
  return number;
}

// The state in a DECRPM answer's parameters (text[begin .. end)) for mode
// 2026; -1 when it is about another mode.
int32_t syncStateOf(const char* text, size_t begin, size_t end) {
  size_t at = begin;
  if (readNumber(text, end, &at) != kSyncMode) return -1;
  if (at >= end || text[at] != kSeparator) return -1;
  ++at;
  return readNumber(text, end, &at);
}

}  // namespace

// ---- Pictures -----------------------------------------------------------------

// Blank screen, then the fitted rows at their place.
void TERMPictureOf(const SCR* canvas, int32_t columns, int32_t rows,
                   TERMPicture* picture) {
  picture->width = columns < 0 ? 0 : columns;
  picture->height = rows < 0 ? 0 : rows;
  picture->cells.assign(size_t(picture->width) * size_t(picture->height),
                        kTERMBlank);
  const TERMFit fit = TERMFitPicture(columns, rows, canvas->w, canvas->h);
  for (int32_t i = 0; i < fit.height; ++i) {
    char* line = picture->cells.data() +
                 size_t(fit.top + i) * size_t(picture->width) +
                 size_t(fit.left);
    TERMPictureRow(canvas, fit, i, line);
  }
}

// ---- Encoder --------------------------------------------------------------------

// The moves planned from the capabilities; nothing expanded yet.
void TERMEncoderInit(TERMEncoder* encoder, const TERMCaps& caps) {
  encoder->caps = caps;
  planMove(caps.moveTo, &encoder->moveTo);
  planMove(caps.moveToColumn, &encoder->moveToColumn);
  planMove(caps.moveRight, &encoder->moveRight);
  encoder->width = kUnknown;
  encoder->height = kUnknown;
  prepare(encoder, 0, 0);
}

// Row by row, left to right: unchanged rows are skipped whole; each changed
// cell is reached from where the last one left the cursor.
void TERMEncodeFrame(TERMEncoder* encoder, const TERMPicture* previous,
                     const TERMPicture& next, std::string* out) {
  const TERMCaps& caps = encoder->caps;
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
    if (before != nullptr && std::memcmp(line, before, width) == 0) continue;
    // Whether a cell differs from what the screen shows.
    const auto changed = [&](int32_t column) {
      return before != nullptr ? line[column] != before[column]
             : cleared         ? line[column] != kTERMBlank
                               : true;
    };
    for (int32_t column = 0; column < next.width; ++column) {
      if (before != nullptr && sameWord(line, before, column, next.width)) {
        column += kWordCells - 1;  // eight unchanged cells at once
        continue;
      }
      if (!changed(column)) continue;
      int32_t end = column + 1;
      while (end < next.width && changed(end)) ++end;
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

// ---- Synchronized output ------------------------------------------------------

// Answers are ESC [ ? parameters, then "$ y" (DECRPM) or "c" (DA1); every
// other byte, other sequences included, is a typed key.
void TERMScanReplies(const char* bytes, size_t count, bool complete,
                     TERMReplies* replies) {
  replies->syncMode = -1;
  replies->attributesSeen = false;
  replies->keys.clear();
  replies->pending = 0;
  size_t i = 0;
  while (i < count) {
    if (bytes[i] != kEscape) {
      replies->keys.push_back(bytes[i++]);
      continue;
    }
    size_t at = i + 1;
    const bool introduced = at >= count || bytes[at] == kIntroducer;
    if (at < count) ++at;
    const bool privateMark = at >= count || bytes[at] == kPrivate;
    if (!introduced || !privateMark) {
      replies->keys.push_back(bytes[i++]);
      continue;
    }
    if (at < count) ++at;
    const size_t parameters = at;
    while (at < count && ((bytes[at] >= '0' && bytes[at] <= '9') ||
                          bytes[at] == kSeparator)) {
      ++at;
    }
    const size_t parametersEnd = at;
    const bool report = at < count && bytes[at] == kModeReport;
    if (report) ++at;
    if (at >= count) {
      // Cut short: more may come, or, once complete, a begun answer is
      // dropped and a lone ESC or ESC [ was typed.
      if (!complete) {
        replies->pending = count - i;
      } else if (count - i < kShortestAnswerStart) {
        replies->keys.append(bytes + i, count - i);
      }
      return;
    }
    const char final = bytes[at];
    if (!report && final == kAttributesFinal) {
      replies->attributesSeen = true;
    } else if (report && final == kModeReportFinal) {
      const int32_t state = syncStateOf(bytes, parameters, parametersEnd);
      if (state >= 0) replies->syncMode = state;
    } else {
      replies->keys.append(bytes + i, at + 1 - i);
    }
    i = at + 1;
  }
}

// States 1 to 3: the terminal knows the mode and it can be set.
bool TERMSyncSupported(const TERMReplies& replies) {
  return replies.syncMode == kModeSet || replies.syncMode == kModeReset ||
         replies.syncMode == kModeAlwaysSet;
}
