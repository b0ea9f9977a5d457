// tty caps — what a text terminal understands, as the strings the frame
// encoder and a session's start and end send: read from the terminfo
// database for a terminal type (the one place that sets terminfo up), or
// a conservative set that every ANSI (VT100-like) terminal takes, for a
// terminal whose type is not known.
#pragma once

#include <string>

// The terminal's strings, as terminfo holds them (parameterised ones
// unexpanded, rows and columns counted from 0, padding taken out); empty
// where the terminal has none.
struct TTYCaps {
  std::string moveTo;          // cup: to row %p1, column %p2; required
  std::string moveToColumn;    // hpa: to column %p1 of the same row
  std::string moveRight;       // cuf: right by %p1 columns
  std::string moveRightOne;    // cuf1: right by one column
  std::string moveDownOne;     // cud1: down one row (its column then
                               // unknown: a line feed may also return the
                               // carriage)
  std::string clearScreen;     // clear: all blank, cursor at the top left
  std::string plainText;       // sgr0: every attribute off
  std::string marginsOff;      // rmam: the last column does not wrap
  std::string marginsOn;       // smam: it wraps again
  bool autoMargins;            // am: a character in the last column wraps
  bool lateWrap;               // xenl: the wrap waits for the next character
  std::string syncBegin;       // begins a synchronized update; empty: none
  std::string syncEnd;         // ends it
  std::string enterAlternate;  // smcup: to the alternate screen (not used
                               // by the encoder: for a session's start)
  std::string leaveAlternate;  // rmcup: back to the normal screen
  std::string cursorHidden;    // civis: the cursor made invisible
  std::string cursorShown;     // cnorm: the cursor shown as usual
};

// Reads the capabilities of the terminal type from terminfo, beside any
// terminal ncurses has set up for this process (which stays current). The
// synchronized-output pair comes from the entry's "Sync" extension when it
// has one, else stays empty. False when type is null, terminfo does not
// know the type or it has no cup; *caps is then unspecified. *listed, when
// given, says whether terminfo knows the type at all (also one without cup,
// such as dumb or a hard-copy terminal).
bool TTYCapsLookUp(const char* type, TTYCaps* caps, bool* listed = nullptr);

// The conservative set for a terminal whose type is not known: the ANSI
// (ECMA-48) and VT100 strings for cup, clear, sgr0, civis and cnorm, with
// auto-margins that wrap at once (the bottom-right cell is left out); no
// column or relative moves, no alternate screen, no synchronized output.
TTYCaps TTYAnsiCaps();
