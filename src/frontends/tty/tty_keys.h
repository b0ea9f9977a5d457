// tty keys — the keys among the codes read from a text terminal: the
// arrow keys and Home, in their control-sequence (CSI) and single-shift
// (SS3) forms, are handed out as the codes ncurses gives them; every other
// control sequence (a terminal's late answer, a key the reader does not
// know) is skipped whole, and an Escape is held until the next code, or a
// pause in the input, says whether it is the Escape key. The reader hands
// the keys to its caller, which decides what they do. Needs no terminal: it
// reads codes (bytes, or ncurses' decoded keys above 255, passed on as they
// are).
#pragma once

#include <cstdint>  // int32_t

// Where the reader is between two codes.
struct TTYKeyReader {
  int32_t state;      // kTTYKeysPlain, kTTYKeysEscape, kTTYKeysSequence
                      // or kTTYKeysShift
  int32_t parameter;  // inside a sequence: its first parameter so far
                      // (capped), 0 when none
  bool plain;         // inside a sequence: nothing but digits and ';' so
                      // far (a key's form, not a private one)
  bool later;         // inside a sequence: past its first parameter
};

constexpr int32_t kTTYKeysPlain = 0;     // codes are keys
constexpr int32_t kTTYKeysEscape = 1;    // an Escape is held
constexpr int32_t kTTYKeysSequence = 2;  // inside a control sequence
constexpr int32_t kTTYKeysShift = 3;     // inside a key's SS3 form

// A reader before the first code.
constexpr TTYKeyReader kTTYKeyReaderStart = {kTTYKeysPlain, 0, false,
                                               false};

constexpr int kTTYEscapeKey = 27;       // Escape, and the start of sequences
constexpr int32_t kTTYMostKeys = 2;     // keys one code can complete

// The keys decoded from their sequences: ncurses' KEY_DOWN, KEY_UP,
// KEY_LEFT, KEY_RIGHT and KEY_HOME, so that a key decoded by ncurses and
// one decoded here are the same code.
constexpr int kTTYKeyDown = 0402;
constexpr int kTTYKeyUp = 0403;
constexpr int kTTYKeyLeft = 0404;
constexpr int kTTYKeyRight = 0405;
constexpr int kTTYKeyHome = 0406;

// The keys a code completed, in the order they were typed.
struct TTYKeys {
  int32_t count;             // 0 .. kTTYMostKeys
  int codes[kTTYMostKeys];   // codes[0 .. count)
};

// Takes one code read from the terminal (not ncurses' ERR). An Escape
// followed at once by '[' (a control sequence) or by 'O' (a key's
// single-shift form) begins a sequence, read up to its final byte (0x40 ..
// 0x7E). ESC [ A .. D and ESC O A .. D (parameters allowed, as in
// ESC [ 1 ; 5 A) are Up, Down, Right and Left; ESC [ H, ESC O H, ESC [ 1 ~
// and ESC [ 7 ~ are Home; any other sequence is skipped. An Escape
// followed by anything else is the Escape key, handed out before that
// code. Returns the keys completed: none while an Escape is held or inside
// a sequence.
TTYKeys TTYKeyReaderFeed(TTYKeyReader* reader, int code);

// No more codes are waiting: a held Escape is the Escape key, handed out
// now. A sequence begun goes on with the next codes (an answer may arrive
// in pieces). Returns the keys completed: the Escape key or none.
TTYKeys TTYKeyReaderIdle(TTYKeyReader* reader);
