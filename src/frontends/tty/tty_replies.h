// tty replies — the terminal's answers to the synchronized-output query:
// the query itself, the pair of mode 2026 for terminals that say they know
// it, and the reading of what came back, typed keys kept apart from the
// answers. Needs no terminal: it reads bytes.
#pragma once

#include <cstddef>  // size_t
#include <cstdint>  // int32_t
#include <string>

// ---- Synchronized output ------------------------------------------------------

// Asks whether the terminal knows mode 2026 (DECRQM), then for its primary
// device attributes (DA1), which every terminal answers: that answer ends
// the wait for the first.
constexpr char kTTYSyncQuery[] = "\033[?2026$p\033[c";
// Mode 2026 set and reset, for terminals that say they know it.
constexpr char kTTYSyncModeBegin[] = "\033[?2026h";
constexpr char kTTYSyncModeEnd[] = "\033[?2026l";

// The answers read so far.
struct TTYReplies {
  int32_t syncMode;     // DECRPM state of mode 2026 (0 unknown to the
                        // terminal, 1 set, 2 reset, 3 always set, 4 always
                        // reset); -1 while none came
  bool attributesSeen;  // the DA1 answer came: nothing more to wait for
  std::string keys;     // bytes that belong to no answer, in order
  size_t pending;       // bytes at the end that may begin an answer
};

// Reads everything the terminal sent since the query (all of it, each time
// more arrives). With complete set no more will be waited for: a started
// answer, ESC [ alone included, is dropped (a lone ESC is a key) and
// pending is 0.
void TTYScanReplies(const char* bytes, size_t count, bool complete,
                     TTYReplies* replies);

// Whether the query was answered in full: the DA1 answer came and no
// answer is left half read, so there is nothing more to wait for.
bool TTYRepliesAnswered(const TTYReplies& replies);

// Whether the answers say the terminal does synchronized output.
bool TTYSyncSupported(const TTYReplies& replies);
