// Test support for asciidemo-record's end-to-end tests: the program run as a
// child from the data folder, the windowed demo's frames as the driver
// renders them here to compare with what it wrote, and what a folder holds
// before and after a run.
#pragma once

#include <dirent.h>    // opendir: folder snapshots
#include <gtest/gtest.h>
#include <sys/stat.h>  // lstat, stat, mkdir
#include <unistd.h>    // readlink

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "demo/demo_scene.h"
#include "support/file_bytes.h"
#include "support/image_support.h"
#include "support/layer_support.h"
#include "support/program_run.h"
#include "support/temp_dir.h"

#ifndef RECORDER
#error "RECORDER comes from the build (the program's path)"
#endif

inline const std::string kRecorder = RECORDER;
inline const std::string kDataDir = ASCIIDEMO_SOURCE_DIR "/data";
inline const std::string kSheet = kDataDir + "/font8x8.ppm";

constexpr int kWidth = 640;  // the frame image
constexpr int kHeight = 480;

// ---- Runs of the recorder ---------------------------------------------------

// A run of the recorder from the data folder (where the font sheet is); a
// signal that dumps core leaves no core file.
inline ProgramRun RecorderRun() {
  ProgramRun run;
  run.cwd = kDataDir;
  run.noCoreFile = true;
  return run;
}

// Runs the recorder as run says and waits for it.
inline ProgramResult RunRecorder(const ProgramRun& run) {
  return RunProgram(kRecorder, run);
}

// Runs the recorder and expects status 0.
inline void Record(const ProgramRun& run) {
  const ProgramResult result = RunRecorder(run);
  ASSERT_EQ(result.status, 0) << result.err;
}

// The device that refuses every write as full.
inline const std::string kFullDevice = "/dev/full";

// Runs the recorder with args, which name kFullDevice as the output: the
// run fails in one line saying the device is full, and the device is the
// same character device afterwards (written directly, never replaced,
// moved or removed).
inline void ExpectFullDeviceRefusedAndKept(const std::vector<std::string>& args) {
  struct stat before = {};
  ASSERT_EQ(stat(kFullDevice.c_str(), &before), 0);
  ASSERT_TRUE(S_ISCHR(before.st_mode));
  ProgramRun run = RecorderRun();
  run.args = args;
  const ProgramResult result = RunRecorder(run);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "asciidemo-record: cannot write '" + kFullDevice +
                            "': No space left on device\n");
  struct stat after = {};
  ASSERT_EQ(stat(kFullDevice.c_str(), &after), 0);
  EXPECT_TRUE(S_ISCHR(after.st_mode));
  EXPECT_EQ(after.st_rdev, before.st_rdev);
  EXPECT_EQ(after.st_ino, before.st_ino);
}

// A run that must fail: its arguments, in a folder of the test's making,
// and the part of standard error that says why.
struct FailureCase {
  const char* description;
  std::vector<std::string> args;  // run in a scratch folder holding a
                                  // regular file "file" and a folder "folder"
  const char* err;                // part of the one line on standard error
};

// ---- The driver's own frames ------------------------------------------------

// Releases the scene's canvas, scroller and layers (which the programs keep
// until they end) and starts the scene state afresh.
inline void ReleaseScene() {
  DEMOScene* demo = DEMOSceneState();
  for (CHECKER* layer : demo->layers) FreeLayer(layer);
  FreeScroller(demo->scroller);
  std::free(demo->canvas->cells);
  std::free(demo->canvas);
  *demo = DEMOScene{};
}

// The windowed demo's frames as the scene's frame step makes them, each
// rendered with DEMORenderCanvas into this object's image; the scene is
// released again at the end.
class DriverFrames {
 public:
  DriverFrames(const char* scrollText, int32_t start) {
    DEMOInitFrame(kWidth, kHeight, kSheet.c_str());
    DEMOInitScene(scrollText);
    DEMOEnterLoop();
    for (int32_t k = 0; k < start; ++k) DEMONextFrame(nullptr);
    image_ = FilledImage(kWidth, kHeight, 0);
  }
  ~DriverFrames() {
    IMGFree(&image_);
    DEMODoneFrame();
    ReleaseScene();
  }
  DriverFrames(const DriverFrames&) = delete;
  DriverFrames& operator=(const DriverFrames&) = delete;

  // The next frame's pixels.
  std::vector<uint32_t> Next() {
    const DEMOScene* demo = DEMOSceneState();
    DEMONextFrame(nullptr);
    IMGClear(image_);
    DEMORenderCanvas(image_, demo->canvas, demo->font);
    return PixelsOf(image_);
  }

 private:
  IMG* image_ = nullptr;  // the rendered frame (owned)
};

// ---- What a folder holds ----------------------------------------------------

// What a folder holds, recursively: each entry's relative name with its kind
// and, for files, size and bytes, for links their target.
inline std::map<std::string, std::string> Snapshot(
    const std::string& folder, const std::string& prefix = "") {
  std::map<std::string, std::string> entries;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return entries;
  std::vector<std::string> names;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  for (const std::string& name : names) {
    const std::string path = folder + "/" + name;
    struct stat info = {};
    if (lstat(path.c_str(), &info) != 0) continue;
    if (S_ISLNK(info.st_mode)) {
      char target[4096];
      const ssize_t length = readlink(path.c_str(), target, sizeof target);
      entries[prefix + name] =
          "link to " +
          std::string(target, size_t(std::max<ssize_t>(0, length)));
    } else if (S_ISDIR(info.st_mode)) {
      entries[prefix + name] = "folder";
      for (const auto& inner : Snapshot(path, prefix + name + "/")) {
        entries.insert(inner);
      }
    } else {
      entries[prefix + name] = "file of " + std::to_string(info.st_size) +
                               " bytes: " + ReadBytes(path);
    }
  }
  return entries;
}

// A PPM frame folder of an earlier run: frames 0 .. count-1 holding short
// texts of their own, and a file that is no frame.
inline void PlantEarlierFrames(const TempDir& work, int count) {
  ASSERT_EQ(mkdir(work.Path("frames").c_str(), 0755), 0);
  for (int i = 0; i < count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "frames/frame-%05d.ppm", i);
    WriteBytes(work.Path(name), "earlier frame " + std::to_string(i));
  }
  WriteBytes(work.Path("frames/notes.txt"), "not a frame");
}
