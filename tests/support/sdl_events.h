// Test support: events pushed into SDL's queue as the keyboard and the
// window would send them, and the queue's length.
#pragma once

#include <SDL/SDL.h>
#include <gtest/gtest.h>

#include <cstdint>

// Pushes a press (down true) or release of the key symbol.
inline void PushKey(SDLKey symbol, bool down) {
  SDL_Event event = {};
  event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  event.key.type = event.type;
  event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  event.key.keysym.sym = symbol;
  ASSERT_EQ(SDL_PushEvent(&event), 0);
}

// Pushes an event of a type that carries no key (SDL_QUIT for the window's
// close request).
inline void PushOther(uint8_t type) {
  SDL_Event event = {};
  event.type = type;
  ASSERT_EQ(SDL_PushEvent(&event), 0);
}

// Number of events waiting in SDL's queue (up to 16).
inline int PendingEvents() {
  constexpr int kMostCounted = 16;
  SDL_Event events[kMostCounted];
  return SDL_PeepEvents(events, kMostCounted, SDL_PEEKEVENT, SDL_ALLEVENTS);
}
