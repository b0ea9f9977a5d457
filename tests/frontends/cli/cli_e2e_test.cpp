// End-to-end test of what our programs share on the command line: each
// program, run as a child process, answers --help and --version (and -h
// and -V alike) on standard output and fails in one line when standard
// output is full or closed, and lists and refuses --message alike.
#include <gtest/gtest.h>

#include <string>

#include "support/program_run.h"

namespace {

const char* const kPrograms[] = {ASCIIDEMO_TERM_PROGRAM,
                                 ASCIIDEMO_RECORD_PROGRAM,
                                 ASCIIDEMO_PLAY_PROGRAM,
                                 ASCIIDEMO_SERVE_PROGRAM};

// The program's name: its path's last part.
std::string NameOf(const char* program) {
  return std::string(program).substr(std::string(program).rfind('/') + 1);
}

TEST(CliE2eTest, HelpAndVersionSeeWriteErrors) {
  for (const char* program : kPrograms) {
    const std::string name = NameOf(program);
    for (const char* option : {"--help", "--version", "-h", "-V"}) {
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

TEST(CliE2eTest, ShortOptionsAndPrefixesAnswerAsTheLongNames) {
  struct Alias {
    const char* given;
    const char* name;
  };
  const Alias aliases[] = {
      {"-h", "--help"}, {"--he", "--help"}, {"-V", "--version"},
      {"--ver", "--version"}};
  for (const char* program : kPrograms) {
    for (const Alias& alias : aliases) {
      SCOPED_TRACE(NameOf(program) + " " + alias.given);
      ProgramRun run;
      run.args = {alias.name};
      const ProgramResult named = RunProgram(program, run);
      run.args = {alias.given};
      const ProgramResult given = RunProgram(program, run);
      EXPECT_EQ(given.status, 0);
      EXPECT_EQ(given.out, named.out);
      EXPECT_EQ(given.err, "");
    }
  }
}

TEST(CliE2eTest, EveryProgramTakesAndRefusesAMessageAlike) {
  for (const char* program : kPrograms) {
    const std::string name = NameOf(program);
    SCOPED_TRACE(name);
    ProgramRun run;
    run.args = {"--help"};
    EXPECT_NE(RunProgram(program, run).out.find("\n  --message TEXT  "),
              std::string::npos);
    // Read before anything else is done: refused with nothing shown.
    run.args = {"--message", "tab\there"};
    const ProgramResult refused = RunProgram(program, run);
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err,
              name + ": option '--message' takes 1 to 1000 printable ASCII "
                     "characters (space to '~'); see '" +
                  name + " --help'\n");
  }
}

}  // namespace
