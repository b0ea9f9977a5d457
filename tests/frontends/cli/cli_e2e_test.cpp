// End-to-end test of what our programs share on the command line: each
// program, run as a child process, answers --help and --version on standard
// output and fails in one line when standard output is full or closed.
#include <gtest/gtest.h>

#include <string>

#include "support/program_run.h"

namespace {

TEST(CliE2eTest, HelpAndVersionSeeWriteErrors) {
  const char* const programs[] = {ASCIIDEMO_TERM_PROGRAM,
                                  ASCIIDEMO_RECORD_PROGRAM,
                                  ASCIIDEMO_PLAY_PROGRAM,
                                  ASCIIDEMO_SERVE_PROGRAM};
  for (const char* program : programs) {
    const std::string name = std::string(program).substr(
        std::string(program).rfind('/') + 1);
    for (const char* option : {"--help", "--version"}) {
      SCOPED_TRACE(name + " " + option);
      ProgramRun run;
      run.args = {option};
      const ProgramResult fine = RunProgram(program, run);
      EXPECT_EQ(fine.status, 0);
      EXPECT_NE(fine.out, "");
      EXPECT_EQ(fine.err, "");

      run.stdoutFile = "/dev/full";
      const ProgramResult full = RunProgram(program, run);
      EXPECT_EQ(full.status, 1);
      EXPECT_EQ(full.err, name + ": cannot write to standard output: No "
                                 "space left on device\n");

      run.stdoutFile.clear();
      run.stdoutClosed = true;
      const ProgramResult closed = RunProgram(program, run);
      EXPECT_EQ(closed.status, 1);
      EXPECT_EQ(closed.err, name + ": cannot write to standard output: Bad "
                                   "file descriptor\n");
    }
  }
}

}  // namespace
