// End-to-end tests of asciidemo-record: the program is run as a child
// process and what it writes is decoded twice, by giflib and by netpbm's
// giftopnm, and compared with the frames the driver composes and renders in
// this test itself. Also its statuses, font sheet lookup, failures (each
// leaving nothing behind, a full disk shown with a file-size limit), the
// outputs that are not regular files or name open descriptors, and signals
// (one at the last rename sent by strace's fault injection). Terminal
// recordings (--cast) are decoded by a terminal model and compared with the
// composed canvases.
#include <dirent.h>  // opendir: folder listings
#include <fcntl.h>   // open
#include <ftw.h>     // nftw: removing a scratch folder
#include <gtest/gtest.h>
#include <poll.h>          // poll: what reached a pseudo-terminal
#include <signal.h>        // signal
#include <sys/mount.h>     // mount: a small file system
#include <sys/resource.h>  // setrlimit
#include <sys/stat.h>      // stat, chmod, mkdir, mkfifo
#include <sys/wait.h>      // waitpid
#include <unistd.h>        // fork, exec, pipe, symlink

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cast_support.h"
#include "demo/demo_scene.h"
#include "file_bytes.h"
#include "frontends/terminal/term_picture.h"
#include "frontends/terminal/term_replies.h"
#include "gif_support.h"
#include "image_support.h"
#include "layer_support.h"
#include "term_model.h"

namespace {

const std::string kRecorder = RECORDER;
const std::string kDataDir = ASCIIDEMO_SOURCE_DIR "/data";
const std::string kSheet = kDataDir + "/font8x8.ppm";
const std::string kCommitted = ASCIIDEMO_SOURCE_DIR "/docs/asciidemo.gif";
const std::string kStrace = "/usr/bin/strace";  // its fault injection

constexpr int kWidth = 640;  // the frame image
constexpr int kHeight = 480;
constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kGreen = 0x00FF00;
constexpr int kDefaultFrames = 116;
constexpr int64_t kBytesPerFrameBudget = 10 * 1024;
constexpr int64_t kCommittedBudget = 2500 * 1000;
constexpr unsigned kChildSeconds = 60;  // longest run of the recorder

// ---- Scratch folders and child processes ----------------------------------

// A fresh folder under $TMPDIR (or /tmp), removed with everything in it.
class Scratch {
 public:
  Scratch() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") +
        "/asciidemo-record-XXXXXX";
    if (mkdtemp(&pattern[0]) != nullptr) path_ = pattern;
  }
  ~Scratch() {
    if (path_.empty()) return;
    nftw(
        path_.c_str(),
        [](const char* name, const struct stat*, int, FTW*) {
          return remove(name);
        },
        16, FTW_DEPTH | FTW_PHYS);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  // The folder, and a name in it.
  const std::string& path() const { return path_; }
  std::string Path(const std::string& name) const { return path_ + "/" + name; }

  // The names in the folder, sorted.
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    if (DIR* dir = opendir(path_.c_str())) {
      while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
      }
      closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  std::string path_;  // made by mkdtemp; empty when that failed
};

// How to start the recorder.
struct Launch {
  std::vector<std::string> args;    // after the program name
  std::string cwd = kDataDir;       // working directory
  std::string program = kRecorder;  // the executable
  rlim_t fileSizeLimit = RLIM_INFINITY;
  bool ignoreFileSizeSignal = false;  // SIGXFSZ ignored in the child
  bool ignoreHangup = false;          // SIGHUP ignored in the child (nohup)
  bool pipeStdout = false;            // stdout a pipe, read into out
  std::string stdoutPath;             // stdout opened here (a terminal),
                                      // unless piped; out is then empty
  std::map<int, int> descriptors;     // the child's descriptor -> the
                                      // test's open one, shared as it is
                                      // (position, O_APPEND); over stdout
                                      // too, whose out is then empty
  std::function<void(pid_t)> whileRunning;  // called once started
};

// What a run gave.
struct RunResult {
  int status;       // exit status, 128 + signal when killed
  std::string out;  // standard output
  std::string err;  // standard error
};

// Runs the program as launched and waits for it; its output is kept in a
// folder of its own, apart from the working folder.
RunResult RunRecorder(const Launch& launch) {
  Scratch logs;
  const std::string outPath = logs.Path("stdout");
  const std::string errPath = logs.Path("stderr");
  int fds[2] = {-1, -1};
  if (launch.pipeStdout && pipe(fds) != 0) return {-1, "", "no pipe"};
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(launch.cwd.c_str()) != 0) _exit(126);
    const rlimit limit = {launch.fileSizeLimit, launch.fileSizeLimit};
    setrlimit(RLIMIT_FSIZE, &limit);
    const rlimit noCore = {0, 0};  // a SIGQUIT leaves no core file
    setrlimit(RLIMIT_CORE, &noCore);
    // A recorder that never ends fails its test instead of hanging it.
    alarm(kChildSeconds);
    if (launch.ignoreFileSizeSignal) signal(SIGXFSZ, SIG_IGN);
    if (launch.ignoreHangup) signal(SIGHUP, SIG_IGN);
    const int out = launch.pipeStdout ? fds[1]
                    : !launch.stdoutPath.empty()
                        ? open(launch.stdoutPath.c_str(), O_WRONLY | O_NOCTTY)
                        : open(outPath.c_str(), O_WRONLY | O_CREAT, 0600);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT, 0600);
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    for (const auto& [child, shared] : launch.descriptors) dup2(shared, child);
    if (launch.pipeStdout) close(fds[0]);
    std::vector<char*> argv = {const_cast<char*>(launch.program.c_str())};
    for (const std::string& arg : launch.args) {
      argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    execv(launch.program.c_str(), argv.data());
    _exit(127);
  }
  RunResult result = {-1, "", ""};
  if (pid > 0 && launch.whileRunning) launch.whileRunning(pid);
  if (launch.pipeStdout) {
    close(fds[1]);
    char buffer[65536];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) {
      result.out.append(buffer, size_t(n));
    }
    close(fds[0]);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  result.status =
      WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  if (!launch.pipeStdout && launch.stdoutPath.empty() &&
      launch.descriptors.count(STDOUT_FILENO) == 0) {
    result.out = ReadBytes(outPath);
  }
  result.err = ReadBytes(errPath);
  return result;
}

// ---- The driver's own frames ------------------------------------------------

// Releases the scene's canvas, scroller and layers (which the programs keep
// until they end) and starts the scene state afresh.
void ReleaseScene() {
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
    DEMOInitSceneWithText(scrollText);
    DEMOEnterLoop();
    for (int32_t k = 0; k < start; ++k) DEMOStepFrame();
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
    DEMOStepFrame();
    IMGClear(image_);
    DEMORenderCanvas(image_, demo->canvas, demo->font);
    return PixelsOf(image_);
  }

 private:
  IMG* image_ = nullptr;  // the rendered frame (owned)
};

// Expects the GIF's frames, drawn one over another, to be the driver's
// frames from start on with the scroll text, each with the delay.
void ExpectDriverFrames(const DecodedGif& gif, const char* scrollText,
                        int32_t start, int delay) {
  DriverFrames driver(scrollText, start);
  std::vector<uint32_t> picture(size_t(kWidth) * kHeight, 0);
  for (int k = 0; k < gif.FrameCount(); ++k) {
    SCOPED_TRACE("frame " + std::to_string(k));
    const GifFrameControl control = gif.Control(k);
    EXPECT_EQ(control.delay, delay);
    EXPECT_EQ(control.disposal, DISPOSE_DO_NOT);
    gif.DrawFrame(k, &picture);
    ASSERT_TRUE(picture == driver.Next());
  }
}

// Runs the recorder and expects status 0.
void Record(const Launch& launch) {
  const RunResult run = RunRecorder(launch);
  ASSERT_EQ(run.status, 0) << run.err;
}

// ---- Command line -----------------------------------------------------------

struct StatusCase {
  const char* description;
  std::vector<std::string> args;
  int status;
  const char* out;  // standard output starts with this
  const char* err;  // standard error is exactly this
};

TEST(RecordProgramTest, CommandLinesGiveTheirStatus) {
  const char* usage = "asciidemo-record: %s; see 'asciidemo-record --help'\n";
  auto refused = [usage](const std::string& message) {
    std::string line = usage;
    return line.replace(line.find("%s"), 2, message);
  };
  const std::string unknown = refused("unknown option '--speed'");
  const std::string noOutput = refused("no OUTPUT.gif given");
  const std::string slow =
      refused("option '--delay' takes a whole number from 2 to 100, not "
              "'200'");
  const std::string both =
      refused("--ppm writes into its folder; no OUTPUT with it");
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
  };
  for (const StatusCase& c : cases) {
    SCOPED_TRACE(c.description);
    Scratch work;
    Launch launch;
    launch.args = c.args;
    launch.cwd = work.path();
    const RunResult run = RunRecorder(launch);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out.rfind(c.out, 0), 0u) << run.out;
    EXPECT_EQ(run.err, c.err);
    EXPECT_TRUE(work.Entries().empty());
  }
}

// ---- Frames -----------------------------------------------------------------

struct FramesCase {
  const char* description;
  std::vector<std::string> args;  // besides the output
  const char* scrollText;
  int32_t start;
  int frames;
  int delay;
};

TEST(RecordProgramTest, GifFramesAreTheDriversFrames) {
  const FramesCase cases[] = {
      {"default recording", {}, kDEMOScrollTextWindowed, 0, kDefaultFrames, 2},
      {"full-screen text, later frames, slower",
       {"--text", "fullscreen", "--start", "450", "--delay", "9"},
       kDEMOScrollTextFullScreen,
       450,
       kDefaultFrames,
       9},
  };
  for (const FramesCase& c : cases) {
    SCOPED_TRACE(c.description);
    Scratch work;
    Launch launch;
    launch.args = c.args;
    launch.args.push_back(work.Path("out.gif"));
    Record(launch);
    const std::string bytes = ReadBytes(work.Path("out.gif"));
    DecodedGif gif(bytes);
    ASSERT_TRUE(gif.ok());
    EXPECT_EQ(gif.Version(), "GIF89a");
    EXPECT_EQ(gif.LoopCount(), 0) << "loops for ever";
    ASSERT_EQ(gif.FrameCount(), c.frames);
    EXPECT_LE(int64_t(bytes.size()), kBytesPerFrameBudget * c.frames);
    ExpectDriverFrames(gif, c.scrollText, c.start, c.delay);
    EXPECT_EQ(work.Entries(), std::vector<std::string>{"out.gif"});
  }
}

// Frame positions from giftopnm's verbose report: "Reading Image Sequence"
// starts a frame, "Image left position: X top position: Y" places it.
std::vector<std::pair<int, int>> FramePositions(const std::string& report) {
  std::vector<std::pair<int, int>> positions;
  std::istringstream lines(report);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("Reading Image Sequence") != std::string::npos) {
      positions.emplace_back(0, 0);
    }
    const size_t at = line.find("Image left position:");
    if (at != std::string::npos && !positions.empty()) {
      std::sscanf(line.c_str() + at, "Image left position: %d top position: %d",
                  &positions.back().first, &positions.back().second);
    }
  }
  return positions;
}

TEST(RecordProgramTest, NetpbmDecodesTheSameFrames) {
  const FramesCase cases[] = {
      {"default recording", {}, kDEMOScrollTextWindowed, 0, kDefaultFrames, 2},
      {"full-screen text from frame 450, slower",
       {"--text", "fullscreen", "--start", "450", "--delay", "9"},
       kDEMOScrollTextFullScreen,
       450,
       kDefaultFrames,
       9},
      {"the scroller's letters in view",
       {"--start", "300", "--frames", "12"},
       kDEMOScrollTextWindowed,
       300,
       12,
       2},
  };
  for (const FramesCase& c : cases) {
    SCOPED_TRACE(c.description);
    Scratch work;
    Launch launch;
    launch.args = c.args;
    launch.args.push_back(work.Path("in.gif"));
    Record(launch);
    // Every frame as a PPM of its rectangle, and its opacity (white where
    // opaque) likewise.
    const std::string command =
        "cd '" + work.path() +
        "' && giftopnm --image=all --verbose --alphaout=alpha.pnm in.gif "
        "2>report | pamsplit - image-%d.pnm 2>/dev/null && "
        "pamsplit alpha.pnm alpha-%d.pnm 2>/dev/null && "
        "for f in image-*.pnm alpha-*.pnm; do "
        "ppmtoppm <\"$f\" >\"${f%.pnm}.ppm\" 2>/dev/null || exit 1; done";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::vector<std::pair<int, int>> positions =
        FramePositions(ReadBytes(work.Path("report")));
    ASSERT_EQ(int(positions.size()), c.frames);

    DriverFrames driver(c.scrollText, c.start);
    std::vector<uint32_t> picture(size_t(kWidth) * kHeight, 0);
    for (int k = 0; k < c.frames; ++k) {
      SCOPED_TRACE("frame " + std::to_string(k));
      const std::string n = std::to_string(k);
      IMG* image = IMGLoadPNM(work.Path("image-" + n + ".ppm").c_str());
      IMG* alpha = IMGLoadPNM(work.Path("alpha-" + n + ".ppm").c_str());
      ASSERT_NE(image, nullptr);
      ASSERT_NE(alpha, nullptr);
      const auto [left, top] = positions[k];
      for (int y = 0; y < image->height; ++y) {
        for (int x = 0; x < image->width; ++x) {
          if (IMGGetPixel(alpha, x, y) == 0) continue;  // transparent
          picture[size_t(top + y) * kWidth + left + x] =
              IMGGetPixel(image, x, y);
        }
      }
      IMGFree(&image);
      IMGFree(&alpha);
      ASSERT_TRUE(picture == driver.Next());
    }
  }
}

TEST(RecordProgramTest, StartSkipsThatManyFrames) {
  constexpr int kSkipped = 7;
  constexpr int kFrames = 20;
  Scratch work;
  Launch all;
  all.args = {"--frames", std::to_string(kFrames), work.Path("all.gif")};
  Record(all);
  Launch later;
  later.args = {"--start", std::to_string(kSkipped), "--frames",
                std::to_string(kFrames - kSkipped), work.Path("later.gif")};
  Record(later);
  DecodedGif whole(ReadBytes(work.Path("all.gif")));
  DecodedGif tail(ReadBytes(work.Path("later.gif")));
  ASSERT_TRUE(whole.ok() && tail.ok());
  ASSERT_EQ(tail.FrameCount(), kFrames - kSkipped);
  std::vector<uint32_t> a(size_t(kWidth) * kHeight, 0);
  std::vector<uint32_t> b = a;
  for (int k = 0; k < kFrames; ++k) {
    whole.DrawFrame(k, &a);
    if (k < kSkipped) continue;
    tail.DrawFrame(k - kSkipped, &b);
    ASSERT_TRUE(a == b) << "frame " << k;
  }
}

TEST(RecordProgramTest, PpmFramesAreTheDriversFrames) {
  constexpr int32_t kStart = 5;
  constexpr int kFrames = 4;
  Scratch work;
  Launch launch;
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

TEST(RecordProgramTest, CommittedAnimationIsTheDefaultRecording) {
  const std::string committed = ReadBytes(kCommitted);
  ASSERT_FALSE(committed.empty());
  EXPECT_LE(int64_t(committed.size()), kCommittedBudget);
  Scratch work;
  for (const char* name : {"first.gif", "second.gif"}) {
    SCOPED_TRACE(name);
    Launch launch;
    launch.args = {work.Path(name)};
    Record(launch);
    EXPECT_TRUE(ReadBytes(work.Path(name)) == committed)
        << "the same inputs give the same bytes as docs/asciidemo.gif";
  }
}

// ---- Font sheet lookup ------------------------------------------------------

// Writes a copy of the shipped sheet with every glyph pixel in the colour.
void WriteSheet(const std::string& path, uint32_t colour) {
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
  uint32_t workingSheet;    // colour of the sheet in the working folder; 0
                            // for none
  uint32_t installedSheet;  // likewise in <prefix>/share/asciidemo
  const char* fontOption;   // --font value, or null
  int status;
  uint32_t glyphColour;  // the colour the recording holds, status 0
  const char* err;       // what standard error holds, status 1
};

TEST(RecordProgramTest, FontSheetFromOptionWorkingFolderOrInstallation) {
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
    Scratch root;
    const std::string bin = root.Path("bin");
    const std::string share = root.Path("share");
    const std::string work = root.Path("work");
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
    WriteSheet(work + "/other.ppm", kGreen);
    Launch launch;
    launch.program = program;
    launch.cwd = work;
    launch.args = {"--frames", "1", root.Path("out.gif")};
    if (c.fontOption != nullptr) {
      launch.args.insert(launch.args.begin(), {"--font", c.fontOption});
    }
    const RunResult run = RunRecorder(launch);
    ASSERT_EQ(run.status, c.status) << run.err;
    if (c.status != 0) {
      EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
      EXPECT_EQ(
          run.err.find("share/asciidemo/font8x8.ppm") != std::string::npos,
          c.fontOption == nullptr)
          << run.err;
      EXPECT_EQ(access(root.Path("out.gif").c_str(), F_OK), -1);
      continue;
    }
    DecodedGif gif(ReadBytes(root.Path("out.gif")));
    ASSERT_TRUE(gif.ok());
    const GifColorType& glyph = gif.gif()->SColorMap->Colors[1];
    EXPECT_EQ(
        uint32_t(glyph.Red) << 16 | uint32_t(glyph.Green) << 8 | glyph.Blue,
        c.glyphColour);
  }
}

// ---- Failures ---------------------------------------------------------------

struct FailureCase {
  const char* description;
  std::vector<std::string> args;  // run in a scratch folder holding a
                                  // regular file "file" and a folder "folder"
  const char* err;                // part of the one line on standard error
};

TEST(RecordProgramTest, FailuresSayWhyAndLeaveNothingBehind) {
  const FailureCase cases[] = {
      {"output in a missing folder",
       {"missing/out.gif"},
       "cannot create a file beside 'missing/out.gif': No such file"},
      {"output below a regular file",
       {"file/out.gif"},
       "cannot write 'file/out.gif': Not a directory"},
      {"output is a folder", {"folder"}, "cannot write 'folder': Is a"},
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
       {"/dev/fd/999"},
       "cannot write '/dev/fd/999': Bad file descriptor"},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.description);
    Scratch work;
    WriteBytes(work.Path("file"), "kept");
    ASSERT_EQ(mkdir(work.Path("folder").c_str(), 0700), 0);
    std::vector<uint32_t> colours(256);
    for (size_t i = 0; i < colours.size(); ++i) colours[i] = uint32_t(i) << 8;
    IMG* sheet = ImageOf(16, 16, colours);
    ASSERT_TRUE(IMGSavePNM(sheet, work.Path("colours.ppm").c_str()));
    IMGFree(&sheet);
    const std::vector<std::string> before = work.Entries();
    Launch launch;
    launch.cwd = work.path();
    launch.args = c.args;
    if (c.args[0] != "--font") {
      launch.args.insert(launch.args.begin(), {"--font", kSheet});
    }
    const RunResult run = RunRecorder(launch);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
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

TEST(RecordProgramTest, FullDiskKeepsTheExistingFileAndLeavesNoTrace) {
  constexpr rlim_t kLimit = 100000;  // bytes any file may grow to
  const FullDiskCase cases[] = {
      {"gif, SIGXFSZ ignored by the parent", {"out.gif"}, true},
      {"gif, SIGXFSZ at its default", {"out.gif"}, false},
      {"ppm frames", {"--ppm", "frames"}, false},
  };
  for (const FullDiskCase& c : cases) {
    SCOPED_TRACE(c.description);
    Scratch work;
    WriteBytes(work.Path("out.gif"), "the previous recording");
    const std::vector<std::string> before = work.Entries();
    Launch launch;
    launch.cwd = work.path();
    launch.args = {"--font", kSheet};
    launch.args.insert(launch.args.end(), c.args.begin(), c.args.end());
    launch.fileSizeLimit = kLimit;
    launch.ignoreFileSizeSignal = c.ignoreSignal;
    const RunResult run = RunRecorder(launch);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("cannot write '"), std::string::npos) << run.err;
    EXPECT_EQ(work.Entries(), before);
    EXPECT_EQ(ReadBytes(work.Path("out.gif")), "the previous recording");
  }
}

// ---- Outputs that are not new regular files ---------------------------------

TEST(RecordProgramTest, DeviceIsWrittenDirectlyAndLeftInPlace) {
  struct stat before = {};
  ASSERT_EQ(stat("/dev/full", &before), 0);
  ASSERT_TRUE(S_ISCHR(before.st_mode));
  Launch launch;
  launch.args = {"--frames", "3", "/dev/full"};
  const RunResult run = RunRecorder(launch);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "asciidemo-record: cannot write '/dev/full': No space left on "
            "device\n");
  struct stat after = {};
  ASSERT_EQ(stat("/dev/full", &after), 0);
  EXPECT_TRUE(S_ISCHR(after.st_mode));
  EXPECT_EQ(after.st_rdev, before.st_rdev);
  EXPECT_EQ(after.st_ino, before.st_ino);
}

TEST(RecordProgramTest, PipeLinkAndExistingFileGetTheSameBytes) {
  Scratch work;
  Launch plain;
  plain.args = {"--frames", "3", work.Path("plain.gif")};
  Record(plain);
  const std::string expected = ReadBytes(work.Path("plain.gif"));
  ASSERT_FALSE(expected.empty());

  Launch piped = plain;
  piped.args.back() = "/dev/stdout";
  piped.pipeStdout = true;
  const RunResult run = RunRecorder(piped);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(run.out == expected) << "written straight into the pipe";

  // An existing file is replaced, keeping its permissions; a link to a
  // file stays a link and its target gets the recording.
  WriteBytes(work.Path("old.gif"), "old");
  ASSERT_EQ(chmod(work.Path("old.gif").c_str(), 0640), 0);
  ASSERT_EQ(symlink("old.gif", work.Path("link.gif").c_str()), 0);
  Launch linked = plain;
  linked.args.back() = work.Path("link.gif");
  Record(linked);
  struct stat info = {};
  ASSERT_EQ(lstat(work.Path("link.gif").c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  ASSERT_EQ(stat(work.Path("old.gif").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_TRUE(ReadBytes(work.Path("old.gif")) == expected);
  EXPECT_EQ(work.Entries(),
            (std::vector<std::string>{"link.gif", "old.gif", "plain.gif"}));
}

struct DescriptorCase {
  const char* description;
  bool gif;            // a GIF, else a cast
  const char* output;  // the operand; "log" names the file below
  bool fifo;           // "log" is a FIFO, else a regular file
  int descriptor;      // the child's descriptor on "log"; -1 for none
  int flags;           // O_APPEND or 0, besides the access mode
};

TEST(RecordProgramTest, DescriptorsAreWrittenWhereTheyStand) {
  // The bytes a run writes to a new file.
  Scratch plain;
  const auto argsFor = [](bool gif) {
    return gif ? std::vector<std::string>{"--font", kSheet, "--frames", "2"}
               : std::vector<std::string>{"--cast", "--frames", "2"};
  };
  std::map<bool, std::string> recording;
  for (const bool gif : {false, true}) {
    Launch launch;
    launch.args = argsFor(gif);
    launch.args.push_back(plain.Path("plain"));
    Record(launch);
    recording[gif] = ReadBytes(plain.Path("plain"));
  }
  const std::string head = "before\n";     // written first by the test
  const std::string tail(64 * 1024, '.');  // in the file past head
  const std::string after = "after\n";     // written last by the test
  const DescriptorCase cases[] = {
      {"/dev/stdout appended to a log", false, "/dev/stdout", false, 1,
       O_APPEND},
      {"/dev/stdout in the middle of a file", false, "/dev/stdout", false, 1,
       0},
      {"a GIF to /dev/stdout in the middle of a file", true, "/dev/stdout",
       false, 1, 0},
      {"a GIF to '-', standard output, appended", true, "-", false, 1,
       O_APPEND},
      {"/dev/fd/3 appended to", false, "/dev/fd/3", false, 3, O_APPEND},
      {"/proc/self/fd/3 in the middle of a file", false, "/proc/self/fd/3",
       false, 3, 0},
      {"the file standard output stands in, by its name", false, "log", false,
       1, O_APPEND},
      {"a FIFO as standard output", false, "/dev/stdout", true, 1, 0},
      {"a FIFO by its name", true, "log", true, -1, 0},
  };
  for (const DescriptorCase& c : cases) {
    SCOPED_TRACE(c.description);
    Scratch work;
    const std::string log = work.Path("log");
    if (c.fifo) {
      ASSERT_EQ(mkfifo(log.c_str(), 0600), 0);
    } else {
      WriteBytes(log, head + tail);
    }
    // The test's descriptor stands after head, as a shell's would after
    // "echo before"; a FIFO's also reads what was written, afterwards (the
    // recordings fit in its buffer).
    const int fd = open(log.c_str(), (c.fifo ? O_RDWR : O_WRONLY) | c.flags);
    ASSERT_GE(fd, 0);
    if (c.fifo) {
      ASSERT_EQ(write(fd, head.data(), head.size()), ssize_t(head.size()));
    } else {
      ASSERT_EQ(lseek(fd, off_t(head.size()), SEEK_SET), off_t(head.size()));
    }
    Launch launch;
    launch.cwd = work.path();
    launch.args = argsFor(c.gif);
    launch.args.push_back(c.output);
    if (c.descriptor >= 0) launch.descriptors[c.descriptor] = fd;
    const RunResult run = RunRecorder(launch);
    EXPECT_EQ(write(fd, after.data(), after.size()), ssize_t(after.size()));
    std::string bytes;
    if (c.fifo) {
      fcntl(fd, F_SETFL, O_NONBLOCK);
      char buffer[65536];
      for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) {
        bytes.append(buffer, size_t(n));
      }
    } else {
      bytes = ReadBytes(log);
    }
    close(fd);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    const std::string& made = recording[c.gif];
    const std::string expected =
        c.fifo ? head + made + after
        : c.flags == O_APPEND
            ? head + tail + made + after
            : head + made + after + tail.substr(made.size() + after.size());
    EXPECT_EQ(bytes.size(), expected.size());
    EXPECT_TRUE(bytes == expected) << "the log's bytes";
    EXPECT_EQ(work.Entries(), std::vector<std::string>{"log"});
    struct stat info = {};
    ASSERT_EQ(lstat(log.c_str(), &info), 0);
    EXPECT_EQ(S_ISFIFO(info.st_mode), c.fifo);
  }
}

// ---- Terminal recordings -----------------------------------------------------

// The windowed demo's canvases from a frame on, fitted to a terminal as
// asciidemo-term fits them; the scene is released again at the end.
class FittedFrames {
 public:
  FittedFrames(int32_t start, int32_t columns, int32_t rows)
      : columns_(columns), rows_(rows) {
    DEMOInitSceneWithText(kDEMOScrollTextWindowed);
    DEMOEnterLoop();
    for (int32_t k = 0; k < start; ++k) DEMOStepFrame();
  }
  ~FittedFrames() { ReleaseScene(); }
  FittedFrames(const FittedFrames&) = delete;
  FittedFrames& operator=(const FittedFrames&) = delete;

  // The next frame's screen as lines of text.
  std::string Next() {
    DEMOStepFrame();
    TERMPicture picture = {};
    TERMPictureOf(DEMOSceneState()->canvas, columns_, rows_, &picture);
    std::string text;
    for (int32_t r = 0; r < rows_; ++r) {
      text.append(picture.cells.data() + size_t(r) * size_t(columns_),
                  size_t(columns_));
      text += "\n";
    }
    return text;
  }

 private:
  int32_t columns_;  // the terminal's size
  int32_t rows_;
};

struct CastCase {
  const char* description;
  std::vector<std::string> args;  // before the output
  int32_t columns;
  int32_t rows;
  int32_t fps;
  int32_t start;
  int32_t frames;
};

TEST(RecordProgramTest, CastEventsShowTheFramesOnTheirTerminal) {
  const CastCase cases[] = {
      {"defaults", {}, 80, 60, 60, 0, 116},
      {"small terminal, later frames, another rate",
       {"--cols", "50", "--rows=20", "--fps", "25", "--start", "7",
        "--frames", "9"},
       50, 20, 25, 7, 9},
      {"wider than the canvas", {"--cols", "100", "--rows", "61", "--frames",
                                 "4"},
       100, 61, 60, 0, 4},
  };
  for (const CastCase& c : cases) {
    SCOPED_TRACE(c.description);
    Scratch work;
    Launch launch;
    launch.cwd = work.path();  // no font sheet there: a cast needs none
    launch.args = {"--cast"};
    launch.args.insert(launch.args.end(), c.args.begin(), c.args.end());
    launch.args.push_back("out.cast");
    Record(launch);
    const std::string bytes = ReadBytes(work.Path("out.cast"));
    const std::vector<std::string> lines = CastLines(bytes);
    ASSERT_EQ(lines.size(), size_t(c.frames) + 1);
    EXPECT_EQ(lines[0], "{\"version\": 2, \"width\": " +
                            std::to_string(c.columns) + ", \"height\": " +
                            std::to_string(c.rows) +
                            ", \"title\": \"asciidemo\", \"env\": "
                            "{\"TERM\": \"xterm-256color\"}}");
    FittedFrames frames(c.start, c.columns, c.rows);
    TermModel screen(c.columns, c.rows, '?');
    for (int32_t k = 0; k < c.frames; ++k) {
      SCOPED_TRACE("event " + std::to_string(k));
      CastEvent event;
      ASSERT_TRUE(ParseCastEvent(lines[size_t(k) + 1], &event));
      EXPECT_NEAR(event.time, double(k) / c.fps, 1e-6);
      EXPECT_EQ(event.kind, "o");
      EXPECT_EQ(event.data.find(kTERMSyncModeBegin), std::string::npos);
      screen.Feed(event.data);
      ASSERT_EQ(screen.Text(), frames.Next());
    }
    EXPECT_EQ(screen.unknown, 0);
    // The same command again: the same bytes.
    Record(launch);
    EXPECT_TRUE(ReadBytes(work.Path("out.cast")) == bytes);
  }
}

TEST(RecordProgramTest, CastFollowsTheOutputRules) {
  // A folder that is not there: nothing made.
  Scratch work;
  Launch missing;
  missing.cwd = work.path();
  missing.args = {"--cast", "missing/out.cast"};
  RunResult run = RunRecorder(missing);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("cannot create a file beside 'missing/out.cast'"),
            std::string::npos)
      << run.err;
  EXPECT_TRUE(work.Entries().empty());

  // A full disk: the previous recording stays, no temporary file is left.
  WriteBytes(work.Path("out.cast"), "the previous recording");
  Launch limited;
  limited.cwd = work.path();
  limited.args = {"--cast", "--frames", "200", "out.cast"};
  limited.fileSizeLimit = 20000;
  run = RunRecorder(limited);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("cannot write 'out.cast'"), std::string::npos)
      << run.err;
  EXPECT_EQ(work.Entries(), std::vector<std::string>{"out.cast"});
  EXPECT_EQ(ReadBytes(work.Path("out.cast")), "the previous recording");

  // A device is written as it is and stays a device.
  struct stat before = {};
  ASSERT_EQ(stat("/dev/full", &before), 0);
  Launch device;
  device.args = {"--cast", "/dev/full"};
  run = RunRecorder(device);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "asciidemo-record: cannot write '/dev/full': No space left on "
            "device\n");
  struct stat after = {};
  ASSERT_EQ(stat("/dev/full", &after), 0);
  EXPECT_TRUE(S_ISCHR(after.st_mode));
  EXPECT_EQ(after.st_rdev, before.st_rdev);
}

// ---- Hostile conditions -----------------------------------------------------

constexpr int64_t kPpmBytes = 921615;  // "P6\n640 480\n255\n" and the pixels

// What a folder holds, recursively: each entry's relative name with its kind
// and, for files, size and bytes, for links their target.
std::map<std::string, std::string> Snapshot(const std::string& folder,
                                            const std::string& prefix = "") {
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

// The size and kind of one entry, for expectations on new frames.
std::string KindAndSize(const std::string& path) {
  struct stat info = {};
  if (lstat(path.c_str(), &info) != 0) return "missing";
  if (S_ISLNK(info.st_mode)) return "link";
  if (!S_ISREG(info.st_mode)) return "not a file";
  return "file of " + std::to_string(info.st_size) + " bytes";
}

// A PPM frame folder of an earlier run: frames 0 .. count-1 holding short
// texts of their own, and a file that is no frame.
void PlantEarlierFrames(const Scratch& work, int count) {
  ASSERT_EQ(mkdir(work.Path("frames").c_str(), 0755), 0);
  for (int i = 0; i < count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "frames/frame-%05d.ppm", i);
    WriteBytes(work.Path(name), "earlier frame " + std::to_string(i));
  }
  WriteBytes(work.Path("frames/notes.txt"), "not a frame");
}

struct HostileFailureCase {
  const char* description;
  std::function<void(const Scratch&)> plant;  // what the folder holds first
  std::vector<std::string> args;  // after "--font <sheet>", in the folder
  rlim_t fileSizeLimit;           // RLIM_INFINITY for none
  std::string err;                // standard error, exactly
};

TEST(RecordProgramTest, HostileFailuresLeaveEveryEarlierFileAsItWas) {
  const auto nothing = [](const Scratch&) {};
  const HostileFailureCase cases[] = {
      // A folder stands where frame 4 goes: nothing may be replaced.
      {"ppm over earlier frames with a folder in the way",
       [](const Scratch& work) {
         PlantEarlierFrames(work, 3);
         ASSERT_EQ(mkdir(work.Path("frames/frame-00004.ppm").c_str(), 0755), 0);
       },
       {"--frames", "6", "--ppm", "frames"},
       RLIM_INFINITY,
       "asciidemo-record: cannot put the frames in place: "
       "'frames/frame-00004.ppm' is not a file\n"},
      // A later earlier frame that is a folder cannot be removed either.
      {"ppm with a folder named like a later frame",
       [](const Scratch& work) {
         PlantEarlierFrames(work, 2);
         ASSERT_EQ(mkdir(work.Path("frames/frame-00009.ppm").c_str(), 0755), 0);
       },
       {"--frames", "2", "--ppm", "frames"},
       RLIM_INFINITY,
       "asciidemo-record: cannot put the frames in place: "
       "'frames/frame-00009.ppm' is not a file\n"},
      // The disk fills up during a longer run over an earlier one.
      {"ppm full disk over an earlier run",
       [](const Scratch& work) { PlantEarlierFrames(work, 6); },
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
       [](const Scratch& work) {
         ASSERT_EQ(symlink("ghost.gif", work.Path("d.gif").c_str()), 0);
       },
       {"d.gif"},
       50 * 1024,
       "asciidemo-record: cannot write 'd.gif': File too large\n"},
      {"gif through a link into a missing folder",
       [](const Scratch& work) {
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
       [](const Scratch& work) {
         ASSERT_EQ(mkdir(work.Path("sheet.ppm").c_str(), 0755), 0);
       },
       {"--font", "sheet.ppm", "out.gif"},
       RLIM_INFINITY,
       "asciidemo-record: the font sheet 'sheet.ppm' is not a regular file\n"},
      {"sheet header of 16384 x 16384 over 16 raster bytes",
       [](const Scratch& work) {
         WriteBytes(work.Path("big.ppm"),
                    "P6\n16384 16384\n255\n" + std::string(16, '\x7f'));
       },
       {"--font", "big.ppm", "out.gif"},
       RLIM_INFINITY,
       "asciidemo-record: the font sheet 'big.ppm' is cut short: its header "
       "promises 16384x16384 pixels in 35 bytes\n"},
      {"sheet one raw byte short",
       [](const Scratch& work) {
         WriteBytes(work.Path("short.ppm"), "P6 2 1 255 abcde");
       },
       {"--font", "short.ppm", "out.gif"},
       RLIM_INFINITY,
       "asciidemo-record: the font sheet 'short.ppm' is cut short: its header "
       "promises 2x1 pixels in 16 bytes\n"},
  };
  for (const HostileFailureCase& c : cases) {
    SCOPED_TRACE(c.description);
    Scratch work;
    WriteBytes(work.Path("out.gif"), "the previous recording");
    c.plant(work);
    const std::map<std::string, std::string> before = Snapshot(work.path());
    Launch launch;
    launch.cwd = work.path();
    launch.args = {"--font", kSheet};
    launch.args.insert(launch.args.end(), c.args.begin(), c.args.end());
    launch.fileSizeLimit = c.fileSizeLimit;
    const RunResult run = RunRecorder(launch);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(Snapshot(work.path()), before);
  }
}

struct HostileSuccessCase {
  const char* description;
  std::function<void(const Scratch&)> plant;  // what the folder holds first
  std::vector<std::string> args;  // after "--font <sheet>", in the folder
  std::map<std::string, std::string> after;  // entries and KindAndSize, or
                                             // for old files their snapshot
};

TEST(RecordProgramTest, EarlierFramesAndPlantedLinksAreReplacedNotFollowed) {
  const std::string frame = "file of " + std::to_string(kPpmBytes) + " bytes";
  const std::string notes = "file of 11 bytes: not a frame";
  const std::string important = "file of 9 bytes: important";
  const HostileSuccessCase cases[] = {
      {"a shorter run removes the earlier run's later frames",
       [](const Scratch& work) {
         PlantEarlierFrames(work, 8);
         WriteBytes(work.Path("frames/frame-7.ppm"), "no frame name");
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
       [](const Scratch& work) {
         PlantEarlierFrames(work, 0);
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
       [](const Scratch& work) {
         PlantEarlierFrames(work, 0);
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
       [](const Scratch& work) {
         ASSERT_EQ(symlink("ghost.gif", work.Path("d.gif").c_str()), 0);
       },
       {"--frames", "2", "d.gif"},
       {{"d.gif", "link"}, {"ghost.gif", ""}, {"important.txt", important}}},
  };
  for (const HostileSuccessCase& c : cases) {
    SCOPED_TRACE(c.description);
    Scratch work;
    WriteBytes(work.Path("important.txt"), "important");
    c.plant(work);
    Launch launch;
    launch.cwd = work.path();
    launch.args = {"--font", kSheet};
    launch.args.insert(launch.args.end(), c.args.begin(), c.args.end());
    const RunResult run = RunRecorder(launch);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const std::map<std::string, std::string> now = Snapshot(work.path());
    std::vector<std::string> names;
    for (const auto& entry : now) names.push_back(entry.first);
    std::vector<std::string> expectedNames;
    for (const auto& entry : c.after) expectedNames.push_back(entry.first);
    EXPECT_EQ(names, expectedNames);
    for (const auto& [name, expected] : c.after) {
      SCOPED_TRACE(name);
      if (expected.empty()) continue;  // checked below
      const std::string kind = KindAndSize(work.Path(name));
      if (expected.rfind("file of", 0) == 0 && expected != kind) {
        EXPECT_EQ(now.at(name), expected);
      } else if (expected != "folder") {
        EXPECT_EQ(kind, expected);
      }
    }
  }
  // The new frames are this run's frames, and the new GIF decodes.
  Scratch work;
  PlantEarlierFrames(work, 4);
  ASSERT_EQ(symlink("ghost.gif", work.Path("d.gif").c_str()), 0);
  Launch ppm;
  ppm.cwd = work.path();
  ppm.args = {"--font", kSheet, "--frames", "2", "--ppm", "frames"};
  Record(ppm);
  Launch gif = ppm;
  gif.args = {"--font", kSheet, "--frames", "2", "d.gif"};
  Record(gif);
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
  EXPECT_EQ(decoded.FrameCount(), 2);
}

// Waits until the path exists (up to ten seconds); false when it never did.
bool AwaitPath(const std::function<bool()>& exists) {
  for (int tries = 0; tries < 1000; ++tries) {
    if (exists()) return true;
    usleep(10000);
  }
  return false;
}

// Whether the child has ended, without reaping it.
bool Ended(pid_t pid) {
  siginfo_t info = {};
  return waitid(P_PID, pid_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == pid;
}

// Whether a name in the folder begins with the prefix.
bool HasEntryStartingWith(const Scratch& work, const std::string& folder,
                          const std::string& prefix,
                          const std::string& inside = "") {
  DIR* dir = opendir(work.Path(folder).c_str());
  if (dir == nullptr) return false;
  bool found = false;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.rfind(prefix, 0) != 0) continue;
    found = inside.empty() ||
            access(work.Path(folder + "/" + name + "/" + inside).c_str(),
                   F_OK) == 0;
    if (found) break;
  }
  closedir(dir);
  return found;
}

struct SignalCase {
  const char* description;
  int signal;
};

TEST(RecordProgramTest, EndingSignalsMidRunLeaveNothingOfTheRun) {
  const SignalCase signals[] = {
      {"SIGINT", SIGINT},   {"SIGTERM", SIGTERM},   {"SIGHUP", SIGHUP},
      {"SIGQUIT", SIGQUIT}, {"SIGUSR1", SIGUSR1},   {"SIGALRM", SIGALRM},
      {"SIGPIPE", SIGPIPE}, {"SIGRTMIN", SIGRTMIN},
  };
  for (const bool ppm : {false, true}) {
    for (const SignalCase& c : signals) {
      SCOPED_TRACE(std::string(c.description) +
                   (ppm ? " during --ppm" : " during a GIF"));
      Scratch work;
      WriteBytes(work.Path("out.gif"), "the previous recording");
      PlantEarlierFrames(work, 2);
      const std::map<std::string, std::string> before = Snapshot(work.path());
      Launch launch;
      launch.cwd = work.path();
      launch.args = {"--font", kSheet, "--frames", "100000"};
      if (ppm) {
        launch.args.insert(launch.args.end(), {"--ppm", "frames"});
      } else {
        launch.args.push_back("out.gif");
      }
      bool sent = false;
      launch.whileRunning = [&](pid_t pid) {
        // Mid-run: the temporary GIF, or a second staged frame, exists.
        sent = AwaitPath([&] {
          return ppm ? HasEntryStartingWith(work, "frames",
                                            ".asciidemo-record-",
                                            "frame-00001.ppm")
                     : HasEntryStartingWith(work, ".", "out.gif.");
        });
        kill(pid, c.signal);
        if (!AwaitPath([&] { return Ended(pid); })) kill(pid, SIGKILL);
      };
      const RunResult run = RunRecorder(launch);
      EXPECT_TRUE(sent) << "the run was under way";
      EXPECT_EQ(run.status, 128 + c.signal);
      EXPECT_EQ(run.err, "");
      EXPECT_EQ(Snapshot(work.path()), before);
    }
  }
}

// The names in a snapshot, for a short report of two that differ.
std::vector<std::string> NamesOf(
    const std::map<std::string, std::string>& map) {
  std::vector<std::string> names;
  for (const auto& entry : map) names.push_back(entry.first);
  return names;
}

struct RenameSignalCase {
  const char* description;
  std::vector<std::string> args;  // in a folder holding earlier outputs
  const char* inject;  // strace's fault at the renames: which, and whether
                       // the rename fails as well
  int status;          // 0: the run's output in place; else all as before
};

TEST(RecordProgramTest, SignalAtTheFinalRenameEndsAsTheDiskSays) {
  const std::vector<std::string> gif = {"--font", kSheet, "--frames", "2",
                                        "out.gif"};
  const std::vector<std::string> cast = {"--cast", "--frames", "3", "out.cast"};
  const std::vector<std::string> ppm = {"--font", kSheet,  "--frames",
                                        "2",      "--ppm", "frames"};
  const RenameSignalCase cases[] = {
      {"GIF renamed", gif, "signal=TERM", 0},
      {"GIF rename failing", gif, "signal=TERM:error=EIO", 128 + SIGTERM},
      {"cast renamed", cast, "signal=TERM", 0},
      {"cast rename failing", cast, "signal=TERM:error=EIO", 128 + SIGTERM},
      // Renames 1-2 stage the frames, 3-5 move the earlier ones aside, 6-7
      // put the new ones in place.
      {"PPM frames moved", ppm, "signal=TERM:when=3+", 0},
      {"PPM frame failing to go in place", ppm, "signal=TERM:error=EIO:when=6",
       128 + SIGTERM},
  };
  for (const RenameSignalCase& c : cases) {
    SCOPED_TRACE(c.description);
    Scratch reference;  // the same run, unhindered
    Scratch work;
    for (const Scratch* folder : {&reference, &work}) {
      WriteBytes(folder->Path("out.gif"), "the previous recording");
      WriteBytes(folder->Path("out.cast"), "the previous recording");
      PlantEarlierFrames(*folder, 3);
    }
    const std::map<std::string, std::string> before = Snapshot(work.path());
    Launch plain;
    plain.cwd = reference.path();
    plain.args = c.args;
    Record(plain);
    Launch traced = plain;
    traced.cwd = work.path();
    traced.program = kStrace;
    // LeakSanitizer cannot work under a tracer.
    traced.args = {"-q",
                   "-o",
                   "/dev/null",
                   "-E",
                   "LSAN_OPTIONS=detect_leaks=0",
                   "-e",
                   std::string("inject=rename,renameat,renameat2:") + c.inject,
                   kRecorder};
    traced.args.insert(traced.args.end(), c.args.begin(), c.args.end());
    const RunResult run = RunRecorder(traced);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.err, "");
    const std::map<std::string, std::string> now = Snapshot(work.path());
    const std::map<std::string, std::string> expected =
        c.status == 0 ? Snapshot(reference.path()) : before;
    EXPECT_EQ(NamesOf(now), NamesOf(expected));
    EXPECT_TRUE(now == expected) << "the same names with other bytes";
  }
}

TEST(RecordProgramTest, HangupIgnoredByTheCallerStaysIgnored) {
  Scratch work;
  Launch launch;
  launch.cwd = work.path();
  launch.args = {"--font", kSheet, "--frames", "60", "out.gif"};
  launch.ignoreHangup = true;
  bool sent = false;
  launch.whileRunning = [&](pid_t pid) {
    sent =
        AwaitPath([&] { return HasEntryStartingWith(work, ".", "out.gif."); });
    kill(pid, SIGHUP);
  };
  const RunResult run = RunRecorder(launch);
  EXPECT_TRUE(sent);
  ASSERT_EQ(run.status, 0) << run.err;
  DecodedGif gif(ReadBytes(work.Path("out.gif")));
  ASSERT_TRUE(gif.ok());
  EXPECT_EQ(gif.FrameCount(), 60);
  EXPECT_EQ(work.Entries(), std::vector<std::string>{"out.gif"});
}

// A pseudo-terminal of the test's own: the controlling side and the
// terminal's path; closed on destruction.
class PseudoTerminal {
 public:
  PseudoTerminal() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    const char* name = ptsname(master_);
    if (name != nullptr) path_ = name;
  }
  ~PseudoTerminal() {
    if (master_ >= 0) close(master_);
  }
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  const std::string& path() const { return path_; }

  // What reached the terminal so far (waiting a moment for it).
  std::string Received() const {
    std::string bytes;
    pollfd ready = {master_, POLLIN, 0};
    while (poll(&ready, 1, 200) == 1 && (ready.revents & POLLIN) != 0) {
      char buffer[4096];
      const ssize_t n = read(master_, buffer, sizeof buffer);
      if (n <= 0) break;
      bytes.append(buffer, size_t(n));
    }
    return bytes;
  }

 private:
  int master_ = -1;   // the controlling side
  std::string path_;  // the terminal, /dev/pts/N; empty when none
};

TEST(RecordProgramTest, TerminalAsOutputIsRefusedBeforeAnyByte) {
  for (const bool viaStdout : {false, true}) {
    SCOPED_TRACE(viaStdout ? "/dev/stdout on a terminal" : "a terminal's path");
    PseudoTerminal terminal;
    ASSERT_FALSE(terminal.path().empty());
    Scratch work;
    Launch launch;
    launch.cwd = work.path();
    const std::string output = viaStdout ? "/dev/stdout" : terminal.path();
    launch.args = {"--font", kSheet, "--frames", "2", output};
    if (viaStdout) launch.stdoutPath = terminal.path();
    const RunResult run = RunRecorder(launch);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err,
              "asciidemo-record: refusing to write a recording to the "
              "terminal '" +
                  output + "'; give a file or a pipe\n");
    EXPECT_EQ(terminal.Received(), "");
    EXPECT_TRUE(work.Entries().empty());
  }
}

TEST(RecordProgramTest, StandardOutputCarriesTheRecordingAlone) {
  const FailureCase cases[] = {
      {"sheet of an unknown kind",
       {"--font", "bad.ppm"},
       "asciidemo-record: the font sheet 'bad.ppm' is not a PNM image\n"},
      {"missing sheet",
       {"--font", "missing.ppm"},
       "asciidemo-record: cannot read the font sheet 'missing.ppm': No such "
       "file or directory\n"},
      {"sheet cut short",
       {"--font", "short.ppm"},
       "asciidemo-record: the font sheet 'short.ppm' is cut short: its header "
       "promises 2x1 pixels in 16 bytes\n"},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.description);
    Scratch work;
    WriteBytes(work.Path("bad.ppm"), "P7\n2 1\n255\nabcdef");
    WriteBytes(work.Path("short.ppm"), "P6 2 1 255 abcde");
    Launch launch;
    launch.cwd = work.path();
    launch.args = c.args;
    launch.args.push_back("/dev/stdout");
    launch.pipeStdout = true;
    const RunResult run = RunRecorder(launch);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "") << "nothing but the recording on standard output";
    EXPECT_EQ(run.err, c.err);
  }
}

// A small tmpfs mounted on a folder for the test's length (root only);
// unmounted when destroyed.
class SmallFileSystem {
 public:
  SmallFileSystem(const std::string& folder, const std::string& size)
      : folder_(folder) {
    mounted_ = mkdir(folder.c_str(), 0755) == 0 &&
               mount("tmpfs", folder.c_str(), "tmpfs", 0,
                     ("size=" + size).c_str()) == 0;
  }
  ~SmallFileSystem() {
    if (mounted_) umount(folder_.c_str());
  }
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;

  bool mounted() const { return mounted_; }

 private:
  std::string folder_;    // the mount point
  bool mounted_ = false;  // this object mounted it
};

TEST(RecordProgramTest, FileSystemFillingUpMidRunKeepsTheEarlierRun) {
  Scratch work;
  SmallFileSystem disk(work.Path("disk"), "4m");  // room for four frames
  if (!disk.mounted()) GTEST_SKIP() << "mounting a tmpfs needs root";
  Launch first;
  first.cwd = work.Path("disk");
  first.args = {"--font", kSheet, "--frames", "2", "--ppm", "frames"};
  Record(first);
  WriteBytes(work.Path("disk/frames/notes.txt"), "not a frame");
  const std::map<std::string, std::string> before = Snapshot(work.Path("disk"));
  ASSERT_EQ(before.size(), 4u);
  Launch second = first;
  second.args = {"--font", kSheet, "--frames", "12", "--ppm", "frames"};
  const RunResult run = RunRecorder(second);
  EXPECT_EQ(run.status, 1);
  const std::string start = "asciidemo-record: cannot write 'frames/frame-0000";
  const std::string end = ".ppm': No space left on device\n";
  EXPECT_EQ(run.err.rfind(start, 0), 0u) << run.err;
  EXPECT_TRUE(run.err.size() > end.size() &&
              run.err.compare(run.err.size() - end.size(), end.size(), end) ==
                  0)
      << run.err;
  EXPECT_NE(run.err, start + "0" + end)
      << "fails after some frames were written";
  EXPECT_EQ(Snapshot(work.Path("disk")), before);
}

}  // namespace
