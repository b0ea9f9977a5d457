// record cast — asciicast version 2 lines.
#include <cinttypes>  // PRId64
#include <cstdio>     // snprintf
#include <string>

#include "frontends/loop/pacer.h"
#include "frontends/record/record_cast.h"

namespace {

constexpr size_t kLineBytes = 256;  // room for a header or an event's start
constexpr unsigned char kFirstPlain = 0x20;  // lower bytes are escaped
constexpr unsigned char kLastPlain = 0x7E;   // and so are higher ones

// The bytes as the inside of a JSON string: quote and backslash escaped,
// every byte outside printable ASCII as \u00XX.
void appendJsonString(const std::string& bytes, std::string* out) {
  static const char kHex[] = "0123456789abcdef";
  for (const char c : bytes) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out->push_back('\\');
      out->push_back(c);
    } else if (byte >= kFirstPlain && byte <= kLastPlain) {
      out->push_back(c);
    } else {
      out->append("\\u00");
      out->push_back(kHex[byte >> 4]);
      out->push_back(kHex[byte & 0xF]);
    }
  }
}

// Whether the terminal can hide the cursor and show it again.
bool hidesCursor(const TTYCaps& caps) {
  return !caps.cursorHidden.empty() && !caps.cursorShown.empty();
}

}  // namespace

std::string RECCastHeader(int32_t columns, int32_t rows) {
  char line[kLineBytes];
  std::snprintf(line, sizeof line,
                "{\"version\": 2, \"width\": %d, \"height\": %d, "
                "\"title\": \"%s\", \"env\": {\"TERM\": \"%s\"}}\n",
                columns, rows, kRECCastTitle, kRECCastTerminal);
  return line;
}

// civis with its pair.
std::string RECCastBeginBytes(const TTYCaps& caps) {
  return hidesCursor(caps) ? caps.cursorHidden : std::string();
}

// sgr0, then cnorm with its pair.
std::string RECCastEndBytes(const TTYCaps& caps) {
  return caps.plainText + (hidesCursor(caps) ? caps.cursorShown : "");
}

// Time in whole microseconds, so the same frame always gets the same text.
std::string RECCastEvent(int64_t frame, int32_t fps, const std::string& bytes) {
  const int64_t microseconds = frame * kPACEMicrosecondsPerSecond / fps;
  char start[kLineBytes];
  std::snprintf(start, sizeof start, "[%" PRId64 ".%06" PRId64 ", \"o\", \"",
                microseconds / kPACEMicrosecondsPerSecond,
                microseconds % kPACEMicrosecondsPerSecond);
  std::string line = start;
  appendJsonString(bytes, &line);
  line += "\"]\n";
  return line;
}
