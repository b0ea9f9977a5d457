// gif writer — giflib writes the file's records, gif_lzw the image data.
//
// Frames become palette indices. The writer keeps the previous frame's
// indices; each later frame is written as the rectangle that changed, and
// each pixel in it that did not change may be written as the transparent
// index (the previous frame shows through) or as its own colour. A frame
// is compressed in two ways and the smaller kept. The first: long runs of
// unchanged pixels go transparent, short ones in colour, since a
// transparent gap breaks the runs of colour around it; runs of middling
// length are compressed both ways and written the cheaper way. The second
// also keeps runs of one colour (background between changed cells) in
// colour, where they join the colour of the cells around them; which way
// wins depends on the whole frame, since the compressor's dictionary
// learns the frame's strings as it goes.
#include <gif_lib.h>

#include <algorithm>  // all_of, swap, min, copy
#include <cstdio>     // fwrite
#include <cstdlib>    // free
#include <cstring>    // memcmp, memset, memcpy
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
constexpr int kMaxSubBlock = 255;  // bytes of image data in one sub-block

// The first way: a run of at least kTransparentRun unchanged pixels is written
// transparent, a shorter one in its colour, unless a trial says otherwise:
// runs of kTrialShortest .. kTrialLongest pixels are compressed both ways,
// each followed by the next kTrialLookahead pixels of the row, and written
// the way that cost fewer bits. Shorter runs stay in colour and longer
// ones transparent untried: trying every run, with a longer lookahead, came
// out no smaller on the demo's recordings at more than twice the time.
constexpr int32_t kTransparentRun = 16;
constexpr int32_t kTrialShortest = 8;
constexpr int32_t kTrialLongest = 64;
constexpr int32_t kTrialLookahead = 16;

// The second way: runs of unchanged pixels of one colour stay in colour,
// others go transparent from kMixedTransparentRun pixels on, untried (with
// trials it came out larger on the demo's recordings).
constexpr int32_t kMixedTransparentRun = 32;

// How a later frame's unchanged pixels are written.
enum class Unchanged {
  kTried,            // long runs transparent, middling ones tried
  kUniformInColour,  // runs of one colour in colour, long others transparent
};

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

// The GIF code size giflib writes for a colour table of count colours:
// its bits per index, at least kRECLzwMinCodeSize.
int codeSizeOf(int count) {
  int bits = kRECLzwMinCodeSize;
  while ((1 << bits) < count) ++bits;
  return bits;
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
  std::free(writer->pixels);
  writer->previous = writer->current = nullptr;
  writer->pixels = nullptr;
  RECLzwClose(&writer->lzw);
  writer->kept = {};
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

// The compressed image data in sub-blocks after the code size byte that
// giflib's image descriptor wrote, then the empty block that ends them.
bool putImageData(GifFileType* gif, int codeSize,
                  const std::vector<uint8_t>& codes) {
  GifByteType block[kMaxSubBlock + 1];
  for (size_t at = 0; at < codes.size(); at += kMaxSubBlock) {
    const size_t length = std::min(codes.size() - at, size_t(kMaxSubBlock));
    block[0] = GifByteType(length);
    std::copy(codes.begin() + long(at), codes.begin() + long(at + length),
              block + 1);
    const int put = at == 0 ? EGifPutCode(gif, codeSize, block)
                            : EGifPutCodeNext(gif, block);
    if (put != GIF_OK) return false;
  }
  return EGifPutCodeNext(gif, nullptr) == GIF_OK;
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

// Whether the count pixels are all of one colour.
bool uniform(const uint8_t* pixels, int32_t count) {
  return std::all_of(pixels, pixels + count,
                     [first = pixels[0]](uint8_t p) { return p == first; });
}

// Row y of the rectangle into out: changed pixels in their colour, runs of
// unchanged pixels transparent or in their colour as the way says.
void fillRow(const RECGifWriter* writer, const RECRect& rect, int32_t y,
             Unchanged way, uint8_t* out) {
  const size_t row = size_t(y) * size_t(writer->width) + size_t(rect.x);
  const uint8_t* now = writer->current + row;
  const uint8_t* before = writer->previous + row;
  int32_t x = 0;
  while (x < rect.width) {
    if (now[x] != before[x]) {
      out[x] = now[x];
      ++x;
      continue;
    }
    int32_t end = x + 1;
    while (end < rect.width && now[end] == before[end]) ++end;
    const int32_t length = end - x;
    const bool transparent =
        way == Unchanged::kTried
            ? length >= kTransparentRun
            : length >= kMixedTransparentRun && !uniform(now + x, length);
    if (transparent) {
      std::memset(out + x, writer->transparent, size_t(length));
    } else {
      std::memcpy(out + x, now + x, size_t(length));
    }
    x = end;
  }
}

// Compresses row y of a later frame: the row as fillRow writes it, except
// that in the first way each run of unchanged pixels of a tried length is
// compressed both in colour and transparent, and written the cheaper way.
void putRow(RECGifWriter* writer, const RECRect& rect, int32_t y,
            Unchanged way) {
  RECLzwEncoder* lzw = &writer->lzw;
  uint8_t* out = writer->pixels;
  uint8_t* transparentRun = writer->pixels + rect.width;
  fillRow(writer, rect, y, way, out);
  if (way == Unchanged::kUniformInColour) {
    RECLzwPut(lzw, out, rect.width);
    return;
  }
  const size_t row = size_t(y) * size_t(writer->width) + size_t(rect.x);
  const uint8_t* now = writer->current + row;
  const uint8_t* before = writer->previous + row;
  int32_t put = 0;  // pixels of the row given to the compressor
  int32_t x = 0;
  while (x < rect.width) {
    if (now[x] != before[x]) {
      ++x;
      continue;
    }
    int32_t end = x + 1;
    while (end < rect.width && now[end] == before[end]) ++end;
    const int32_t length = end - x;
    if (length >= kTrialShortest && length <= kTrialLongest) {
      RECLzwPut(lzw, out + put, x - put);
      put = x;
      const int32_t lookahead = std::min(kTrialLookahead, rect.width - end);
      std::memset(transparentRun, writer->transparent, size_t(length));
      RECLzwMark(lzw);
      RECLzwPut(lzw, now + x, length);
      RECLzwPut(lzw, out + end, lookahead);
      const int64_t inColour = RECLzwBits(lzw);
      RECLzwRewind(lzw);
      RECLzwPut(lzw, transparentRun, length);
      RECLzwPut(lzw, out + end, lookahead);
      const int64_t transparent = RECLzwBits(lzw);
      RECLzwRewind(lzw);
      if (transparent != inColour) {
        std::memcpy(out + x, transparent < inColour ? transparentRun : now + x,
                    size_t(length));
      }
    }
    x = end;
  }
  RECLzwPut(lzw, out + put, rect.width - put);
}

// The whole code stream of a later frame's rectangle, written the way
// given, into the compressor's codes.
void putChangedImage(RECGifWriter* writer, const RECRect& rect,
                     Unchanged way) {
  RECLzwStart(&writer->lzw);
  for (int32_t y = rect.y; y < rect.y + rect.height; ++y) {
    putRow(writer, rect, y, way);
  }
  RECLzwFinish(&writer->lzw);
}

}  // namespace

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
  writer->pixels = static_cast<uint8_t*>(MEMAlloc(int64_t{width} * 2, 1));
  int error = 0;
  if (writer->previous != nullptr && writer->current != nullptr &&
      writer->pixels != nullptr &&
      RECLzwOpen(&writer->lzw, codeSizeOf(palette->count + 1))) {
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
    // An unchanged frame still needs an image: one pixel, unchanged.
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

  RECLzwEncoder* lzw = &writer->lzw;
  if (first) {
    RECLzwStart(lzw);
    RECLzwPut(lzw, writer->current, int64_t{rect.width} * rect.height);
    RECLzwFinish(lzw);
    std::swap(writer->kept, lzw->codes);
  } else {
    putChangedImage(writer, rect, Unchanged::kTried);
    std::swap(writer->kept, lzw->codes);
    putChangedImage(writer, rect, Unchanged::kUniformInColour);
    if (lzw->codes.size() < writer->kept.size()) {
      std::swap(writer->kept, lzw->codes);
    }
  }
  if (!putImageData(writer->gif, lzw->codeSize, writer->kept)) return false;
  std::swap(writer->previous, writer->current);
  ++writer->frames;
  return !writer->writeFailed;
}

// The trailer goes out as the encoder closes.
bool RECGifClose(RECGifWriter* writer) {
  const bool closed = releaseWriter(writer);
  return closed && !writer->writeFailed;
}

size_t RECWriteToFile(void* sink, const uint8_t* bytes, size_t count) {
  return std::fwrite(bytes, 1, count, static_cast<FILE*>(sink));
}
