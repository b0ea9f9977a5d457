// term encoder — the bytes that take a terminal from the picture it
// shows to the next one: only the cells that changed, reached with the
// shortest cursor moves the terminal's capabilities offer, the whole frame
// in one buffer, wrapped in the synchronized-output pair when the terminal
// takes it. Also the screen picture of a fitted canvas, the capabilities
// read from terminfo, and the reading of the terminal's answers to the
// synchronized-output query.
//
// The encoder needs no terminal: the capabilities come in as a plain record
// (tests give their own) and parameterised strings are expanded by
// terminfo's parameter engine (tiparm), which works without one. Expanded
// moves are kept per screen size, so a frame costs no expansion once they
// are known. No switches. Depends on term_program.h (the fitting rule),
// SCR and ncurses' terminfo functions.
#pragma once

#include <cstddef>  // size_t
#include <cstdint>  // int32_t
#include <string>
#include <vector>

#include "scr/scr.h"

// ---- Pictures -----------------------------------------------------------------

// What an empty cell shows.
constexpr char kTERMBlank = ' ';

// What a screen shows: one printable ASCII character per cell.
struct TERMPicture {
  int32_t width;            // columns of the screen, 0 or more
  int32_t height;           // rows of the screen, 0 or more
  std::vector<char> cells;  // height × width characters, row-major
};

// Fills *picture with a screen of columns × rows cells showing the canvas
// fitted and centred as TERMFitPicture and TERMPictureRow say, blank around
// it. Negative sizes count as 0.
void TERMPictureOf(const SCR* canvas, int32_t columns, int32_t rows,
                   TERMPicture* picture);

// ---- Capabilities -------------------------------------------------------------

// The terminal's strings the encoder uses, as terminfo holds them
// (parameterised ones unexpanded, rows and columns counted from 0); empty
// where the terminal has none.
struct TERMCaps {
  std::string moveTo;        // cup: to row %p1, column %p2; required
  std::string moveToColumn;  // hpa: to column %p1 of the same row
  std::string moveRight;     // cuf: right by %p1 columns
  std::string moveRightOne;  // cuf1: right by one column
  std::string moveDownOne;   // cud1: down one row (its column then unknown:
                             // a line feed may also return the carriage)
  std::string clearScreen;   // clear: all blank, cursor at the top left
  std::string plainText;     // sgr0: every attribute off
  std::string marginsOff;    // rmam: the last column does not wrap
  std::string marginsOn;     // smam: it wraps again
  bool autoMargins;          // am: a character in the last column wraps
  bool lateWrap;             // xenl: the wrap waits for the next character
  std::string syncBegin;     // begins a synchronized update; empty: none
  std::string syncEnd;       // ends it
};

// Reads the capabilities of the terminal type from terminfo; null reads the
// terminal ncurses has set up for this process. Padding ("$<5>") is taken
// out: the program sends no delays. The synchronized-output pair comes from
// the entry's "Sync" extension when it has one, else stays empty. False
// when terminfo does not know the type or it has no cup.
bool TERMCapsLookUp(const char* type, TERMCaps* caps);

// ---- Encoder --------------------------------------------------------------------

// A parameterised move, expanded once per value and kept, so that a frame
// costs a look-up per move. One that only prints its parameters in decimal
// (%p1%d, %p2%d, after an optional %i, with %% for a percent sign; xterm's
// and most terminals' moves) is expanded here from its pieces; any other
// goes through tiparm.
struct TERMMove {
  std::string format;                 // the capability; empty: none
  bool direct;                        // expanded from the pieces below
  int32_t increment;                  // direct: 1 after %i, else 0
  std::vector<std::string> texts;     // direct: text before each parameter,
                                      // and the text after the last
  std::vector<int32_t> parameters;    // direct: 0 or 1, which one is printed
  std::vector<std::string> expanded;  // by value, empty until used
};

// The capabilities and the moves prepared from them.
struct TERMEncoder {
  TERMCaps caps;          // what the terminal understands
  int32_t width;          // screen size the moves' caches are for
  int32_t height;
  TERMMove moveTo;        // cup, by cell (row × width + column)
  TERMMove moveToColumn;  // hpa, by column
  TERMMove moveRight;     // cuf, by distance
  int32_t shortestRowMove;  // no move along a row expands to fewer bytes
};

// Starts an encoder for a terminal with those capabilities.
void TERMEncoderInit(TERMEncoder* encoder, const TERMCaps& caps);

// Puts into *out the bytes that change a screen showing previous into one
// showing next: each cell that differs, reached by the shortest of the
// moves the terminal offers (rewriting unchanged cells included; to the
// next row, cud1 then hpa against cup). With no
// previous picture (null: unknown or disturbed) or one of another size, a
// full redraw: attributes off, screen cleared, every non-blank cell (every
// cell when the terminal cannot clear). Nothing when nothing changed;
// otherwise the bytes begin with syncBegin and end with syncEnd. No
// assumption is made about where the cursor starts; it ends wherever the
// last cell left it. A bottom-right cell that would scroll the screen is
// written with the margins off, or left out when they cannot be turned off.
void TERMEncodeFrame(TERMEncoder* encoder, const TERMPicture* previous,
                     const TERMPicture& next, std::string* out);

// ---- Synchronized output ------------------------------------------------------

// Asks whether the terminal knows mode 2026 (DECRQM), then for its primary
// device attributes (DA1), which every terminal answers: that answer ends
// the wait for the first.
constexpr char kTERMSyncQuery[] = "\033[?2026$p\033[c";
// Mode 2026 set and reset, for terminals that say they know it.
constexpr char kTERMSyncModeBegin[] = "\033[?2026h";
constexpr char kTERMSyncModeEnd[] = "\033[?2026l";

// The answers read so far.
struct TERMReplies {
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
void TERMScanReplies(const char* bytes, size_t count, bool complete,
                     TERMReplies* replies);

// Whether the answers say the terminal does synchronized output.
bool TERMSyncSupported(const TERMReplies& replies);
