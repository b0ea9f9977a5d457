// serve keys — what a viewer's keys do in asciidemo-serve: end its own
// session, change its own view, or show the line of keys again.
#pragma once

#include <cstddef>  // size_t
#include <cstdint>  // int32_t

#include "frontends/tty/tty_keys.h"

// q, Q, Escape alone, Ctrl-C and Ctrl-D end that viewer's own session;
// Tab, the arrow keys, Home and '.' change its own view (the shared
// terminal library's tty_view.h) and '?' shows the line of keys again,
// each for that viewer alone; nothing a viewer types ever reaches the scene
// or another viewer. The keys are those the shared terminal library's key
// reader hands out, so an Escape that begins a key's sequence (ESC [ A for
// an arrow, ESC O A in application mode) is not the Escape key.
//
// Shows the line of keys again.
constexpr int kSERVEHelpKey = '?';

// View keys and '?' waiting to be acted on, in the order typed; more than
// kSERVEMostViewKeys between two looks are dropped.
constexpr int32_t kSERVEMostViewKeys = 32;
struct SERVEViewKeys {
  int32_t count;                   // 0 .. kSERVEMostViewKeys
  int codes[kSERVEMostViewKeys];   // codes[0 .. count)
};

// Feeds the bytes a viewer typed, in order, to its key reader; the view
// keys and '?' among the keys handed out are added to *viewKeys. True when
// one of the keys ends the session (the bytes after it are not looked at).
bool SERVEKeysFeed(TTYKeyReader* reader, const char* bytes, size_t count,
                   SERVEViewKeys* viewKeys);

// Nothing more came at once: a held Escape was the Escape key. True when
// that ends the session.
bool SERVEKeysIdle(TTYKeyReader* reader);
