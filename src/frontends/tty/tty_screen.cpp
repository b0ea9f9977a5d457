// tty screen — one terminal's output state.
#include "frontends/tty/tty_screen.h"

// ---- Screen ---------------------------------------------------------------------

// Nothing known yet; the pictures are made by the first frame.
void TTYScreenInit(TTYScreen* screen, const TTYCaps& caps) {
  TTYEncoderInit(&screen->encoder, caps);
  screen->shown = 0;
  screen->known = false;
  screen->bytes.clear();
}

// The next picture is made in the slot not on the screen, encoded against
// the one that is (when known), and the two change places.
const std::string& TTYScreenNext(TTYScreen* screen, const SCR* canvas,
                                  const TTYShown& shown) {
  const int32_t next = 1 - screen->shown;
  TTYPictureShown(canvas, shown, &screen->pictures[next]);
  const TTYPicture* previous =
      screen->known ? &screen->pictures[screen->shown] : nullptr;
  TTYEncodeFrame(&screen->encoder, previous, screen->pictures[next],
                  &screen->bytes);
  screen->shown = next;
  screen->known = true;
  return screen->bytes;
}

void TTYScreenForget(TTYScreen* screen) { screen->known = false; }
