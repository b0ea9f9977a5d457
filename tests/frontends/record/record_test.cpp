// Tests of the recorder's parts: the command line, the palette of a font
// sheet, the changed rectangle, and the GIF writer decoded again by giflib.
#include "frontends/record/gif_writer.h"

#include <gtest/gtest.h>
#include <signal.h>    // sigprocmask
#include <sys/stat.h>  // lstat
#include <unistd.h>    // symlink

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "demo/demo_scene.h"
#include "frontends/record/gif_support.h"
#include "frontends/record/record_frames.h"
#include "frontends/record/record_output.h"
#include "frontends/record/record_palette.h"
#include "frontends/record/record_program.h"
#include "support/file_bytes.h"
#include "support/image_support.h"
#include "support/parse_support.h"
#include "support/temp_dir.h"

namespace {

// ---- Options -------------------------------------------------------------

// Parses the words after the program name.
int Parse(const std::vector<const char*>& words, RECOptions* options) {
  // Returns the parser's status, which the tests compare with kCLIExitOk or kCLIExitUsage. Every
  // refusal line is expected to start with "asciidemo-record: ", the name passed here.
  return ParseWords(RECParseOptions, "asciidemo-record", words, options);
}

// The words for each RECFormat, in its order.
const char* const kFormatNames[] = {"gif", "cast", "ppm-files", "ppm-stream"};

// The parsed fields in one line: action, frames, start, delay, text,
// then font, ppm folder and output ("-" for none), and the format.
std::string Summary(const RECOptions& options) {
  // Indexed by int(options.action), so the order must follow the action enum: a zeroed RECOptions
  // reads as "record".
  const char* actions[] = {"record", "help", "version"};
  // An unset font, PPM folder or output prints as "-". An output of "-" (standard output) prints
  // the same, so "--gif -" gives out=-.
  auto text = [](const char* value) { return value == nullptr ? "-" : value; };
  // The scroll text is matched by pointer against the two demo texts, so only those exact pointers
  // print a name; any other value prints "?". With all defaults the summary reads "record 116 0 2
  // windowed font=- ppm=- out=a.gif gif".
  return std::string(actions[int(options.action)]) + " " +
         std::to_string(options.frames) + " " + std::to_string(options.start) +
         " " + std::to_string(options.delay) + " " +
         (options.scrollText == kDEMOScrollTextWindowed     ? "windowed"
          : options.scrollText == kDEMOScrollTextFullScreen ? "fullscreen"
                                                            : "?") +
         " font=" + text(options.fontSheet) +
         " ppm=" + text(options.ppmDirectory) + " out=" + text(options.output) +
         " " + kFormatNames[int(options.format)];
}

// One accepted command line and the Summary() it must produce.
struct GoodLine {
  const char* description;
  std::vector<const char*> words;
  const char* summary;  // Summary() of the result
};

// Each line must parse silently with kCLIExitOk. The defaults it shows are 116 frames, start 0,
// delay 2 and the windowed text.
TEST(RecordOptionsTest, GoodCommandLinesSetTheirFields) {
  // Covers separate and '=' values, an operand before options, the last repeat winning, unique
  // prefixes, and "--" and a lone "-" as operands. It also shows that --version stops the reading
  // before "--bogus".
  const GoodLine cases[] = {
      {"defaults", {"a.gif"}, "record 116 0 2 windowed font=- ppm=- out=a.gif gif"},
      {"every option, separate values",
       {"--frames", "5", "--start", "7", "--delay", "100", "--text",
        "fullscreen", "--font", "f.ppm", "out.gif"},
       "record 5 7 100 fullscreen font=f.ppm ppm=- out=out.gif gif"},
      {"values after '='",
       {"--frames=1", "--start=0", "--delay=2", "--text=windowed", "x.gif"},
       "record 1 0 2 windowed font=- ppm=- out=x.gif gif"},
      {"operand first, options after",
       {"x.gif", "--frames", "1000000"},
       "record 1000000 0 2 windowed font=- ppm=- out=x.gif gif"},
      {"the last of a repeated option wins",
       {"--delay", "3", "--delay", "4", "x.gif"},
       "record 116 0 4 windowed font=- ppm=- out=x.gif gif"},
      {"ppm folder without output",
       {"--ppm", "frames"},
       "record 116 0 2 windowed font=- ppm=frames out=- ppm-files"},
      {"ppm stream to standard output",
       {"--ppm", "-"},
       "record 116 0 2 windowed font=- ppm=- out=- ppm-stream"},
      {"'--' makes a dash name an operand",
       {"--", "--frames.gif"},
       "record 116 0 2 windowed font=- ppm=- out=--frames.gif gif"},
      {"a lone dash is an operand",
       {"--gif", "-"},
       "record 116 0 2 windowed font=- ppm=- out=- gif"},
      {"help needs no operand",
       {"--help"},
       "help 116 0 2 windowed font=- ppm=- out=- gif"},
      {"version ends the reading",
       {"--version", "--bogus"},
       "version 116 0 2 windowed font=- ppm=- out=- gif"},
      {"-h needs no operand", {"-h"},
       "help 116 0 2 windowed font=- ppm=- out=- gif"},
      {"-V after options", {"--frames", "3", "-V"},
       "version 3 0 2 windowed font=- ppm=- out=- gif"},
      {"every option by a prefix",
       {"--fr", "5", "--st=7", "--d", "100", "--te", "fullscreen", "--fo",
        "f.ppm", "out.gif"},
       "record 5 7 100 fullscreen font=f.ppm ppm=- out=out.gif gif"},
      {"a prefix of a format option", {"--ca", "-"},
       "record 116 0 2 windowed font=- ppm=- out=- cast"},
      {"a prefix of --ppm", {"--p", "-"},
       "record 116 0 2 windowed font=- ppm=- out=- ppm-stream"},
  };
  for (const GoodLine& c : cases) {
    SCOPED_TRACE(c.description);
    // Zeroed for each case so no field from an earlier case can show up in this summary.
    RECOptions options = {};
    testing::internal::CaptureStderr();
    const int status = Parse(c.words, &options);
    // Reading the capture ends it before the ASSERT below can return, so a failing case never
    // leaves standard error captured.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_EQ(status, kCLIExitOk);
    EXPECT_EQ(Summary(options), c.summary);
  }
}

// One refused command line and the message between the program-name prefix and the help hint.
struct BadLine {
  const char* description;
  std::vector<const char*> words;
  const char* message;  // what the refusal says
};

// Each refusal must return kCLIExitUsage and print exactly one line: the prefix, the message, then
// "; see 'asciidemo-record --help'".
TEST(RecordOptionsTest, BadCommandLinesSayWhatIsWrong) {
  // A prefix matching several options lists them all. An error before --help wins over the help.
  // The '=' form and the separate form report the same range message.
  const BadLine cases[] = {
      {"no output",
       {},
       "no OUTPUT given (OUTPUT.gif for a GIF, OUTPUT.cast for an asciicast, "
       "or --ppm DIR or --ppm - for PPM images)"},
      {"two outputs", {"a.gif", "b.gif"}, "unexpected argument 'b.gif'"},
      {"output and ppm",
       {"--ppm", "d", "a.gif"},
       "--ppm says where the images go; no OUTPUT with it"},
      {"output and ppm stream",
       {"--ppm", "-", "a.gif"},
       "--ppm says where the images go; no OUTPUT with it"},
      {"empty output", {""}, "the output path is empty"},
      {"unknown long option",
       {"--speed", "3", "a.gif"},
       "unknown option '--speed'"},
      {"short option", {"-f", "a.gif"}, "unknown option '-f'"},
      {"longer than a name",
       {"--framess", "3", "a.gif"},
       "unknown option '--framess'"},
      // "--f" begins --frames, --font and --fps
      {"ambiguous prefix",
       {"--f", "3", "a.gif"},
       "option '--f' is ambiguous: --frames, --font or --fps"},
      {"ambiguous prefix of flags",
       {"--c", "a.cast"},
       "option '--c' is ambiguous: --cast or --cols"},
      {"prefix out of range",
       {"--del=1", "a.gif"},
       "option '--delay' takes a whole number from 2 to 100, not '1'"},
      // after "--" every word is an operand, and one is enough
      {"two outputs after '--'",
       {"--", "a.gif", "--gif"},
       "unexpected argument '--gif'"},
      {"missing value", {"a.gif", "--frames"}, "option '--frames' needs a value"},
      {"no frames",
       {"--frames", "0", "a.gif"},
       "option '--frames' takes a whole number from 1 to 1000000, not '0'"},
      {"too many frames",
       {"--frames=1000001", "a.gif"},
       "option '--frames' takes a whole number from 1 to 1000000, not "
       "'1000001'"},
      {"negative start",
       {"--start", "-1", "a.gif"},
       "option '--start' takes a whole number from 0 to 1000000, not '-1'"},
      {"start not a number",
       {"--start", "3x", "a.gif"},
       "option '--start' takes a whole number from 0 to 1000000, not '3x'"},
      {"delay below 2",
       {"--delay", "1", "a.gif"},
       "option '--delay' takes a whole number from 2 to 100, not '1'"},
      {"delay above 100",
       {"--delay=101", "a.gif"},
       "option '--delay' takes a whole number from 2 to 100, not '101'"},
      {"empty delay",
       {"--delay=", "a.gif"},
       "option '--delay' takes a whole number from 2 to 100, not ''"},
      {"unknown text",
       {"--text", "Windowed", "a.gif"},
       "option '--text' takes windowed or fullscreen, not 'Windowed'"},
      {"empty font",
       {"--font=", "a.gif"},
       "option '--font' takes a non-empty value"},
      {"empty ppm folder",
       {"--ppm", ""},
       "option '--ppm' takes a non-empty value"},
      {"value given to help",
       {"--help=yes"},
       "option '--help' takes no value"},
      {"error before help",
       {"--frames", "x", "--help"},
       "option '--frames' takes a whole number from 1 to 1000000, not 'x'"},
  };
  for (const BadLine& c : cases) {
    SCOPED_TRACE(c.description);
    RECOptions options = {};
    testing::internal::CaptureStderr();
    EXPECT_EQ(Parse(c.words, &options), kCLIExitUsage);
    // Captured into a string before comparing, so the capture is closed whatever the status check
    // found.
    const std::string line = testing::internal::GetCapturedStderr();
    EXPECT_EQ(line, "asciidemo-record: " + std::string(c.message) +
                        "; see 'asciidemo-record --help'\n");
  }
}

TEST(RecordOptionsTest, CastOptionsGoOnlyWithCast) {
  // A case for the asciicast-only options --fps, --cols and --rows. When accepted, the expected
  // values are given; when refused, the numbers are unused zeros.
  struct CastLine {
    const char* description;
    std::vector<const char*> words;
    const char* refusal;  // null: accepted
    int32_t fps;          // when accepted
    int32_t columns;
    int32_t rows;
  };
  // Accepted defaults are 60 fps, 80 columns and 60 rows, and each option takes 1 to 1000. A
  // ".cast" name alone is enough to allow them. --delay and --font are refused with a cast, and
  // --cast is refused with --ppm.
  const CastLine cases[] = {
      {"defaults", {"--cast", "a.cast"}, nullptr, 60, 80, 60},
      {"every option", {"--fps=25", "--cols", "120", "--rows=40", "--cast",
                        "--frames", "3", "a.cast"},
       nullptr, 25, 120, 40},
      {"largest", {"--cast", "--fps", "1000", "--cols", "1000", "--rows",
                   "1000", "a.cast"},
       nullptr, 1000, 1000, 1000},
      // a cast's rate is not 0
      {"rate 0", {"--cast", "--fps", "0", "a.cast"},
       "option '--fps' takes a whole number from 1 to 1000, not '0'", 0, 0, 0},
      // no terminal is that wide
      {"too many columns", {"--cast", "--cols=1001", "a.cast"},
       "option '--cols' takes a whole number from 1 to 1000, not '1001'", 0, 0, 0},
      {"no rows", {"--cast", "--rows", "0", "a.cast"},
       "option '--rows' takes a whole number from 1 to 1000, not '0'", 0, 0, 0},
      {"the name alone says it", {"--fps", "30", "a.cast"}, nullptr, 30, 80,
       60},
      // rate of a GIF is --delay
      {"--fps with a GIF", {"--fps", "30", "a.gif"},
       "option '--fps' goes only with an asciicast", 0, 0, 0},
      {"--rows with PPM images", {"--rows", "30", "--ppm", "-"},
       "option '--rows' goes only with an asciicast", 0, 0, 0},
      // a cast has no GIF delay, no font, no PPM images
      {"--delay with a cast", {"--delay", "4", "a.cast"},
       "option '--delay' does not go with an asciicast", 0, 0, 0},
      {"--font with --cast", {"--font", "f.ppm", "--cast", "a.cast"},
       "option '--font' does not go with an asciicast", 0, 0, 0},
      {"--ppm with --cast", {"--cast", "--ppm", "d"},
       "option '--cast' does not go with --ppm", 0, 0, 0},
      {"no output",
       {"--cast"},
       "no OUTPUT given (OUTPUT.gif for a GIF, OUTPUT.cast for an "
       "asciicast, or --ppm DIR or --ppm - for PPM images)",
       0, 0, 0},
      {"value given to --cast", {"--cast=yes", "a.cast"},
       "option '--cast' takes no value", 0, 0, 0},
  };
  for (const CastLine& c : cases) {
    SCOPED_TRACE(c.description);
    RECOptions options = {};
    testing::internal::CaptureStderr();
    const int status = Parse(c.words, &options);
    const std::string line = testing::internal::GetCapturedStderr();
    // A refusal ends the case here. Its numbers are never compared.
    if (c.refusal != nullptr) {
      EXPECT_EQ(status, kCLIExitUsage);
      EXPECT_EQ(line, "asciidemo-record: " + std::string(c.refusal) +
                          "; see 'asciidemo-record --help'\n");
      continue;
    }
    // Every accepted case names "a.cast", which the STREQ below relies on.
    ASSERT_EQ(status, kCLIExitOk) << line;
    EXPECT_EQ(options.format, RECFormat::kCast);
    EXPECT_STREQ(options.output, "a.cast");
    EXPECT_EQ(options.fps, c.fps);
    EXPECT_EQ(options.columns, c.columns);
    EXPECT_EQ(options.rows, c.rows);
  }
}

// A name case: the accepted format's word (an entry of kFormatNames), or a null format with the
// refusal text.
struct NameCase {
  const char* description;
  std::vector<const char*> words;
  const char* format;   // kFormatNames' word when accepted, else null
  std::string refusal;  // what the refusal says, when refused
};

// The refusal of a name that is no format's.
std::string NoFormat(const std::string& name) {
  // The refusal of a path whose last extension is no format's, ending with the three ways to
  // choose one.
  return "'" + name +
         "' names no format: OUTPUT.gif for a GIF, OUTPUT.cast for an "
         "asciicast, or --ppm DIR or --ppm - for PPM images";
}

// The refusal of a stream's name that no option gives a format.
std::string NoFormatOfItsOwn(const std::string& name) {
  // The refusal of "-" or a descriptor's path, which carry no extension. Unlike NoFormat, it
  // points to --gif, --cast or --ppm -.
  return "'" + name +
         "' names no format: add --gif for a GIF or --cast for an "
         "asciicast, or use --ppm - for PPM images";
}

TEST(RecordOptionsTest, OutputNameSaysTheFormat) {
  // Extensions match in any case, and only the last one counts; dots in folder names are ignored.
  // "-", /dev/stdout, /dev/fd/N, /proc/self/fd/N and devices need --gif or --cast. A --ppm
  // folder's name is never read for an extension.
  const NameCase good[] = {
      {"GIF", {"a.gif"}, "gif", ""},
      {"asciicast", {"a.cast"}, "cast", ""},
      {"in any case", {"A.Gif"}, "gif", ""},
      {"the last extension counts", {"a.cast.gif"}, "gif", ""},
      {"dots in a folder's name", {"v1.2/a.cast"}, "cast", ""},
      {"--gif agreeing", {"--gif", "a.gif"}, "gif", ""},
      {"--cast agreeing", {"--cast", "a.CAST"}, "cast", ""},
      {"standard output as a GIF", {"--gif", "-"}, "gif", ""},
      {"standard output as a cast", {"-", "--cast"}, "cast", ""},
      {"/dev/stdout as a cast", {"--cast", "/dev/stdout"}, "cast", ""},
      {"a descriptor as a GIF", {"--gif", "/dev/fd/3"}, "gif", ""},
      {"a descriptor by /proc", {"--cast", "/proc/self/fd/3"}, "cast", ""},
      {"a device", {"--gif", "/dev/null"}, "gif", ""},
      {"PPM files in a folder named like a GIF", {"--ppm", "d.gif"},
       "ppm-files", ""},
      {"PPM stream", {"--ppm=-"}, "ppm-stream", ""},
  };
  // A format option gives a format only to stream-like names, so "--gif demo" still fails on the
  // name. An option that contradicts the name's extension, or two format options, is refused with
  // its own message.
  const NameCase bad[] = {
      // another format's extension
      {"PNG", {"a.png"}, nullptr, NoFormat("a.png")},
      // no extension at all
      {"no extension", {"demo"}, nullptr, NoFormat("demo")},
      // the extension is not the last one
      {"a backup's name", {"a.gif.bak"}, nullptr, NoFormat("a.gif.bak")},
      // a hidden file's whole name, not an extension
      {"hidden file", {"dir/.gif"}, nullptr, NoFormat("dir/.gif")},
      // names a folder: its last part is empty
      {"trailing slash", {"a.gif/"}, nullptr, NoFormat("a.gif/")},
      // a format option does not make any name a stream's
      {"--gif on a name without extension", {"--gif", "demo"}, nullptr,
       NoFormat("demo")},
      // standard output says no format of itself
      {"standard output alone", {"-"}, nullptr, NoFormatOfItsOwn("-")},
      // nor does a descriptor's name
      {"/dev/stdout alone", {"/dev/stdout"}, nullptr,
       NoFormatOfItsOwn("/dev/stdout")},
      // the option and the name disagree
      {"--cast on a GIF's name", {"--cast", "a.gif"}, nullptr,
       "option '--cast' does not agree with 'a.gif', which names a GIF"},
      {"--gif on a cast's name", {"a.cast", "--gif"}, nullptr,
       "option '--gif' does not agree with 'a.cast', which names an "
       "asciicast"},
      // two formats at once
      {"--gif and --cast", {"--gif", "--cast", "-"}, nullptr,
       "option '--gif' does not go with --cast"},
      // --ppm is a format of its own
      {"--gif with --ppm", {"--gif", "--ppm", "-"}, nullptr,
       "option '--gif' does not go with --ppm"},
  };
  // A lambda, so an ASSERT failing inside it returns from that one case only, and the remaining
  // good and bad cases still run.
  const auto check = [](const NameCase& c) {
    SCOPED_TRACE(c.description);
    RECOptions options = {};
    testing::internal::CaptureStderr();
    const int status = Parse(c.words, &options);
    const std::string line = testing::internal::GetCapturedStderr();
    if (c.format != nullptr) {
      ASSERT_EQ(status, kCLIExitOk) << line;
      // Maps the parsed RECFormat back to its word, relying on kFormatNames following the enum's
      // order.
      EXPECT_STREQ(kFormatNames[int(options.format)], c.format);
      return;
    }
    EXPECT_EQ(status, kCLIExitUsage);
    EXPECT_EQ(line, "asciidemo-record: " + c.refusal +
                        "; see 'asciidemo-record --help'\n");
  };
  // The good cases run first. A bad case reuses nothing from them, since check zeroes options each
  // time.
  for (const NameCase& c : good) check(c);
  for (const NameCase& c : bad) check(c);
}

TEST(RecordOptionsTest, MessageReplacesTheScrollText) {
  // The same options object is reused across these three parses without being zeroed.
  RECOptions options = {};
  ASSERT_EQ(Parse({"--message", "Hi there", "a.gif"}, &options), kCLIExitOk);
  EXPECT_STREQ(options.message, "Hi there");
  // Because options still holds "Hi there" from the first parse, the null expected below shows
  // that a parse without --message leaves message null rather than keeping the old value.
  ASSERT_EQ(Parse({"a.gif"}, &options), kCLIExitOk);
  EXPECT_EQ(options.message, nullptr);
  // Both choose the scroll text.
  testing::internal::CaptureStderr();
  // --message and --text both choose the scroll text, so together they are refused with a usage
  // status.
  EXPECT_EQ(Parse({"--text", "fullscreen", "--message", "Hi", "a.gif"},
                  &options),
            kCLIExitUsage);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "asciidemo-record: option '--message' does not go with --text; "
            "see 'asciidemo-record --help'\n");
}

// ---- Palette ---------------------------------------------------------------

struct PaletteCase {
  // One palette case: a one-row sheet and the palette expected from it.
  const char* description;
  std::vector<uint32_t> sheet;    // pixels of a sheet one row high
  // The count of colours including black; it is reported even when the palette does not fit, as
  // 256 in the last case.
  bool fits;                      // whether a palette can be made
  int64_t count;                  // colours with black
  // An empty list checks only the count and the index round trip, not each entry.
  std::vector<uint32_t> colours;  // the palette, when it fits
};

// A sheet of the given count of distinct colours, black not among them.
std::vector<uint32_t> DistinctColours(int count) {
  // Grey values i*0x010101, from 0x010101 for i=1 up to 0xFFFFFF for i=255: all distinct and never
  // black.
  std::vector<uint32_t> colours;
  for (int i = 1; i <= count; ++i) colours.push_back(uint32_t(i) * 0x010101u);
  return colours;
}

TEST(RecordPaletteTest, BlackFirstThenTheSheetsColoursAscending) {
  // Black always comes first, and the sheet's colours follow in ascending order without repeats;
  // the top byte is ignored, so 0xFF00FF00 and 0x0000FF00 count once. 254 sheet colours plus black
  // (255) fit, but 255 plus black (256) do not.
  const PaletteCase cases[] = {
      {"white glyphs on black",
       {0, 0xFFFFFF, 0, 0xFFFFFF},
       true,
       2,
       {0, 0xFFFFFF}},
      {"black added when the sheet has none",
       {0x123456},
       true,
       2,
       {0, 0x123456}},
      {"sorted and without repeats",
       {0xFF0000, 0x00FF00, 0xFF0000, 0x0000FF},
       true,
       4,
       {0, 0x0000FF, 0x00FF00, 0xFF0000}},
      {"top bytes ignored",
       {0xFF00FF00, 0x0000FF00, 0x01000000},
       true,
       2,
       {0, 0x00FF00}},
      {"254 colours and black fit", DistinctColours(254), true, 255, {}},
      {"255 colours and black do not", DistinctColours(255), false, 256, {}},
  };
  for (const PaletteCase& c : cases) {
    SCOPED_TRACE(c.description);
    IMG* sheet = ImageOf(int32_t(c.sheet.size()), 1, c.sheet);
    RECPalette palette = {};
    int64_t count = 0;
    // The count is checked whether or not the palette fits, because it is written in both cases.
    EXPECT_EQ(RECPaletteOf(sheet, &palette, &count), c.fits);
    EXPECT_EQ(count, c.count);
    if (c.fits) {
      ASSERT_EQ(palette.count, c.count);
      EXPECT_EQ(palette.colours[0], 0u);
      for (int32_t i = 0; i < palette.count; ++i) {
        if (!c.colours.empty()) {
          EXPECT_EQ(palette.colours[i], c.colours[i]);
        }
        // The lookup must ignore the top byte: colour i with 0xAB000000 ORed in still maps back to
        // index i.
        EXPECT_EQ(RECPaletteIndex(&palette, palette.colours[i] | 0xAB000000u),
                  i);
      }
      // 0xABCDEF appears in no case's sheet, so a missing colour must give -1.
      EXPECT_EQ(RECPaletteIndex(&palette, 0x00ABCDEF), -1);
    }
    IMGFree(&sheet);
  }
}

// ---- Changed rectangle ------------------------------------------------------

struct RectCase {
  // One rectangle case: the pixels that change between two 13x7 frames, and the rectangle expected
  // around them.
  const char* description;
  std::vector<std::pair<int, int>> changed;  // (x, y) of changed pixels
  RECRect rect;
};

// The rectangle must be the smallest one holding every changed pixel. No change gives {0, 0, 0,
// 0}.
TEST(RecordChangedRectTest, SmallestRectangleAroundEveryChange) {
  constexpr int32_t kWidth = 13;
  constexpr int32_t kHeight = 7;
  // In the last case, the changes at (9,1), (2,4) and (6,5) span x 2..9 and y 1..5, giving {2, 1,
  // 8, 5}. The leftmost change is not on the top row, so x cannot be taken from the first changed
  // row.
  const RectCase cases[] = {
      {"nothing changed", {}, {0, 0, 0, 0}},
      {"one pixel", {{5, 3}}, {5, 3, 1, 1}},
      {"top-left corner", {{0, 0}}, {0, 0, 1, 1}},
      {"bottom-right corner", {{12, 6}}, {12, 6, 1, 1}},
      {"two opposite corners", {{0, 6}, {12, 0}}, {0, 0, 13, 7}},
      {"left end on a later row than the top",
       {{9, 1}, {2, 4}, {6, 5}},
       {2, 1, 8, 5}},
  };
  for (const RectCase& c : cases) {
    SCOPED_TRACE(c.description);
    // Every pixel starts as 7 and a changed one becomes 3, so each listed pixel really differs.
    std::vector<uint8_t> before(kWidth * kHeight, 7);
    std::vector<uint8_t> after = before;
    // Row-major index, matching the width passed to RECChangedRect.
    for (const auto& [x, y] : c.changed) after[y * kWidth + x] = 3;
    const RECRect rect =
        RECChangedRect(before.data(), after.data(), kWidth, kHeight);
    EXPECT_EQ(rect.x, c.rect.x);
    EXPECT_EQ(rect.y, c.rect.y);
    EXPECT_EQ(rect.width, c.rect.width);
    EXPECT_EQ(rect.height, c.rect.height);
  }
}

// ---- GIF writer -------------------------------------------------------------

// A sink that keeps the bytes and takes at most limit of them in all.
struct MemorySink {
  // Everything accepted so far. Its size never exceeds limit.
  std::string bytes;        // everything taken
  // SIZE_MAX takes everything; a smaller limit makes later writes come up short, which the writer
  // must treat as a failure.
  size_t limit = SIZE_MAX;  // bytes it takes before refusing
};

// A RECWriteFunction into a MemorySink.
size_t WriteToMemory(void* sink, const uint8_t* bytes, size_t count) {
  MemorySink* memory = static_cast<MemorySink*>(sink);
  // Cannot wrap below zero, since append never lets bytes grow past limit. With limit 5 and 8
  // bytes offered, 5 are taken and returned; every later call returns 0.
  const size_t room = memory->limit - memory->bytes.size();
  const size_t taken = count < room ? count : room;
  memory->bytes.append(reinterpret_cast<const char*>(bytes), taken);
  return taken;
}

constexpr int32_t kFrameWidth = 24;
constexpr int32_t kFrameHeight = 10;
// The writer tests build their palette from these four colours, so every test frame pixel is in
// it.
const std::vector<uint32_t> kColours = {0, 0x0000FF, 0x00FF00, 0xFFFFFF};

// Frames that test each path: random pixels, an unchanged frame, one
// changed pixel, a changed block in a corner, a colour turned back to black.
std::vector<std::vector<uint32_t>> TestFrames() {
  // A fixed seed makes the random frames the same on every run.
  std::mt19937 random(11);
  std::uniform_int_distribution<size_t> colour(0, kColours.size() - 1);
  // Starts with one empty frame, which the loop fills with random palette colours.
  std::vector<std::vector<uint32_t>> frames(1);
  for (int i = 0; i < kFrameWidth * kFrameHeight; ++i) {
    frames[0].push_back(kColours[colour(random)]);
  }
  // An exact copy: frame 1 is unchanged.
  frames.push_back(frames.back());
  frames.push_back(frames.back());
  uint32_t& changed = frames.back()[5 * kFrameWidth + 7];
  // Swapping between white and blue changes the pixel at (7,5) whatever colour it had.
  changed = changed == 0xFFFFFF ? 0x0000FF : 0xFFFFFF;
  frames.push_back(frames.back());
  for (int y = 6; y < kFrameHeight; ++y) {
    for (int x = 20; x < kFrameWidth; ++x) {
      // The block x 20..23, y 6..9 is redrawn at random. Some pixels may draw their old colour, so
      // the changed area can be smaller than the block.
      frames.back()[y * kFrameWidth + x] = kColours[colour(random)];
    }
  }
  frames.push_back(frames.back());
  // Turns the first pixel to black, or to white if it already was black, so it changes in either
  // case.
  frames.back()[0] = frames.back()[0] == 0 ? 0xFFFFFF : 0;
  return frames;
}

TEST(RecordGifTest, DecodedFramesEqualTheFramesWritten) {
  const std::vector<std::vector<uint32_t>> frames = TestFrames();
  IMG* sheet = ImageOf(int32_t(kColours.size()), 1, kColours);
  RECPalette palette = {};
  int64_t count = 0;
  // The sheet is the four colours in one row, which gives black, blue, green and white.
  ASSERT_TRUE(RECPaletteOf(sheet, &palette, &count));
  IMGFree(&sheet);
  MemorySink sink;
  RECGifWriter writer = {};
  constexpr int32_t kDelay = 7;
  ASSERT_TRUE(RECGifOpen(&writer, kFrameWidth, kFrameHeight, &palette, kDelay,
                         WriteToMemory, &sink));
  for (const std::vector<uint32_t>& pixels : frames) {
    IMG* image = ImageOf(kFrameWidth, kFrameHeight, pixels);
    EXPECT_TRUE(RECGifPutFrame(&writer, image));
    IMGFree(&image);
  }
  ASSERT_TRUE(RECGifClose(&writer));
  // The writer's byte counter must equal what the sink took, as nothing was refused.
  EXPECT_EQ(writer.bytes, int64_t(sink.bytes.size()));

  DecodedGif gif(sink.bytes);
  ASSERT_TRUE(gif.ok());
  EXPECT_EQ(gif.Version(), "GIF89a");
  EXPECT_EQ(gif.LoopCount(), 0);
  ASSERT_EQ(gif.FrameCount(), int(frames.size()));
  // Starts as a colour in no frame, so any pixel the first frame leaves undrawn shows up as a
  // mismatch. The same picture carries through every frame.
  std::vector<uint32_t> picture(kFrameWidth * kFrameHeight, 0xABCDEF);
  for (int k = 0; k < gif.FrameCount(); ++k) {
    SCOPED_TRACE("frame " + std::to_string(k));
    const GifFrameControl control = gif.Control(k);
    EXPECT_EQ(control.delay, kDelay);
    // Each frame is left in place and the next is drawn over it, which is why DrawFrame onto the
    // kept picture must rebuild every whole frame.
    EXPECT_EQ(control.disposal, DISPOSE_DO_NOT);
    gif.DrawFrame(k, &picture);
    EXPECT_EQ(picture, frames[k]);
  }
  // Each later frame is only the rectangle that changed.
  const GifImageDesc& unchanged = gif.gif()->SavedImages[1].ImageDesc;
  EXPECT_EQ(unchanged.Width * unchanged.Height, 1);
  // Frame 3 changed only within x 20..23 and rows 6..9, so its rectangle cannot start left of 20
  // or above 5.
  const GifImageDesc& corner = gif.gif()->SavedImages[3].ImageDesc;
  EXPECT_GE(corner.Left, 20);
  EXPECT_GE(corner.Top, 5);
}

TEST(RecordGifTest, RefusesFramesItCannotWriteExactly) {
  // The palette is only black and white.
  IMG* sheet = ImageOf(2, 1, {0, 0xFFFFFF});
  RECPalette palette = {};
  int64_t count = 0;
  ASSERT_TRUE(RECPaletteOf(sheet, &palette, &count));
  MemorySink sink;
  RECGifWriter writer = {};
  ASSERT_TRUE(RECGifOpen(&writer, kFrameWidth, kFrameHeight, &palette, 2,
                         WriteToMemory, &sink));
  // One column too wide for the writer's 24x10 frames.
  IMG* wrongSize = FilledImage(kFrameWidth + 1, kFrameHeight, 0);
  EXPECT_FALSE(RECGifPutFrame(&writer, wrongSize));
  // Green is not in this palette, so the frame cannot be written exactly.
  IMG* foreign = FilledImage(kFrameWidth, kFrameHeight, 0x00FF00);
  EXPECT_FALSE(RECGifPutFrame(&writer, foreign));
  // Refused frames do not spoil the writer: it still closes successfully.
  EXPECT_TRUE(RECGifClose(&writer));
  IMGFree(&wrongSize);
  IMGFree(&foreign);
  IMGFree(&sheet);
}

TEST(RecordGifTest, SinkThatStopsTakingFailsTheWriter) {
  IMG* sheet = ImageOf(2, 1, {0, 0xFFFFFF});
  RECPalette palette = {};
  int64_t count = 0;
  ASSERT_TRUE(RECPaletteOf(sheet, &palette, &count));
  IMG* frame = NumberedImage(kFrameWidth, kFrameHeight);
  for (int32_t i = 0; i < kFrameWidth * kFrameHeight; ++i) {
    // Every third pixel becomes white and the rest black, keeping all pixels inside the palette.
    frame->pixels[i] = frame->pixels[i] % 3 == 0 ? 0xFFFFFF : 0;
  }
  // The limits cut the header, the first frame and the trailer.
  for (size_t limit : {size_t{5}, size_t{60}}) {
    SCOPED_TRACE("limit " + std::to_string(limit));
    MemorySink sink;
    sink.limit = limit;
    RECGifWriter writer = {};
    // Opening may already fail when the limit cuts the header. In that case PutFrame is skipped,
    // and Close runs only when a gif handle exists.
    bool written = RECGifOpen(&writer, kFrameWidth, kFrameHeight, &palette, 2,
                              WriteToMemory, &sink);
    if (written) written = RECGifPutFrame(&writer, frame);
    // Close runs even after a failure, so the writer is released, and its result is combined so
    // that any refusal makes written false.
    if (writer.gif != nullptr) written = RECGifClose(&writer) && written;
    EXPECT_FALSE(written);
  }
  MemorySink whole;
  RECGifWriter writer = {};
  ASSERT_TRUE(RECGifOpen(&writer, kFrameWidth, kFrameHeight, &palette, 2,
                         WriteToMemory, &whole));
  ASSERT_TRUE(RECGifPutFrame(&writer, frame));
  ASSERT_TRUE(RECGifClose(&writer));
  MemorySink allButTrailer;
  // Takes every byte but the last. The open and the frame still succeed, so only Close must report
  // the refused final byte.
  allButTrailer.limit = whole.bytes.size() - 1;
  // The closed writer is opened again, so this relies on RECGifOpen setting up every field it
  // uses.
  ASSERT_TRUE(RECGifOpen(&writer, kFrameWidth, kFrameHeight, &palette, 2,
                         WriteToMemory, &allButTrailer));
  EXPECT_TRUE(RECGifPutFrame(&writer, frame));
  EXPECT_FALSE(RECGifClose(&writer));
  IMGFree(&frame);
  IMGFree(&sheet);
}

// ---- Frame names ---------------------------------------------------------

TEST(RecordFrameNameTest, OnlyTheNamesFramesAreWrittenUnderStandForFrames) {
  // A name, and the frame index RECFrameIndex must find in it.
  struct NameCase {
    const char* description;
    const char* name;
    int32_t index;  // -1: not a frame's name
  };
  // Exactly five digits with leading zeros, or more digits without a leading zero, up to 1000000.
  // Ten digits, signs, other prefixes or suffixes, and temporary suffixes are refused.
  const NameCase cases[] = {
      {"first frame", "frame-00000.ppm", 0},
      {"five digits", "frame-01234.ppm", 1234},
      {"more than five digits", "frame-123456.ppm", 123456},
      {"the most frames", "frame-1000000.ppm", 1000000},
      // Bad rows: names the recorder never writes.
      {"four digits", "frame-0001.ppm", -1},
      {"leading zero beyond five digits", "frame-000001.ppm", -1},
      {"other suffix", "frame-00001.pgm", -1},
      {"suffix with more after it", "frame-00001.ppm.bak", -1},
      {"temporary file", "frame-00001.ppm.Ab3dEf", -1},
      {"other prefix", "Frame-00001.ppm", -1},
      {"sign", "frame--0001.ppm", -1},
      {"ten digits", "frame-1234567890.ppm", -1},
      {"nothing after the prefix", "frame-", -1},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(RECFrameIndex(c.name), c.index);
    // Only accepted names are rebuilt; a refused name has no index to build from.
    if (c.index < 0) continue;
    // Naming must invert parsing: 1234 gives "dir/frame-01234.ppm" and 123456 gives
    // "dir/frame-123456.ppm".
    EXPECT_EQ(RECFrameName("dir", c.index), std::string("dir/") + c.name);
  }
}

// ---- Fresh outputs
// -----------------------------------------------------------

TEST(RecordOutputTest, FreshOutputReplacesALinkInsteadOfWritingThroughIt) {
  TempDir dir;
  const std::string target = dir.File("important.txt");
  const std::string link = dir.File("frame.ppm");
  WriteBytes(target, "important");
  // frame.ppm is a symbolic link to important.txt before the output is opened.
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  RECOutput output = {};
  std::string message;
  ASSERT_TRUE(RECOutputOpenFresh(&output, link.c_str(), "shown", &message))
      << message;
  // While open, the pending path is the temporary file's, which is what gets cleaned up if the run
  // stops.
  EXPECT_STREQ(RECOutputPending(), output.temporary.c_str());
  ASSERT_GE(std::fputs("new", output.file), 0);
  sigset_t before;
  // Records the mask before the commit, so the mask after it can be compared and then put back.
  ASSERT_EQ(sigprocmask(SIG_SETMASK, nullptr, &before), 0);
  const bool committed = RECOutputCommit(&output, &message);
  sigset_t held;
  ASSERT_EQ(sigprocmask(SIG_SETMASK, nullptr, &held), 0);
  // Restored before any ASSERT can return, so a failure does not leave SIGTERM blocked in the test
  // process.
  RECReleaseSignals(&before);
  ASSERT_TRUE(committed) << message;
  // The commit returns with SIGTERM held, and the caller releases it.
  EXPECT_EQ(sigismember(&held, SIGTERM), 1) << "held once in place";
  EXPECT_STREQ(RECOutputPending(), "");
  struct stat info = {};
  // lstat does not follow links, so a regular file here shows the link itself was replaced.
  ASSERT_EQ(lstat(link.c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ(ReadBytes(link), "new");
  // The link's old target keeps its bytes; nothing was written through the link.
  EXPECT_EQ(ReadBytes(target), "important");
}

}  // namespace
