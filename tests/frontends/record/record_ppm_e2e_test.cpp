// End-to-end test of asciidemo-record's PPM frames (--ppm DIR): the files
// it writes, by name, are the frames the driver composes and renders in
// this test itself.
#include <dirent.h>  // opendir: the frames written
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "support/record_run.h"

namespace {

TEST(RecordPpmE2eTest, PpmFramesAreTheDriversFrames) {
  constexpr int32_t kStart = 5;
  constexpr int kFrames = 4;
  TempDir work(TempDir::kRemoveAll);
  ProgramRun launch = RecorderRun();
  launch.args = {"--start",  std::to_string(kStart),
                 "--frames", std::to_string(kFrames),
                 "--ppm",    work.Path("frames")};
  Record(launch);
  const std::vector<std::string> names = {"frame-00000.ppm", "frame-00001.ppm",
                                          "frame-00002.ppm", "frame-00003.ppm"};
  DIR* dir = opendir(work.Path("frames").c_str());
  ASSERT_NE(dir, nullptr);
  std::vector<std::string> found;
  while (const dirent* entry = readdir(dir)) {
    if (entry->d_name[0] != '.') found.push_back(entry->d_name);
  }
  closedir(dir);
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, names);
  DriverFrames driver(kDEMOScrollTextWindowed, kStart);
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    IMG* frame = IMGLoadPNM(work.Path("frames/" + name).c_str());
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(PixelsOf(frame) == driver.Next());
    IMGFree(&frame);
  }
}

}  // namespace
