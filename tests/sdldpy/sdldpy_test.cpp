// Tests of the display under SDL's dummy video driver (no screen needed).
//
// Built twice: as sdldpy_test with the module's report switch off, as in
// the programs, and as sdldpy_report_test with the module compiled in with
// ASCIIDEMO_SDLDPY_REPORTS=1, so that every refusal shows its report. The
// dummy driver gives an 8-bit paletted screen for depth 0, whose colours
// say little: here the tests check which screen pixels an operation wrote,
// and sdldpy_x11_test checks exact colours on a 32-bit screen.
#include "sdldpy/sdldpy.h"

#include <SDL/SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <utility>

#include "img/img.h"
#include "support/capture.h"
#include "support/image_support.h"
#include "util/util.h"

#ifndef ASCIIDEMO_SDLDPY_REPORTS
// The program build leaves the switch off, so kReport is empty and every refusal is expected to
// print nothing; the report build defines it as 1 when compiling.
#define ASCIIDEMO_SDLDPY_REPORTS 0
#endif

namespace {

// What one refusal prints in this build.
const std::string kReport = ASCIIDEMO_SDLDPY_REPORTS ? "SDLDPY error\n" : "";

constexpr uint8_t kSentinel = 0x5A;  // screen bytes no image pixel maps to

// Each test starts and ends without a display and with SDL shut down.
class SdldpyTest : public testing::Test {
 protected:
  // Freeing whatever display the test left current lets the next test's SDLDPYNew start without
  // one; SDL_Quit comes after the free, so the free still runs while SDL's video is up.
  void TearDown() override {
    SDLDPY* display = SDLDPYCurrent();
    if (display != nullptr) SDLDPYFree(&display);
    SDL_Quit();
  }
};

// Fills every byte of the screen's pixel memory with the sentinel.
void FillScreen(uint8_t value) {
  // The screen must be locked before its pixel memory is written, and unlocked afterwards.
  SDL_Surface* screen = SDL_GetVideoSurface();
  SDL_LockSurface(screen);
  // pitch × h covers the padding at the end of each row as well as the visible pixels; widening to
  // size_t first keeps the product from overflowing int.
  std::memset(screen->pixels, value, size_t{screen->pitch} * screen->h);
  SDL_UnlockSurface(screen);
}

// The 8-bit screen pixel at (x, y).
uint8_t ScreenByte(int x, int y) {
  SDL_Surface* screen = SDL_GetVideoSurface();
  // One byte per pixel on the 8-bit screen, with rows pitch bytes apart rather than width bytes.
  return static_cast<const uint8_t*>(screen->pixels)[y * screen->pitch + x];
}

// Under the dummy driver the first mode is 256 × 256, and bpp is copied from the surface SDL
// gives.
TEST_F(SdldpyTest, NewOpensAFirstModeAndIsTheOneDisplay) {
  EXPECT_EQ(SDLDPYCurrent(), nullptr);
  SDLDPY* display = nullptr;
  // Success prints nothing in either build.
  EXPECT_EQ(CapturedStdout([&] { display = SDLDPYNew(); }), "");
  ASSERT_NE(display, nullptr);
  EXPECT_EQ(SDLDPYCurrent(), display);
  EXPECT_EQ(display->width, 256);
  EXPECT_EQ(display->height, 256);
  SDL_Surface* screen = SDL_GetVideoSurface();
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(screen->w, 256);
  EXPECT_EQ(display->bpp, screen->format->BitsPerPixel);
  EXPECT_NE(display->bpp, 0);
}

TEST_F(SdldpyTest, SetModeRecordsTheSizeAndTheCaption) {
  SDLDPY* display = SDLDPYNew();
  EXPECT_EQ(CapturedStdout([&] { SDLDPYSetMode(display, 640, 480); }), "");
  EXPECT_EQ(display->width, 640);
  EXPECT_EQ(display->height, 480);
  EXPECT_EQ(SDL_GetVideoSurface()->w, 640);
  EXPECT_EQ(SDL_GetVideoSurface()->h, 480);
  char* title = nullptr;
  char* icon = nullptr;
  SDL_WM_GetCaption(&title, &icon);
  // The caption SDLDPYSetMode gives both the window title and the icon name.
  EXPECT_STREQ(title, "KOVA4018");
  EXPECT_STREQ(icon, "KOVA4018");
}

// Two refusals arrive as two reports at the sink CollectedReports installs, and none of them
// reaches stdout.
TEST_F(SdldpyTest, ReportsGoThroughTheReportSink) {
  std::string received;
  EXPECT_EQ(CapturedStdout([&] {
              received = CollectedReports([] {
                SDLDPYFromASCII(nullptr);
                SDLDPYSetMode(nullptr, 1, 1);
              });
            }),
            "");
  EXPECT_EQ(received, Repeated(kReport, 2));
}

TEST_F(SdldpyTest, SecondNewReturnsTheDisplayWithoutANewMode) {
  SDLDPY* display = SDLDPYNew();
  SDLDPYSetMode(display, 640, 480);
  SDL_Surface* screen = SDL_GetVideoSurface();
  SDLDPY* again = nullptr;
  // A second SDLDPYNew is a refusal that prints its report, yet it still returns the existing
  // display; the unchanged surface pointer shows that no mode was set again.
  EXPECT_EQ(CapturedStdout([&] { again = SDLDPYNew(); }), kReport);
  EXPECT_EQ(again, display);
  EXPECT_EQ(SDL_GetVideoSurface(), screen);
  EXPECT_EQ(SDL_GetVideoSurface()->w, 640);
  EXPECT_EQ(display->width, 640);
}

TEST_F(SdldpyTest, RefusedSetModeChangesNothing) {
  SDLDPY* display = SDLDPYNew();
  SDLDPYSetMode(display, 320, 200);
  // A sentinel byte that survives each case proves the screen memory was not replaced.
  FillScreen(kSentinel);
  struct Case {
    const char* description;
    SDLDPY* handle;
    int width, height;
  };
  const Case cases[] = {
      {"negative width", display, -1, 480},  // sizes are never negative
      {"negative height", display, 640, -480},
      {"null handle", nullptr, 640, 480},  // no display named
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(
        CapturedStdout([&] { SDLDPYSetMode(c.handle, c.width, c.height); }),
        kReport);
    EXPECT_EQ(display->width, 320);
    EXPECT_EQ(display->height, 200);
    // The screen was not set again: its contents are still there.
    EXPECT_EQ(SDL_GetVideoSurface()->w, 320);
    EXPECT_EQ(ScreenByte(0, 0), kSentinel);
  }
}

TEST_F(SdldpyTest, SetModeWithoutADisplayReports) {
  SDLDPY record = {};
  // A zeroed record never came from SDLDPYNew, so it is refused: its width stays 0 and no video
  // surface is created.
  EXPECT_EQ(CapturedStdout([&] { SDLDPYSetMode(&record, 640, 480); }), kReport);
  EXPECT_EQ(record.width, 0);
  EXPECT_EQ(SDL_GetVideoSurface(), nullptr);
}

TEST_F(SdldpyTest, ShowImageDrawsTopLeftAndKeepsTheRest) {
  SDLDPY* display = SDLDPYNew();
  SDLDPYSetMode(display, 640, 480);
  FillScreen(kSentinel);
  // Against a 640 × 480 screen, (319, 199) is the image's last pixel, and (320, 0) and (0, 200)
  // are the first screen pixels past its right and bottom edges.
  IMG* image = FilledImage(320, 200, 0xFFFFFF);
  EXPECT_EQ(CapturedStdout([&] { SDLDPYShowImage(display, image); }), "");
  EXPECT_NE(ScreenByte(0, 0), kSentinel);
  EXPECT_NE(ScreenByte(319, 199), kSentinel);
  EXPECT_EQ(ScreenByte(320, 0), kSentinel);
  EXPECT_EQ(ScreenByte(0, 200), kSentinel);
  EXPECT_EQ(ScreenByte(639, 479), kSentinel);
  IMGFree(&image);
}

TEST_F(SdldpyTest, ShowImageOfALargerImageCoversTheScreen) {
  SDLDPY* display = SDLDPYNew();
  SDLDPYSetMode(display, 64, 48);
  FillScreen(kSentinel);
  IMG* image = FilledImage(100, 60, 0xFFFFFF);
  EXPECT_EQ(CapturedStdout([&] { SDLDPYShowImage(display, image); }), "");
  // The four screen corners, all inside the 100 × 60 image, are written, so the image is cut at
  // the screen's edge rather than refused.
  for (auto [x, y] : {std::pair{0, 0}, {63, 0}, {0, 47}, {63, 47}}) {
    SCOPED_TRACE(testing::Message() << x << "," << y);
    EXPECT_NE(ScreenByte(x, y), kSentinel);
  }
  IMGFree(&image);
}

TEST_F(SdldpyTest, ShowImageOfAnEmptyImageWritesNothing) {
  SDLDPY* display = SDLDPYNew();
  SDLDPYSetMode(display, 64, 48);
  // The screen is filled only once, so a write in any case would still show at (0, 0) in that case
  // or a later one.
  FillScreen(kSentinel);
  for (auto [width, height] : {std::pair{0, 0}, {0, 10}, {10, 0}}) {
    SCOPED_TRACE(testing::Message() << width << "x" << height);
    IMG* image = FilledImage(width, height, 0xFFFFFF);
    SDLDPYShowImage(display, image);
    EXPECT_EQ(ScreenByte(0, 0), kSentinel);
    IMGFree(&image);
  }
}

TEST_F(SdldpyTest, ShowOperationsRefuseWhatTheyCannotShow) {
  SDLDPY* display = SDLDPYNew();
  SDLDPYSetMode(display, 64, 48);
  FillScreen(kSentinel);
  IMG* fits = FilledImage(64, 48, 0xFFFFFF);
  IMG* narrow = FilledImage(63, 48, 0xFFFFFF);
  IMG* pixelless = FilledImage(64, 48, 0xFFFFFF);
  IMGResize(pixelless, -1, 48);                    // refused: no pixel array
  IMG* tooWide = FilledImage(16384, 1, 0xFFFFFF);  // rows beyond SDL's pitch
  // A bitwise copy of the display's record at another address: every field matches, yet it is not
  // the display, so each operation refuses it as foreign.
  SDLDPY foreign = *display;
  using Show = std::function<void(SDLDPY*, const IMG*)>;
  // SDLDPYShowImageScaled at a scale.
  const auto scaled = [](int32_t scale) -> Show {
    // Binding the scale gives the scaled calls the same (handle, image) signature as the other
    // operations, so every case fits one table.
    return [scale](SDLDPY* d, const IMG* i) {
      SDLDPYShowImageScaled(d, i, scale);
    };
  };
  struct Case {
    const char* description;
    Show show;
    SDLDPY* handle;
    const IMG* image;
    const char* imageReport = "";  // printed by the image module first
  };
  const Case cases[] = {
      {"show image: foreign handle", SDLDPYShowImage, &foreign, fits},
      {"show image: null handle", SDLDPYShowImage, nullptr, fits},
      {"show image: null image", SDLDPYShowImage, display, nullptr},
      {"show image: no pixel array", SDLDPYShowImage, display, pixelless},
      {"show image: row too long for SDL", SDLDPYShowImage, display, tooWide},
      {"show pixels: one pixel narrower", SDLDPYShowPixels, display, narrow},
      {"show pixels: foreign handle", SDLDPYShowPixels, &foreign, fits},
      {"show pixels: null image", SDLDPYShowPixels, display, nullptr},
      {"show pixels: 8-bit screen", SDLDPYShowPixels, display, fits},
      {"copy image: one pixel narrower", SDLDPYCopyImage, display, narrow},
      {"copy image: foreign handle", SDLDPYCopyImage, &foreign, fits},
      {"copy image: no pixel array", SDLDPYCopyImage, display, pixelless},
      {"copy image: 8-bit screen", SDLDPYCopyImage, display, fits},
      {"show scaled: foreign handle", scaled(2), &foreign, fits},
      {"show scaled: null handle", scaled(2), nullptr, fits},
      {"show scaled: null image", scaled(2), display, nullptr},
      {"show scaled: no pixel array", scaled(2), display, pixelless},
      {"show scaled: scale 0", scaled(0), display, fits},  // no blocks
      {"show scaled: negative scale", scaled(-2), display, fits},
      // 16384 × 131072 pixels: wider than an image can be.
      {"show scaled: scaled size beyond INT32_MAX", scaled(131072), display,
       tooWide},
      // The copy's rows are too long for SDL's conversion.
      {"show scaled: copy SDL cannot take", scaled(2), display, tooWide},
      {"show scaled: no memory for the copy",
       [](SDLDPY* d, const IMG* i) {
         // With allocation failing, the scaled copy cannot be made; restoring with -1 inside the
         // lambda keeps the failure away from CapturedStdout and from the later cases.
         MEMFailAfter(0);
         SDLDPYShowImageScaled(d, i, 2);
         MEMFailAfter(-1);
       },
       display, fits, "IMG error\n"},
  };
  // The "8-bit screen" cases depend on this: SDLDPYShowPixels and SDLDPYCopyImage refuse a
  // paletted screen, and a 32-bit one would take them.
  ASSERT_EQ(display->bpp, 8) << "the dummy driver's screen is paletted";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    // The image module's report comes first, then the display's; in the program build only the
    // "IMG error\n" of the memory case remains.
    EXPECT_EQ(CapturedStdout([&] { c.show(c.handle, c.image); }),
              c.imageReport + kReport);
    // Opposite corners still holding the sentinel show that no refusal wrote part of the screen.
    EXPECT_EQ(ScreenByte(0, 0), kSentinel);
    EXPECT_EQ(ScreenByte(63, 47), kSentinel);
  }
  // IMGFree clears the loop variable, not the four named pointers, which are not used afterwards.
  for (IMG* image : {fits, narrow, pixelless, tooWide}) IMGFree(&image);
}

TEST_F(SdldpyTest, ShowImageScaledOnAPalettedScreenShowsTheScaledCopy) {
  // The dummy driver's 8-bit screen takes the way through SDL's conversion.
  SDLDPY* display = SDLDPYNew();
  SDLDPYSetMode(display, 64, 48);
  std::mt19937 random(1);
  IMG* image = RandomImage(random, 25, 17, RandomPixels::kColoursAndBlack);
  SDL_Surface* screen = SDL_GetVideoSurface();
  // The whole pixel memory is compared, row padding included, so a stray write anywhere would
  // show.
  const size_t bytes = size_t{screen->pitch} * screen->h;
  const auto* pixels = static_cast<const uint8_t*>(screen->pixels);
  for (int32_t scale : {1, 2, 3}) {
    SCOPED_TRACE(testing::Message() << "scale " << scale);
    IMG* copy = IMGScale(image, 25 * scale, 17 * scale);
    FillScreen(kSentinel);
    // The expected screen is whatever SDLDPYShowImage makes of the copy scaled by IMGScale; scale
    // 1 checks the plain way through.
    SDLDPYShowImage(display, copy);
    // The snapshot is taken before the screen is filled again for the call under test.
    const std::string expected(pixels, pixels + bytes);
    FillScreen(kSentinel);
    EXPECT_EQ(CapturedStdout(
                  [&] { SDLDPYShowImageScaled(display, image, scale); }),
              "");
    // Comparing with == inside EXPECT_TRUE keeps a failure from printing two screens of bytes.
    EXPECT_TRUE(std::string(pixels, pixels + bytes) == expected);
    IMGFree(&copy);
  }
  IMGFree(&image);
}

TEST_F(SdldpyTest, RefusedFirstModeStillGivesADisplayThatShowsNothing) {
  // With a video driver SDL does not know, every mode is refused.
  setenv("SDL_VIDEODRIVER", "no-such-driver", 1);
  SDLDPY* display = nullptr;
  // The refusal prints a report, yet a display record still comes back, with every size left at 0.
  EXPECT_EQ(CapturedStdout([&] { display = SDLDPYNew(); }), kReport);
  ASSERT_NE(display, nullptr);
  EXPECT_EQ(SDLDPYCurrent(), display);
  EXPECT_EQ(display->width, 0);
  EXPECT_EQ(display->height, 0);
  EXPECT_EQ(display->bpp, 0);
  IMG* image = FilledImage(4, 4, 0xFFFFFF);
  const std::string printed = CapturedStdout([&] {
    SDLDPYSetMode(display, 640, 480);
    SDLDPYShowImage(display, image);
    SDLDPYShowPixels(display, image);
    SDLDPYCopyImage(display, image);
    SDLDPYShowImageScaled(display, image, 2);
  });
  // Each of the five calls refuses once, since the display has no screen.
  EXPECT_EQ(printed, Repeated(kReport, 5));
  EXPECT_EQ(display->width, 0);
  // Putting the dummy driver back lets the later tests in this process open a screen.
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  IMGFree(&image);
}

TEST_F(SdldpyTest, PlaceholderOperations) {
  SDLDPY* display = nullptr;
  std::string printed = CapturedStdout([&] {
    // Without a display, even this refusal prints nothing.
    EXPECT_EQ(SDLDPYFromASCII(""), nullptr);  // silent without a display
  });
  EXPECT_EQ(printed, "");
  display = SDLDPYNew();
  // A zeroed record that is not the display, used for every mismatched-record case.
  SDLDPY other = {};
  struct Case {
    const char* description;
    std::function<void()> call;
    std::string printed;
  };
  const Case cases[] = {
      {"to text of the display",
       [&] { EXPECT_STREQ(SDLDPYToASCII(display), ""); }, ""},
      {"to text of null", [&] { EXPECT_EQ(SDLDPYToASCII(nullptr), nullptr); },
       kReport},
      {"from text with a display",
       [&] { EXPECT_EQ(SDLDPYFromASCII("x"), nullptr); }, kReport},
      {"from null text", [&] { EXPECT_EQ(SDLDPYFromASCII(nullptr), nullptr); },
       kReport},
      {"copy of the display", [&] { EXPECT_EQ(SDLDPYCopy(display), display); },
       ""},
      {"copy of another record",
       [&] { EXPECT_EQ(SDLDPYCopy(&other), nullptr); }, kReport},
      {"display equals itself",
       [&] { EXPECT_TRUE(SDLDPYEqual(display, display)); }, ""},
      {"display and null", [&] { EXPECT_FALSE(SDLDPYEqual(display, nullptr)); },
       kReport},
      {"display and another record",
       [&] { EXPECT_FALSE(SDLDPYEqual(display, &other)); }, kReport},
      {"another record with itself",
       [&] { EXPECT_FALSE(SDLDPYEqual(&other, &other)); }, kReport},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(CapturedStdout(c.call), c.printed);
  }
}

TEST_F(SdldpyTest, FreeClearsTheHandleAndANewDisplayIsFresh) {
  SDLDPY* display = SDLDPYNew();
  SDLDPYSetMode(display, 640, 480);
  // The address is kept, because SDLDPYFree clears the handle it is given.
  SDLDPY* copy = display;
  EXPECT_EQ(CapturedStdout([&] { SDLDPYFree(&display); }), "");
  EXPECT_EQ(display, nullptr);
  EXPECT_EQ(SDLDPYCurrent(), nullptr);
  // The released record is no longer the display.
  EXPECT_EQ(CapturedStdout([&] { SDLDPYFree(&copy); }), kReport);
  // A null handle pointer is refused as well.
  EXPECT_EQ(CapturedStdout([] { SDLDPYFree(nullptr); }), kReport);
  SDLDPY* fresh = SDLDPYNew();
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(SDLDPYCurrent(), fresh);
  // The fresh display opens the 256 × 256 first mode again, not the freed one's 640 × 480.
  EXPECT_EQ(fresh->width, 256);
}

TEST_F(SdldpyTest, NewWithoutMemoryGivesNull) {
  SDLDPY* display = nullptr;
  const std::string printed = CapturedStdout([&] {
    // With the first allocation failing, SDLDPYNew cannot make its record.
    MEMFailAfter(0);
    display = SDLDPYNew();
    // Restoring inside the capture keeps the failure from reaching CapturedStdout's own work and
    // the teardown.
    MEMFailAfter(-1);
  });
  EXPECT_EQ(printed, kReport);
  EXPECT_EQ(display, nullptr);
  // A failed SDLDPYNew leaves no current display behind, so the teardown has nothing to free.
  EXPECT_EQ(SDLDPYCurrent(), nullptr);
}

}  // namespace
