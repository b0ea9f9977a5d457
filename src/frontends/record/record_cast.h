// record cast — the lines of a terminal recording in the asciicast version 2
// format: a JSON header, then one JSON array [time, "o", bytes] per frame,
// the bytes being what asciidemo-term writes for that frame (the shared
// terminal screen, frontends/terminal/term_screen.h). No switches. Depends
// on the C library.
#pragma once

#include <cstdint>  // int32_t, int64_t
#include <string>

// The terminal type whose terminfo strings a recording's bytes use.
constexpr const char* kRECCastTerminal = "xterm-256color";
// The recording's title.
constexpr const char* kRECCastTitle = "asciidemo";

// The header line of an asciicast version 2 recording of a terminal of
// columns × rows cells, line feed included.
std::string RECCastHeader(int32_t columns, int32_t rows);

// One output event line: the bytes written at frame / fps seconds (whole
// microseconds, rounded down), as a JSON string, line feed included.
std::string RECCastEvent(int64_t frame, int32_t fps, const std::string& bytes);
