// serve keys — what a viewer's keys do in asciidemo-serve: q, Q, Escape
// alone, Ctrl-C and Ctrl-D end that viewer's own session; nothing a viewer
// types ever reaches the scene or another viewer. The keys are those the
// shared terminal library's key reader hands out, so an Escape that begins
// a key's sequence (ESC [ A for an arrow, ESC O A in application mode) is
// not the Escape key: the sequence is skipped whole. No switches. Depends on
// the shared key reader.
#pragma once

#include <cstddef>  // size_t

#include "frontends/terminal/term_keys.h"

// Feeds the bytes a viewer typed, in order, to its key reader. True when
// one of the keys handed out ends the session (the bytes after it are not
// looked at).
bool SERVEKeysFeed(TERMKeyReader* reader, const char* bytes, size_t count);

// Nothing more came at once: a held Escape was the Escape key. True when
// that ends the session.
bool SERVEKeysIdle(TERMKeyReader* reader);
