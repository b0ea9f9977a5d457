// Tests of the PNM readers (file and memory) and the P6 writer.
#include <dirent.h>  // opendir: counting this process's open files
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "img/img.h"
#include "support/capture.h"
#include "support/file_bytes.h"
#include "support/image_support.h"
#include "support/temp_dir.h"
#include "util/util.h"

namespace {

using namespace std::string_literals;  // "..."s keeps embedded zero bytes

// The exact text a failing reader or writer prints. ExpectFailure compares the whole captured
// output to it, so a call that reported twice would print it twice and fail.
const std::string kReport = "IMG error\n";
// P1 and P4 samples of 1 read as white. Expected bit rasters therefore use W for a 1 and 0 for a
// 0.
constexpr uint32_t W = 0xFFFFFF;    // white: a set P1/P4 sample
// A raw byte read past the end of a file counts as minus one, which as a pixel has all 32 bits
// set. For example, "P5 1 1 255" with no raster byte yields the single pixel F.
constexpr uint32_t F = 0xFFFFFFFF;  // a raw pixel read at the end of a file

// What a reader gave: the image's size and pixels (when there was one) and
// everything it printed.
struct Decoded {
  // False when the reader returned null. Width, height and pixels then keep their defaults, and
  // StreamReaderIsTheFileReader compares those defaults as well.
  bool present = false;
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint32_t> pixels;
  // Everything written to stdout while the reader ran, including any reports.
  std::string printed;
};

// An expected image.
struct Picture {
  int32_t width;
  int32_t height;
  std::vector<uint32_t> pixels;
};

// Runs a reader, records its image (then frees it) and its output.
template <typename Read>
Decoded Decode(Read read) {
  Decoded decoded;
  IMG* image = nullptr;
  // The reader runs inside the capture, so any report it prints during the read lands in printed
  // rather than on the console.
  decoded.printed = CapturedStdout([&] { image = read(); });
  if (image != nullptr) {
    decoded.present = true;
    decoded.width = image->width;
    decoded.height = image->height;
    decoded.pixels = PixelsOf(image);
    // The pixels are copied out first and the image is freed here, so no case keeps an image
    // alive.
    IMGFree(&image);
  }
  return decoded;
}

// The file reader on a file holding the bytes.
Decoded LoadBytes(const std::string& bytes) {
  // Each call writes to its own temporary directory, so cases never share an input file.
  TempDir directory;
  const std::string path = directory.File("input.pnm");
  WriteBytes(path, bytes);
  // Decode calls the lambda before returning, so path is still alive when the reader uses it.
  return Decode([&] { return IMGLoadPNM(path.c_str()); });
}

// The memory reader on the bytes followed by a terminating zero.
Decoded ParseBytes(const std::string& bytes) {
  // The reader gets only the pointer. Per the tables, raw P5/P6 rasters are read by count, so
  // embedded zero bytes built with ""s are taken as samples. Headers and plain rasters stop at the
  // first zero.
  return Decode([&] { return IMGParsePNM(bytes.c_str()); });
}

// Checks a reader's result against the expected picture, without reports.
void ExpectPicture(const Decoded& decoded, const Picture& expected) {
  // An ASSERT failure here returns only from this helper, so the calling loop still goes on to its
  // next case.
  ASSERT_TRUE(decoded.present);
  // Good input must decode without printing anything.
  EXPECT_EQ(decoded.printed, "");
  EXPECT_EQ(decoded.width, expected.width);
  EXPECT_EQ(decoded.height, expected.height);
  EXPECT_EQ(decoded.pixels, expected.pixels);
}

// Checks that a reader failed with exactly one report.
void ExpectFailure(const Decoded& decoded) {
  // A failure means both a null image and exactly one report.
  EXPECT_FALSE(decoded.present);
  EXPECT_EQ(decoded.printed, kReport);
}

// ---- Good input, both readers alike -------------------------------------

struct SameCase {
  const char* description;
  // A std::string, so inputs written with the ""s suffix keep their zero bytes.
  std::string input;
  Picture expected;
};

// Worked example for the spill rows: a grey sample g becomes g<<16 | g<<8 | g. For g = 256 that is
// 0x1000000 | 0x10000 | 0x100 = 0x01010100. 4294967297 is 2^32 + 1, which wraps to 1 and gives
// 0x010101. In the P4 row, 0xA5 = 10100101 gives W,0,W,0,0,W,0,W.
const SameCase kSameCases[] = {
    {"P5 bytes are unscaled greys",
     "P5 3 1 255 \x00\x80\xFF"s,
     {3, 1, {0, 0x808080, W}}},
    {"P2 maxval does not scale",
     "P2\n2 1\n15\n15 7\n",
     {2, 1, {0x0F0F0F, 0x070707}}},
    {"P3 channels", "P3 1 1 255 255 128 0", {1, 1, {0xFF8000}}},
    {"P3 sample above 255 spills into the top byte",
     "P3 1 1 255 256 0 0",
     {1, 1, {0x01000000}}},
    {"P2 sample 256 spills into every neighbour",
     "P2 1 1 255 256",
     {1, 1, {0x01010100}}},
    {"P2 sample wraps at 32 bits", "P2 1 1 255 4294967297", {1, 1, {0x010101}}},
    {"P1 separated digits, 1 is white",
     "P1 8 1\n1 0 1 0 0 0 0 1\n",
     {8, 1, {W, 0, W, 0, 0, 0, 0, W}}},
    {"P3 cut short after the first pixel",
     "P3 2 2 255\n1 2 3\n",
     {2, 2, {0x010203, 0, 0, 0}}},
    {"P3 cut short inside a pixel",
     "P3 2 1 255 9 8 7 6",
     {2, 1, {0x090807, 0x060000}}},
    {"P2 without any sample", "P2 2 1 255", {2, 1, {0, 0}}},
    {"P6 with comments",
     "P6\n# size\n2 # width\n# height\n1\n# maxval\n255\nABCDEF",
     {2, 1, {0x414243, 0x444546}}},
    {"zero bytes in a raw raster",
     "P5 2 1 255 \x00\x05"s,
     {2, 1, {0, 0x050505}}},
    {"separators: tab, return, 0x7F, high bytes",
     "P5\t\r\x7F\xFF"
     "2\x01"
     "1 255 ab",
     {2, 1, {0x616161, 0x626262}}},
    {"a non-digit maxval counts as 0 and ends the header",
     "P2 1 1 x 9",
     {1, 1, {0x090909}}},
    {"a second P is a number of value 0", "P2 1 1 P 4", {1, 1, {0x040404}}},
    {"raster bytes that look like header text",
     "P5 2 1 255\n# 5",
     {2, 1, {0x232323, 0x202020}}},
    {"P4 width a multiple of 8",
     "P4 8 2 \xA5\x0F"s,
     {8, 2, {W, 0, W, 0, 0, W, 0, W, 0, 0, 0, 0, W, W, W, W}}},
};

// Every case goes through both readers, and the nested SCOPED_TRACE names the reader that
// disagreed.
TEST(ImgPnmTest, BothReadersAgree) {
  for (const SameCase& c : kSameCases) {
    SCOPED_TRACE(c.description);
    {
      SCOPED_TRACE("file");
      ExpectPicture(LoadBytes(c.input), c.expected);
    }
    {
      SCOPED_TRACE("memory");
      ExpectPicture(ParseBytes(c.input), c.expected);
    }
  }
}

// ---- Good input where the readers differ on purpose ---------------------

struct DifferentCase {
  const char* description;
  std::string input;
  Picture file;
  Picture memory;
};

// Worked traces. The file reader takes "10100001" as one nonzero sample, so it gives W followed by
// zeros. For the 2^32 row, the memory reader takes the digits 4,2,9,4,9,6,7,2 as eight nonzero
// samples. In the P4 row with width 10, the file rows FFC0 and 0040 each use 10 bits from their
// own bytes. The memory reader widens to 16 and reads one bit string.
const DifferentCase kDifferentCases[] = {
    {"P1 digits without separators",
     "P1 8 1\n10100001\n",
     {8, 1, {W, 0, 0, 0, 0, 0, 0, 0}},
     {8, 1, {W, 0, W, 0, 0, 0, 0, W}}},
    {"P1 width widened to 8 in memory",
     "P1 3 1 1 1 1",
     {3, 1, {W, W, W}},
     {8, 1, {W, W, W, 0, 0, 0, 0, 0}}},
    {"P1 sample wraps to 0 in the file",
     "P1 2 1 4294967296 1",
     {2, 1, {0, W}},
     {8, 1, {W, W, W, W, W, W, W, W}}},
    {"P4 rows start at a byte in the file, one bit string in memory",
     "P4 10 2\n\xFF\xC0\x00\x40"s,
     {10, 2, {W, W, W, W, W, W, W, W, W, W, 0, 0, 0, 0, 0, 0, 0, 0, 0, W}},
     {16, 2, {W, W, W, W, W, W, W, W, W, W, 0, 0, 0, 0, 0, 0,
              0, 0, 0, 0, 0, 0, 0, 0, 0, W, 0, 0, 0, 0, 0, 0}}},
    {"a # right after a number ends it in the file, comments in memory",
     "P2 1#5\n1 255 7",
     {1, 5, {W, 0x070707, 0, 0, 0}},
     {1, 1, {0x070707}}},
    {"kind last: the file raster starts right after it, memory skips one",
     "2 1 255 P5ABC",
     {2, 1, {0x414141, 0x424242}},
     {2, 1, {0x424242, 0x434343}}},
    {"P1 width before the kind is not widened",
     "3 1 P1 111",
     {3, 1, {W, 0, 0}},
     {3, 1, {W, W, W}}},
    {"P4 width before the kind: one bit string of 3 × 2 bits",
     "3 2 P4 \xB4\xFF"s,
     {3, 2, {0, 0, W, W, 0, W}},
     {3, 2, {W, 0, W, W, 0, W}}},
};

// Same loop as BothReadersAgree, except each reader is checked against its own expected picture.
TEST(ImgPnmTest, ReadersDifferOnPurpose) {
  for (const DifferentCase& c : kDifferentCases) {
    SCOPED_TRACE(c.description);
    {
      SCOPED_TRACE("file");
      ExpectPicture(LoadBytes(c.input), c.file);
    }
    {
      SCOPED_TRACE("memory");
      ExpectPicture(ParseBytes(c.input), c.memory);
    }
  }
}

// ---- Raw rasters cut short in a file ------------------------------------
// (The memory reader reads raw rasters by count; its caller guarantees the
// bytes, so these inputs are not for it.)

const SameCase kShortFileCases[] = {
    {"P6 with 3 of 6 bytes",
     "P6 2 1 255\n\x01\x02\x03"s,
     {2, 1, {0x010203, F}}},
    {"P6 with 4 of 6 bytes",
     "P6 2 1 255\n\x01\x02\x03\x04"s,
     {2, 1, {0x010203, F}}},
    {"P5 with 1 of 2 bytes", "P5 2 1 255\n\x07"s, {2, 1, {0x070707, F}}},
    {"P5 ending at the maxval", "P5 1 1 255", {1, 1, {F}}},
    {"P4 rows past the end are white",
     "P4 9 2\n\x00"s,
     {9, 2, {0, 0, 0, 0, 0, 0, 0, 0, W, W, W, W, W, W, W, W, W, W}}},
};

// Only the file reader is checked. In the P6 rows the second pixel is F whether one or none of its
// bytes exist. In the P4 row, width 9 needs two bytes per row, so bit 9 of row 0 and all of row 1
// come from end-of-file bytes and read as W.
TEST(ImgPnmTest, FileRawRasterCutShortCountsAsMinusOne) {
  for (const SameCase& c : kShortFileCases) {
    SCOPED_TRACE(c.description);
    ExpectPicture(LoadBytes(c.input), c.expected);
  }
}

// ---- Bad input -----------------------------------------------------------

struct BadCase {
  const char* description;
  // Expected to make both readers fail, so a case needs only its input.
  std::string input;
};

// Every row fails in both readers with exactly one report.
const BadCase kBadCases[] = {
    {"empty input", ""},                                   // no kind
    {"only separators", " \n\t "},                         // no kind
    {"P alone", "P"},                                      // no kind byte
    {"kind byte 0", "P0 1 1 255 x"},                       // not 1..6
    {"kind byte 7", "P7 1 1 255 x"},                       // not 1..6
    {"kind byte x", "Px 1 1 255 x"},                       // not 1..6
    {"kind byte is a separator", "P 6 1 1 255 x"},         // not 1..6
    {"no kind token at all", "Q6 1 1 255 1 1"},            // Q is a number
    {"ends after the kind", "P6"},                         // no width
    {"ends after the width", "P6 2"},                      // no height
    {"ends after the height", "P6 2 1"},                   // no maxval
    {"P1 ends after the width", "P1 8"},                   // no height
    {"comment reaches the end", "P6 2 1 # no line feed"},  // no maxval
    {"comment before the kind reaches the end", "# P6 2 1 255"},
    {"width 0", "P6 0 1 255 abc"},                        // empty image
    {"height 0", "P6 1 0 255 abc"},                       // empty image
    {"P1 width 0 stays 0 when widened", "P1 0 1 1"},      // empty image
    {"minus sign is a number 0", "P6 -1 1 255 abc"},      // width 0
    {"width wraps to 0", "P6 4294967296 1 255 abc"},      // 2^32
    {"width wraps negative", "P6 2147483648 1 255 abc"},  // 2^31
    {"height wraps negative", "P5 1 4294967295 255 a"},   // 2^32 - 1
    {"huge width wraps above the cap", "P6 99999999999 1 255 abc"},
    {"one pixel above the cap", "P2 268435457 1 255"},  // 2^28 + 1
    {"square above the cap", "P5 16385 16384 255 a"},
    {"P4 width -1", "P4 4294967295 1 \xFF"},               // wraps
    {"P1 width widens beyond 2^31", "P1 2147483647 1 1"},  // wraps
};

// Cap rows: ExactlyTheCapIsAccepted shows 268435456 = 2^28 pixels is the limit. Both 2^28 + 1 and
// 16385 × 16384 (2^28 + 16384) exceed it.
TEST(ImgPnmTest, BadInputFailsWithOneReport) {
  for (const BadCase& c : kBadCases) {
    SCOPED_TRACE(c.description);
    {
      SCOPED_TRACE("file");
      ExpectFailure(LoadBytes(c.input));
    }
    {
      SCOPED_TRACE("memory");
      ExpectFailure(ParseBytes(c.input));
    }
  }
}

// ---- The stream reader -------------------------------------------------

// The stream reader on a file holding the bytes, opened here; the stream
// must still be open afterwards (fclose succeeds).
Decoded ReadStreamBytes(const std::string& bytes) {
  TempDir directory;
  const std::string path = directory.File("input.pnm");
  WriteBytes(path, bytes);
  // The stream is opened here and left to IMGReadPNM. The fclose below returns 0 only if the
  // reader did not close it.
  FILE* stream = std::fopen(path.c_str(), "rb");
  EXPECT_NE(stream, nullptr);
  const Decoded decoded = Decode([&] { return IMGReadPNM(stream); });
  EXPECT_EQ(std::fclose(stream), 0);
  return decoded;
}

// Every input from all four tables goes through both the stream reader and the file reader. The
// two must match field by field, including which inputs fail and what they print.
TEST(ImgPnmTest, StreamReaderIsTheFileReader) {
  std::vector<std::pair<const char*, std::string>> inputs;
  for (const SameCase& c : kSameCases) inputs.push_back({c.description, c.input});
  for (const DifferentCase& c : kDifferentCases) {
    inputs.push_back({c.description, c.input});
  }
  for (const SameCase& c : kShortFileCases) {
    inputs.push_back({c.description, c.input});
  }
  for (const BadCase& c : kBadCases) inputs.push_back({c.description, c.input});
  for (const auto& [description, input] : inputs) {
    SCOPED_TRACE(description);
    const Decoded file = LoadBytes(input);
    const Decoded stream = ReadStreamBytes(input);
    EXPECT_EQ(stream.present, file.present);
    EXPECT_EQ(stream.printed, file.printed);
    EXPECT_EQ(stream.width, file.width);
    EXPECT_EQ(stream.height, file.height);
    EXPECT_EQ(stream.pixels, file.pixels);
  }
}

TEST(ImgPnmTest, StreamReaderStartsWhereTheStreamStands) {
  TempDir directory;
  const std::string path = directory.File("inside.bin");
  WriteBytes(path, "not an image; P5 2 1 255 ab; more");
  FILE* stream = std::fopen(path.c_str(), "rb");
  ASSERT_NE(stream, nullptr);
  // "not an image; " is 14 bytes, so the stream stands on the P of P5. The raster is then "ab"
  // (0x61, 0x62), and the trailing "; more" is never read.
  ASSERT_EQ(std::fseek(stream, 14, SEEK_SET), 0);
  ExpectPicture(Decode([&] { return IMGReadPNM(stream); }),
                {2, 1, {0x616161, 0x626262}});
  std::fclose(stream);
  // A null stream is a failure with one report, not a crash.
  ExpectFailure(Decode([] { return IMGReadPNM(nullptr); }));
}

TEST(ImgPnmTest, ExactlyTheCapIsAccepted) {
  // A plain raster with no samples leaves the 1 GiB of pixels untouched
  // (and unread here).
  const std::string input = "P2 268435456 1 255";
  TempDir directory;
  const std::string path = directory.File("cap.pnm");
  WriteBytes(path, input);
  IMG* loaded = nullptr;
  IMG* parsed = nullptr;
  EXPECT_EQ(CapturedStdout([&] {
              loaded = IMGLoadPNM(path.c_str());
              parsed = IMGParsePNM(input.c_str());
            }),
            "");
  for (IMG* image : {loaded, parsed}) {
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width, kIMGMaxReadPixels);
    EXPECT_EQ(image->height, 1);
    IMGFree(&image);
  }
}

TEST(ImgPnmTest, MissingInputsReportOnce) {
  // A null file name and a null buffer each fail with one report, as does a name with no file
  // behind it.
  ExpectFailure(Decode([] { return IMGLoadPNM(nullptr); }));
  ExpectFailure(Decode([] { return IMGParsePNM(nullptr); }));
  TempDir directory;
  const std::string absent = directory.File("absent");
  ExpectFailure(Decode([&] { return IMGLoadPNM(absent.c_str()); }));
}

TEST(ImgPnmTest, MemoryReaderNeverPassesTheTerminatingZero) {
  // The header ends at the zero; the plain raster must not be looked for
  // beyond it (the bytes after it are the string's, not the buffer's).
  const std::string bytes = "P2 2 1 255\0 7 7"s;
  // Nothing after the zero byte is read, so both pixels stay 0.
  ExpectPicture(Decode([&] { return IMGParsePNM(bytes.c_str()); }),
                {2, 1, {0, 0}});
  // The memory reader widens width 2 to 8. Its one digit gives W, and the zero ends the raster,
  // leaving the other seven pixels 0.
  ExpectPicture(Decode([&] { return IMGParsePNM("P1 2 1 1"); }),
                {8, 1, {W, 0, 0, 0, 0, 0, 0, 0}});
}

// Number of files this process has open.
int OpenFiles() {
  int count = 0;
  // Lists this process's descriptors under /proc. The entries are counted the same way before and
  // after, so any extra entries such as "." cancel out.
  DIR* directory = opendir("/proc/self/fd");
  // Without /proc the count is -1, and ASSERT_GT below stops the test.
  if (directory == nullptr) return -1;
  while (readdir(directory) != nullptr) ++count;
  closedir(directory);
  return count;
}

TEST(ImgPnmTest, FileIsClosedOnEveryPath) {
  const int before = OpenFiles();
  ASSERT_GT(before, 0);
  // Each path runs three times, so one descriptor leaked per call shows up as a difference in the
  // count.
  for (int round = 0; round < 3; ++round) {
    LoadBytes("P6 2 1 255\nabcdef");   // success
    LoadBytes("P9");                   // bad kind
    LoadBytes("P6 2");                 // header cut short
    LoadBytes("P6 0 1 255 ");          // empty image
    // 99999 × 99999 is about 10^10 pixels, far above the 2^28 cap.
    LoadBytes("P6 99999 99999 255 ");  // above the cap
  }
  EXPECT_EQ(OpenFiles(), before);
}

TEST(ImgPnmTest, AllocationFailuresReportOnce) {
  TempDir directory;
  const std::string path = directory.File("alloc.pnm");
  WriteBytes(path, "P5 2 1 255 ab");
  // 0: the image record; 1: its first pixels; 2: the raster's pixels.
  for (int32_t successes : {0, 1, 2}) {
    SCOPED_TRACE(successes);
    const Decoded loaded = Decode([&] {
      // Per the comment above the loop, each round lets a different number of allocations succeed
      // before one fails.
      MEMFailAfter(successes);
      IMG* image = IMGLoadPNM(path.c_str());
      // The setting is reset inside the capture lambda, right after the read. Decode's own
      // allocations and the next round are then not affected.
      MEMFailAfter(-1);
      return image;
    });
    ExpectFailure(loaded);
    const Decoded parsed = Decode([&] {
      MEMFailAfter(successes);
      IMG* image = IMGParsePNM("P5 2 1 255 ab");
      MEMFailAfter(-1);
      return image;
    });
    ExpectFailure(parsed);
  }
}

// ---- Writing ------------------------------------------------------------

TEST(ImgPnmTest, SaveWritesTheExactBytes) {
  TempDir directory;
  const std::string path = directory.File("save.ppm");
  IMG* image = ImageOf(2, 1, {0x00FF8000, 0x00000001});
  bool saved = false;
  EXPECT_EQ(CapturedStdout([&] { saved = IMGSavePNM(image, path.c_str()); }),
            "");
  EXPECT_TRUE(saved);
  // The header "P6\n2 1\n255\n" is followed by one byte per channel, high byte first: 0xFF8000
  // gives FF 80 00 and 0x000001 gives 00 00 01.
  EXPECT_EQ(ReadBytes(path), "P6\n2 1\n255\n\xFF\x80\x00\x00\x00\x01"s);
  IMG* loaded = IMGLoadPNM(path.c_str());
  ASSERT_NE(loaded, nullptr);
  // The pixels hold no top byte, so reading the file back gives an equal image.
  EXPECT_TRUE(IMGEqual(image, loaded));
  IMGFree(&loaded);
  IMGFree(&image);
}

TEST(ImgPnmTest, SaveWritesLineFeedsAsOneByteAndDropsTheTopByte) {
  TempDir directory;
  const std::string path = directory.File("save.ppm");
  IMG* image = ImageOf(1, 2, {0xAB0A0A0A, 0x000D0A00});
  EXPECT_TRUE(IMGSavePNM(image, path.c_str()));
  // The top byte 0xAB is dropped, and 0x0A is written as the single byte 0A with no return added.
  EXPECT_EQ(ReadBytes(path), "P6\n1 2\n255\n\x0A\x0A\x0A\x0D\x0A\x00"s);
  IMGFree(&image);
}

TEST(ImgPnmTest, SaveFailuresReportOnceAndCreateNoFile) {
  TempDir directory;
  const std::string path = directory.File("refused.ppm");
  const std::string unopenable = directory.File("no/such/dir/x.ppm");
  IMG* good = ImageOf(1, 1, {1});
  IMG* noPixels = IMGNew();
  IMGResize(noPixels, -1, 1);  // refused: no pixel array
  IMG* noColumns = ImageOf(0, 3, {});
  IMG* noRows = ImageOf(3, 0, {});
  struct Call {
    const char* description;
    const IMG* image;
    const char* name;
  };
  const Call calls[] = {
      {"null image", nullptr, path.c_str()},
      {"no pixel array", noPixels, path.c_str()},
      {"null file name", good, nullptr},
      {"width 0", noColumns, path.c_str()},
      {"height 0", noRows, path.c_str()},
  };
  for (const Call& c : calls) {
    SCOPED_TRACE(c.description);
    bool saved = true;
    EXPECT_EQ(CapturedStdout([&] { saved = IMGSavePNM(c.image, c.name); }),
              kReport);
    EXPECT_FALSE(saved);
    // None of the refused calls created the target file, so opening it for reading still fails.
    EXPECT_EQ(std::fopen(path.c_str(), "rb"), nullptr);
  }
  EXPECT_EQ(CapturedStdout([&] {
              // A name in a missing directory cannot be opened, which gives one report and false.
              EXPECT_FALSE(IMGSavePNM(good, unopenable.c_str()));
            }),
            kReport);
  for (IMG* image : {good, noPixels, noColumns, noRows}) IMGFree(&image);
}

TEST(ImgPnmTest, SavedImagesReadBackThroughBothReaders) {
  std::mt19937 random(11);
  std::uniform_int_distribution<int32_t> sides(1, 40);
  TempDir directory;
  const std::string path = directory.File("roundtrip.ppm");
  for (int round = 0; round < 200; ++round) {
    const int32_t width = sides(random), height = sides(random);
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
    // The mask keeps the top byte clear, because the writer drops it and IMGEqual could not hold
    // otherwise.
    for (uint32_t& p : pixels) p = random() & 0xFFFFFF;
    IMG* image = ImageOf(width, height, pixels);
    ASSERT_TRUE(IMGSavePNM(image, path.c_str()));
    IMG* loaded = IMGLoadPNM(path.c_str());
    char* bytes = FILRead(path.c_str());
    IMG* parsed = IMGParsePNM(bytes);
    ASSERT_NE(loaded, nullptr);
    ASSERT_NE(parsed, nullptr);
    EXPECT_TRUE(IMGEqual(image, loaded));
    EXPECT_TRUE(IMGEqual(image, parsed));
    std::free(bytes);
    for (IMG* i : {image, loaded, parsed}) IMGFree(&i);
  }
}

TEST(ImgPnmTest, WriteToAStreamGivesTheSavedBytesAndSeesFailedWrites) {
  TempDir directory;
  const std::string saved = directory.File("saved.ppm");
  const std::string streamed = directory.File("streamed.ppm");
  IMG* image = ImageOf(3, 2, {0x00FF8000, 1, 0x0A0A0A, 0xAB123456, 0, 7});
  ASSERT_TRUE(IMGSavePNM(image, saved.c_str()));
  FILE* stream = std::fopen(streamed.c_str(), "wb");
  ASSERT_NE(stream, nullptr);
  ASSERT_EQ(std::fputs("before|", stream), 1) << "the stream keeps its place";
  bool written = false;
  EXPECT_EQ(CapturedStdout([&] { written = IMGWritePNM(image, stream); }), "");
  EXPECT_TRUE(written);
  EXPECT_EQ(std::fclose(stream), 0);
  // The writer starts at the stream's current place, after "before|", and writes the same bytes
  // IMGSavePNM saved.
  EXPECT_EQ(ReadBytes(streamed), "before|" + ReadBytes(saved));

  // A stream that takes no byte: opened for reading only.
  stream = std::fopen(saved.c_str(), "rb");
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(CapturedStdout([&] { written = IMGWritePNM(image, stream); }), "");
  // A stream opened only for reading takes no bytes. IMGWritePNM notices and returns false, but
  // prints nothing.
  EXPECT_FALSE(written) << "a failed write is seen, silently";
  std::fclose(stream);

  IMG* noPixels = IMGNew();
  IMGResize(noPixels, -1, 1);
  IMG* noRows = ImageOf(3, 0, {});
  stream = std::fopen(streamed.c_str(), "wb");
  ASSERT_NE(stream, nullptr);
  struct Call {
    const char* description;
    const IMG* image;
    FILE* stream;
  };
  // Each refusal prints one report and returns false. The valid stream must stay empty, as checked
  // after the loop.
  const Call calls[] = {
      {"null image", nullptr, stream},
      {"no pixel array", noPixels, stream},
      {"height 0", noRows, stream},
      {"null stream", image, nullptr},
  };
  for (const Call& c : calls) {
    SCOPED_TRACE(c.description);
    written = true;
    EXPECT_EQ(CapturedStdout([&] { written = IMGWritePNM(c.image, c.stream); }),
              kReport);
    EXPECT_FALSE(written);
  }
  std::fclose(stream);
  EXPECT_EQ(ReadBytes(streamed), "") << "nothing written on a refusal";
  for (IMG* i : {image, noPixels, noRows}) IMGFree(&i);
}

TEST(ImgPnmTest, HeaderAloneAsTheFileReaderTakesIt) {
  struct HeaderCase {
    const char* description;
    std::string bytes;  // the file
    bool read;          // a complete header with a good kind
    int32_t kind;       // when read
    uint32_t width;
    uint32_t height;
    // Worked example for the P6 row: "P6\n" is 3 bytes, "# made here\n" is 12, "3 2\n" is 4 and
    // "255\n" is 4, so the raster starts at 23. In the P5 row, 4294967297 wraps to width 1, and
    // the header ends after the space following 255, at 20.
    long end;  // where the stream stands after it: the raster's start
  };
  const HeaderCase cases[] = {
      {"P6 with a comment", "P6\n# made here\n3 2\n255\nRGBRGB", true, 6, 3,
       2, 23},
      {"P1 has no maxval", "P1 4 1 0101", true, 1, 4, 1, 7},
      {"P4 has no maxval", "P4\n16 2\nabcd", true, 4, 16, 2, 8},
      {"numbers wrap in 32 bits", "P5 4294967297 3 255 x", true, 5, 1, 3, 20},
      // the kind must be P1..P6
      {"bad kind", "P7 1 1 255\n", false, 0, 0, 0, 0},
      // the file ends before the maxval
      {"cut short", "P3 2 2", false, 0, 0, 0, 0},
      // nothing at all
      {"empty", "", false, 0, 0, 0, 0},
  };
  TempDir directory;
  for (const HeaderCase& c : cases) {
    SCOPED_TRACE(c.description);
    const std::string path = directory.File("header.pnm");
    WriteBytes(path, c.bytes);
    FILE* file = std::fopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    int32_t kind = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    // The header reader must not report even when it returns false.
    testing::internal::CaptureStdout();
    EXPECT_EQ(IMGReadPNMHeader(file, &kind, &width, &height), c.read);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "no report";
    if (c.read) {
      EXPECT_EQ(kind, c.kind);
      EXPECT_EQ(width, c.width);
      EXPECT_EQ(height, c.height);
      EXPECT_EQ(std::ftell(file), c.end);
    }
    std::fclose(file);
  }
  // A null file makes it return false, even when every output pointer is null too.
  EXPECT_FALSE(IMGReadPNMHeader(nullptr, nullptr, nullptr, nullptr));
}

}  // namespace
