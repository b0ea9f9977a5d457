// End-to-end tests of the fontsheet tool run as a child process: the
// committed sheet data/font8x8.ppm is what it makes from data/font8x8.txt,
// and a bad glyph source is refused with nothing written.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/file_bytes.h"
#include "support/temp_dir.h"

#ifndef FONTSHEET_TOOL
#error "FONTSHEET_TOOL comes from the build (the tool's path)"
#endif

namespace {

const std::string kSheetPath = ASCIIDEMO_SOURCE_DIR "/data/font8x8.ppm";
const std::string kSourcePath = ASCIIDEMO_SOURCE_DIR "/data/font8x8.txt";

TEST(FontsheetE2eTest, CommittedSheetIsWhatTheToolMakes) {
  TempDir directory;
  const std::string built = directory.File("sheet.ppm");
  const std::string command = std::string("\"") + FONTSHEET_TOOL + "\" \"" +
                              kSourcePath + "\" \"" + built + "\"";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  const std::string made = ReadBytes(built);
  ASSERT_FALSE(made.empty());
  EXPECT_TRUE(made == ReadBytes(kSheetPath))
      << "data/font8x8.ppm is stale: rebuild it with the fontsheet tool";
}

TEST(FontsheetE2eTest, BadSourceIsRefused) {
  TempDir directory;
  const std::string source = directory.File("bad.txt");
  const std::string built = directory.File("bad.ppm");
  const char* const sources[] = {
      "code 65 A\n########\n",  // glyph cut short
      "code 200 x\n",           // code out of range
      "glyph 65\n",             // no "code" keyword
      "code 65 A\n#######\n",   // row of seven pixels
      "code 65 A\n#######x\n",  // pixel neither '#' nor '.'
  };
  for (const char* text : sources) {
    SCOPED_TRACE(text);
    FILE* file = std::fopen(source.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fputs(text, file);
    std::fclose(file);
    std::remove(built.c_str());
    const std::string command = std::string("\"") + FONTSHEET_TOOL + "\" \"" +
                                source + "\" \"" + built + "\" 2>/dev/null";
    EXPECT_NE(std::system(command.c_str()), 0);
    EXPECT_TRUE(ReadBytes(built).empty());
  }
}

}  // namespace
