// End-to-end tests of asciidemo-record's GIF: what it writes is decoded
// twice, by giflib and by netpbm's giftopnm, and compared with the frames
// the driver composes and renders in this test itself; --start, and the
// committed animation made again byte for byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "frontends/record/gif_support.h"
#include "frontends/record/record_run.h"

namespace {

// ASCIIDEMO_SOURCE_DIR is joined to the path by adjacent string-literal concatenation, so it must
// expand to a string literal naming the source tree.
const std::string kCommitted = ASCIIDEMO_SOURCE_DIR "/docs/asciidemo.gif";

constexpr int kDefaultFrames = 116;
// Size cap per frame, scaled by the frame count; for the default 116 frames it allows 116 × 10240
// = 1,187,840 bytes.
constexpr int64_t kBytesPerFrameBudget = 10 * 1024;
// Cap for the committed file in decimal bytes, 2,500,000, separate from the per-frame budget.
constexpr int64_t kCommittedBudget = 2500 * 1000;

// Expects the GIF's frames, drawn one over another, to be the driver's
// frames from start on with the scroll text, each with the delay.
void ExpectDriverFrames(const DecodedGif& gif, const char* scrollText,
                        int32_t start, int delay) {
  // The driver yields its frames in order from start on, so each Next() must line up with GIF
  // frame k.
  DriverFrames driver(scrollText, start);
  // The picture starts zeroed and is kept across frames: with do-not-dispose, a frame's rectangle
  // lands over what earlier frames drew, so only the running composite can match the driver's full
  // frame.
  std::vector<uint32_t> picture(size_t(kWidth) * kHeight, 0);
  for (int k = 0; k < gif.FrameCount(); ++k) {
    SCOPED_TRACE("frame " + std::to_string(k));
    const GifFrameControl control = gif.Control(k);
    EXPECT_EQ(control.delay, delay);
    EXPECT_EQ(control.disposal, DISPOSE_DO_NOT);
    gif.DrawFrame(k, &picture);
    // ASSERT stops at the first mismatch, since every later composite builds on this one;
    // comparing with == keeps gtest from printing whole pixel vectors.
    ASSERT_TRUE(picture == driver.Next());
  }
}

struct FramesCase {
  const char* description;
  std::vector<std::string> args;  // besides the output
  const char* scrollText;
  // Matches the --start given in args, so the driver starts composing at the same frame the
  // recorder did.
  int32_t start;
  int frames;
  int delay;
};

TEST(RecordGifE2eTest, GifFramesAreTheDriversFrames) {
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
    TempDir work(TempDir::kRemoveAll);
    ProgramRun launch = RecorderRun();
    launch.args = c.args;
    // The output path goes last, after the options, as the operand.
    launch.args.push_back(work.Path("out.gif"));
    Record(launch);
    const std::string bytes = ReadBytes(work.Path("out.gif"));
    DecodedGif gif(bytes);
    ASSERT_TRUE(gif.ok());
    EXPECT_EQ(gif.Version(), "GIF89a");
    EXPECT_EQ(gif.LoopCount(), 0) << "loops for ever";
    ASSERT_EQ(gif.FrameCount(), c.frames);
    // The size limit grows with the frame count: the default recording may take up to 1,187,840
    // bytes.
    EXPECT_LE(int64_t(bytes.size()), kBytesPerFrameBudget * c.frames);
    ExpectDriverFrames(gif, c.scrollText, c.start, c.delay);
    // Only the GIF remains in the folder: no temporary file is left behind.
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
      // A new frame defaults to position (0, 0), which stays if no position line follows.
      positions.emplace_back(0, 0);
    }
    const size_t at = line.find("Image left position:");
    // A position line seen before any "Reading Image Sequence" line is ignored rather than written
    // to a frame that does not exist.
    if (at != std::string::npos && !positions.empty()) {
      // If the line does not match the pattern, sscanf leaves the previous values in place.
      std::sscanf(line.c_str() + at, "Image left position: %d top position: %d",
                  &positions.back().first, &positions.back().second);
    }
  }
  return positions;
}

TEST(RecordGifE2eTest, NetpbmDecodesTheSameFrames) {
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
    TempDir work(TempDir::kRemoveAll);
    ProgramRun launch = RecorderRun();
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
    // The && chain returns 0 only if giftopnm, both pamsplit runs and every ppmtoppm succeed;
    // giftopnm's verbose report goes to the file "report".
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::vector<std::pair<int, int>> positions =
        FramePositions(ReadBytes(work.Path("report")));
    // One position per frame also checks that giftopnm saw exactly the expected number of frames.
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
      // The frame's rectangle is offset by (left, top) inside the full picture.
      const auto [left, top] = positions[k];
      for (int y = 0; y < image->height; ++y) {
        for (int x = 0; x < image->width; ++x) {
          // A zero in the alpha image leaves the pixel underneath unchanged, the same compositing
          // the giflib check does.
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

// With 7 skipped of 20, later.gif holds 13 frames; whole's composite after frame k must equal
// tail's after frame k − 7.
TEST(RecordGifE2eTest, StartSkipsThatManyFrames) {
  constexpr int kSkipped = 7;
  constexpr int kFrames = 20;
  TempDir work(TempDir::kRemoveAll);
  ProgramRun all = RecorderRun();
  all.args = {"--frames", std::to_string(kFrames), work.Path("all.gif")};
  Record(all);
  ProgramRun later = RecorderRun();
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
    // Every frame of the whole recording is drawn, skipped ones too, so its composite is complete
    // when the comparison starts at k = 7.
    whole.DrawFrame(k, &a);
    if (k < kSkipped) continue;
    // The tail starts on a blank picture, so its first frame must already give the whole picture
    // whole has built up over eight frames.
    tail.DrawFrame(k - kSkipped, &b);
    ASSERT_TRUE(a == b) << "frame " << k;
  }
}

TEST(RecordGifE2eTest, CommittedAnimationIsTheDefaultRecording) {
  const std::string committed = ReadBytes(kCommitted);
  // An empty read fails here instead of passing or failing vaguely in the byte comparisons below.
  ASSERT_FALSE(committed.empty());
  EXPECT_LE(int64_t(committed.size()), kCommittedBudget);
  TempDir work(TempDir::kRemoveAll);
  // Recording twice into different names checks that the output does not depend on the run or the
  // file name.
  for (const char* name : {"first.gif", "second.gif"}) {
    SCOPED_TRACE(name);
    ProgramRun launch = RecorderRun();
    launch.args = {work.Path(name)};
    Record(launch);
    // The == comparison keeps gtest from dumping megabytes of GIF bytes on failure.
    EXPECT_TRUE(ReadBytes(work.Path(name)) == committed)
        << "the same inputs give the same bytes as docs/asciidemo.gif";
  }
}

}  // namespace
