// gif lzw — the recorder's own compressor for GIF image data: the
// variable-length LZW code stream of one GIF image (clear code first, end
// code last, codes packed from the lowest bit up), without the code size
// byte and the sub-block framing, which the GIF writer adds.
//
// Pixels may be given in pieces, and the compressor can be marked and
// rewound to the mark, so that a caller can try several ways of writing the
// next rows and keep the one that costs the fewest bits. Once the
// dictionary is full it is kept as it is to the end of the image (no clear
// code): the recorder's frames fill it late, when the strings it holds are
// the ones the rest of the frame repeats.
#pragma once

#include <cstddef>  // size_t
#include <cstdint>  // int32_t, int64_t, uint8_t, uint16_t
#include <vector>

constexpr int kRECLzwMinCodeSize = 2;   // the smallest GIF code size
constexpr int kRECLzwMaxCodeSize = 8;   // 256 pixel values
constexpr int kRECLzwMaxCodeBits = 12;  // GIF's largest code

// Where the compressor stands: everything a rewind restores.
struct RECLzwState {
  int32_t next;         // next dictionary code to assign
  int32_t width;        // bits of the next code written
  int32_t string;       // code of the string being matched; -1 before the
                        // image's first pixel
  size_t bytes;         // whole bytes written to codes
  uint32_t pending;     // bits not yet a whole byte, lowest first
  int32_t pendingBits;  // how many
  size_t links;         // dictionary links made, entries of linked
};

// The compressor of one image at a time, its tables kept from one image to
// the next so that no image allocates.
struct RECLzwEncoder {
  int32_t codeSize;             // pixel values are 0 .. 2^codeSize-1
  uint16_t* children;           // per code and pixel value, the code of that
                                // string plus the value; 0 for none (owned)
  std::vector<uint32_t> linked;  // children entries set in this image, in
                                 // order, to undo and to clear them
  std::vector<uint8_t> codes;   // the image's code stream so far
  RECLzwState state;            // where the compressor stands
  RECLzwState mark;             // where RECLzwRewind returns to
};

// Prepares an encoder for pixel values below 2^codeSize
// (kRECLzwMinCodeSize .. kRECLzwMaxCodeSize). False, with nothing held,
// when the code size is out of range or memory runs out.
bool RECLzwOpen(RECLzwEncoder* encoder, int codeSize);

// Starts an image: empty dictionary, codes holding the clear code. The
// mark is set here.
void RECLzwStart(RECLzwEncoder* encoder);

// Compresses the next count pixels, each below 2^codeSize. The last string
// stays open for the pixels that follow.
void RECLzwPut(RECLzwEncoder* encoder, const uint8_t* pixels, int64_t count);

// Marks where the compressor stands.
void RECLzwMark(RECLzwEncoder* encoder);

// Returns the compressor to the mark, as if the pixels put since had not
// been.
void RECLzwRewind(RECLzwEncoder* encoder);

// Bits written so far, counting the open string as one code.
int64_t RECLzwBits(const RECLzwEncoder* encoder);

// Ends the image: the open string, the end code, the last partial byte.
// codes then holds the whole code stream.
void RECLzwFinish(RECLzwEncoder* encoder);

// Releases the encoder's tables.
void RECLzwClose(RECLzwEncoder* encoder);
