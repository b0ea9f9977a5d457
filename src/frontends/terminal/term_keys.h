// term keys — the keys among the codes read from a text terminal: control
// sequences (a terminal's late answer, a key the reader of the terminal
// does not know) and keys in their single-shift form are skipped whole, and
// an Escape is held until the next code, or a pause in the input, says
// whether it is the Escape key. The reader hands the keys to its caller,
// which decides what they do. Needs no terminal: it reads codes (bytes, or
// ncurses' decoded keys above 255, passed on as they are). No switches.
// Depends on nothing.
#pragma once

#include <cstdint>  // int32_t

// Where the reader is between two codes.
struct TERMKeyReader {
  int32_t state;  // kTERMKeysPlain, kTERMKeysEscape or kTERMKeysSequence
};

constexpr int32_t kTERMKeysPlain = 0;     // codes are keys
constexpr int32_t kTERMKeysEscape = 1;    // an Escape is held
constexpr int32_t kTERMKeysSequence = 2;  // inside a control sequence

constexpr int kTERMEscapeKey = 27;       // Escape, and the start of sequences
constexpr int32_t kTERMMostKeys = 2;     // keys one code can complete

// The keys a code completed, in the order they were typed.
struct TERMKeys {
  int32_t count;              // 0 .. kTERMMostKeys
  int codes[kTERMMostKeys];   // codes[0 .. count)
};

// Takes one code read from the terminal (not ncurses' ERR). An Escape
// followed at once by '[' (a control sequence) or by 'O' (a key's
// single-shift form, such as ESC O A for Up or ESC O P for F1) begins a
// sequence, skipped up to its final byte (0x40 .. 0x7E); an Escape followed
// by anything else is the Escape key, handed out before that code. Returns
// the keys completed: none while an Escape is held or inside a sequence.
TERMKeys TERMKeyReaderFeed(TERMKeyReader* reader, int code);

// No more codes are waiting: a held Escape is the Escape key, handed out
// now. A sequence begun goes on with the next codes (an answer may arrive
// in pieces). Returns the keys completed: the Escape key or none.
TERMKeys TERMKeyReaderIdle(TERMKeyReader* reader);
