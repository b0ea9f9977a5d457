// Test support: a small model of a text terminal, written apart from the
// program's encoder, that turns the bytes a program writes into the screen
// they leave. It knows printable ASCII, carriage return, line feed and
// backspace, and the xterm control sequences that moving, clearing and the
// modes use: ESC [ row ; column H, ESC [ column G, ESC [ n C, ESC [ n J,
// ESC [ ... m, ESC ( B and ESC ) 0, ESC [ ? 7 h/l (auto-margins), ESC [ ? 2026 h/l
// (synchronized output, counted), ESC [ ? 1049 h/l (the alternate screen,
// with the cursor saved and restored), ESC [ ? 25 h/l (cursor shown or
// hidden) and ESC [ ? 12 h/l (cursor blinking or steady); other sequences
// are skipped and counted.
// Writing the last column wraps when auto-margins are on: at once, or with
// lateWrap (xenl) only when the next character comes; a wrap below the last
// row scrolls the screen up.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct TermModel {
  int width = 0;                   // columns
  int height = 0;                  // rows
  std::vector<std::string> lines;  // height rows of width characters
  int row = 0;                     // cursor row, from 0
  int column = 0;                  // cursor column, from 0
  bool autoMargins = true;         // am, switched by ESC [ ? 7 h/l
  bool lateWrap = true;            // xenl
  bool wrapPending = false;        // last column written, wrap not done yet
  int syncBegins = 0;              // ESC [ ? 2026 h seen
  int syncEnds = 0;                // ESC [ ? 2026 l seen
  int unknown = 0;                 // sequences the model skipped
  std::string pending;             // an unfinished sequence, kept for more
  bool alternate = false;          // the alternate screen is shown
  bool cursorVisible = true;       // ESC [ ? 25 h/l
  bool cursorBlinks = false;       // ESC [ ? 12 h/l
  std::vector<std::string> hidden;  // the screen not shown: the normal one
                                    // while the alternate one is, else the
                                    // alternate one as it was left
  int savedRow = 0;                // the cursor when the alternate screen
  int savedColumn = 0;             // was entered

  TermModel(int columns, int rows, char fill = ' ')
      : width(columns),
        height(rows),
        lines(rows, std::string(columns, fill)),
        hidden(rows, std::string(columns, ' ')) {}

  // The screen shown as lines of text.
  std::string Text() const { return Join(lines); }

  // What the alternate screen holds, shown or not, as lines of text.
  std::string AlternateText() const {
    return Join(alternate ? lines : hidden);
  }

  // Feeds bytes; a sequence cut at the end is finished by the next feed.
  void Feed(const std::string& bytes) {
    std::string data = pending + bytes;
    pending.clear();
    size_t i = 0;
    while (i < data.size()) {
      const char c = data[i];
      if (c == '\033') {
        const size_t used = Sequence(data, i);
        if (used == 0) {
          pending = data.substr(i);
          return;
        }
        i += used;
        continue;
      }
      ++i;
      if (c == '\r') {
        column = 0;
        wrapPending = false;
      } else if (c == '\n') {
        Down();
      } else if (c == '\b') {
        if (column > 0) --column;
        wrapPending = false;
      } else if (c >= 32 && c <= 126) {
        Put(c);
      } else {
        ++unknown;
      }
    }
  }

  // Lines joined, each ended by a line feed.
  static std::string Join(const std::vector<std::string>& rows) {
    std::string text;
    for (const std::string& line : rows) text += line + "\n";
    return text;
  }

 private:
  // Switches to the alternate screen (blank) or back to the normal one.
  void UseAlternate(bool use) {
    if (use == alternate) return;
    alternate = use;
    lines.swap(hidden);
    if (use) {
      savedRow = row;
      savedColumn = column;
      lines.assign(height, std::string(width, ' '));
    } else {
      row = savedRow;
      column = savedColumn;
    }
    wrapPending = false;
  }

  // Moves down a row, scrolling at the bottom.
  void Down() {
    wrapPending = false;
    if (row + 1 < height) {
      ++row;
      return;
    }
    lines.erase(lines.begin());
    lines.push_back(std::string(width, ' '));
  }

  // Writes a character at the cursor and moves on.
  void Put(char c) {
    if (wrapPending) {
      column = 0;
      Down();
    }
    if (row < height && column < width) lines[row][column] = c;
    if (column + 1 < width) {
      ++column;
    } else if (autoMargins && lateWrap) {
      wrapPending = true;
    } else if (autoMargins) {
      column = 0;
      Down();
    }
  }

  // Reads the numbers of a sequence's parameters; missing ones are 0.
  static std::vector<int> Numbers(const std::string& parameters) {
    std::vector<int> numbers(1, 0);
    for (char c : parameters) {
      if (c == ';') {
        numbers.push_back(0);
      } else if (c >= '0' && c <= '9') {
        numbers.back() = numbers.back() * 10 + (c - '0');
      }
    }
    return numbers;
  }

  static int Clamp(int value, int low, int high) {
    return value < low ? low : value > high ? high : value;
  }

  // Acts on the escape sequence at data[i]; its length, 0 when cut short.
  size_t Sequence(const std::string& data, size_t i) {
    if (i + 1 >= data.size()) return 0;
    const char kind = data[i + 1];
    if (kind == '(' || kind == ')') {  // character set designations
      return i + 2 < data.size() ? 3 : 0;
    }
    if (kind != '[') {
      ++unknown;
      return 2;
    }
    size_t at = i + 2;
    const bool privateMark = at < data.size() && data[at] == '?';
    if (privateMark) ++at;
    const size_t begin = at;
    while (at < data.size() && data[at] >= 0x20 && data[at] <= 0x3F) ++at;
    if (at >= data.size()) return 0;
    const std::string parameters = data.substr(begin, at - begin);
    const char final = data[at];
    const std::vector<int> n = Numbers(parameters);
    const size_t length = at + 1 - i;
    if (privateMark) {
      const bool set = final == 'h';
      if (final != 'h' && final != 'l') {
        ++unknown;
      } else if (n[0] == 7) {
        autoMargins = set;
      } else if (n[0] == 2026) {
        (set ? syncBegins : syncEnds) += 1;
      } else if (n[0] == 1049) {
        UseAlternate(set);
      } else if (n[0] == 25) {
        cursorVisible = set;
      } else if (n[0] == 12) {
        cursorBlinks = set;
      } else {
        ++unknown;
      }
      return length;
    }
    wrapPending = false;
    switch (final) {
      case 'H':
        row = Clamp((n.size() > 0 ? n[0] : 0) - 1, 0, height - 1);
        column = Clamp((n.size() > 1 ? n[1] : 0) - 1, 0, width - 1);
        break;
      case 'G':
        column = Clamp(n[0] - 1, 0, width - 1);
        break;
      case 'C':
        column = Clamp(column + (n[0] == 0 ? 1 : n[0]), 0, width - 1);
        break;
      case 'J':
        for (int r = 0; r < height; ++r) {
          for (int c = 0; c < width; ++c) {
            const bool after = r > row || (r == row && c >= column);
            if (n[0] == 2 || after) lines[r][c] = ' ';
          }
        }
        break;
      case 'm':
        break;
      default:
        ++unknown;
    }
    return length;
  }
};
