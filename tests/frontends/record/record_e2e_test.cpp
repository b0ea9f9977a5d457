// End-to-end tests of asciidemo-record run as a child process: the
// statuses and lines of its command line, and where it finds its font sheet
// (the option, the working folder, then the installation beside it).
#include <gtest/gtest.h>
#include <sys/stat.h>  // chmod, mkdir
#include <unistd.h>    // access

#include <cstdint>
#include <string>
#include <vector>

#include "frontends/record/gif_support.h"
#include "frontends/record/record_run.h"

namespace {

// Both glyph colours are nonzero because a zero in FontCase means that no sheet is written, and
// they differ so that the recording's palette shows which sheet was read.
constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kGreen = 0x00FF00;

// Each case is one command line run in an empty folder. Standard output is checked only as a
// prefix, while standard error must match exactly.
struct StatusCase {
  const char* description;
  std::vector<std::string> args;
  int status;
  const char* out;  // standard output starts with this
  const char* err;  // standard error is exactly this
};

TEST(RecordE2eTest, CommandLinesGiveTheirStatus) {
  const char* usage = "asciidemo-record: %s; see 'asciidemo-record --help'\n";
  // Builds the expected refusal by putting the message in place of the one "%s" in usage, so
  // refused("x") gives "asciidemo-record: x; see 'asciidemo-record --help'\n".
  auto refused = [usage](const std::string& message) {
    std::string line = usage;
    return line.replace(line.find("%s"), 2, message);
  };
  const std::string unknown = refused("unknown option '--speed'");
  const std::string formats =
      "OUTPUT.gif for a GIF, OUTPUT.cast for an asciicast, or --ppm DIR or "
      "--ppm - for PPM images";
  const std::string noOutput = refused("no OUTPUT given (" + formats + ")");
  const std::string png = refused("'a.png' names no format: " + formats);
  const std::string dash = refused(
      "'-' names no format: add --gif for a GIF or --cast for an asciicast, "
      "or use --ppm - for PPM images");
  const std::string disagree = refused(
      "option '--cast' does not agree with 'a.gif', which names a GIF");
  const std::string slow =
      refused("option '--delay' takes a whole number from 2 to 100, not "
              "'200'");
  const std::string both =
      refused("--ppm says where the images go; no OUTPUT with it");
  // Refused command lines end with status 2, and --help and --version end with status 0; no case
  // writes an output.
  const StatusCase cases[] = {
      {"help",
       {"--help"},
       0,
       "Usage: asciidemo-record [options] OUTPUT.gif\n",
       ""},
      {"version", {"--version"}, 0, "asciidemo-record 1.0.0\n", ""},
      {"unknown option", {"--speed", "50", "a.gif"}, 2, "", unknown.c_str()},
      {"no output", {"--frames", "3"}, 2, "", noOutput.c_str()},
      {"delay out of range", {"--delay", "200", "a.gif"}, 2, "", slow.c_str()},
      {"ppm with output", {"--ppm", "frames", "a.gif"}, 2, "", both.c_str()},
      {"an output named like no format", {"a.png"}, 2, "", png.c_str()},
      {"standard output with no format", {"-"}, 2, "", dash.c_str()},
      {"--cast against a GIF's name", {"--cast", "a.gif"}, 2, "",
       disagree.c_str()},
  };
  for (const StatusCase& c : cases) {
    SCOPED_TRACE(c.description);
    // Each case gets a new empty folder, so the check that no entries exist shows that the run
    // made no file, not even a partial one.
    TempDir work(TempDir::kRemoveAll);
    ProgramRun launch = RecorderRun();
    launch.args = c.args;
    launch.cwd = work.path();
    const ProgramResult run = RunRecorder(launch);
    EXPECT_EQ(run.status, c.status);
    // rfind with position 0 returns 0 only when run.out starts with c.out; an empty c.out matches
    // any output.
    EXPECT_EQ(run.out.rfind(c.out, 0), 0u) << run.out;
    EXPECT_EQ(run.err, c.err);
    EXPECT_TRUE(work.Entries().empty());
  }
}

// Writes a copy of the shipped sheet with every glyph pixel in the colour.
void WriteSheet(const std::string& path, uint32_t colour) {
  // Sets every nonzero pixel of the loaded sheet to the colour and leaves the zero background
  // alone, so the recording's glyph colour shows which copy was loaded.
  IMG* sheet = IMGLoadPNM(kSheet.c_str());
  ASSERT_NE(sheet, nullptr);
  for (int64_t i = 0; i < int64_t{sheet->width} * sheet->height; ++i) {
    if (sheet->pixels[i] != 0) sheet->pixels[i] = colour;
  }
  ASSERT_TRUE(IMGSavePNM(sheet, path.c_str()));
  IMGFree(&sheet);
}

struct FontCase {
  const char* description;
  // The value 0 writes no sheet there, which lets a case leave the working folder or the
  // installation without one.
  uint32_t workingSheet;    // colour of the sheet in the working folder; 0
                            // for none
  uint32_t installedSheet;  // likewise in <prefix>/share/asciidemo
  const char* fontOption;   // --font value, or null
  int status;
  uint32_t glyphColour;  // the colour the recording holds, status 0
  const char* err;       // what standard error holds, status 1
};

TEST(RecordE2eTest, FontSheetFromOptionWorkingFolderOrInstallation) {
  // In "option over both", both found sheets are white and only other.ppm is green, so a green
  // recording proves that --font won.
  const FontCase cases[] = {
      {"working folder first", kWhite, kGreen, nullptr, 0, kWhite, ""},
      {"installed sheet without one in the working folder", 0, kGreen, nullptr,
       0, kGreen, ""},
      {"option over both", kWhite, kWhite, "other.ppm", 0, kGreen, ""},
      {"no sheet anywhere names the installed path", 0, 0, nullptr, 1, 0,
       "/share/asciidemo/font8x8.ppm': No such file or directory (and there "
       "is no font8x8.ppm in the working folder)\n"},
      {"missing option file is named", kWhite, kWhite, "missing.ppm", 1, 0,
       "cannot read the font sheet 'missing.ppm': No such file or "
       "directory\n"},
  };
  for (const FontCase& c : cases) {
    SCOPED_TRACE(c.description);
    TempDir root(TempDir::kRemoveAll);
    const std::string bin = root.Path("bin");
    const std::string share = root.Path("share");
    const std::string work = root.Path("work");
    // The copy of the recorder goes in root/bin, making root the prefix whose share/asciidemo
    // holds the installed sheet.
    for (const std::string& dir : {bin, share, share + "/asciidemo", work}) {
      ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    }
    const std::string program = bin + "/asciidemo-record";
    WriteBytes(program, ReadBytes(kRecorder));
    ASSERT_EQ(chmod(program.c_str(), 0700), 0);
    if (c.workingSheet != 0) WriteSheet(work + "/font8x8.ppm", c.workingSheet);
    if (c.installedSheet != 0) {
      WriteSheet(share + "/asciidemo/font8x8.ppm", c.installedSheet);
    }
    // other.ppm is always present and green, but only a case with --font other.ppm should read it.
    WriteSheet(work + "/other.ppm", kGreen);
    ProgramRun launch = RecorderRun();
    launch.cwd = work;
    // The output lies in root, outside the working folder, so a failed run can be checked for
    // leaving no out.gif. One frame is enough to carry the palette.
    launch.args = {"--frames", "1", root.Path("out.gif")};
    if (c.fontOption != nullptr) {
      // The --font pair goes before the other arguments.
      launch.args.insert(launch.args.begin(), {"--font", c.fontOption});
    }
    const ProgramResult run = RunProgram(program, launch);
    ASSERT_EQ(run.status, c.status) << run.err;
    if (c.status != 0) {
      EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
      // The installed path appears in the error only when no --font was given, because with the
      // option only that file is named.
      EXPECT_EQ(
          run.err.find("share/asciidemo/font8x8.ppm") != std::string::npos,
          c.fontOption == nullptr)
          << run.err;
      EXPECT_EQ(access(root.Path("out.gif").c_str(), F_OK), -1);
      continue;
    }
    DecodedGif gif(ReadBytes(root.Path("out.gif")));
    ASSERT_TRUE(gif.ok());
    // The test takes palette entry 1 as the glyph colour and packs it as 0xRRGGBB, the same form
    // as kWhite and kGreen, to compare it.
    const GifColorType& glyph = gif.gif()->SColorMap->Colors[1];
    EXPECT_EQ(
        uint32_t(glyph.Red) << 16 | uint32_t(glyph.Green) << 8 | glyph.Blue,
        c.glyphColour);
  }
}

}  // namespace
