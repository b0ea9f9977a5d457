// term screen — one terminal's output state.
#include "frontends/terminal/term_screen.h"

// ---- Screen ---------------------------------------------------------------------

// Nothing known yet; the pictures are made by the first frame.
void TERMScreenInit(TERMScreen* screen, const TERMCaps& caps) {
  TERMEncoderInit(&screen->encoder, caps);
  screen->shown = 0;
  screen->known = false;
  screen->bytes.clear();
}

// The next picture is made in the slot not on the screen, encoded against
// the one that is (when known), and the two change places.
const std::string& TERMScreenNext(TERMScreen* screen, const SCR* canvas,
                                  const TERMShown& shown) {
  const int32_t next = 1 - screen->shown;
  TERMPictureShown(canvas, shown, &screen->pictures[next]);
  const TERMPicture* previous =
      screen->known ? &screen->pictures[screen->shown] : nullptr;
  TERMEncodeFrame(&screen->encoder, previous, screen->pictures[next],
                  &screen->bytes);
  screen->shown = next;
  screen->known = true;
  return screen->bytes;
}

void TERMScreenForget(TERMScreen* screen) { screen->known = false; }
