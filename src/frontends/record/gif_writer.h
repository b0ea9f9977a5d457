// gif writer — a GIF89a of the recorder's frames written frame by frame:
// giflib's streaming encoder for the file's records, the recorder's own
// compressor for the image data. The writer keeps two index frames
// (the previous and the current one), whatever the number of frames: memory
// does not grow with the recording.
#pragma once

#include <cstddef>  // size_t
#include <cstdint>  // int32_t, int64_t, uint8_t
#include <vector>

#include "frontends/record/gif_lzw.h"
#include "frontends/record/record_palette.h"
#include "img/img.h"

struct GifFileType;  // giflib's encoder state (gif_lib.h)

// Where the GIF's bytes go: returns how many of the count bytes it took.
using RECWriteFunction = size_t (*)(void* sink, const uint8_t* bytes,
                                    size_t count);

// A GIF89a being written frame by frame: one global palette, looping for
// ever; each frame after the first is the rectangle that changed, drawn
// over the previous frame (disposal "do not dispose"), its unchanged pixels
// either transparent or their own colour, whichever compresses better: the
// frame is compressed in two ways and the smaller is written. The image
// data comes from the recorder's own compressor (gif_lzw.h).
struct RECGifWriter {
  GifFileType* gif;        // giflib's encoder (owned), null once closed
  RECWriteFunction write;  // the byte sink
  void* sink;              // passed to write
  int64_t bytes;           // bytes taken by the sink so far
  bool writeFailed;        // the sink took fewer bytes than given
  int32_t width;           // frame width in pixels
  int32_t height;          // frame height in pixels
  int32_t delay;           // frame delay in hundredths of a second
  int32_t frames;          // frames written so far
  int32_t transparent;     // palette index of unchanged pixels
  RECPalette palette;      // the global palette
  uint8_t* previous;       // index frame last written (owned)
  uint8_t* current;        // index frame being written (owned)
  uint8_t* pixels;         // a row of the changed rectangle as written,
                           // then room for a transparent run (owned)
  RECLzwEncoder lzw;       // the image data compressor (owned)
  std::vector<uint8_t> kept;  // the cheaper code stream of a frame so far
};

// Starts a GIF of width × height pixels with the palette and the delay:
// header, screen descriptor, palette and loop extension go to the sink.
// False, with everything released, when memory or the sink fails.
bool RECGifOpen(RECGifWriter* writer, int32_t width, int32_t height,
                const RECPalette* palette, int32_t delay,
                RECWriteFunction write, void* sink);

// Writes the image as the next frame. False when the image is not
// width × height, holds a colour outside the palette, or the sink fails;
// the writer must then be closed.
bool RECGifPutFrame(RECGifWriter* writer, const IMG* image);

// Ends the GIF (its trailer) and releases the writer. False when the
// trailer cannot be written or an earlier write failed.
bool RECGifClose(RECGifWriter* writer);

// A RECWriteFunction for a stdio stream (the sink is the FILE*).
size_t RECWriteToFile(void* sink, const uint8_t* bytes, size_t count);
