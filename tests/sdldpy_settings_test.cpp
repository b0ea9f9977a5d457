// Tests of the module library linked on its own, under SDL's dummy video
// driver: a program that defines no build settings links and runs with the
// windowed video flags, and a program that defines its own flags word
// (the full-screen one) gets its own.
//
// Built twice: as sdldpy_settings_test, defining nothing, and as
// sdldpy_own_settings_test with ASCIIDEMO_OWN_VIDEO_FLAGS=1, defining
// SDLDPYVideoFlags as the full-screen program does.
#include <SDL/SDL.h>
#include <gtest/gtest.h>

#include <cstdint>

#include "sdldpy/sdldpy.h"

#ifndef ASCIIDEMO_OWN_VIDEO_FLAGS
#define ASCIIDEMO_OWN_VIDEO_FLAGS 0
#endif

#if ASCIIDEMO_OWN_VIDEO_FLAGS
const uint32_t SDLDPYVideoFlags = kSDLDPYFlagsFullScreen;
#endif

namespace {

// The flags word this program must see.
constexpr uint32_t kExpectedFlags =
    ASCIIDEMO_OWN_VIDEO_FLAGS ? kSDLDPYFlagsFullScreen : kSDLDPYFlagsWindowed;

TEST(SdldpySettingsTest, TheModesUseTheFlagsInEffect) {
  EXPECT_EQ(SDLDPYVideoFlags, kExpectedFlags);
  SDLDPY* display = SDLDPYNew();
  ASSERT_NE(display, nullptr);
  SDLDPYSetMode(display, 64, 48);
  EXPECT_EQ(display->width, 64);
  EXPECT_EQ(display->height, 48);
  // The dummy driver keeps exactly the full-screen bit of the flags it is
  // given on the screen surface.
  const SDL_Surface* screen = SDL_GetVideoSurface();
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(screen->flags & SDL_FULLSCREEN, kExpectedFlags & SDL_FULLSCREEN);
  SDLDPYFree(&display);
  SDL_Quit();
}

}  // namespace
