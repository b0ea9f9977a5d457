// tty screen — one terminal's output: the encoder for its capabilities,
// the picture on its screen and the next one, and whether the screen is
// known to show that picture. Each frame the caller hands over the canvas
// and what the screen shows of it and gets the bytes that take the screen
// there (only what changed, the whole picture when the screen's content
// is not known), sends them, and says when they did not all arrive
// or something else disturbed the screen. Nothing here writes to a
// terminal.
#pragma once

#include <cstdint>  // int32_t
#include <string>

#include "frontends/tty/tty_caps.h"
#include "frontends/tty/tty_encoder.h"
#include "frontends/tty/tty_picture.h"
#include "scr/scr.h"

// What one terminal shows and how it is changed.
struct TTYScreen {
  TTYEncoder encoder;      // the terminal's capabilities and moves
  TTYPicture pictures[2];   // the picture on the screen and the next one
  int32_t shown;            // index in pictures of the one on the screen
  bool known;               // the screen shows pictures[shown]
  std::string bytes;        // the latest frame's bytes
};

// Starts the screen of a terminal with those capabilities, its content
// not known (the first frame is drawn whole).
void TTYScreenInit(TTYScreen* screen, const TTYCaps& caps);

// Makes the picture of the canvas that shown says (TTYPictureShown) and
// returns the bytes that change the screen from the picture it shows to
// that one, as
// TTYEncodeFrame makes them (all of it when the content is not known or
// the size changed; empty when nothing changed). The new picture then
// counts as shown: when the bytes do not all reach the terminal, call
// TTYScreenForget. The bytes stay valid until the next call.
const std::string& TTYScreenNext(TTYScreen* screen, const SCR* canvas,
                                  const TTYShown& shown);

// Forgets what the screen shows (after a resize, a resume, a failed or
// partial write): the next frame is drawn whole.
void TTYScreenForget(TTYScreen* screen);
