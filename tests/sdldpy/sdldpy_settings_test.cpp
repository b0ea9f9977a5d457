// Tests of the display's build setting, the video flags word, under SDL's
// dummy video driver: windowed until the program sets another, and every
// later mode uses the word set, as the full-screen program's does.
#include <SDL/SDL.h>
#include <gtest/gtest.h>

#include <cstdint>

#include "sdldpy/sdldpy.h"

namespace {

TEST(SdldpySettingsTest, ModesUseTheWordInEffect) {
  EXPECT_EQ(SDLDPYVideoFlags(), kSDLDPYFlagsWindowed) << "the default";
  const std::pair<const char*, uint32_t> cases[] = {
      {"full screen", kSDLDPYFlagsFullScreen},
      {"windowed again", kSDLDPYFlagsWindowed},
  };
  for (const auto& [description, flags] : cases) {
    SCOPED_TRACE(description);
    SDLDPYSetVideoFlags(flags);
    EXPECT_EQ(SDLDPYVideoFlags(), flags);
    SDLDPY* display = SDLDPYNew();
    ASSERT_NE(display, nullptr);
    SDLDPYSetMode(display, 64, 48);
    EXPECT_EQ(display->width, 64);
    EXPECT_EQ(display->height, 48);
    // The dummy driver keeps exactly the full-screen bit of the flags it is
    // given on the screen surface.
    const SDL_Surface* screen = SDL_GetVideoSurface();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->flags & SDL_FULLSCREEN, flags & SDL_FULLSCREEN);
    SDLDPYFree(&display);
    SDL_Quit();
  }
}

}  // namespace
