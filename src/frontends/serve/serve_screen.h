// serve screen — the terminal side of asciidemo-serve in one place: the
// picture of the canvas fitted to a viewer's window, what a terminal type
// can do (from terminfo, or a conservative ANSI set), the bytes from one
// picture to the next, the bytes that begin and end a session, and the
// synchronized-output probe with the reading of its answers. All of it is
// asciidemo-term's own (its fitting rule, its frame encoder, its probe),
// so a viewer sees what asciidemo-term would show in the same window.
//
// The capabilities of a terminal type named by a viewer are looked up only
// for a name that passes SERVETypeAcceptable, lower-cased (terminal types
// are case-insensitive on the wire), and kept in a bounded cache. The
// conservative set: cup, clear, sgr0, civis and cnorm of ANSI/VT100
// terminals; no column or relative moves, no alternate screen, the
// bottom-right cell left out (it may scroll). Strings with padding
// ("$<5>") are left out rather than sent with it. No switches. Depends on
// asciidemo-term's encoder and fitting rule, SCR and ncurses' terminfo
// functions.
#pragma once

#include <cstddef>  // size_t
#include <cstdint>  // int32_t
#include <memory>
#include <string>

#include "frontends/term/term_encoder.h"
#include "frontends/term/term_program.h"
#include "scr/scr.h"

// ---- Rates ----------------------------------------------------------------------

constexpr int32_t kSERVEDefaultFps = kTERMDefaultFps;  // as asciidemo-term
constexpr int32_t kSERVEMaxFps = kTERMMaxFps;

// ---- Pictures -------------------------------------------------------------------

// What a viewer's screen shows: one printable character per cell.
using SERVEPicture = TERMPicture;

// Fills *picture with a screen of columns × rows cells showing the canvas
// fitted and centred by asciidemo-term's rule, blank around it.
void SERVEPictureOf(const SCR* canvas, int32_t columns, int32_t rows,
                    SERVEPicture* picture);

// ---- Terminal types ---------------------------------------------------------------

constexpr size_t kSERVEMaxTypeLength = 40;  // longest type name looked up

// What the server uses of a terminal type.
struct SERVECaps {
  TERMCaps encoder;            // the encoder's strings; its synchronized-
                               // output pair stays empty (SERVEEncoderInit
                               // sets it from the probe)
  std::string enter;           // at a session's start: the alternate screen
                               // (smcup) and the cursor hidden (civis),
                               // where the type has them
  std::string attributesOff;   // sgr0
  std::string cursorShown;     // cnorm; empty when none
  std::string leaveAlternate;  // rmcup; empty without an alternate screen
  std::string name;            // the terminfo entry looked up, or "ansi"
};

// Whether a type name from the network may be looked up: 1 to
// kSERVEMaxTypeLength characters of A-Z, a-z, 0-9, '.', '_', '+' and '-',
// not beginning with '.'.
bool SERVETypeAcceptable(const char* type);

// The capabilities of the terminal type from terminfo, lower-cased; the
// same record for the same type while it stays in the cache. Null when the
// name is not acceptable, terminfo does not know it or it cannot move the
// cursor to a cell (use SERVEAnsiCaps then).
std::shared_ptr<const SERVECaps> SERVECapsOf(const char* type);

// The conservative ANSI set, for unknown types and clients that name none.
std::shared_ptr<const SERVECaps> SERVEAnsiCaps();

// The bytes that end a session on a screen of rows rows: attributes off,
// cursor shown, then the alternate screen left, or without one the cursor
// to the start of a new line below the last row.
std::string SERVELeaveBytes(const SERVECaps& caps, int32_t rows);

// ---- Encoder ------------------------------------------------------------------------

// The frame encoder of one kind of screen, with the moves it keeps.
struct SERVEEncoder {
  TERMEncoder encoder;  // asciidemo-term's encoder
};

// Starts an encoder for those capabilities; sync wraps every frame in
// mode 2026's set and reset (for a terminal that answered the probe so).
void SERVEEncoderInit(SERVEEncoder* encoder, const SERVECaps& caps,
                      bool sync);

// Puts into *out the bytes that change a screen showing previous into one
// showing next, in asciidemo-term's way: a full redraw when previous is null
// or of another size, nothing when nothing changed.
void SERVEEncodeFrame(SERVEEncoder* encoder, const SERVEPicture* previous,
                      const SERVEPicture& next, std::string* out);

// ---- Synchronized output ---------------------------------------------------------------

// asciidemo-term's question: mode 2026 known? then the device attributes.
constexpr const char* kSERVESyncQuery = kTERMSyncQuery;

// What the answers to the probe said.
struct SERVEProbe {
  bool answered;     // the device attributes came, nothing half-read
  bool sync;         // the terminal does synchronized output
  std::string keys;  // bytes that were typed, not answers, in order
};

// Reads everything received since the query. With complete set no more
// will be waited for.
void SERVEReadProbe(const char* bytes, size_t count, bool complete,
                    SERVEProbe* probe);
