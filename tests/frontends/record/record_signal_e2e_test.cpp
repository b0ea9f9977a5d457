// End-to-end tests of asciidemo-record and signals: every ending signal
// mid-run leaves nothing of the run; a signal at the last rename, sent by
// strace's fault injection, ends as the disk says; a hangup the caller
// ignores stays ignored.
#include <gtest/gtest.h>
#include <signal.h>    // kill
#include <sys/wait.h>  // waitid
#include <unistd.h>    // usleep, access

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "frontends/record/gif_support.h"
#include "frontends/record/record_run.h"

namespace {

const std::string kStrace = "/usr/bin/strace";  // its fault injection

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
bool HasEntryStartingWith(const TempDir& work, const std::string& folder,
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

TEST(RecordSignalE2eTest, EndingSignalsMidRunLeaveNothingOfTheRun) {
  const SignalCase signals[] = {
      {"SIGINT", SIGINT},   {"SIGTERM", SIGTERM},   {"SIGHUP", SIGHUP},
      {"SIGQUIT", SIGQUIT}, {"SIGUSR1", SIGUSR1},   {"SIGALRM", SIGALRM},
      {"SIGPIPE", SIGPIPE}, {"SIGRTMIN", SIGRTMIN},
  };
  for (const bool ppm : {false, true}) {
    for (const SignalCase& c : signals) {
      SCOPED_TRACE(std::string(c.description) +
                   (ppm ? " during --ppm" : " during a GIF"));
      TempDir work(TempDir::kRemoveAll);
      WriteBytes(work.Path("out.gif"), "the previous recording");
      PlantEarlierFrames(work, 2);
      const std::map<std::string, std::string> before = Snapshot(work.path());
      ProgramRun launch = RecorderRun();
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
      const ProgramResult run = RunRecorder(launch);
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

TEST(RecordSignalE2eTest, SignalAtTheFinalRenameEndsAsTheDiskSays) {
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
    TempDir reference(TempDir::kRemoveAll);  // the same run, unhindered
    TempDir work(TempDir::kRemoveAll);
    for (const TempDir* folder : {&reference, &work}) {
      WriteBytes(folder->Path("out.gif"), "the previous recording");
      WriteBytes(folder->Path("out.cast"), "the previous recording");
      PlantEarlierFrames(*folder, 3);
    }
    const std::map<std::string, std::string> before = Snapshot(work.path());
    ProgramRun plain = RecorderRun();
    plain.cwd = reference.path();
    plain.args = c.args;
    Record(plain);
    ProgramRun traced = plain;
    traced.cwd = work.path();
    // LeakSanitizer cannot work under a tracer.
    traced.wrapper = {kStrace,
                      "-q",
                      "-o",
                      "/dev/null",
                      "-E",
                      "LSAN_OPTIONS=detect_leaks=0",
                      "-e",
                      std::string("inject=rename,renameat,renameat2:") +
                          c.inject};
    const ProgramResult run = RunRecorder(traced);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.err, "");
    const std::map<std::string, std::string> now = Snapshot(work.path());
    const std::map<std::string, std::string> expected =
        c.status == 0 ? Snapshot(reference.path()) : before;
    EXPECT_EQ(NamesOf(now), NamesOf(expected));
    EXPECT_TRUE(now == expected) << "the same names with other bytes";
  }
}

TEST(RecordSignalE2eTest, HangupIgnoredByTheCallerStaysIgnored) {
  TempDir work(TempDir::kRemoveAll);
  ProgramRun launch = RecorderRun();
  launch.cwd = work.path();
  launch.args = {"--font", kSheet, "--frames", "60", "out.gif"};
  launch.ignored.push_back(SIGHUP);
  bool sent = false;
  launch.whileRunning = [&](pid_t pid) {
    sent =
        AwaitPath([&] { return HasEntryStartingWith(work, ".", "out.gif."); });
    kill(pid, SIGHUP);
  };
  const ProgramResult run = RunRecorder(launch);
  EXPECT_TRUE(sent);
  ASSERT_EQ(run.status, 0) << run.err;
  DecodedGif gif(ReadBytes(work.Path("out.gif")));
  ASSERT_TRUE(gif.ok());
  EXPECT_EQ(gif.FrameCount(), 60);
  EXPECT_EQ(work.Entries(), std::vector<std::string>{"out.gif"});
}

}  // namespace
