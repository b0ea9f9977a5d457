// serve terminal types — their capabilities, cache and session bytes.
#include "frontends/serve/serve_terminal_types.h"

#include <curses.h>  // tiparm
#include <fcntl.h>   // open: the reserved descriptor
#include <unistd.h>  // close

#include <cctype>   // isalnum, tolower
#include <cstring>  // strlen
#include <map>

namespace {

constexpr size_t kMaxCachedTypes = 64;  // terminal types kept looked up
constexpr const char* kNewLine = "\r\n";
constexpr const char* kAnsiName = "ansi";  // the conservative set's name
constexpr const char* kReservePath = "/dev/null";  // opened to be kept

// ---- Module state ---------------------------------------------------------------------

// Terminal types looked up, by lower-cased name.
std::map<std::string, std::shared_ptr<const SERVECaps>> gCache;

// The descriptor kept for lookups; -1 while none is.
int gReserve = -1;

// ---- Helpers ----------------------------------------------------------------------------

// Looks the lower-cased type up; null when terminfo does not know it or it
// has no cup, *verdict saying which.
std::shared_ptr<const SERVECaps> lookUp(const std::string& type,
                                        SERVETypeVerdict* verdict) {
  auto caps = std::make_shared<SERVECaps>();
  bool listed = false;
  if (!TTYCapsLookUp(type.c_str(), &caps->caps, &listed)) {
    *verdict =
        listed ? SERVETypeVerdict::kNoCursor : SERVETypeVerdict::kUnknown;
    return nullptr;
  }
  *verdict = SERVETypeVerdict::kKnown;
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

// Whether the terminal has an alternate screen to enter and leave.
bool hasAlternate(const TTYCaps& caps) {
  return !caps.enterAlternate.empty() && !caps.leaveAlternate.empty();
}

// Whether the terminal can hide the cursor and show it again.
bool hidesCursor(const TTYCaps& caps) {
  return !caps.cursorHidden.empty() && !caps.cursorShown.empty();
}

}  // namespace

// ---- Terminal types ---------------------------------------------------------------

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

std::shared_ptr<const SERVECaps> SERVECapsOf(const char* type,
                                             SERVETypeVerdict* verdict) {
  SERVETypeVerdict found = SERVETypeVerdict::kUnknown;
  if (verdict == nullptr) verdict = &found;
  *verdict = SERVETypeVerdict::kUnknown;
  if (!SERVETypeAcceptable(type)) return nullptr;
  std::string name(type);
  for (char& c : name) c = static_cast<char>(std::tolower(c));
  const auto cached = gCache.find(name);
  if (cached != gCache.end()) {
    *verdict = SERVETypeVerdict::kKnown;
    return cached->second;
  }
  if (!SERVEReserveDescriptor()) {
    *verdict = SERVETypeVerdict::kNoDescriptor;
    return nullptr;
  }
  close(gReserve);
  gReserve = -1;
  std::shared_ptr<const SERVECaps> caps = lookUp(name, verdict);
  // Another process may have taken the freed descriptor first (the
  // system's limit): a type not found then may well be known.
  if (!SERVEReserveDescriptor() && *verdict == SERVETypeVerdict::kUnknown) {
    *verdict = SERVETypeVerdict::kNoDescriptor;
  }
  if (caps != nullptr && makeRoom()) gCache[name] = caps;
  return caps;
}

bool SERVEReserveDescriptor() {
  if (gReserve < 0) gReserve = open(kReservePath, O_RDONLY | O_CLOEXEC);
  return gReserve >= 0;
}

std::shared_ptr<const SERVECaps> SERVEAnsiCaps() {
  static const std::shared_ptr<const SERVECaps> ansi =
      std::make_shared<const SERVECaps>(SERVECaps{TTYAnsiCaps(), kAnsiName});
  return ansi;
}

// ---- Sessions -----------------------------------------------------------------------

std::string SERVEEnterBytes(const SERVECaps& caps) {
  std::string bytes;
  if (hasAlternate(caps.caps)) bytes += caps.caps.enterAlternate;
  if (hidesCursor(caps.caps)) bytes += caps.caps.cursorHidden;
  return bytes;
}

std::string SERVELeaveBytes(const SERVECaps& caps, int32_t rows) {
  std::string bytes = caps.caps.plainText;
  if (hidesCursor(caps.caps)) bytes += caps.caps.cursorShown;
  if (hasAlternate(caps.caps)) return bytes + caps.caps.leaveAlternate;
  const int32_t lastRow = rows > 0 ? rows - 1 : 0;
  const char* move = tiparm(caps.caps.moveTo.c_str(), lastRow, 0);
  if (move != nullptr) bytes += move;
  return bytes + kNewLine;
}
