// record gif — the recorder's GIF side: the palette of a font sheet's
// colours, the rectangle in which two frames differ, and a GIF89a written
// frame by frame through giflib's streaming encoder.
//
// Frames reach the encoder as palette indices. The writer keeps the
// previous frame's indices; each later frame is written as the rectangle
// that changed, with the pixels that did not change set to the transparent
// index so that the previous frame shows through. No switches; depends on
// the img and util modules and giflib.
#include <gif_lib.h>

#include <algorithm>  // sort, unique, lower_bound, swap
#include <cstdio>     // fwrite
#include <cstdlib>    // free
#include <cstring>    // memcmp
#include <vector>

#include "frontends/record/gif_writer.h"
#include "util/util.h"

namespace {

constexpr int kColourResolution = 8;  // bits per primary in the palette
constexpr int kBackgroundIndex = 0;   // black
constexpr int kMinPaletteSize = 2;    // a GIF colour table holds 2 or more
constexpr int kRedShift = 16;         // 0x00RRGGBB
constexpr int kGreenShift = 8;
constexpr uint32_t kChannelMask = 0xFF;

// The application extension that makes browsers loop: "NETSCAPE2.0", then
// sub-block 1 with a loop count of 0 (for ever), little-endian.
constexpr char kLoopApplication[] = "NETSCAPE2.0";
constexpr int kLoopApplicationLength = sizeof kLoopApplication - 1;
const GifByteType kLoopForever[] = {1, 0, 0};

// Hands giflib's bytes to the writer's sink and counts them.
int writeToSink(GifFileType* gif, const GifByteType* bytes, int count) {
  RECGifWriter* writer = static_cast<RECGifWriter*>(gif->UserData);
  if (count <= 0) return 0;
  const size_t taken = writer->write(writer->sink, bytes, size_t(count));
  writer->bytes += int64_t(taken);
  if (taken != size_t(count)) writer->writeFailed = true;
  return int(taken);
}

// The smallest power of two that holds count colours, at least 2.
int paletteSize(int count) {
  int size = kMinPaletteSize;
  while (size < count) size *= 2;
  return size;
}

// Releases the writer's arrays and encoder; the encoder's result.
bool releaseWriter(RECGifWriter* writer) {
  bool closed = true;
  if (writer->gif != nullptr) {
    int error = 0;
    closed = EGifCloseFile(writer->gif, &error) == GIF_OK;
    writer->gif = nullptr;
  }
  std::free(writer->previous);
  std::free(writer->current);
  std::free(writer->line);
  writer->previous = writer->current = writer->line = nullptr;
  return closed;
}

// The loop extension: NETSCAPE2.0 with a loop count of 0.
bool putLoopExtension(GifFileType* gif) {
  return EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
         EGifPutExtensionBlock(gif, kLoopApplicationLength, kLoopApplication) ==
             GIF_OK &&
         EGifPutExtensionBlock(gif, sizeof kLoopForever, kLoopForever) ==
             GIF_OK &&
         EGifPutExtensionTrailer(gif) == GIF_OK;
}

// The frame's pixels as palette indices into writer->current; false when a
// pixel's colour is not in the palette. Runs of one colour (most of a
// frame) skip the search.
bool indexFrame(RECGifWriter* writer, const IMG* image) {
  const int64_t count = int64_t{image->width} * image->height;
  uint32_t lastColour = 0;
  int32_t lastIndex = RECPaletteIndex(&writer->palette, 0);
  for (int64_t i = 0; i < count; ++i) {
    const uint32_t colour = image->pixels[i] & kRECColourMask;
    if (colour != lastColour) {
      lastIndex = RECPaletteIndex(&writer->palette, colour);
      lastColour = colour;
    }
    if (lastIndex < 0) return false;
    writer->current[i] = uint8_t(lastIndex);
  }
  return true;
}

}  // namespace

// ---- Palette ----------------------------------------------------------------

// Black and the sheet's colours, sorted and without repeats.
bool RECPaletteOf(const IMG* sheet, RECPalette* palette, int64_t* count) {
  const int64_t pixels = int64_t{sheet->width} * sheet->height;
  std::vector<uint32_t> colours(size_t(pixels) + 1, 0);
  for (int64_t i = 0; i < pixels; ++i) {
    colours[size_t(i)] = sheet->pixels[i] & kRECColourMask;
  }
  std::sort(colours.begin(), colours.end());
  colours.erase(std::unique(colours.begin(), colours.end()), colours.end());
  *count = int64_t(colours.size());
  if (*count > kRECMaxColours) return false;
  palette->count = int32_t(colours.size());
  std::copy(colours.begin(), colours.end(), palette->colours);
  return true;
}

// Binary search of the ascending colours.
int32_t RECPaletteIndex(const RECPalette* palette, uint32_t colour) {
  colour &= kRECColourMask;
  const uint32_t* end = palette->colours + palette->count;
  const uint32_t* found = std::lower_bound(palette->colours, end, colour);
  if (found == end || *found != colour) return -1;
  return int32_t(found - palette->colours);
}

// ---- Changed rectangle ------------------------------------------------------

// First and last differing rows by whole-row comparison, then the columns
// by scanning those rows inwards from both edges.
RECRect RECChangedRect(const uint8_t* previous, const uint8_t* current,
                       int32_t width, int32_t height) {
  const RECRect empty = {0, 0, 0, 0};
  const size_t rowBytes = size_t(width);
  auto rowDiffers = [&](int32_t y) {
    return std::memcmp(previous + size_t(y) * rowBytes,
                       current + size_t(y) * rowBytes, rowBytes) != 0;
  };
  int32_t top = 0;
  while (top < height && !rowDiffers(top)) ++top;
  if (top == height) return empty;
  int32_t bottom = height - 1;
  while (!rowDiffers(bottom)) --bottom;

  int32_t left = width;
  int32_t right = -1;
  for (int32_t y = top; y <= bottom; ++y) {
    const uint8_t* a = previous + size_t(y) * rowBytes;
    const uint8_t* b = current + size_t(y) * rowBytes;
    for (int32_t x = 0; x < left; ++x) {
      if (a[x] != b[x]) {
        left = x;
        break;
      }
    }
    for (int32_t x = width - 1; x > right; --x) {
      if (a[x] != b[x]) {
        right = x;
        break;
      }
    }
  }
  return {left, top, right - left + 1, bottom - top + 1};
}

// ---- GIF writer -------------------------------------------------------------

// Index frames, then the encoder and the stream's opening records.
bool RECGifOpen(RECGifWriter* writer, int32_t width, int32_t height,
                const RECPalette* palette, int32_t delay,
                RECWriteFunction write, void* sink) {
  *writer = RECGifWriter{};
  writer->write = write;
  writer->sink = sink;
  writer->width = width;
  writer->height = height;
  writer->delay = delay;
  writer->palette = *palette;
  writer->transparent = palette->count;
  const int64_t pixels = int64_t{width} * height;
  writer->previous = static_cast<uint8_t*>(MEMAlloc(pixels, 1));
  writer->current = static_cast<uint8_t*>(MEMAlloc(pixels, 1));
  writer->line = static_cast<uint8_t*>(MEMAlloc(width, 1));
  int error = 0;
  if (writer->previous != nullptr && writer->current != nullptr &&
      writer->line != nullptr) {
    writer->gif = EGifOpen(writer, writeToSink, &error);
  }
  if (writer->gif == nullptr) {
    releaseWriter(writer);
    return false;
  }

  ColorMapObject* map =
      GifMakeMapObject(paletteSize(palette->count + 1), nullptr);
  if (map == nullptr) {
    releaseWriter(writer);
    return false;
  }
  for (int32_t i = 0; i < palette->count; ++i) {
    const uint32_t colour = palette->colours[i];
    map->Colors[i].Red = GifByteType((colour >> kRedShift) & kChannelMask);
    map->Colors[i].Green = GifByteType((colour >> kGreenShift) & kChannelMask);
    map->Colors[i].Blue = GifByteType(colour & kChannelMask);
  }
  EGifSetGifVersion(writer->gif, true);
  const bool started =
      EGifPutScreenDesc(writer->gif, width, height, kColourResolution,
                        kBackgroundIndex, map) == GIF_OK &&
      putLoopExtension(writer->gif);
  GifFreeMapObject(map);
  if (!started || writer->writeFailed) {
    releaseWriter(writer);
    return false;
  }
  return true;
}

// Graphics control (delay, transparency), image descriptor, rows.
bool RECGifPutFrame(RECGifWriter* writer, const IMG* image) {
  if (writer->gif == nullptr || image == nullptr || image->pixels == nullptr ||
      image->width != writer->width || image->height != writer->height) {
    return false;
  }
  if (!indexFrame(writer, image)) return false;

  const bool first = writer->frames == 0;
  RECRect rect = {0, 0, writer->width, writer->height};
  if (!first) {
    rect = RECChangedRect(writer->previous, writer->current, writer->width,
                          writer->height);
    // An unchanged frame still needs an image: one transparent pixel.
    if (rect.width == 0) rect = {0, 0, 1, 1};
  }

  GraphicsControlBlock control = {};
  control.DisposalMode = DISPOSE_DO_NOT;
  control.UserInputFlag = false;
  control.DelayTime = writer->delay;
  control.TransparentColor = first ? NO_TRANSPARENT_COLOR : writer->transparent;
  GifByteType extension[sizeof(GraphicsControlBlock)];
  const size_t length = EGifGCBToExtension(&control, extension);
  if (EGifPutExtension(writer->gif, GRAPHICS_EXT_FUNC_CODE, int(length),
                       extension) != GIF_OK ||
      EGifPutImageDesc(writer->gif, rect.x, rect.y, rect.width, rect.height,
                       false, nullptr) != GIF_OK) {
    return false;
  }
  const uint8_t transparent = uint8_t(writer->transparent);
  for (int32_t y = rect.y; y < rect.y + rect.height; ++y) {
    const size_t row = size_t(y) * size_t(writer->width) + size_t(rect.x);
    const uint8_t* now = writer->current + row;
    const uint8_t* before = writer->previous + row;
    for (int32_t x = 0; x < rect.width; ++x) {
      writer->line[x] = first || now[x] != before[x] ? now[x] : transparent;
    }
    if (EGifPutLine(writer->gif, writer->line, rect.width) != GIF_OK) {
      return false;
    }
  }
  std::swap(writer->previous, writer->current);
  ++writer->frames;
  return !writer->writeFailed;
}

// The trailer goes out as the encoder closes.
bool RECGifClose(RECGifWriter* writer) {
  const bool closed = releaseWriter(writer);
  return closed && !writer->writeFailed;
}

// fwrite's count.
size_t RECWriteToFile(void* sink, const uint8_t* bytes, size_t count) {
  return std::fwrite(bytes, 1, count, static_cast<FILE*>(sink));
}
