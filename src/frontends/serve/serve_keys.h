// serve keys — what a viewer's keys do in asciidemo-serve: q, Q, Escape
// alone, Ctrl-C and Ctrl-D end that viewer's own session; nothing a viewer
// types ever reaches the scene or another viewer. An Escape that begins a
// key's sequence (ESC [ A for an arrow, ESC O A in application mode) is not
// the Escape key: the sequence is skipped whole. No switches. Depends on
// nothing.
#pragma once

#include <cstddef>  // size_t
#include <cstdint>  // int32_t

// Where the filter is between two bytes.
struct SERVEKeys {
  int32_t state;  // kSERVEKeysPlain, kSERVEKeysEscape, kSERVEKeysSequence or
                  // kSERVEKeysSingleShift
};

constexpr int32_t kSERVEKeysPlain = 0;        // bytes are keys
constexpr int32_t kSERVEKeysEscape = 1;       // an Escape is held
constexpr int32_t kSERVEKeysSequence = 2;     // inside ESC [ ... final
constexpr int32_t kSERVEKeysSingleShift = 3;  // after ESC O: one more byte

// Takes the bytes a viewer typed, in order. True when one of them ends the
// session (the bytes after it are not looked at).
bool SERVEKeysFeed(SERVEKeys* keys, const char* bytes, size_t count);

// Nothing more came at once: a held Escape was the Escape key. True when
// that ends the session.
bool SERVEKeysIdle(SERVEKeys* keys);
