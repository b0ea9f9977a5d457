// Tests of the font sheet of the programs that take --font: the lookup
// (requested, working folder, installed), and the loading, which refuses
// what is no regular file without blocking, headers that promise more than
// their file holds, and everything else the image module cannot read, each
// in one line naming the file, with nothing on standard output.
#include "frontends/sheet/font_sheet.h"

#include <gtest/gtest.h>
#include <unistd.h>  // getcwd, chdir, symlink, unlink

#include <chrono>
#include <cstdlib>  // abort
#include <future>
#include <string>

#include "img/img.h"
#include "support/capture.h"
#include "support/file_bytes.h"
#include "support/temp_dir.h"
#include "util/util.h"

namespace {

using namespace std::string_literals;  // "..."s keeps embedded zero bytes

const std::string kShippedSheet = ASCIIDEMO_SOURCE_DIR "/data/font8x8.ppm";
constexpr std::chrono::seconds kNoBlockLimit(5);  // a load that takes longer
                                                  // is taken as blocked

// ---- Lookup ------------------------------------------------------------------

TEST(SheetFindTest, RequestedThenWorkingFolderThenInstalled) {
  TempDir work;
  char home[4096];
  ASSERT_NE(getcwd(home, sizeof home), nullptr);
  ASSERT_EQ(chdir(work.path().c_str()), 0);
  const SHEETSource requested =
      SHEETFind("mine.ppm", "sheet.ppm", "/opt/x/bin/prog");
  EXPECT_EQ(requested.path, "mine.ppm");
  EXPECT_FALSE(requested.installed);
  const SHEETSource installed =
      SHEETFind(nullptr, "sheet.ppm", "/opt/x/bin/prog");
  EXPECT_EQ(installed.path, "/opt/x/bin/../share/asciidemo/sheet.ppm");
  EXPECT_TRUE(installed.installed);
  EXPECT_STREQ(installed.name, "sheet.ppm");
  EXPECT_EQ(SHEETFind(nullptr, "sheet.ppm", "").path, "sheet.ppm")
      << "no executable known: the working folder's name";
  WriteBytes(work.File("sheet.ppm"), "P1\n1 1\n0\n");
  const SHEETSource working =
      SHEETFind(nullptr, "sheet.ppm", "/opt/x/bin/prog");
  EXPECT_EQ(working.path, "sheet.ppm");
  EXPECT_FALSE(working.installed);
  ASSERT_EQ(chdir(home), 0);
  EXPECT_NE(SHEETExecutablePath().find("/sheet_test"), std::string::npos);
}

// ---- Loading -----------------------------------------------------------------

// What one load gave: the image (freed here) and the message, with what
// reached standard output and the report sink meanwhile.
struct Loaded {
  bool present = false;   // an image came back
  int32_t width = 0;      // its size
  int32_t height = 0;
  std::string message;    // the refusal, when there was no image
  std::string printed;    // standard output during the load
  std::string reported;   // lines that reached the report sink
};

// Loads the sheet at the path (requested by the user) and keeps its
// result; the load runs on a thread of its own so that a blocked open
// fails the test instead of hanging it.
Loaded Load(const std::string& path, bool installed = false) {
  Loaded loaded;
  const SHEETSource source = {path, "font8x8.ppm", installed};
  IMG* image = nullptr;
  loaded.printed = CapturedStdout([&] {
    loaded.reported = CollectedReports([&] {
      std::future<IMG*> load = std::async(std::launch::async, [&] {
        return SHEETLoad(source, &loaded.message);
      });
      if (load.wait_for(kNoBlockLimit) != std::future_status::ready) {
        ADD_FAILURE() << "the load of '" << path << "' blocks";
        std::abort();  // the blocked thread cannot be ended otherwise
      }
      image = load.get();
    });
  });
  if (image != nullptr) {
    loaded.present = true;
    loaded.width = image->width;
    loaded.height = image->height;
    IMGFree(&image);
  }
  return loaded;
}

// Checks a refusal: no image, exactly the message, nothing printed or
// reported.
void ExpectRefused(const Loaded& loaded, const std::string& message) {
  EXPECT_FALSE(loaded.present);
  EXPECT_EQ(loaded.message, message);
  EXPECT_EQ(loaded.printed, "");
  EXPECT_EQ(loaded.reported, "");
}

TEST(SheetLoadTest, HeaderAgainstSizeForEveryKind) {
  struct SizeCase {
    const char* description;
    std::string bytes;
    int32_t width;       // of the image; 0: refused as cut short
    int32_t height;
  };
  const SizeCase cases[] = {
      {"P1 plain bits, separated", "P1 3 1 1 0 1", 3, 1},
      {"P2 plain grey", "P2 2 1 255 7 9", 2, 1},
      {"P3 plain colour", "P3 1 1 255 1 2 3", 1, 1},
      {"P4 raw bits, rows of whole bytes", "P4 10 2 \xff\xc0\x00\x40"s, 10, 2},
      {"P5 raw grey", "P5 3 1 255 abc", 3, 1},
      {"P6 raw colour", "P6\n2 1\n255\n" + std::string(6, 'x'), 2, 1},
      {"P6 with comments", "P6 #c\n2 #d\n1\n#e\n255\n" + std::string(6, 'x'),
       2, 1},
      {"more bytes than the raster needs", "P5 1 1 255 abcdef", 1, 1},
      // Bad rows: each raster is shorter than its header promises.
      {"P1 digits run together are one sample", "P1 3 1 101", 0, 0},
      {"P2 one sample short", "P2 3 1 255 1 2", 0, 0},
      {"P3 one sample short", "P3 1 1 255 1 2", 0, 0},
      {"P4 one byte short", "P4 10 2 \xff\xc0\x00"s, 0, 0},
      {"P5 one byte short", "P5 3 1 255 ab", 0, 0},
      {"P6 one byte short", "P6\n2 1\n255\n" + std::string(5, 'x'), 0, 0},
      {"header of 16384 x 16384 over a few bytes", "P6 16384 16384 255 abc", 0,
       0},
      {"header numbers that wrap", "P5 4294967295 4294967295 255 a", 0, 0},
  };
  TempDir folder;
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(c.description);
    const std::string path = folder.File("sheet.ppm");
    WriteBytes(path, c.bytes);
    const Loaded loaded = Load(path);
    if (c.width == 0) {
      EXPECT_FALSE(loaded.present);
      EXPECT_EQ(loaded.message.rfind("the font sheet '" + path +
                                         "' is cut short: its header promises ",
                                     0),
                0u)
          << loaded.message;
      EXPECT_NE(loaded.message.find(" pixels in " +
                                    std::to_string(c.bytes.size()) + " bytes"),
                std::string::npos)
          << loaded.message;
    } else {
      ASSERT_TRUE(loaded.present) << loaded.message;
      EXPECT_EQ(loaded.width, c.width);
      EXPECT_EQ(loaded.height, c.height);
    }
    EXPECT_EQ(loaded.printed, "");
    EXPECT_EQ(loaded.reported, "");
  }
  WriteBytes(folder.File("sheet.ppm"), "P6 16384 16384 255\n");
  ExpectRefused(Load(folder.File("sheet.ppm")),
                "the font sheet '" + folder.File("sheet.ppm") +
                    "' is cut short: its header promises 16384x16384 pixels "
                    "in 19 bytes");
}

TEST(SheetLoadTest, WhatIsNoRegularFileIsRefusedWithoutBlocking) {
  TempDir folder;
  const std::string fifo = folder.Fifo("fifo.ppm");
  const std::string link = folder.path() + "/link.ppm";
  ASSERT_EQ(symlink(fifo.c_str(), link.c_str()), 0);
  const std::string dir = folder.Folder("dir.ppm");
  for (const std::string& path :
       {fifo, link, dir, std::string("/dev/zero"), std::string("/dev/null")}) {
    SCOPED_TRACE(path);
    ExpectRefused(Load(path),
                  "the font sheet '" + path + "' is not a regular file");
  }
  unlink(link.c_str());  // the link this test made
}

TEST(SheetLoadTest, OtherRefusalsNameTheFileAndTheReason) {
  TempDir folder;
  const std::string missing = folder.File("missing.ppm");
  ExpectRefused(Load(missing), "cannot read the font sheet '" + missing +
                                   "': No such file or directory");
  ExpectRefused(Load(missing, true),
                "cannot read the font sheet '" + missing +
                    "': No such file or directory (and there is no "
                    "font8x8.ppm in the working folder)");
  struct BadCase {
    const char* description;
    std::string bytes;
    const char* refusal;  // after "the font sheet '<path>'" or, for
                          // "cannot read", the whole message's start
  };
  const BadCase cases[] = {
      // The header cannot be read: not a PNM image.
      {"empty file", "", " is not a PNM image"},
      {"bad kind", "P9 2 1 255 abcdef", " is not a PNM image"},
      {"header cut short", "P6 2", " is not a PNM image"},
      // The header reads, the image module refuses it (its report dropped).
      {"zero width", "P6 0 1 255 ", "cannot read"},
  };
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.description);
    const std::string path = folder.File("bad.ppm");
    WriteBytes(path, c.bytes);
    const std::string refusal = c.refusal;
    ExpectRefused(Load(path), refusal == "cannot read"
                                  ? "cannot read the font sheet '" + path + "'"
                                  : "the font sheet '" + path + "'" + refusal);
  }
}

TEST(SheetLoadTest, AGoodSheetLoadsAsTheImageModuleReadsIt) {
  TempDir folder;
  const std::string link = folder.path() + "/link.ppm";
  ASSERT_EQ(symlink(kShippedSheet.c_str(), link.c_str()), 0);
  IMG* expected = IMGLoadPNM(kShippedSheet.c_str());
  ASSERT_NE(expected, nullptr);
  for (const std::string& path : {kShippedSheet, link}) {
    SCOPED_TRACE(path);
    std::string message;
    IMG* sheet = SHEETLoad({path, "font8x8.ppm", false}, &message);
    ASSERT_NE(sheet, nullptr) << message;
    EXPECT_TRUE(IMGEqual(sheet, expected));
    IMGFree(&sheet);
  }
  IMGFree(&expected);
  unlink(link.c_str());
}

TEST(SheetLoadTest, TheSinkFoundBeforeIsPutBack) {
  TempDir folder;
  const std::string path = folder.File("empty.ppm");
  WriteBytes(path, "P6 0 1 255 ");  // read by the image module, refused
  const std::string reported = CollectedReports([&] {
    std::string message;
    EXPECT_EQ(SHEETLoad({path, "font8x8.ppm", false}, &message), nullptr);
    IMGError();  // after the load: reaches the collector again
  });
  EXPECT_EQ(reported, "IMG error\n");
}

}  // namespace
