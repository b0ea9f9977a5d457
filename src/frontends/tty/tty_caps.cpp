// tty caps — terminfo capabilities and the conservative ANSI set.
#include "frontends/tty/tty_caps.h"

#include <curses.h>  // tigetstr, tigetflag, tiparm
#include <unistd.h>  // STDOUT_FILENO

#include <cstring>  // strchr

// Last: its capability macros (columns, lines, ...) would rename
// declarations in the headers above.
#include <term.h>  // setupterm, set_curterm, del_curterm, cur_term

namespace {

constexpr int kSyncBegin = 1;  // the "Sync" extension's parameter to begin
constexpr int kSyncEnd = 2;    // ... and to end
constexpr int kSetUpFoundHardCopy = 1;  // setupterm's status for a type
                                        // found, also when refused
constexpr const char* kPaddingMarks = "0123456789.*/";  // inside "$<...>"

// The conservative set's strings (ECMA-48 and the VT100's private modes).
constexpr const char* kAnsiMoveTo = "\033[%i%p1%d;%p2%dH";
constexpr const char* kAnsiClear = "\033[H\033[2J";
constexpr const char* kAnsiPlain = "\033[0m";
constexpr const char* kAnsiCursorHidden = "\033[?25l";
constexpr const char* kAnsiCursorShown = "\033[?25h";

// The text without its padding: "$<" digits, '.', '*' or '/' then ">".
std::string withoutPadding(const char* text) {
  std::string kept;
  for (const char* at = text; *at != '\0'; ++at) {
    if (at[0] == '$' && at[1] == '<') {
      const char* end = at + 2;
      while (std::strchr(kPaddingMarks, *end) != nullptr && *end != '\0') ++end;
      if (*end == '>') {
        at = end;
        continue;
      }
    }
    kept.push_back(*at);
  }
  return kept;
}

// A string capability of the current terminal, padding taken out; empty
// when it has none.
std::string stringCap(const char* name) {
  const char* text = tigetstr(name);
  if (text == nullptr || text == reinterpret_cast<const char*>(-1)) return "";
  return withoutPadding(text);
}

// A boolean capability of the current terminal.
bool flagCap(const char* name) { return tigetflag(name) > 0; }

// Reads the current terminal's capabilities.
bool readCaps(TTYCaps* caps) {
  caps->moveTo = stringCap("cup");
  caps->moveToColumn = stringCap("hpa");
  caps->moveRight = stringCap("cuf");
  caps->moveRightOne = stringCap("cuf1");
  caps->moveDownOne = stringCap("cud1");
  caps->clearScreen = stringCap("clear");
  caps->plainText = stringCap("sgr0");
  caps->marginsOff = stringCap("rmam");
  caps->marginsOn = stringCap("smam");
  caps->autoMargins = flagCap("am");
  caps->lateWrap = flagCap("xenl");
  caps->enterAlternate = stringCap("smcup");
  caps->leaveAlternate = stringCap("rmcup");
  caps->cursorHidden = stringCap("civis");
  caps->cursorShown = stringCap("cnorm");
  caps->syncBegin.clear();
  caps->syncEnd.clear();
  const std::string sync = stringCap("Sync");
  if (!sync.empty()) {
    const char* begin = tiparm(sync.c_str(), kSyncBegin);
    caps->syncBegin = begin != nullptr ? begin : "";
    const char* end = tiparm(sync.c_str(), kSyncEnd);
    caps->syncEnd = end != nullptr ? end : "";
    if (caps->syncBegin.empty() || caps->syncEnd.empty()) {
      caps->syncBegin.clear();
      caps->syncEnd.clear();
    }
  }
  return !caps->moveTo.empty();
}

}  // namespace

// The named type is set up beside the current terminal and dropped again.
bool TTYCapsLookUp(const char* type, TTYCaps* caps, bool* listed) {
  if (listed != nullptr) *listed = false;
  if (type == nullptr) return false;
  TERMINAL* const current = cur_term;
  int result = 0;
  const bool set = setupterm(type, STDOUT_FILENO, &result) == OK;
  // setupterm refuses a hard-copy terminal that it found, saying 1.
  if (listed != nullptr) *listed = set || result == kSetUpFoundHardCopy;
  if (!set) {
    set_curterm(current);
    return false;
  }
  TERMINAL* const looked = cur_term;
  const bool known = readCaps(caps);
  set_curterm(current);
  del_curterm(looked);
  return known;
}

// Absolute moves only; the rest of the record empty or off.
TTYCaps TTYAnsiCaps() {
  TTYCaps caps = {};
  caps.moveTo = kAnsiMoveTo;
  caps.clearScreen = kAnsiClear;
  caps.plainText = kAnsiPlain;
  caps.autoMargins = true;
  caps.lateWrap = false;
  caps.cursorHidden = kAnsiCursorHidden;
  caps.cursorShown = kAnsiCursorShown;
  return caps;
}
