// End-to-end tests of the two SDL programs under SDL's dummy video driver:
// the stop signals end the frame loop as a quit key does, and the program
// then ends within a second by that signal, or with status 131 and no core
// after SIGQUIT; a signal the caller ignores stays ignored.
#include <gtest/gtest.h>
#include <signal.h>  // SIGINT, SIGTERM, SIGHUP, SIGQUIT

#include <chrono>
#include <memory>
#include <string>

#include "support/file_bytes.h"
#include "support/program_run.h"
#include "support/temp_dir.h"

namespace {

using std::chrono::milliseconds;

const std::string kProgramDir = ASCIIDEMO_BINARY_DIR "/bin";
const std::string kFontSheet = ASCIIDEMO_SOURCE_DIR "/data/font8x8.ppm";

constexpr milliseconds kRunning(1500);      // well into the frame loop
constexpr milliseconds kEndLimit(1000);     // a signal ends it within this
constexpr milliseconds kStillRunning(500);  // an ignored signal: still on
constexpr int kNotEnded = RunningProgram::kStillRunning;

// One program started in a folder of its own with the font sheet, headless.
class Program {
 public:
  Program(const std::string& name, bool ignoreTerm) {
    WriteBytes(work_.File("font8x8.ppm"), ReadBytes(kFontSheet));
    ProgramRun run;
    run.cwd = work_.path();
    run.env = {{"SDL_VIDEODRIVER", "dummy"}};
    run.noCoreFile = true;
    if (ignoreTerm) run.ignored = {SIGTERM};
    program_ = std::make_unique<RunningProgram>(kProgramDir + "/" + name, run);
  }

  // Sends the signal.
  void Send(int signal) { program_->Send(signal); }

  // How it ended (status, or 128 + signal), waiting up to limit; kNotEnded
  // when it is still running.
  int Ended(milliseconds limit) { return program_->Wait(limit); }

  // Whether a signal ended it.
  bool EndedBySignal() const { return program_->EndedBySignal(); }

 private:
  TempDir work_;                            // the working folder
  std::unique_ptr<RunningProgram> program_;  // the program running in it
};

struct StopCase {
  const char* description;
  const char* program;
  int signal;
  bool bySignal;  // ends by the signal; else by exit status 128 + signal
};

TEST(DemoSignalE2eTest, StopSignalsEndTheProgramAfterTheFrame) {
  const StopCase cases[] = {
      {"windowed, SIGTERM", "asciidemo", SIGTERM, true},
      {"windowed, SIGINT (Ctrl-C)", "asciidemo", SIGINT, true},
      {"windowed, SIGHUP", "asciidemo", SIGHUP, true},
      {"windowed, SIGQUIT: no core", "asciidemo", SIGQUIT, false},
      {"full screen, SIGTERM", "asciidemo-fullscreen", SIGTERM, true},
      {"full screen, SIGINT (Ctrl-C)", "asciidemo-fullscreen", SIGINT, true},
      {"full screen, SIGHUP", "asciidemo-fullscreen", SIGHUP, true},
      {"full screen, SIGQUIT: no core", "asciidemo-fullscreen", SIGQUIT,
       false},
  };
  for (const StopCase& c : cases) {
    SCOPED_TRACE(c.description);
    Program program(c.program, false);
    ASSERT_EQ(program.Ended(kRunning), kNotEnded) << "runs until told";
    program.Send(c.signal);
    EXPECT_EQ(program.Ended(kEndLimit), 128 + c.signal);
    EXPECT_EQ(program.EndedBySignal(), c.bySignal);
  }
}

TEST(DemoSignalE2eTest, SignalIgnoredByTheCallerStaysIgnored) {
  for (const char* name : {"asciidemo", "asciidemo-fullscreen"}) {
    SCOPED_TRACE(name);
    Program program(name, true);
    ASSERT_EQ(program.Ended(kRunning), kNotEnded);
    program.Send(SIGTERM);
    EXPECT_EQ(program.Ended(kStillRunning), kNotEnded) << "SIGTERM ignored";
    program.Send(SIGINT);
    EXPECT_EQ(program.Ended(kEndLimit), 128 + SIGINT);
  }
}

}  // namespace
