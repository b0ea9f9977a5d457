// serve screen — asciidemo-serve's uses of asciidemo-term's terminal side
// and of terminfo (see serve_screen.h). No switches. Depends on
// asciidemo-term's encoder and fitting rule, ncurses' terminfo functions
// and the standard library.
#include "frontends/serve/serve_screen.h"

#include <curses.h>  // tiparm, setupterm's types
#include <unistd.h>  // STDOUT_FILENO

#include <cctype>  // isalnum, tolower
#include <cstring>  // strlen, strstr
#include <map>

// Last: its capability macros (columns, lines, ...) would rename
// declarations in the headers above.
#include <term.h>  // setupterm, tigetstr, set_curterm, del_curterm

namespace {

constexpr size_t kMaxCachedTypes = 64;  // terminal types kept looked up
constexpr const char* kPadding = "$<";  // begins a padding delay
constexpr const char* kNewLine = "\r\n";

// The conservative set's strings (ECMA-48 and the VT100's cursor modes).
constexpr const char* kAnsiName = "ansi";
constexpr const char* kAnsiMoveTo = "\033[%i%p1%d;%p2%dH";
constexpr const char* kAnsiClear = "\033[H\033[2J";
constexpr const char* kAnsiPlain = "\033[0m";
constexpr const char* kAnsiCursorHidden = "\033[?25l";
constexpr const char* kAnsiCursorShown = "\033[?25h";

// ---- Module state ---------------------------------------------------------------------

// Terminal types looked up, by lower-cased name.
std::map<std::string, std::shared_ptr<const SERVECaps>> gCache;

// ---- Helpers ----------------------------------------------------------------------------

// A string capability of the current terminal; empty when it has none or
// it holds padding.
std::string plainCap(const char* name) {
  const char* text = tigetstr(name);
  if (text == nullptr || text == reinterpret_cast<const char*>(-1)) return "";
  if (std::strstr(text, kPadding) != nullptr) return "";
  return text;
}

// The session's strings of the type (smcup, civis, sgr0, cnorm, rmcup),
// read beside asciidemo-term's encoder strings. False when terminfo does not
// know the type.
bool readSessionCaps(const char* type, SERVECaps* caps) {
  TERMINAL* const current = cur_term;
  int result = 0;
  if (setupterm(type, STDOUT_FILENO, &result) != OK) {
    set_curterm(current);
    return false;
  }
  TERMINAL* const looked = cur_term;
  const std::string enterAlternate = plainCap("smcup");
  caps->leaveAlternate = plainCap("rmcup");
  if (enterAlternate.empty() || caps->leaveAlternate.empty()) {
    caps->leaveAlternate.clear();
  }
  const std::string cursorHidden = plainCap("civis");
  caps->cursorShown = plainCap("cnorm");
  if (cursorHidden.empty() || caps->cursorShown.empty()) {
    caps->cursorShown.clear();
  }
  caps->enter = caps->leaveAlternate.empty() ? "" : enterAlternate;
  if (!caps->cursorShown.empty()) caps->enter += cursorHidden;
  caps->attributesOff = plainCap("sgr0");
  set_curterm(current);
  del_curterm(looked);
  return true;
}

// Looks the lower-cased type up; null when terminfo does not know it or it
// has no cup.
std::shared_ptr<const SERVECaps> lookUp(const std::string& type) {
  auto caps = std::make_shared<SERVECaps>();
  if (!TERMCapsLookUp(type.c_str(), &caps->encoder)) return nullptr;
  if (!readSessionCaps(type.c_str(), caps.get())) return nullptr;
  caps->encoder.syncBegin.clear();
  caps->encoder.syncEnd.clear();
  caps->name = type;
  return caps;
}

// Makes room for one more type: drops one that no viewer uses. False when
// every cached type is in use.
bool makeRoom() {
  if (gCache.size() < kMaxCachedTypes) return true;
  for (auto entry = gCache.begin(); entry != gCache.end(); ++entry) {
    if (entry->second.use_count() == 1) {
      gCache.erase(entry);
      return true;
    }
  }
  return false;
}

}  // namespace

// ---- Pictures -------------------------------------------------------------------

// asciidemo-term's picture.
void SERVEPictureOf(const SCR* canvas, int32_t width, int32_t height,
                    SERVEPicture* picture) {
  TERMPictureOf(canvas, width, height, picture);
}

// ---- Terminal types ---------------------------------------------------------------

// Length, characters, first character.
bool SERVETypeAcceptable(const char* type) {
  if (type == nullptr || type[0] == '\0' || type[0] == '.') return false;
  const size_t length = std::strlen(type);
  if (length > kSERVEMaxTypeLength) return false;
  for (size_t i = 0; i < length; ++i) {
    const unsigned char c = static_cast<unsigned char>(type[i]);
    const bool letterOrDigit = c < 0x80 && std::isalnum(c) != 0;
    if (!letterOrDigit && c != '.' && c != '_' && c != '+' && c != '-') {
      return false;
    }
  }
  return true;
}

// The cache first, then terminfo; a known type is kept while there is room.
std::shared_ptr<const SERVECaps> SERVECapsOf(const char* type) {
  if (!SERVETypeAcceptable(type)) return nullptr;
  std::string name(type);
  for (char& c : name) c = static_cast<char>(std::tolower(c));
  const auto cached = gCache.find(name);
  if (cached != gCache.end()) return cached->second;
  std::shared_ptr<const SERVECaps> caps = lookUp(name);
  if (caps != nullptr && makeRoom()) gCache[name] = caps;
  return caps;
}

// Made once.
std::shared_ptr<const SERVECaps> SERVEAnsiCaps() {
  static const std::shared_ptr<const SERVECaps> ansi = [] {
    auto caps = std::make_shared<SERVECaps>();
    caps->encoder = TERMCaps{};
    caps->encoder.moveTo = kAnsiMoveTo;
    caps->encoder.clearScreen = kAnsiClear;
    caps->encoder.plainText = kAnsiPlain;
    caps->encoder.autoMargins = true;
    caps->encoder.lateWrap = false;
    caps->enter = kAnsiCursorHidden;
    caps->attributesOff = kAnsiPlain;
    caps->cursorShown = kAnsiCursorShown;
    caps->name = kAnsiName;
    return caps;
  }();
  return ansi;
}

// sgr0, cnorm, then rmcup or the last row and a new line.
std::string SERVELeaveBytes(const SERVECaps& caps, int32_t rows) {
  std::string bytes = caps.attributesOff + caps.cursorShown;
  if (!caps.leaveAlternate.empty()) return bytes + caps.leaveAlternate;
  const int32_t lastRow = rows > 0 ? rows - 1 : 0;
  const char* move = tiparm(caps.encoder.moveTo.c_str(), lastRow, 0);
  if (move != nullptr) bytes += move;
  return bytes + kNewLine;
}

// ---- Encoder ------------------------------------------------------------------------

// The type's strings with the probe's word on mode 2026.
void SERVEEncoderInit(SERVEEncoder* encoder, const SERVECaps& caps,
                      bool sync) {
  TERMCaps used = caps.encoder;
  used.syncBegin = sync ? kTERMSyncModeBegin : "";
  used.syncEnd = sync ? kTERMSyncModeEnd : "";
  TERMEncoderInit(&encoder->encoder, used);
}

// asciidemo-term's encoder.
void SERVEEncodeFrame(SERVEEncoder* encoder, const SERVEPicture* previous,
                      const SERVEPicture& next, std::string* out) {
  TERMEncodeFrame(&encoder->encoder, previous, next, out);
}

// ---- Synchronized output ---------------------------------------------------------------

// asciidemo-term's reading of the answers.
void SERVEReadProbe(const char* bytes, size_t count, bool complete,
                    SERVEProbe* probe) {
  TERMReplies replies = {};
  TERMScanReplies(bytes, count, complete, &replies);
  probe->answered = replies.attributesSeen && replies.pending == 0;
  probe->sync = TERMSyncSupported(replies);
  probe->keys = replies.keys;
}
