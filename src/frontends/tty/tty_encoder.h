// tty encoder — the bytes that take a terminal from the picture it
// shows to the next one: only the cells that changed, reached with the
// shortest cursor moves the terminal's capabilities offer, the whole frame
// in one buffer, wrapped in the synchronized-output pair when the terminal
// takes it.
//
// The encoder needs no terminal: the capabilities come in as a plain record
// (tests give their own) and parameterised strings are expanded by
// terminfo's parameter engine (tiparm), which works without one. Expanded
// moves are kept per screen size, so a frame costs no expansion once they
// are known; those caches are the encoder's bulk, so screens of one size
// and one kind of terminal can share one encoder, which reads the pictures
// it is given and keeps none.
#pragma once

#include <cstdint>  // int32_t
#include <string>
#include <vector>

#include "frontends/tty/tty_caps.h"
#include "frontends/tty/tty_picture.h"

// ---- Encoder --------------------------------------------------------------------

// A parameterised move, expanded once per value and kept, so that a frame
// costs a look-up per move. One that only prints its parameters in decimal
// (%p1%d, %p2%d, after an optional %i, with %% for a percent sign; xterm's
// and most terminals' moves) is expanded here from its pieces; any other
// goes through tiparm.
struct TTYMove {
  std::string format;                 // the capability; empty: none
  bool direct;                        // expanded from the pieces below
  int32_t increment;                  // direct: 1 after %i, else 0
  std::vector<std::string> texts;     // direct: text before each parameter,
                                      // and the text after the last
  std::vector<int32_t> parameters;    // direct: 0 or 1, which one is printed
  std::vector<std::string> expanded;  // by value, empty until used
};

// The capabilities and the moves prepared from them.
struct TTYEncoder {
  TTYCaps caps;           // what the terminal understands
  int32_t width;          // screen size the moves' caches are for
  int32_t height;
  TTYMove moveTo;        // cup, by cell (row × width + column)
  TTYMove moveToColumn;  // hpa, by column
  TTYMove moveRight;        // cuf, by distance
  int32_t shortestRowMove;  // no move along a row expands to fewer bytes
};

// Starts an encoder for a terminal with those capabilities.
void TTYEncoderInit(TTYEncoder* encoder, const TTYCaps& caps);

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
void TTYEncodeFrame(TTYEncoder* encoder, const TTYPicture* previous,
                     const TTYPicture& next, std::string* out);
