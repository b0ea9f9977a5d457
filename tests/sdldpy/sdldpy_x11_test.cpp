// Tests of the display on a real X server: a private Xvfb at 24 bits per
// pixel, whose screen SDL opens as a 32-bit surface, so that colours can be
// checked exactly, and where SDLDPYShowImageScaled writes straight into the
// screen.
#include <SDL/SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "img/img.h"
#include "sdldpy/sdldpy.h"
#include "support/image_support.h"
#include "support/xvfb.h"
#include "util/util.h"

namespace {

constexpr uint32_t kSentinel = 0x00123456;    // screen value no test shows
constexpr uint32_t kColourMask = 0x00FFFFFF;  // the screen's colour bits

// Each test gets its own X server and a 640 × 480 display on it, and ends
// without a display and with SDL shut down.
class SdldpyX11Test : public testing::Test {
 protected:
  void SetUp() override {
    server_ = std::make_unique<XvfbServer>();
    ASSERT_FALSE(server_->display().empty()) << "Xvfb did not start";
    setenv("DISPLAY", server_->display().c_str(), 1);
    unsetenv("SDL_VIDEODRIVER");
    display_ = SDLDPYNew();
    ASSERT_NE(display_, nullptr);
    SDLDPYSetMode(display_, 640, 480);
    ASSERT_EQ(display_->bpp, 32);
  }

  void TearDown() override {
    if (SDLDPYCurrent() != nullptr) SDLDPYFree(&display_);
    SDL_Quit();
    server_.reset();
  }

  std::unique_ptr<XvfbServer> server_;
  SDLDPY* display_ = nullptr;
};

// A new image of random colours, 0 (black) among them, from the seed.
IMG* RandomColours(int32_t width, int32_t height, uint32_t seed) {
  std::mt19937 random(seed);
  return RandomImage(random, width, height, RandomPixels::kColoursAndBlack);
}

// Sets every screen pixel to the value.
void FillScreen(uint32_t value) {
  SDL_Surface* screen = SDL_GetVideoSurface();
  SDL_LockSurface(screen);
  for (int y = 0; y < screen->h; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(
        static_cast<uint8_t*>(screen->pixels) + y * screen->pitch);
    for (int x = 0; x < screen->w; ++x) row[x] = value;
  }
  SDL_UnlockSurface(screen);
}

// The colour of screen pixel (x, y) as 0x00RRGGBB.
uint32_t ScreenPixel(int x, int y) {
  SDL_Surface* screen = SDL_GetVideoSurface();
  const auto* row = reinterpret_cast<const uint32_t*>(
      static_cast<const uint8_t*>(screen->pixels) + y * screen->pitch);
  return row[x] & kColourMask;
}

// Every screen pixel's colour, row by row.
std::vector<uint32_t> ScreenPixels() {
  SDL_Surface* screen = SDL_GetVideoSurface();
  std::vector<uint32_t> pixels;
  for (int y = 0; y < screen->h; ++y) {
    for (int x = 0; x < screen->w; ++x) pixels.push_back(ScreenPixel(x, y));
  }
  return pixels;
}

TEST_F(SdldpyX11Test, ScreenIs32BitWithRedGreenBlueBytes) {
  const SDL_PixelFormat* format = SDL_GetVideoSurface()->format;
  EXPECT_EQ(format->Rmask, 0x00FF0000u);
  EXPECT_EQ(format->Gmask, 0x0000FF00u);
  EXPECT_EQ(format->Bmask, 0x000000FFu);
}

TEST_F(SdldpyX11Test, ShowImageShowsExactColoursOpaque) {
  FillScreen(kSentinel);
  IMG* image = RandomColours(640, 480, 3);
  SDLDPYShowImage(display_, image);
  for (int32_t y = 0; y < 480; ++y) {
    for (int32_t x = 0; x < 640; ++x) {
      ASSERT_EQ(ScreenPixel(x, y), image->pixels[y * 640 + x])
          << "at " << x << "," << y;
    }
  }
  IMGFree(&image);
}

TEST_F(SdldpyX11Test, ShowImageOfASmallImageKeepsTheRest) {
  FillScreen(kSentinel);
  IMG* image = RandomColours(320, 200, 4);
  SDLDPYShowImage(display_, image);
  EXPECT_EQ(ScreenPixel(0, 0), image->pixels[0]);
  EXPECT_EQ(ScreenPixel(319, 199), image->pixels[199 * 320 + 319]);
  EXPECT_EQ(ScreenPixel(320, 0), kSentinel);
  EXPECT_EQ(ScreenPixel(0, 200), kSentinel);
  EXPECT_EQ(ScreenPixel(639, 479), kSentinel);
  IMGFree(&image);
}

TEST_F(SdldpyX11Test, ShowImageOfATallImageShowsItsTopRows) {
  IMG* image = RandomColours(640, 600, 5);
  SDLDPYShowImage(display_, image);
  for (int32_t x = 0; x < 640; ++x) {
    ASSERT_EQ(ScreenPixel(x, 479), image->pixels[479 * 640 + x]) << x;
  }
  IMGFree(&image);
}

TEST_F(SdldpyX11Test, ShowImageOfAWideImageShowsItsTopLeftPart) {
  FillScreen(kSentinel);
  IMG* image = RandomColours(700, 500, 6);
  SDLDPYShowImage(display_, image);
  for (int32_t y = 0; y < 480; ++y) {
    for (int32_t x = 0; x < 640; ++x) {
      ASSERT_EQ(ScreenPixel(x, y), image->pixels[y * 700 + x])
          << "at " << x << "," << y;
    }
  }
  IMGFree(&image);
}

TEST_F(SdldpyX11Test, CopyImageWritesEveryRowAtTheScreensPitch) {
  FillScreen(kSentinel);
  IMG* image = RandomColours(640, 480, 7);
  SDLDPYCopyImage(display_, image);
  for (int32_t y = 0; y < 480; ++y) {
    for (int32_t x = 0; x < 640; ++x) {
      ASSERT_EQ(ScreenPixel(x, y), image->pixels[y * 640 + x])
          << "at " << x << "," << y;
    }
  }
  IMGFree(&image);
}

TEST_F(SdldpyX11Test, ShowPixelsLendsThePixelsOnlyWhilePresenting) {
  SDL_Surface* screen = SDL_GetVideoSurface();
  void* own = screen->pixels;
  FillScreen(kSentinel);
  IMG* image = RandomColours(640, 480, 8);
  SDLDPYShowPixels(display_, image);
  EXPECT_EQ(screen->pixels, own);
  EXPECT_EQ(ScreenPixel(0, 0), kSentinel);
  IMGFree(&image);
}

TEST_F(SdldpyX11Test, ShowImageScaledShowsWhatShowImageShowsOfTheScaledCopy) {
  struct ScaledCase {
    const char* description;
    int32_t width, height;              // the image's
    int32_t scale;
    int32_t screenWidth, screenHeight;  // the mode's
  };
  const ScaledCase cases[] = {
      {"scale 1, the whole screen", 640, 480, 1, 640, 480},
      {"scale 2, the whole screen", 320, 240, 2, 640, 480},
      {"scale 3, one column left over", 213, 160, 3, 640, 480},
      // 202 pixels a row: steps of four source pixels, then two more.
      {"scale 2, a small image: the rest kept", 101, 50, 2, 640, 480},
      {"scale 2, larger than the screen", 401, 300, 2, 640, 480},
      {"scale 7, both edges cut through a block", 100, 80, 7, 640, 480},
      // Rows 2,548 bytes apart: not 16-byte aligned every other row.
      {"scale 2 on an odd-sized screen", 320, 240, 2, 637, 479},
      {"scale 1, larger than the screen", 700, 500, 1, 640, 480},
  };
  uint32_t seed = 10;
  for (const ScaledCase& c : cases) {
    SCOPED_TRACE(c.description);
    SDLDPYSetMode(display_, c.screenWidth, c.screenHeight);
    ASSERT_EQ(display_->bpp, 32);
    IMG* image = RandomColours(c.width, c.height, ++seed);
    IMG* scaled = IMGScale(image, c.width * c.scale, c.height * c.scale);
    FillScreen(kSentinel);
    SDLDPYShowImage(display_, scaled);
    const std::vector<uint32_t> expected = ScreenPixels();
    FillScreen(kSentinel);
    SDLDPYShowImageScaled(display_, image, c.scale);
    EXPECT_TRUE(ScreenPixels() == expected);
    IMGFree(&scaled);
    IMGFree(&image);
  }
}

TEST_F(SdldpyX11Test, ShowImageScaledWritesTheScreenWithNothingAllocated) {
  IMG* image = RandomColours(320, 240, 20);
  FillScreen(kSentinel);
  // Any image or copy made on the way would now fail and show nothing.
  MEMFailAfter(0);
  SDLDPYShowImageScaled(display_, image, 2);
  MEMFailAfter(-1);
  int wrong = 0;
  for (int32_t y = 0; y < 480; ++y) {
    for (int32_t x = 0; x < 640; ++x) {
      if (ScreenPixel(x, y) != image->pixels[y / 2 * 320 + x / 2]) ++wrong;
    }
  }
  EXPECT_EQ(wrong, 0);
  IMGFree(&image);
}

}  // namespace
