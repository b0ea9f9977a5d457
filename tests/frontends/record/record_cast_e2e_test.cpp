// End-to-end tests of asciidemo-record's terminal recordings (--cast): the
// events are decoded by a terminal model and compared with the composed
// canvases fitted to the terminal (also with a message of one's own), the
// cursor is hidden from the first event on and shown again by the last,
// and the recording follows the same output rules as a GIF (nothing made in
// a missing folder, the previous file kept on a full disk, a device written
// as it is).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "frontends/record/record_run.h"
#include "frontends/tty/tty_picture.h"
#include "frontends/tty/tty_replies.h"
#include "frontends/tty/tty_view.h"
#include "support/cast_support.h"
#include "support/term_model.h"

namespace {

// The windowed demo's canvases from a frame on, as a terminal of that size
// shows them by default (the shared view); the scene is released again at
// the end.
class FittedFrames {
 public:
  FittedFrames(int32_t start, int32_t columns, int32_t rows,
               const char* scrollText = kDEMOScrollTextWindowed)
      : columns_(columns), rows_(rows), frame_(start) {
    DEMOInitScene(scrollText);
    DEMOEnterLoop();
    for (int32_t k = 0; k < start; ++k) DEMONextFrame(nullptr);
  }
  ~FittedFrames() { ReleaseScene(); }
  FittedFrames(const FittedFrames&) = delete;
  FittedFrames& operator=(const FittedFrames&) = delete;

  // The next frame's screen as lines of text.
  std::string Next() {
    DEMONextFrame(nullptr);
    TTYPicture picture = {};
    const SCR* canvas = DEMOSceneState()->canvas;
    TTYPictureShown(
        canvas,
        TTYViewShown(kTTYViewStart, canvas, frame_++, columns_, rows_),
        &picture);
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
  int64_t frame_;    // the number of the next frame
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

TEST(RecordCastE2eTest, CastEventsShowTheFramesOnTheirTerminal) {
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
    TempDir work(TempDir::kRemoveAll);
    ProgramRun launch = RecorderRun();
    launch.cwd = work.path();  // no font sheet there: a cast needs none
    launch.args = {"--cast"};
    launch.args.insert(launch.args.end(), c.args.begin(), c.args.end());
    launch.args.push_back("out.cast");
    Record(launch);
    const std::string bytes = ReadBytes(work.Path("out.cast"));
    const std::vector<std::string> lines = CastLines(bytes);
    ASSERT_EQ(lines.size(), size_t(c.frames) + 2);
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
      EXPECT_EQ(event.data.find(kTTYSyncModeBegin), std::string::npos);
      screen.Feed(event.data);
      ASSERT_EQ(screen.Text(), frames.Next());
      EXPECT_FALSE(screen.cursorVisible);
    }
    // The last event gives the terminal back: plain attributes, the
    // cursor shown, the last picture kept.
    const std::string last = screen.Text();
    CastEvent end;
    ASSERT_TRUE(ParseCastEvent(lines.back(), &end));
    EXPECT_NEAR(end.time, double(c.frames) / c.fps, 1e-6);
    EXPECT_EQ(end.kind, "o");
    EXPECT_NE(end.data.find("\x1b[m"), std::string::npos) << "sgr0";
    screen.Feed(end.data);
    EXPECT_TRUE(screen.cursorVisible);
    EXPECT_EQ(screen.Text(), last);
    EXPECT_EQ(screen.unknown, 0);
    // The same command again: the same bytes.
    Record(launch);
    EXPECT_TRUE(ReadBytes(work.Path("out.cast")) == bytes);
  }
}

TEST(RecordCastE2eTest, MessageScrollsInPlaceOfTheText) {
  // The text enters at the right edge after its 40 spaces of 6 columns
  // less the canvas's 80, at one column a frame.
  constexpr int32_t kStart = 170;
  constexpr int32_t kFrames = 20;
  const char* message = "Hi, :-) ~ {asciidemo} @ 60fps!";
  TempDir work(TempDir::kRemoveAll);
  ProgramRun launch = RecorderRun();
  launch.cwd = work.path();
  launch.args = {"--message", message, "--start", std::to_string(kStart),
                 "--frames", std::to_string(kFrames), "out.cast"};
  Record(launch);
  const std::vector<std::string> lines =
      CastLines(ReadBytes(work.Path("out.cast")));
  ASSERT_EQ(lines.size(), size_t(kFrames) + 2);
  const std::string scrollText = DEMOScrollTextOf(message);
  std::vector<std::string> expected;
  {
    FittedFrames frames(kStart, 80, 60, scrollText.c_str());
    for (int32_t k = 0; k < kFrames; ++k) expected.push_back(frames.Next());
  }
  // The message shows in block letters, where the demo's own text shows
  // others.
  {
    FittedFrames usual(kStart, 80, 60);
    for (int32_t k = 0; k < kFrames; ++k) {
      SCOPED_TRACE("frame " + std::to_string(k));
      ASSERT_NE(expected[size_t(k)].find('#'), std::string::npos);
      ASSERT_FALSE(usual.Next() == expected[size_t(k)]);
    }
  }
  TermModel screen(80, 60, '?');
  for (int32_t k = 0; k < kFrames; ++k) {
    SCOPED_TRACE("event " + std::to_string(k));
    CastEvent event;
    ASSERT_TRUE(ParseCastEvent(lines[size_t(k) + 1], &event));
    screen.Feed(event.data);
    ASSERT_EQ(screen.Text(), expected[size_t(k)]);
  }
}

TEST(RecordCastE2eTest, CastFollowsTheOutputRules) {
  // A folder that is not there: nothing made.
  TempDir work(TempDir::kRemoveAll);
  ProgramRun missing = RecorderRun();
  missing.cwd = work.path();
  missing.args = {"--cast", "missing/out.cast"};
  ProgramResult run = RunRecorder(missing);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("cannot create a file beside 'missing/out.cast'"),
            std::string::npos)
      << run.err;
  EXPECT_TRUE(work.Entries().empty());

  // A full disk: the previous recording stays, no temporary file is left.
  WriteBytes(work.Path("out.cast"), "the previous recording");
  ProgramRun limited = RecorderRun();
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
  ExpectFullDeviceRefusedAndKept({"--cast", kFullDevice});
}

}  // namespace
