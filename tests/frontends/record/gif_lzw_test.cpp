// Tests of the recorder's LZW compressor: its code streams, put in a GIF
// by giflib's encoder (EGifPutCode) and decoded again by giflib, give back
// the pixels, for a table of inputs and a real frame; pieces, marks and
// rewinds leave the same stream as one put of the same pixels.
#include "frontends/record/gif_lzw.h"

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "demo/demo_scene.h"
#include "frontends/record/gif_support.h"
#include "frontends/record/gif_writer.h"
#include "frontends/record/record_palette.h"
#include "support/layer_support.h"

namespace {

constexpr int kMaxSubBlock = 255;
constexpr int32_t kDictionaryLimit = 4095;  // codes the compressor assigns

// giflib's output function: appends to a byte string.
int Append(GifFileType* gif, const GifByteType* bytes, int count) {
  static_cast<std::string*>(gif->UserData)
      ->append(reinterpret_cast<const char*>(bytes), size_t(count));
  return count;
}

// A GIF of one width × height image whose data is the code stream, written
// through giflib (colour table of 2^codeSize entries, so giflib writes that
// code size).
std::string GifOf(const std::vector<uint8_t>& codes, int codeSize, int width,
                  int height) {
  std::string bytes;
  int error = 0;
  GifFileType* gif = EGifOpen(&bytes, Append, &error);
  ColorMapObject* map = GifMakeMapObject(1 << codeSize, nullptr);
  EXPECT_EQ(EGifPutScreenDesc(gif, width, height, codeSize, 0, map), GIF_OK);
  GifFreeMapObject(map);
  EXPECT_EQ(EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr),
            GIF_OK);
  GifByteType block[kMaxSubBlock + 1];
  for (size_t at = 0; at < codes.size(); at += kMaxSubBlock) {
    const size_t length = std::min(codes.size() - at, size_t(kMaxSubBlock));
    block[0] = GifByteType(length);
    std::copy(codes.begin() + long(at), codes.begin() + long(at + length),
              block + 1);
    EXPECT_EQ(at == 0 ? EGifPutCode(gif, codeSize, block)
                      : EGifPutCodeNext(gif, block),
              GIF_OK);
  }
  EXPECT_EQ(EGifPutCodeNext(gif, nullptr), GIF_OK);
  EXPECT_EQ(EGifCloseFile(gif, &error), GIF_OK);
  return bytes;
}

// The pixels compressed in one put.
std::vector<uint8_t> Compress(const std::vector<uint8_t>& pixels,
                              int codeSize) {
  RECLzwEncoder encoder = {};
  EXPECT_TRUE(RECLzwOpen(&encoder, codeSize));
  RECLzwStart(&encoder);
  RECLzwPut(&encoder, pixels.data(), int64_t(pixels.size()));
  RECLzwFinish(&encoder);
  std::vector<uint8_t> codes = encoder.codes;
  RECLzwClose(&encoder);
  return codes;
}

// Expects giflib to decode the compressed pixels, as an image width pixels
// wide, to the pixels.
void ExpectRoundTrip(const std::vector<uint8_t>& pixels, int codeSize,
                     int width) {
  ASSERT_EQ(pixels.size() % size_t(width), 0u);
  const int height = int(pixels.size() / size_t(width));
  DecodedGif gif(GifOf(Compress(pixels, codeSize), codeSize, width, height));
  ASSERT_TRUE(gif.ok());
  ASSERT_EQ(gif.FrameCount(), 1);
  const GifByteType* decoded = gif.gif()->SavedImages[0].RasterBits;
  EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), decoded));
}

// count random values below 2^codeSize, from the seed.
std::vector<uint8_t> RandomPixels(size_t count, int codeSize, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> value(0, (1 << codeSize) - 1);
  std::vector<uint8_t> pixels(count);
  for (uint8_t& pixel : pixels) pixel = uint8_t(value(random));
  return pixels;
}

// The shortest prefix of the pixels after which the dictionary is full.
size_t PixelsFillingTheDictionary(const std::vector<uint8_t>& pixels,
                                  int codeSize) {
  RECLzwEncoder encoder = {};
  EXPECT_TRUE(RECLzwOpen(&encoder, codeSize));
  RECLzwStart(&encoder);
  size_t count = 0;
  while (count < pixels.size() && encoder.state.next < kDictionaryLimit) {
    RECLzwPut(&encoder, &pixels[count], 1);
    ++count;
  }
  RECLzwClose(&encoder);
  return count;
}

struct RoundTripCase {
  const char* description;
  std::vector<uint8_t> pixels;
  int codeSize;
  int width;  // of the decoded image; divides the pixel count
};

TEST(GifLzwTest, GiflibDecodesWhatItCompresses) {
  std::vector<uint8_t> alternating(4096);
  for (size_t i = 0; i < alternating.size(); ++i) alternating[i] = i % 2;
  std::vector<uint8_t> ramp(256 * 64);
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = uint8_t(i * 7 / 64);
  const std::vector<uint8_t> noise = RandomPixels(30000, 2, 5);
  const size_t full = PixelsFillingTheDictionary(noise, 2);
  ASSERT_LT(full, noise.size()) << "the noise fills the dictionary";
  auto prefix = [&noise](size_t count) {
    return std::vector<uint8_t>(noise.begin(), noise.begin() + long(count));
  };
  const RoundTripCase cases[] = {
      {"one pixel", {3}, 2, 1},
      {"one pixel of the largest value, 8 bits", {255}, 8, 1},
      {"two pixels, the second string the entry just made", {1, 1}, 2, 2},
      {"one colour: long runs of the entry just made",
       std::vector<uint8_t>(640 * 48, 2), 2, 640},
      {"alternating colours", alternating, 2, 64},
      {"a ramp over all 256 values", ramp, 8, 256},
      {"dictionary one entry short of full", prefix(full - 1), 2,
       int(full - 1)},
      {"dictionary filling up with the last pixel", prefix(full), 2,
       int(full)},
      {"one pixel past the full dictionary", prefix(full + 1), 2,
       int(full + 1)},
      {"random 2-bit pixels, dictionary long full", noise, 2, 300},
      {"random 3-bit pixels", RandomPixels(64000, 3, 6), 3, 320},
      {"random 8-bit pixels", RandomPixels(64000, 8, 7), 8, 320},
  };
  for (const RoundTripCase& c : cases) {
    SCOPED_TRACE(c.description);
    ExpectRoundTrip(c.pixels, c.codeSize, c.width);
  }
}

TEST(GifLzwTest, EmptyImageIsTheClearCodeThenTheEndCode) {
  // Code size 2: clear code 4 and end code 5, 3 bits each from the lowest
  // bit up: 100 then 101, that is 0b101100.
  EXPECT_EQ(Compress({}, 2), std::vector<uint8_t>{0x2C});
  // Code size 8: 256 and 257 in 9 bits each, 18 bits in three bytes.
  EXPECT_EQ(Compress({}, 8), (std::vector<uint8_t>{0x00, 0x03, 0x02}));
}

TEST(GifLzwTest, RealFrameRoundTrips) {
  DEMOInitFrame(kDEMOScreenWidth, kDEMOScreenHeight,
                ASCIIDEMO_SOURCE_DIR "/data/font8x8.ppm");
  DEMOScene* demo = DEMOSceneState();
  ASSERT_NE(demo->font, nullptr);
  ASSERT_NE(demo->font->sheet, nullptr);
  RECPalette palette = {};
  int64_t colours = 0;
  ASSERT_TRUE(RECPaletteOf(demo->font->sheet, &palette, &colours));
  DEMOInitScene(kDEMOScrollTextWindowed);
  DEMOEnterLoop();
  DEMONextFrame(nullptr);
  DEMORenderFrame();
  std::vector<uint8_t> pixels(size_t(kDEMOScreenWidth) * kDEMOScreenHeight);
  for (size_t i = 0; i < pixels.size(); ++i) {
    pixels[i] = uint8_t(RECPaletteIndex(&palette, demo->frame->pixels[i]));
  }
  DEMODoneFrame();
  for (CHECKER* layer : demo->layers) FreeLayer(layer);
  FreeScroller(demo->scroller);
  std::free(demo->canvas->cells);
  std::free(demo->canvas);
  *demo = DEMOScene{};
  ASSERT_NE(std::count(pixels.begin(), pixels.end(), 1), 0) << "glyphs drawn";
  ExpectRoundTrip(pixels, kRECLzwMinCodeSize, kDEMOScreenWidth);
}

TEST(GifLzwTest, PiecesAndRewoundTrialsLeaveTheSameStream) {
  const std::vector<uint8_t> pixels = RandomPixels(40000, 2, 9);
  std::vector<uint8_t> runs(40000);  // runs of 37, three values
  for (size_t i = 0; i < runs.size(); ++i) runs[i] = (i / 37) % 3;
  for (const std::vector<uint8_t>* input : {&pixels, &std::as_const(runs)}) {
    const std::vector<uint8_t> whole = Compress(*input, 2);
    std::mt19937 random(3);
    std::uniform_int_distribution<size_t> piece(0, 300);
    const std::vector<uint8_t> trial = RandomPixels(300, 2, 4);
    RECLzwEncoder encoder = {};
    ASSERT_TRUE(RECLzwOpen(&encoder, 2));
    RECLzwStart(&encoder);
    for (size_t at = 0; at < input->size();) {
      // A trial of other pixels, rewound, then the next piece.
      RECLzwMark(&encoder);
      const int64_t before = RECLzwBits(&encoder);
      RECLzwPut(&encoder, trial.data(), int64_t(piece(random)));
      RECLzwRewind(&encoder);
      EXPECT_EQ(RECLzwBits(&encoder), before);
      const size_t count = std::min(piece(random), input->size() - at);
      RECLzwPut(&encoder, input->data() + at, int64_t(count));
      at += count;
    }
    RECLzwFinish(&encoder);
    EXPECT_TRUE(encoder.codes == whole);
    RECLzwClose(&encoder);
  }
}

TEST(GifLzwTest, BitsCountWhatFinishWrites) {
  const std::vector<uint8_t> pixels = RandomPixels(5000, 3, 8);
  RECLzwEncoder encoder = {};
  ASSERT_TRUE(RECLzwOpen(&encoder, 3));
  RECLzwStart(&encoder);
  RECLzwPut(&encoder, pixels.data(), int64_t(pixels.size()));
  const int64_t bits = RECLzwBits(&encoder);
  const int32_t endWidth = encoder.state.width;
  RECLzwFinish(&encoder);
  // The end code (one bit wider at most) and the last byte's padding.
  EXPECT_GE(int64_t(encoder.codes.size()) * 8, bits + endWidth);
  EXPECT_LT(int64_t(encoder.codes.size()) * 8, bits + endWidth + 1 + 8);
  RECLzwClose(&encoder);
}

TEST(GifLzwTest, OpenRefusesCodeSizesOutsideGifs) {
  for (int codeSize : {0, 1, 9, 12}) {
    SCOPED_TRACE(codeSize);
    RECLzwEncoder encoder = {};
    EXPECT_FALSE(RECLzwOpen(&encoder, codeSize));
    EXPECT_EQ(encoder.children, nullptr);
  }
}

}  // namespace
