// img internal — helpers shared by the image module's sources: sized image
// creation, the readers' size limit, channel packing and decimal digits.
//
// Private to src/img/: not installed and included by no other module.
#pragma once

#include <cstdint>

#include "img/img.h"

// ---- Pixels and channels -------------------------------------------------

constexpr int kIMGRedShift = 16;         // bit position of the red channel
constexpr int kIMGGreenShift = 8;        // bit position of the green channel
constexpr uint32_t kIMGChannelMask = 0xFF;  // one channel's bits, shifted down

// Number of pixels of the image, as a 64-bit count.
inline int64_t IMGPixelCount(const IMG* image) {
  return int64_t{image->width} * image->height;
}

// Pixel of three channel samples, or-combined unscaled (a sample above 255
// reaches into the next channel up).
inline uint32_t IMGPackChannels(uint32_t red, uint32_t green, uint32_t blue) {
  return (red << kIMGRedShift) | (green << kIMGGreenShift) | blue;
}

// The red, green and blue channel of a pixel, 0..255 each.
inline uint32_t IMGRed(uint32_t pixel) {
  return (pixel >> kIMGRedShift) & kIMGChannelMask;
}
inline uint32_t IMGGreen(uint32_t pixel) {
  return (pixel >> kIMGGreenShift) & kIMGChannelMask;
}
inline uint32_t IMGBlue(uint32_t pixel) { return pixel & kIMGChannelMask; }

// ---- Decimal digits ----------------------------------------------------

constexpr uint32_t kIMGDecimalBase = 10;

// Whether the byte (a char or a byte read as int) is '0'..'9'.
inline bool IMGIsDigit(int byte) { return byte >= '0' && byte <= '9'; }

// The number with one more decimal digit appended, wrapping modulo 2^32 as
// every number the readers take does.
inline uint32_t IMGAppendDigit(uint32_t value, int digit) {
  return value * kIMGDecimalBase + static_cast<uint32_t>(digit - '0');
}

// ---- Sized images --------------------------------------------------------

// Whether a reader may make a picture of width × height: both in
// 0 .. INT32_MAX and at most kIMGMaxReadPixels pixels together.
inline bool IMGReadableSize(int64_t width, int64_t height) {
  return width >= 0 && height >= 0 && width <= INT32_MAX &&
         height <= INT32_MAX && width * height <= kIMGMaxReadPixels;
}

// Whether IMGNewSized reports a refused pixel array itself.
enum class IMGRefusal {
  kSilent,  // the caller's contract says "null when out of memory"
  kReport,  // the caller's contract counts it among its reported failures
};

// New all-zero image of width × height (sizes 0 or more). Null when it
// cannot be made: after IMGNew's report when the record fails, and after
// one report of its own for a refused pixel array only with
// IMGRefusal::kReport.
IMG* IMGNewSized(int32_t width, int32_t height, IMGRefusal refusal);
