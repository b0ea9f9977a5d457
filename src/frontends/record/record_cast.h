// record cast — the lines of a terminal recording in the asciicast version 2
// format: a JSON header, then one JSON array [time, "o", bytes] per frame,
// the bytes being what asciidemo-term writes for that frame (the shared
// terminal screen, frontends/tty/tty_screen.h), the first frame's
// after the bytes that hide the cursor; then one more event that gives the
// terminal back to a prompt.
#pragma once

#include <cstdint>  // int32_t, int64_t
#include <string>

#include "frontends/tty/tty_caps.h"

// The terminal type whose terminfo strings a recording's bytes use.
constexpr const char* kRECCastTerminal = "xterm-256color";
// The recording's title.
constexpr const char* kRECCastTitle = "asciidemo";

// The header line of an asciicast version 2 recording of a terminal of
// columns × rows cells, line feed included.
std::string RECCastHeader(int32_t columns, int32_t rows);

// The bytes before the first frame's: the cursor hidden (civis), where the
// terminal can also show it again (cnorm); empty otherwise.
std::string RECCastBeginBytes(const TTYCaps& caps);

// The bytes of the event after the last frame, so that a player leaves the
// terminal ready for a prompt: every attribute off (sgr0) and the cursor
// shown (cnorm, where RECCastBeginBytes hid it). The picture stays.
std::string RECCastEndBytes(const TTYCaps& caps);

// One output event line: the bytes written at frame / fps seconds (whole
// microseconds, rounded down), as a JSON string, line feed included.
std::string RECCastEvent(int64_t frame, int32_t fps, const std::string& bytes);
