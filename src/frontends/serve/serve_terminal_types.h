// serve terminal types — what asciidemo-serve takes from a viewer's
// terminal type: its capabilities, one record per type, and the bytes that
// begin and end a session on it.
#pragma once

#include <cstddef>  // size_t
#include <cstdint>  // int32_t
#include <memory>
#include <string>

#include "frontends/tty/tty_caps.h"

// ---- Terminal types ---------------------------------------------------------------

constexpr size_t kSERVEMaxTypeLength = 40;  // longest type name looked up

// The capabilities come from the shared terminal library (terminfo, or its
// conservative ANSI set for a type that is not known), so a viewer sees
// what asciidemo-term would show in the same window. Those of a type named
// by a viewer are looked up only for a name that passes
// SERVETypeAcceptable, lower-cased (terminal types are case-insensitive on
// the wire), through a descriptor kept in reserve, and kept in a bounded
// cache.
//
// What the server uses of a terminal type.
struct SERVECaps {
  TTYCaps caps;     // the terminal's strings (a synchronized-output pair
                     // from terminfo goes unused: SERVEJoin sets mode
                     // 2026's where the probe's answers say so)
  std::string name;  // the terminfo entry looked up, or "ansi"
};

// Whether a type name from the network may be looked up: 1 to
// kSERVEMaxTypeLength characters of A-Z, a-z, 0-9, '.', '_', '+' and '-',
// not beginning with '.'.
bool SERVETypeAcceptable(const char* type);

// What a terminal type comes to.
enum class SERVETypeVerdict : uint8_t {
  kKnown,         // terminfo's entry, which moves the cursor to any cell
  kUnknown,       // not acceptable, or not in terminfo: the ANSI set serves
  kNoCursor,      // in terminfo, but it cannot move the cursor to a cell
                  // (dumb, a hard-copy terminal)
  kNoDescriptor,  // not known: no descriptor was left to read terminfo with
};

// The capabilities of the terminal type from terminfo, lower-cased; the
// same record for the same type while it stays in the cache. Null when the
// name is not acceptable, terminfo does not know it or it cannot move the
// cursor to a cell (use SERVEAnsiCaps then; for the last, or when no
// descriptor was left for the lookup, turn the viewer away); *verdict,
// when given, says which.
std::shared_ptr<const SERVECaps> SERVECapsOf(
    const char* type, SERVETypeVerdict* verdict = nullptr);

// Keeps one descriptor in reserve for reading terminfo: a lookup frees it
// for its moment, so that running out of descriptors never makes a known
// type look unknown. Call it at start, while descriptors are plentiful; a
// lookup that finds none kept takes one first (and fails without one).
// False when none could be kept.
bool SERVEReserveDescriptor();

// The conservative ANSI set, for unknown types and clients that name none;
// one record, made once.
std::shared_ptr<const SERVECaps> SERVEAnsiCaps();

// ---- Sessions -----------------------------------------------------------------------

// The bytes that begin a session: the alternate screen (smcup) and the
// cursor hidden (civis), each only where the type also has the string that
// undoes it (rmcup, cnorm); empty when it has neither pair.
std::string SERVEEnterBytes(const SERVECaps& caps);

// The bytes that end a session on a screen of rows rows: attributes off,
// cursor shown, then the alternate screen left, or without one the cursor
// to the start of a new line below the last row.
std::string SERVELeaveBytes(const SERVECaps& caps, int32_t rows);
