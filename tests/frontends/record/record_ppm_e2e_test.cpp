// End-to-end tests of asciidemo-record's PPM frames: the files it writes
// with --ppm DIR, by name, and the stream it writes with --ppm -, image
// after image, are the frames the driver composes and renders in this test
// itself; ffmpeg makes a video of the stream.
#include <dirent.h>  // opendir: the frames written
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>  // system
#include <string>
#include <vector>

#include "frontends/record/record_frames.h"
#include "frontends/record/record_run.h"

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

TEST(RecordPpmE2eTest, PpmStreamIsTheDriversFramesOneAfterAnother) {
  constexpr int32_t kStart = 3;
  constexpr int kFrames = 5;
  const std::string header = "P6\n640 480\n255\n";
  const size_t imageBytes = header.size() + size_t(kWidth) * kHeight * 3;
  ProgramRun launch = RecorderRun();
  launch.args = {"--start", std::to_string(kStart), "--frames",
                 std::to_string(kFrames), "--ppm", "-"};
  launch.stdoutPipe = true;
  const ProgramResult run = RunRecorder(launch);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  ASSERT_EQ(run.out.size(), kFrames * imageBytes);

  // The same bytes as the files of the same frames.
  TempDir work(TempDir::kRemoveAll);
  ProgramRun files = launch;
  files.stdoutPipe = false;
  files.args.back() = work.Path("frames");
  Record(files);
  std::string joined;
  for (int k = 0; k < kFrames; ++k) {
    joined += ReadBytes(RECFrameName(work.Path("frames"), k));
  }
  EXPECT_TRUE(run.out == joined);

  DriverFrames driver(kDEMOScrollTextWindowed, kStart);
  for (int k = 0; k < kFrames; ++k) {
    SCOPED_TRACE("image " + std::to_string(k));
    const std::string image = run.out.substr(k * imageBytes, imageBytes);
    EXPECT_EQ(image.substr(0, header.size()), header);
    IMG* frame = IMGParsePNM(image.c_str());
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(PixelsOf(frame) == driver.Next());
    IMGFree(&frame);
  }

  // A full standard output fails the run in one line.
  ProgramRun full = launch;
  full.stdoutPipe = false;
  full.stdoutFile = kFullDevice;
  const ProgramResult failed = RunRecorder(full);
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.err,
            "asciidemo-record: cannot write '-': No space left on device\n");
}

TEST(RecordPpmE2eTest, FfmpegMakesAVideoOfTheStream) {
  if (std::system("command -v ffmpeg >/dev/null && "
                  "command -v ffprobe >/dev/null") != 0) {
    GTEST_SKIP() << "ffmpeg is not installed (scripts/setup test)";
  }
  constexpr int kFrames = 12;
  TempDir work(TempDir::kRemoveAll);
  // As the usage says, with the frame count and a quiet ffmpeg.
  const std::string command =
      "cd '" + work.path() + "' && '" + kRecorder + "' --font '" + kSheet +
      "' --frames " + std::to_string(kFrames) +
      " --ppm - | ffmpeg -nostdin -loglevel error -f image2pipe "
      "-framerate 60 -c:v ppm -i - demo.mp4 && "
      "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
      "stream=width,height,nb_read_frames -of csv=p=0 demo.mp4 >probe";
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(ReadBytes(work.Path("probe")),
            "640,480," + std::to_string(kFrames) + "\n");
}

}  // namespace
