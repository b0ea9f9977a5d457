// End-to-end tests of asciidemo-record in hostile conditions: failures say
// why in one line and leave nothing behind; full disks (a file-size limit,
// a small file system) keep the earlier run; folders planted with earlier
// frames, folders and links in the way, and sheets that are devices,
// folders or cut short leave every earlier file as it was; earlier frames
// and planted links are replaced, never followed.
#include <gtest/gtest.h>
#include <sys/mount.h>     // mount: a small file system
#include <sys/resource.h>  // rlim_t
#include <sys/stat.h>      // lstat, mkdir
#include <unistd.h>        // symlink

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "frontends/record/gif_support.h"
#include "frontends/record/record_run.h"

namespace {

// 15 header bytes plus 640 × 480 × 3 = 921,600 pixel bytes gives 921,615.
constexpr int64_t kPpmBytes = 921615;  // "P6\n640 480\n255\n" and the pixels

// Each case runs in a fresh folder holding a file, a folder, a folder named like a GIF and a
// 256-colour sheet; after the failure the entries and the file's contents must be unchanged.
TEST(RecordHostileE2eTest, FailuresSayWhyAndLeaveNothingBehind) {
  const FailureCase cases[] = {
      {"output in a missing folder",
       {"missing/out.gif"},
       "cannot create a file beside 'missing/out.gif': No such file"},
      {"output below a regular file",
       {"file/out.gif"},
       "cannot write 'file/out.gif': Not a directory"},
      {"output is a folder named like a GIF",
       {"folder.gif"},
       "cannot write 'folder.gif': Is a"},
      {"sheet of 256 colours with black",
       {"--font", "colours.ppm", "o.gif"},
       "makes 256 colours with black; a GIF holds 255 exactly: record with "
       "--ppm DIR instead"},
      {"ppm folder is a regular file",
       {"--ppm", "file"},
       "'file' is not a folder"},
      {"ppm folder in a missing folder",
       {"--ppm", "missing/frames"},
       "cannot make the folder 'missing/frames'"},
      {"output names a descriptor that is not open",
       {"--gif", "/dev/fd/999"},
       "cannot write '/dev/fd/999': Bad file descriptor"},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.description);
    TempDir work(TempDir::kRemoveAll);
    WriteBytes(work.Path("file"), "kept");
    ASSERT_EQ(mkdir(work.Path("folder").c_str(), 0700), 0);
    ASSERT_EQ(mkdir(work.Path("folder.gif").c_str(), 0700), 0);  // its name
                                                                  // says GIF
    std::vector<uint32_t> colours(256);
    // Shifting i by 8 gives 256 distinct pixel values, the first of them zero.
    for (size_t i = 0; i < colours.size(); ++i) colours[i] = uint32_t(i) << 8;
    // A 16 × 16 sheet has 256 pixels, one per colour.
    IMG* sheet = ImageOf(16, 16, colours);
    ASSERT_TRUE(IMGSavePNM(sheet, work.Path("colours.ppm").c_str()));
    IMGFree(&sheet);
    // Taken after all setup, so any entry the run creates or removes shows up as a difference.
    const std::vector<std::string> before = work.Entries();
    ProgramRun launch = RecorderRun();
    launch.cwd = work.path();
    launch.args = c.args;
    // Cases that pick their own sheet keep it; the others get the default sheet first, so their
    // failure comes from the output and not from the font.
    if (c.args[0] != "--font") {
      launch.args.insert(launch.args.begin(), {"--font", kSheet});
    }
    const ProgramResult run = RunRecorder(launch);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
    // Exactly one newline: the reason fits on a single line.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_EQ(work.Entries(), before);
    EXPECT_EQ(ReadBytes(work.Path("file")), "kept");
  }
}

struct FullDiskCase {
  const char* description;
  std::vector<std::string> args;
  bool ignoreSignal;  // SIGXFSZ ignored before the program starts
};

TEST(RecordHostileE2eTest, FullDiskKeepsTheExistingFileAndLeavesNoTrace) {
  constexpr rlim_t kLimit = 100000;  // bytes any file may grow to
  const FullDiskCase cases[] = {
      {"gif, SIGXFSZ ignored by the parent", {"out.gif"}, true},
      {"gif, SIGXFSZ at its default", {"out.gif"}, false},
      {"ppm frames", {"--ppm", "frames"}, false},
  };
  for (const FullDiskCase& c : cases) {
    SCOPED_TRACE(c.description);
    TempDir work(TempDir::kRemoveAll);
    // An earlier file stands at the output, so the test sees whether a failed run damages it.
    WriteBytes(work.Path("out.gif"), "the previous recording");
    const std::vector<std::string> before = work.Entries();
    ProgramRun launch = RecorderRun();
    launch.cwd = work.path();
    launch.args = {"--font", kSheet};
    launch.args.insert(launch.args.end(), c.args.begin(), c.args.end());
    launch.fileSizeLimit = kLimit;
    // Both GIF cases expect exit status 1 and a message, so with SIGXFSZ at its default the run
    // must still end with an error, not die of the signal.
    if (c.ignoreSignal) launch.ignored.push_back(SIGXFSZ);
    const ProgramResult run = RunRecorder(launch);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("cannot write '"), std::string::npos) << run.err;
    // No partial output or temporary file survives the failed write.
    EXPECT_EQ(work.Entries(), before);
    EXPECT_EQ(ReadBytes(work.Path("out.gif")), "the previous recording");
  }
}

// The size and kind of one entry, for expectations on new frames.
std::string KindAndSize(const std::string& path) {
  // lstat reports a link as a link instead of following it, which is how the tests see that a
  // planted link was not written through.
  struct stat info = {};
  if (lstat(path.c_str(), &info) != 0) return "missing";
  if (S_ISLNK(info.st_mode)) return "link";
  // Folders, FIFOs and devices all report as "not a file"; only regular files carry a size.
  if (!S_ISREG(info.st_mode)) return "not a file";
  return "file of " + std::to_string(info.st_size) + " bytes";
}

struct HostileFailureCase {
  const char* description;
  std::function<void(const TempDir&)> plant;  // what the folder holds first
  std::vector<std::string> args;  // after "--font <sheet>", in the folder
  rlim_t fileSizeLimit;           // RLIM_INFINITY for none
  std::string err;                // standard error, exactly
};

TEST(RecordHostileE2eTest, HostileFailuresLeaveEveryEarlierFileAsItWas) {
  // For cases whose folder needs nothing besides out.gif.
  const auto nothing = [](const TempDir&) {};
  const HostileFailureCase cases[] = {
      // A folder stands where frame 4 goes: nothing may be replaced.
      {"ppm over earlier frames with a folder in the way",
       [](const TempDir& work) {
         PlantEarlierFrames(work, 3);
         // The frames folder must already exist for this mkdir, so it follows the planting; index
         // 4 falls inside the 6-frame run.
         ASSERT_EQ(mkdir(work.Path("frames/frame-00004.ppm").c_str(), 0755), 0);
       },
       {"--frames", "6", "--ppm", "frames"},
       RLIM_INFINITY,
       "asciidemo-record: cannot put the frames in place: "
       "'frames/frame-00004.ppm' is not a file\n"},
      // A later earlier frame that is a folder cannot be removed either.
      {"ppm with a folder named like a later frame",
       [](const TempDir& work) {
         PlantEarlierFrames(work, 2);
         // Index 9 lies past a 2-frame run, so it would be removed as an earlier run's later
         // frame, which a folder cannot be.
         ASSERT_EQ(mkdir(work.Path("frames/frame-00009.ppm").c_str(), 0755), 0);
       },
       {"--frames", "2", "--ppm", "frames"},
       RLIM_INFINITY,
       "asciidemo-record: cannot put the frames in place: "
       "'frames/frame-00009.ppm' is not a file\n"},
      // The disk fills up during a longer run over an earlier one.
      {"ppm full disk over an earlier run",
       [](const TempDir& work) { PlantEarlierFrames(work, 6); },
       {"--frames", "12", "--ppm", "frames"},
       100000,
       "asciidemo-record: cannot write 'frames/frame-00000.ppm': File too "
       "large\n"},
      {"ppm full disk into a folder of its own making",
       nothing,
       {"--frames", "3", "--ppm", "new"},
       100000,
       "asciidemo-record: cannot write 'new/frame-00000.ppm': File too "
       "large\n"},
      // The link's target must not be left half-written.
      {"gif through a link to nothing, full disk",
       [](const TempDir& work) {
         // A dangling link: its target ghost.gif does not exist, and the 50 KiB limit stops the
         // write partway.
         ASSERT_EQ(symlink("ghost.gif", work.Path("d.gif").c_str()), 0);
       },
       {"d.gif"},
       50 * 1024,
       "asciidemo-record: cannot write 'd.gif': File too large\n"},
      {"gif through a link into a missing folder",
       [](const TempDir& work) {
         // The link points into a folder that does not exist, so no file can be made beside its
         // target.
         ASSERT_EQ(symlink("nowhere/ghost.gif", work.Path("d.gif").c_str()), 0);
       },
       {"d.gif"},
       RLIM_INFINITY,
       "asciidemo-record: cannot create a file beside 'd.gif': No such file "
       "or directory\n"},
      // Sheets that would be read for ever or cost a picture they lack.
      {"sheet that is a device",
       nothing,
       {"--font", "/dev/zero", "out.gif"},
       RLIM_INFINITY,
       "asciidemo-record: the font sheet '/dev/zero' is not a regular file\n"},
      {"sheet that is a folder",
       [](const TempDir& work) {
         // The sheet path names a folder, not a file.
         ASSERT_EQ(mkdir(work.Path("sheet.ppm").c_str(), 0755), 0);
       },
       {"--font", "sheet.ppm", "out.gif"},
       RLIM_INFINITY,
       "asciidemo-record: the font sheet 'sheet.ppm' is not a regular file\n"},
      {"sheet header of 16384 x 16384 over 16 raster bytes",
       [](const TempDir& work) {
         // The file is 19 header bytes plus 16 raster bytes, the 35 bytes the message reports, far
         // short of 16384 × 16384 pixels.
         WriteBytes(work.Path("big.ppm"),
                    "P6\n16384 16384\n255\n" + std::string(16, '\x7f'));
       },
       {"--font", "big.ppm", "out.gif"},
       RLIM_INFINITY,
       "asciidemo-record: the font sheet 'big.ppm' is cut short: its header "
       "promises 16384x16384 pixels in 35 bytes\n"},
      {"sheet one raw byte short",
       [](const TempDir& work) {
         // "P6 2 1 255 " is 11 bytes and "abcde" 5, 16 in all; 2 × 1 pixels need 6 raster bytes,
         // so one is missing.
         WriteBytes(work.Path("short.ppm"), "P6 2 1 255 abcde");
       },
       {"--font", "short.ppm", "out.gif"},
       RLIM_INFINITY,
       "asciidemo-record: the font sheet 'short.ppm' is cut short: its header "
       "promises 2x1 pixels in 16 bytes\n"},
  };
  for (const HostileFailureCase& c : cases) {
    SCOPED_TRACE(c.description);
    TempDir work(TempDir::kRemoveAll);
    // Every case starts with an earlier recording at out.gif, so cases writing out.gif must leave
    // it as it was.
    WriteBytes(work.Path("out.gif"), "the previous recording");
    c.plant(work);
    // Taken after planting, so the comparison covers the planted frames, folders and links too.
    const std::map<std::string, std::string> before = Snapshot(work.path());
    ProgramRun launch = RecorderRun();
    launch.cwd = work.path();
    launch.args = {"--font", kSheet};
    launch.args.insert(launch.args.end(), c.args.begin(), c.args.end());
    launch.fileSizeLimit = c.fileSizeLimit;
    const ProgramResult run = RunRecorder(launch);
    EXPECT_EQ(run.status, 1);
    // The whole standard error must equal the expected single line, prefix and newline included.
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(Snapshot(work.path()), before);
  }
}

struct HostileSuccessCase {
  const char* description;
  std::function<void(const TempDir&)> plant;  // what the folder holds first
  std::vector<std::string> args;  // after "--font <sheet>", in the folder
  std::map<std::string, std::string> after;  // entries and KindAndSize, or
                                             // for old files their snapshot
};

TEST(RecordHostileE2eTest, EarlierFramesAndPlantedLinksAreReplacedNotFollowed) {
  // KindAndSize's text for a new frame, with 921,615 bytes.
  const std::string frame = "file of " + std::to_string(kPpmBytes) + " bytes";
  // Old files are expected in the snapshot's form, with size and contents, because KindAndSize
  // alone gives only their size.
  const std::string notes = "file of 11 bytes: not a frame";
  const std::string important = "file of 9 bytes: important";
  const HostileSuccessCase cases[] = {
      {"a shorter run removes the earlier run's later frames",
       [](const TempDir& work) {
         // Eight earlier frames and a 3-frame run: frames 3 to 7 must be gone afterwards.
         PlantEarlierFrames(work, 8);
         WriteBytes(work.Path("frames/frame-7.ppm"), "no frame name");
         // Names outside the five-digit frame pattern, six digits or none, are not frames and must
         // survive.
         WriteBytes(work.Path("frames/frame-000001.ppm"), "no frame name");
       },
       {"--frames", "3", "--ppm", "frames"},
       {{"frames", "folder"},
        {"frames/frame-00000.ppm", frame},
        {"frames/frame-00001.ppm", frame},
        {"frames/frame-00002.ppm", frame},
        {"frames/frame-7.ppm", "file of 13 bytes: no frame name"},
        {"frames/frame-000001.ppm", "file of 13 bytes: no frame name"},
        {"frames/notes.txt", notes},
        {"important.txt", important}}},
      {"a link planted as a frame is replaced, its target untouched",
       [](const TempDir& work) {
         PlantEarlierFrames(work, 0);
         // The link stands at frame 1 and points at important.txt; afterwards it must be a regular
         // frame file and important.txt unchanged.
         ASSERT_EQ(symlink("../important.txt",
                           work.Path("frames/frame-00001.ppm").c_str()),
                   0);
       },
       {"--frames", "3", "--ppm", "frames"},
       {{"frames", "folder"},
        {"frames/frame-00000.ppm", frame},
        {"frames/frame-00001.ppm", frame},
        {"frames/frame-00002.ppm", frame},
        {"frames/notes.txt", notes},
        {"important.txt", important}}},
      {"a link planted as a later frame is removed, its target untouched",
       [](const TempDir& work) {
         PlantEarlierFrames(work, 0);
         // Frame 5 lies past a 1-frame run, so the link is removed instead of being followed to
         // its target.
         ASSERT_EQ(symlink("../important.txt",
                           work.Path("frames/frame-00005.ppm").c_str()),
                   0);
       },
       {"--frames", "1", "--ppm", "frames"},
       {{"frames", "folder"},
        {"frames/frame-00000.ppm", frame},
        {"frames/notes.txt", notes},
        {"important.txt", important}}},
      {"a link to nothing as OUTPUT gets the file it names",
       [](const TempDir& work) {
         // Output through a dangling link: the link stays and ghost.gif is created, as the
         // expected entries show.
         ASSERT_EQ(symlink("ghost.gif", work.Path("d.gif").c_str()), 0);
       },
       {"--frames", "2", "d.gif"},
       {{"d.gif", "link"}, {"ghost.gif", ""}, {"important.txt", important}}},
  };
  for (const HostileSuccessCase& c : cases) {
    SCOPED_TRACE(c.description);
    TempDir work(TempDir::kRemoveAll);
    WriteBytes(work.Path("important.txt"), "important");
    c.plant(work);
    ProgramRun launch = RecorderRun();
    launch.cwd = work.path();
    launch.args = {"--font", kSheet};
    launch.args.insert(launch.args.end(), c.args.begin(), c.args.end());
    const ProgramResult run = RunRecorder(launch);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const std::map<std::string, std::string> now = Snapshot(work.path());
    std::vector<std::string> names;
    for (const auto& entry : now) names.push_back(entry.first);
    std::vector<std::string> expectedNames;
    for (const auto& entry : c.after) expectedNames.push_back(entry.first);
    // Both lists come from std::map, so their keys are sorted and can be compared in order.
    EXPECT_EQ(names, expectedNames);
    for (const auto& [name, expected] : c.after) {
      SCOPED_TRACE(name);
      // An empty expectation skips the kind check; ghost.gif is decoded in the second half of the
      // test.
      if (expected.empty()) continue;  // checked below
      const std::string kind = KindAndSize(work.Path(name));
      // rfind(..., 0) == 0 tests for the prefix: when the kind alone does not match, the entry's
      // snapshot text must.
      if (expected.rfind("file of", 0) == 0 && expected != kind) {
        EXPECT_EQ(now.at(name), expected);
      } else if (expected != "folder") {
        EXPECT_EQ(kind, expected);
      }
    }
  }
  // The new frames are this run's frames, and the new GIF decodes.
  TempDir work(TempDir::kRemoveAll);
  // Four earlier frames, overwritten by a 2-frame run, so the first two must now hold this run's
  // frames.
  PlantEarlierFrames(work, 4);
  ASSERT_EQ(symlink("ghost.gif", work.Path("d.gif").c_str()), 0);
  ProgramRun ppm = RecorderRun();
  ppm.cwd = work.path();
  ppm.args = {"--font", kSheet, "--frames", "2", "--ppm", "frames"};
  Record(ppm);
  // The copy keeps the working folder; only the arguments change, to write the GIF through the
  // dangling link.
  ProgramRun gif = ppm;
  gif.args = {"--font", kSheet, "--frames", "2", "d.gif"};
  Record(gif);
  // No --start is given, so the frames compose from frame 0 with the windowed text.
  DriverFrames driver(kDEMOScrollTextWindowed, 0);
  for (const char* name :
       {"frames/frame-00000.ppm", "frames/frame-00001.ppm"}) {
    SCOPED_TRACE(name);
    IMG* image = IMGLoadPNM(work.Path(name).c_str());
    ASSERT_NE(image, nullptr);
    EXPECT_TRUE(PixelsOf(image) == driver.Next());
    IMGFree(&image);
  }
  DecodedGif decoded(ReadBytes(work.Path("ghost.gif")));
  ASSERT_TRUE(decoded.ok());
  // ghost.gif holds the two frames written through the link d.gif.
  EXPECT_EQ(decoded.FrameCount(), 2);
}

// A small tmpfs mounted on a folder for the test's length (root only);
// unmounted when destroyed.
class SmallFileSystem {
 public:
  SmallFileSystem(const std::string& folder, const std::string& size)
      : folder_(folder) {
    // mount is tried only if mkdir made the folder; if either step fails, mounted_ stays false and
    // the test skips.
    mounted_ = mkdir(folder.c_str(), 0755) == 0 &&
               mount("tmpfs", folder.c_str(), "tmpfs", 0,
                     ("size=" + size).c_str()) == 0;
  }
  ~SmallFileSystem() {
    // Unmounts only what this object mounted; removing the folder itself is left to the TempDir.
    if (mounted_) umount(folder_.c_str());
  }
  // Copying is forbidden so the destructor unmounts only once.
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;

  bool mounted() const { return mounted_; }

 private:
  std::string folder_;    // the mount point
  bool mounted_ = false;  // this object mounted it
};

TEST(RecordHostileE2eTest, FileSystemFillingUpMidRunKeepsTheEarlierRun) {
  TempDir work(TempDir::kRemoveAll);
  // 4 MiB divided by 921,615 bytes per frame gives room for four whole frames.
  SmallFileSystem disk(work.Path("disk"), "4m");  // room for four frames
  if (!disk.mounted()) GTEST_SKIP() << "mounting a tmpfs needs root";
  ProgramRun first = RecorderRun();
  first.cwd = work.Path("disk");
  first.args = {"--font", kSheet, "--frames", "2", "--ppm", "frames"};
  // The first run writes two frames, about 1.8 MB, which fit.
  Record(first);
  WriteBytes(work.Path("disk/frames/notes.txt"), "not a frame");
  const std::map<std::string, std::string> before = Snapshot(work.Path("disk"));
  // The four entries: the frames folder, its two frames and notes.txt.
  ASSERT_EQ(before.size(), 4u);
  ProgramRun second = first;
  second.args = {"--font", kSheet, "--frames", "12", "--ppm", "frames"};
  const ProgramResult run = RunRecorder(second);
  EXPECT_EQ(run.status, 1);
  // Twelve frames of 921,615 bytes do not fit in 4 MiB, so the failure falls on one of the first
  // ten indices, which the "frame-0000" prefix allows.
  const std::string start = "asciidemo-record: cannot write 'frames/frame-0000";
  const std::string end = ".ppm': No space left on device\n";
  EXPECT_EQ(run.err.rfind(start, 0), 0u) << run.err;
  EXPECT_TRUE(run.err.size() > end.size() &&
              run.err.compare(run.err.size() - end.size(), end.size(), end) ==
                  0)
      << run.err;
  // The failure must come after at least one frame was written, and the snapshot check after it
  // shows that even then the earlier run is restored exactly.
  EXPECT_NE(run.err, start + "0" + end)
      << "fails after some frames were written";
  EXPECT_EQ(Snapshot(work.Path("disk")), before);
}

}  // namespace
