// sdldpy: the display record, its video mode and the ways images reach it.
#include "sdldpy/sdldpy.h"

#include <SDL/SDL.h>
#if defined(__EMSCRIPTEN__)
#include <emscripten.h>  // EM_ASM: settings of Emscripten's SDL
#endif

#include <algorithm>  // min
#include <cstdint>
#include <cstdlib>  // free
#include <cstring>  // memcpy
#if defined(__SSE2__)
#include <emmintrin.h>  // SSE2: four pixels doubled and streamed at once
#endif
#if defined(__x86_64__)
#include <immintrin.h>  // AVX2, where the processor has it: eight at once
#endif

#include "util/util.h"

namespace {

// Whether SDLDPYError prints its line: off. A test build turns it on with
// -DASCIIDEMO_SDLDPY_REPORTS=1 to see every failure.
#ifndef ASCIIDEMO_SDLDPY_REPORTS
#define ASCIIDEMO_SDLDPY_REPORTS 0
#endif
constexpr bool kSDLDPYErrorReports = ASCIIDEMO_SDLDPY_REPORTS != 0;

constexpr int kFirstModeSide = 256;  // width and height of the first mode
constexpr int kDesktopDepth = 0;     // SDL_SetVideoMode: the current depth
constexpr const char* kCaption = "KOVA4018";  // window and icon title

// The wrapper surface that lends an image to SDL: 32-bit pixels 0x00RRGGBB,
// the top byte taken as alpha (dropped by the conversion to the screen).
constexpr int kWrapperDepth = 32;
constexpr uint32_t kRedMask = 0x00FF0000u;
constexpr uint32_t kGreenMask = 0x0000FF00u;
constexpr uint32_t kBlueMask = 0x000000FFu;
#if !defined(__EMSCRIPTEN__)
constexpr uint32_t kAlphaMask = 0xFF000000u;
#endif

constexpr int kPixelBytes = 4;  // bytes of one image pixel
// Largest row SDL 1.2 can describe: a surface's pitch is 16 bits.
constexpr int64_t kMaxPitch = UINT16_MAX;
constexpr int64_t kDoubled = 2;  // the scale written two rows at a time
#if defined(__SSE2__)
constexpr int64_t kQuad = 4;  // pixels per 128-bit register
#endif
#if defined(__x86_64__)
constexpr int64_t kOctet = 8;      // pixels per 256-bit register
constexpr int kHighHalf = 32;      // shift of a pixel into a 64-bit word's top
#endif

// ---- Module state -------------------------------------------------------

SDLDPY* gDisplay = nullptr;      // the one display, or null
SDL_Surface* gScreen = nullptr;  // screen surface of the last mode (SDL's)
int gDoubleBuffered = 0;         // 1 when the screen is flipped, not updated
uint32_t gVideoFlags = 0;        // flags of the last mode call, reused for
                                 // the wrapper surface
uint32_t gBuildFlags = kSDLDPYFlagsWindowed;  // the build's flags word, set
                                              // by the program

// Whether the handle is the one display.
bool isDisplay(const SDLDPY* display) {
  return display != nullptr && display == gDisplay;
}

// Makes the screen's contents visible: a flip when double-buffered, else an
// update of the whole screen.
void present() {
  if (gDoubleBuffered != 0) {
    SDL_Flip(gScreen);
  } else {
    SDL_UpdateRect(gScreen, 0, 0, 0, 0);
  }
}

// The tests shared by SDLDPYShowPixels and SDLDPYCopyImage: the display, an
// image with pixels of exactly the screen's recorded size, and a screen.
bool screenSizedImage(const SDLDPY* display, const IMG* image) {
  return isDisplay(display) && image != nullptr && image->pixels != nullptr &&
         image->width == display->width && image->height == display->height &&
         gScreen != nullptr;
}

// Whether the screen holds 32-bit pixels, at least width × height of them
// in rows at least width pixels long.
bool screenIs32Bit(const SDLDPY* display) {
  return gScreen->format->BitsPerPixel == kWrapperDepth &&
         gScreen->w >= display->width && gScreen->h >= display->height &&
         gScreen->pitch >= int64_t{display->width} * kPixelBytes;
}

// Whether the screen holds opaque 32-bit pixels in the image's channel
// order (0x00RRGGBB, no alpha), so that image pixels written into it show
// as SDL's conversion would show them.
bool screenInImageOrder() {
  const SDL_PixelFormat* format = gScreen->format;
  return format->BitsPerPixel == kWrapperDepth && format->Rmask == kRedMask &&
         format->Gmask == kGreenMask && format->Bmask == kBlueMask &&
         format->Amask == 0;
}

// Writes count pixels of a screen row from a source row, each source pixel
// repeated scale times: a row of IMGScale's copy at that scale.
void widenRow(const uint32_t* from, uint32_t* to, int64_t count,
              int32_t scale) {
  if (scale == 1) {
    std::memcpy(to, from, static_cast<size_t>(count) * kPixelBytes);
    return;
  }
  for (int64_t x = 0; x < count; ++from) {
    const uint32_t pixel = *from;
    const int64_t end = std::min(x + scale, count);
    for (; x < end; ++x) to[x] = pixel;
  }
}

#if defined(__x86_64__)
// Whether the processor runs AVX2 instructions, asked once at start-up.
const bool kHaveAvx2 = __builtin_cpu_supports("avx2");

// The AVX2 steps of doubleRow, for rows 32-byte aligned: eight source
// pixels p0..p7 widened to 64 bits and each copied into its own top half
// make p0 p0 .. p7 p7, streamed into both rows. Returns the pixels of each
// row written, a multiple of 16 up to count.
__attribute__((target("avx2"))) int64_t doubleRowAvx2(const uint32_t* from,
                                                      uint32_t* first,
                                                      uint32_t* second,
                                                      int64_t count) {
  int64_t x = 0;
  for (; x + 2 * kOctet <= count; x += 2 * kOctet) {
    const uint32_t* source = from + x / 2;
    const __m256i low = _mm256_cvtepu32_epi64(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(source)));
    const __m256i high = _mm256_cvtepu32_epi64(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + kQuad)));
    const __m256i lowPairs =
        _mm256_or_si256(low, _mm256_slli_epi64(low, kHighHalf));
    const __m256i highPairs =
        _mm256_or_si256(high, _mm256_slli_epi64(high, kHighHalf));
    _mm256_stream_si256(reinterpret_cast<__m256i*>(first + x), lowPairs);
    _mm256_stream_si256(reinterpret_cast<__m256i*>(first + x + kOctet),
                        highPairs);
    _mm256_stream_si256(reinterpret_cast<__m256i*>(second + x), lowPairs);
    _mm256_stream_si256(reinterpret_cast<__m256i*>(second + x + kOctet),
                        highPairs);
  }
  return x;
}
#endif

// Writes count pixels of two screen rows from a source row, each source
// pixel as two side by side: the two rows of IMGScale's copy at scale 2.
// Whole registers are stored past the caches (the screen is read by the X
// server, not by this program), with AVX2 where the processor has it and
// both rows are 32-byte aligned, else with SSE2 where they are 16-byte
// aligned: four source pixels p0..p3 make p0 p0 p1 p1 and p2 p2 p3 p3 in
// each row. The caller fences those stores before presenting.
void doubleRow(const uint32_t* from, uint32_t* first, uint32_t* second,
               int64_t count) {
  int64_t x = 0;
#if defined(__SSE2__)
  const uintptr_t rows = reinterpret_cast<uintptr_t>(first) |
                         reinterpret_cast<uintptr_t>(second);
#if defined(__x86_64__)
  if (kHaveAvx2 && rows % sizeof(__m256i) == 0) {
    x = doubleRowAvx2(from, first, second, count);
  }
#endif
  if (rows % sizeof(__m128i) == 0) {
    for (; x + 2 * kQuad <= count; x += 2 * kQuad) {
      const __m128i v =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + x / 2));
      const __m128i low = _mm_unpacklo_epi32(v, v);
      const __m128i high = _mm_unpackhi_epi32(v, v);
      _mm_stream_si128(reinterpret_cast<__m128i*>(first + x), low);
      _mm_stream_si128(reinterpret_cast<__m128i*>(first + x + kQuad), high);
      _mm_stream_si128(reinterpret_cast<__m128i*>(second + x), low);
      _mm_stream_si128(reinterpret_cast<__m128i*>(second + x + kQuad), high);
    }
  }
#endif
  for (; x < count; ++x) first[x] = second[x] = from[x / 2];
}

// Writes the top-left width × height pixels of the image's copy at the
// scale straight into the screen's pixel memory, which holds the image's
// pixels as they are: per source row, its first screen row (both, at scale
// 2), then copies of it for the rest of its block.
void writeScaled(const IMG* image, int32_t scale, int64_t width,
                 int64_t height) {
  const size_t rowBytes = static_cast<size_t>(width) * kPixelBytes;
  const int64_t pitch = gScreen->pitch;
  auto* to = static_cast<uint8_t*>(gScreen->pixels);
  for (int64_t y = 0; y < height; y += scale) {
    const uint32_t* from = image->pixels + y / scale * image->width;
    const int64_t rows = std::min<int64_t>(scale, height - y);
    int64_t written = 1;
    if (scale == kDoubled && rows == kDoubled) {
      doubleRow(from, reinterpret_cast<uint32_t*>(to),
                reinterpret_cast<uint32_t*>(to + pitch), width);
      written = kDoubled;
    } else {
      widenRow(from, reinterpret_cast<uint32_t*>(to), width, scale);
    }
    for (int64_t k = written; k < rows; ++k) {
      std::memcpy(to + k * pitch, to, rowBytes);
    }
    to += rows * pitch;
  }
#if defined(__SSE2__)
  _mm_sfence();  // the streamed stores land before the screen is presented
#endif
}

#if defined(__EMSCRIPTEN__)
// Built with Emscripten, images are copied into the screen's own pixels,
// opaque and in the screen's channel order: Emscripten's SDL 1.2 has no
// SDL_DisplayFormat, reads no pixel array but the screen's own, and takes
// each screen pixel's top byte as the page canvas's alpha (so its screen
// has an alpha channel, and SDLDPYShowImageScaled goes through
// SDLDPYShowImage there).
constexpr int kRedShift = 16;            // bit position of red in a pixel
constexpr int kGreenShift = 8;           // bit position of green
constexpr uint32_t kChannelMax = 0xFFu;  // one 8-bit channel

// Bit position of the lowest bit of a channel mask; 0 for an empty mask.
int maskShift(uint32_t mask) {
  if (mask == 0) return 0;
  int shift = 0;
  while ((mask & 1u) == 0) {
    mask >>= 1;
    ++shift;
  }
  return shift;
}

// Makes the screen's pixel memory ours alone: Emscripten's SDL then neither
// reads the page canvas back into it when the screen is locked nor rewrites
// its alpha bytes (every pixel written to it is opaque already); unlocking
// puts it on the canvas as it is. The memory starts opaque black.
void ownScreenPixels() {
  EM_ASM({
    SDL.defaults.discardOnLock = true;
    SDL.defaults.opaqueFrontBuffer = false;
  });
  SDL_LockSurface(gScreen);
  auto* to = static_cast<uint8_t*>(gScreen->pixels);
  const uint32_t black = gScreen->format->Amask;
  for (int y = 0; y < gScreen->h; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(to);
    for (int x = 0; x < gScreen->w; ++x) row[x] = black;
    to += gScreen->pitch;
  }
  SDL_UnlockSurface(gScreen);
}

// Copies the top-left w × h pixels of the image (rows one image row apart)
// into the screen's own pixel memory, each pixel moved into the screen's
// channel order with its alpha bits set (opaque). The caller has checked
// that the screen holds 32-bit pixels, at least w × h of them.
void copyOpaque(const IMG* image, int w, int h) {
  const SDL_PixelFormat* format = gScreen->format;
  const int redShift = maskShift(format->Rmask);
  const int greenShift = maskShift(format->Gmask);
  const int blueShift = maskShift(format->Bmask);
  const uint32_t opaque = format->Amask;
  SDL_LockSurface(gScreen);
  auto* to = static_cast<uint8_t*>(gScreen->pixels);
  const uint32_t* from = image->pixels;
  for (int y = 0; y < h; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(to);
    for (int x = 0; x < w; ++x) {
      const uint32_t pixel = from[x];
      row[x] = opaque | ((pixel >> kRedShift & kChannelMax) << redShift) |
               ((pixel >> kGreenShift & kChannelMax) << greenShift) |
               ((pixel & kChannelMax) << blueShift);
    }
    to += gScreen->pitch;
    from += image->width;
  }
  SDL_UnlockSurface(gScreen);
}
#endif

}  // namespace

// ---- Errors -------------------------------------------------------------

void SDLDPYError() {
  if (kSDLDPYErrorReports) ERRReport("SDLDPY error\n");
}

// ---- Record -------------------------------------------------------------

SDLDPY* SDLDPYCurrent() { return gDisplay; }

SDLDPY* SDLDPYNew() {
  if (gDisplay != nullptr) {
    SDLDPYError();
    return gDisplay;
  }
  SDLDPY* display = static_cast<SDLDPY*>(MEMAlloc(1, sizeof(SDLDPY)));
  if (display == nullptr) {
    SDLDPYError();
    return nullptr;
  }
  gDisplay = display;
  SDLDPYSetMode(display, kFirstModeSide, kFirstModeSide);
  return display;
}

void SDLDPYFree(SDLDPY** display) {
  if (display == nullptr || !isDisplay(*display)) {
    SDLDPYError();
    return;
  }
  SDL_FreeSurface(gScreen);
  gScreen = nullptr;
  gDoubleBuffered = 0;
  std::free(gDisplay);
  gDisplay = nullptr;
  *display = nullptr;
}

// ---- Placeholders of the value operations --------------------------------

const char* SDLDPYToASCII(const SDLDPY* display) {
  if (!isDisplay(display)) {
    SDLDPYError();
    return nullptr;
  }
  return "";
}

SDLDPY* SDLDPYFromASCII(const char* text) {
  if (text == nullptr || gDisplay != nullptr) SDLDPYError();
  return nullptr;
}

bool SDLDPYEqual(const SDLDPY* a, const SDLDPY* b) {
  if (a == nullptr || b == nullptr || a != b || !isDisplay(a)) {
    SDLDPYError();
    return false;
  }
  return true;
}

SDLDPY* SDLDPYCopy(SDLDPY* display) {
  if (!isDisplay(display)) {
    SDLDPYError();
    return nullptr;
  }
  return display;
}

// ---- Mode ---------------------------------------------------------------

void SDLDPYSetVideoFlags(uint32_t flags) { gBuildFlags = flags; }

uint32_t SDLDPYVideoFlags() { return gBuildFlags; }

void SDLDPYSetMode(SDLDPY* display, int width, int height) {
  if (display == nullptr || width < 0 || height < 0 || gDisplay == nullptr) {
    SDLDPYError();
    return;
  }
  if (gScreen != nullptr) SDL_FreeSurface(gScreen);
  gVideoFlags = gBuildFlags;
  gScreen = SDL_SetVideoMode(width, height, kDesktopDepth, gVideoFlags);
  if (gScreen == nullptr) {
    SDLDPYError();
    return;
  }
  SDL_WM_SetCaption(kCaption, kCaption);
  gDisplay->bpp = gScreen->format->BitsPerPixel;
  gDisplay->width = width;
  gDisplay->height = height;
  gDoubleBuffered = (gScreen->flags & SDL_DOUBLEBUF) != 0 ? 1 : 0;
#if defined(__EMSCRIPTEN__)
  if (gScreen->format->BitsPerPixel == kWrapperDepth) ownScreenPixels();
#endif
}

// ---- Showing images -----------------------------------------------------

// The image's pixels are lent to a wrapper surface (rows one image row
// apart), so SDL's conversion reads them without a copy of ours.
void SDLDPYShowImage(SDLDPY* display, const IMG* image) {
  if (!isDisplay(display) || image == nullptr || image->pixels == nullptr ||
      gScreen == nullptr) {
    SDLDPYError();
    return;
  }
  const int64_t rowBytes = int64_t{image->width} * kPixelBytes;
  if (rowBytes > kMaxPitch) {
    SDLDPYError();
    return;
  }
  const int w = image->width < display->width ? image->width : display->width;
  const int h =
      image->height < display->height ? image->height : display->height;
#if defined(__EMSCRIPTEN__)
  if (!screenIs32Bit(display)) {
    SDLDPYError();
    return;
  }
  copyOpaque(image, w, h);
#else
  SDL_Surface* wrapper =
      SDL_CreateRGBSurface(gVideoFlags, w, h, kWrapperDepth, kRedMask,
                           kGreenMask, kBlueMask, kAlphaMask);
  if (wrapper == nullptr) {
    SDLDPYError();
    return;
  }
  void* ownPixels = wrapper->pixels;
  const Uint16 ownPitch = wrapper->pitch;
  // SDL only reads the lent pixels.
  wrapper->pixels = const_cast<uint32_t*>(image->pixels);
  wrapper->pitch = static_cast<Uint16>(rowBytes);
  SDL_Surface* converted = SDL_DisplayFormat(wrapper);
  wrapper->pixels = ownPixels;
  wrapper->pitch = ownPitch;
  SDL_FreeSurface(wrapper);
  if (converted == nullptr) {
    SDLDPYError();
    return;
  }
  SDL_UpperBlit(converted, nullptr, gScreen, nullptr);
  SDL_FreeSurface(converted);
#endif
  present();
}

void SDLDPYShowPixels(SDLDPY* display, const IMG* image) {
  if (!screenSizedImage(display, image) || !screenIs32Bit(display) ||
      gScreen->pitch != display->width * kPixelBytes) {
    SDLDPYError();
    return;
  }
#if defined(__EMSCRIPTEN__)
  // Emscripten's SDL reads only the screen's own pixel memory.
  copyOpaque(image, image->width, image->height);
  present();
#else
  SDL_LockSurface(gScreen);
  void* ownPixels = gScreen->pixels;
  // SDL only reads the lent pixels while presenting.
  gScreen->pixels = const_cast<uint32_t*>(image->pixels);
  present();
  gScreen->pixels = ownPixels;
  SDL_UnlockSurface(gScreen);
#endif
}

void SDLDPYCopyImage(SDLDPY* display, const IMG* image) {
  if (!screenSizedImage(display, image) || !screenIs32Bit(display)) {
    SDLDPYError();
    return;
  }
#if defined(__EMSCRIPTEN__)
  copyOpaque(image, image->width, image->height);
#else
  SDL_LockSurface(gScreen);
  const size_t rowBytes = static_cast<size_t>(image->width) * kPixelBytes;
  auto* to = static_cast<uint8_t*>(gScreen->pixels);
  const uint32_t* from = image->pixels;
  for (int32_t y = 0; y < image->height; ++y) {
    std::memcpy(to, from, rowBytes);
    to += gScreen->pitch;
    from += image->width;
  }
  SDL_UnlockSurface(gScreen);
#endif
  present();
}

void SDLDPYShowImageScaled(SDLDPY* display, const IMG* image, int32_t scale) {
  if (!isDisplay(display) || image == nullptr || image->pixels == nullptr ||
      scale < 1 || gScreen == nullptr) {
    SDLDPYError();
    return;
  }
  const int64_t scaledWidth = int64_t{image->width} * scale;
  const int64_t scaledHeight = int64_t{image->height} * scale;
  if (scaledWidth > INT32_MAX || scaledHeight > INT32_MAX) {
    SDLDPYError();
    return;
  }
  if (!screenInImageOrder()) {
    if (scale == 1) {
      SDLDPYShowImage(display, image);
      return;
    }
    IMG* scaled = IMGScale(image, static_cast<int32_t>(scaledWidth),
                           static_cast<int32_t>(scaledHeight));
    if (scaled == nullptr) {
      SDLDPYError();
      return;
    }
    SDLDPYShowImage(display, scaled);
    IMGFree(&scaled);
    return;
  }
  if (SDL_LockSurface(gScreen) != 0) {
    SDLDPYError();
    return;
  }
  writeScaled(image, scale,
              std::min<int64_t>({scaledWidth, display->width, gScreen->w}),
              std::min<int64_t>({scaledHeight, display->height, gScreen->h}));
  SDL_UnlockSurface(gScreen);
  present();
}
