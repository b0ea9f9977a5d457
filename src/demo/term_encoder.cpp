// demo term encoder — screen pictures, the frame encoder and the reading of
// the terminal's answers (see term_encoder.h). No switches. Depends on
// term.h, ncurses' parameter engine (tiparm) and the standard library.
#include "demo/term_encoder.h"

#include <curses.h>  // tiparm; term.h is left out, its macros rename fields

#include <cstring>  // memcmp

#include "demo/term.h"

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

// Where the cursor is while a frame is encoded.
struct Cursor {
  int32_t row;     // kUnknown when not known
  int32_t column;  // kUnknown when not known
};

// One expansion of a parameterised string; empty when it fails.
std::string expand(const std::string& format, int32_t first,
                   int32_t second = 0) {
  const char* text = tiparm(format.c_str(), first, second);
  return text == nullptr ? std::string() : std::string(text);
}

// A cached expansion, made on first use.
const std::string& cached(std::vector<std::string>* cache, size_t index,
                          const std::string& format, int32_t first,
                          int32_t second = 0) {
  std::string& entry = (*cache)[index];
  if (entry.empty()) entry = expand(format, first, second);
  return entry;
}

// The caches sized for a screen; emptied when the size changes.
void prepare(TERMEncoder* encoder, int32_t width, int32_t height) {
  if (encoder->width == width && encoder->height == height) return;
  encoder->width = width;
  encoder->height = height;
  encoder->moveTo.assign(size_t(width) * size_t(height), std::string());
  encoder->moveToColumn.assign(size_t(width), std::string());
  encoder->moveRight.assign(size_t(width) + 1, std::string());
}

// The ways from the cursor to a cell, in their order of preference.
enum class Move { kRewrite, kRightOnes, kRight, kToColumn, kTo };

// Appends the shortest way from the cursor to (row, column) of the screen
// whose row of characters is line: rewriting the unchanged cells between,
// cuf1 repeated, cuf, hpa or cup, the first of these on equal lengths.
void moveCursor(TERMEncoder* encoder, const Cursor& cursor, int32_t row,
                int32_t column, const char* line, std::string* out) {
  const TERMCaps& caps = encoder->caps;
  const size_t cell = size_t(row) * size_t(encoder->width) + size_t(column);
  const std::string& absolute =
      cached(&encoder->moveTo, cell, caps.moveTo, row, column);
  Move chosen = Move::kTo;
  size_t best = absolute.size();
  const std::string* text = &absolute;
  const bool sameRow = cursor.row == row && cursor.column != kUnknown;
  const int32_t gap = sameRow ? column - cursor.column : 0;
  if (sameRow && !caps.moveToColumn.empty()) {
    const std::string& across = cached(&encoder->moveToColumn, size_t(column),
                                       caps.moveToColumn, column);
    if (!across.empty() && across.size() <= best) {
      chosen = Move::kToColumn;
      best = across.size();
      text = &across;
    }
  }
  if (gap > 0 && !caps.moveRight.empty()) {
    const std::string& right =
        cached(&encoder->moveRight, size_t(gap), caps.moveRight, gap);
    if (!right.empty() && right.size() <= best) {
      chosen = Move::kRight;
      best = right.size();
      text = &right;
    }
  }
  if (gap > 0 && !caps.moveRightOne.empty() &&
      caps.moveRightOne.size() * size_t(gap) <= best) {
    chosen = Move::kRightOnes;
    best = caps.moveRightOne.size() * size_t(gap);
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
    case Move::kToColumn:
    case Move::kTo:
      out->append(*text);
      break;
  }
}

// Writes one character at (row, column) of the screen, line being that
// row's characters, and tracks the cursor. The last column leaves it
// unknown (wrapped, or waiting to wrap).
void putCell(TERMEncoder* encoder, Cursor* cursor, int32_t row,
             int32_t column, const char* line, std::string* out) {
  const TERMCaps& caps = encoder->caps;
  const bool lastColumn = column + 1 == encoder->width;
  const bool scrolls = lastColumn && row + 1 == encoder->height &&
                       caps.autoMargins && !caps.lateWrap;
  if (scrolls && caps.marginsOff.empty()) return;  // cannot be written
  if (cursor->row != row || cursor->column != column) {
    moveCursor(encoder, *cursor, row, column, line, out);
  }
  if (scrolls) out->append(caps.marginsOff);
  out->push_back(line[column]);
  if (scrolls) out->append(caps.marginsOn);
  cursor->row = lastColumn ? kUnknown : row;
  cursor->column = lastColumn ? kUnknown : column + 1;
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

// No moves expanded yet.
void TERMEncoderInit(TERMEncoder* encoder, const TERMCaps& caps) {
  encoder->caps = caps;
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
    for (int32_t column = 0; column < next.width; ++column) {
      const bool changed = before != nullptr ? line[column] != before[column]
                           : cleared         ? line[column] != kTERMBlank
                                             : true;
      if (changed) putCell(encoder, &cursor, row, column, line, out);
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
