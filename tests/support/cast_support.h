// Test support: reading terminal recordings in the asciicast version 2
// format — the header line and the events [time, "kind", "data"] — with a
// JSON string decoder of its own (escapes \" \\ \/ \b \f \n \r \t and
// \u00XX, the only ones a recording of bytes needs).
#pragma once

#include <cstdlib>  // strtod, strtol
#include <sstream>
#include <string>
#include <vector>

// One event of a recording.
struct CastEvent {
  double time = -1;  // seconds from the start
  std::string kind;  // "o" for output
  std::string data;  // the bytes, decoded
};

// Decodes the JSON string whose opening quote is at text[*at]; moves *at
// past its closing quote. False when it is malformed.
inline bool ReadJsonString(const std::string& text, size_t* at,
                           std::string* out) {
  if (*at >= text.size() || text[*at] != '"') return false;
  out->clear();
  for (size_t i = *at + 1; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      *at = i + 1;
      return true;
    }
    if (c != '\\') {
      out->push_back(c);
      continue;
    }
    if (++i >= text.size()) return false;
    const std::string simple = "\"\\/bfnrt";
    const std::string meant = "\"\\/\b\f\n\r\t";
    const size_t which = simple.find(text[i]);
    if (which != std::string::npos) {
      out->push_back(meant[which]);
    } else if (text[i] == 'u' && i + 4 < text.size() &&
               text.compare(i + 1, 2, "00") == 0) {
      out->push_back(static_cast<char>(
          std::strtol(text.substr(i + 3, 2).c_str(), nullptr, 16)));
      i += 4;
    } else {
      return false;
    }
  }
  return false;
}

// Parses an event line: [time, "kind", "data"]. False when malformed.
inline bool ParseCastEvent(const std::string& line, CastEvent* event) {
  if (line.empty() || line[0] != '[') return false;
  char* end = nullptr;
  event->time = std::strtod(line.c_str() + 1, &end);
  size_t at = size_t(end - line.c_str());
  if (line.compare(at, 2, ", ") != 0) return false;
  at += 2;
  if (!ReadJsonString(line, &at, &event->kind)) return false;
  if (line.compare(at, 2, ", ") != 0) return false;
  at += 2;
  if (!ReadJsonString(line, &at, &event->data)) return false;
  return line.compare(at, std::string::npos, "]") == 0;
}

// The lines of a recording, without their line feeds.
inline std::vector<std::string> CastLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}
