// Benchmark of asciidemo-term in a real terminal: the program runs in a
// private tmux server (80 × 60 cells) for ten seconds at its default rate
// (600 frames at 60 per second, ended by --frames). Prints
//  - the frames per second achieved (frames over the program's whole
//    lifetime, start-up and teardown included) as a ratio to the rate asked
//    for, target at least 0.97;
//  - the bytes it wrote to the terminal per frame (tmux pipe-pane);
//  - its CPU time (user + system) per frame as a ratio to composing one
//    frame alone (DEMOStepFrame, fastest of several runs on this
//    process's CPU clock).
// Inside the tmux pane this same program runs in its "--child" role: it
// starts asciidemo-term when told to and records its wall and CPU time.
#include <sys/resource.h>  // rusage
#include <sys/stat.h>      // stat
#include <sys/wait.h>      // wait4
#include <time.h>          // clock_gettime
#include <unistd.h>        // fork, execl, access

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "demo/demo_scene.h"

#ifndef ASCIIDEMO_TERM_PROGRAM
#error "ASCIIDEMO_TERM_PROGRAM comes from the build (the program's path)"
#endif

namespace {

constexpr int kFrames = 600;         // ten seconds at the default rate
constexpr double kRate = 60;         // the program's default frames per second
constexpr double kRateTarget = 0.97;  // achieved / asked, at least
constexpr int kComposeRuns = 9;      // runs of the reference; fastest counts
constexpr int kComposeFrames = 2000;  // frames per run of the reference
constexpr int kWaitSeconds = 60;     // longest wait for the terminal run
constexpr int kPollMilliseconds = 10;
constexpr double kNanoseconds = 1e9;

// Nanoseconds on a clock.
int64_t Now(clockid_t clock) {
  timespec now = {};
  clock_gettime(clock, &now);
  return int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

// A time value in nanoseconds.
int64_t Nanoseconds(const timeval& time) {
  return int64_t{time.tv_sec} * 1000000000 + int64_t{time.tv_usec} * 1000;
}

// Whether a file exists.
bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// Size of a file in bytes, -1 when it is not there.
int64_t FileSize(const std::string& path) {
  struct stat info = {};
  return stat(path.c_str(), &info) == 0 ? info.st_size : -1;
}

// Sleeps a polling interval.
void Pause() {
  std::this_thread::sleep_for(std::chrono::milliseconds(kPollMilliseconds));
}

// In the tmux pane: waits for the go file, runs the program for kFrames
// frames on this terminal and writes "status wall cpu" (nanoseconds) to the
// report file.
int Child(const std::string& go, const std::string& report) {
  for (int i = 0; !Exists(go); ++i) {
    if (i > kWaitSeconds * 1000 / kPollMilliseconds) return 1;
    Pause();
  }
  const std::string frames = std::to_string(kFrames);
  const int64_t start = Now(CLOCK_MONOTONIC);
  const pid_t pid = fork();
  if (pid == 0) {
    execl(ASCIIDEMO_TERM_PROGRAM, ASCIIDEMO_TERM_PROGRAM, "--frames",
          frames.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage usage = {};
  if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return 1;
  const int64_t wall = Now(CLOCK_MONOTONIC) - start;
  const int64_t cpu = Nanoseconds(usage.ru_utime) + Nanoseconds(usage.ru_stime);
  std::ofstream(report + ".part") << status << " " << wall << " " << cpu << "\n";
  return std::rename((report + ".part").c_str(), report.c_str()) == 0 ? 0 : 1;
}

// CPU nanoseconds of composing and advancing one frame, fastest run.
double ComposeNanoseconds() {
  DEMOInitScene();
  DEMOEnterLoop();
  double fastest = 0;
  for (int run = 0; run < kComposeRuns; ++run) {
    const int64_t start = Now(CLOCK_PROCESS_CPUTIME_ID);
    for (int k = 0; k < kComposeFrames; ++k) DEMOStepFrame();
    const double each =
        double(Now(CLOCK_PROCESS_CPUTIME_ID) - start) / kComposeFrames;
    if (run == 0 || each < fastest) fastest = each;
  }
  return fastest;
}

// What the terminal run measured.
struct TerminalRun {
  bool done = false;   // the report arrived
  int status = -1;     // the program's wait status
  int64_t wall = 0;    // nanoseconds from start to end
  int64_t cpu = 0;     // user + system nanoseconds
  int64_t bytes = -1;  // written to the terminal
};

// Runs the program in a private tmux server (its socket in a temporary
// folder) with its output piped to a file; removes what it made.
TerminalRun RunInTmux(const char* self) {
  TerminalRun run;
  const char* base = std::getenv("TMPDIR");
  std::string folder = std::string(base != nullptr ? base : "/tmp") +
                       "/asciidemo-term-bench-XXXXXX";
  if (mkdtemp(&folder[0]) == nullptr) return run;
  const std::string conf = folder + "/tmux.conf";
  const std::string go = folder + "/go";
  const std::string report = folder + "/report";
  const std::string bytes = folder + "/bytes";
  std::ofstream(conf) << "set -g status off\n";
  const std::string socket = folder + "/tmux.socket";
  const std::string tmux = "tmux -S " + socket + " -f " + conf + " ";
  const std::string child = std::string(self) + " --child " + go + " " + report;
  std::system((tmux + "new-session -d -s b -x 80 -y 60 '" + child + "'")
                  .c_str());
  std::system((tmux + "pipe-pane -o -t b 'cat >>" + bytes + "'").c_str());
  std::ofstream(go) << "go\n";
  for (int i = 0; i < kWaitSeconds * 1000 / kPollMilliseconds; ++i) {
    if (Exists(report)) break;
    Pause();
  }
  // Until the pipe has passed on everything.
  for (int64_t size = -2; size != FileSize(bytes);) {
    size = FileSize(bytes);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  std::ifstream in(report);
  run.done = static_cast<bool>(in >> run.status >> run.wall >> run.cpu);
  run.bytes = FileSize(bytes);
  std::system((tmux + "kill-server 2>/dev/null").c_str());
  for (const std::string& file : {conf, go, report, bytes, socket}) {
    std::remove(file.c_str());
  }
  rmdir(folder.c_str());
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--child") == 0) {
    return Child(argv[2], argv[3]);
  }
  std::printf("asciidemo-term at 80 x 60 in tmux, %d frames at %.0f per "
              "second...\n", kFrames, kRate);
  std::fflush(stdout);
  const TerminalRun run = RunInTmux(argv[0]);
  if (!run.done || !WIFEXITED(run.status) || WEXITSTATUS(run.status) != 0) {
    std::fprintf(stderr, "term_bench: the program did not run to its end\n");
    return 1;
  }
  const double compose = ComposeNanoseconds();
  const double rate = kFrames / (run.wall / kNanoseconds);
  const double cpu = double(run.cpu) / kFrames;
  std::printf("  wall time                          %8.3f s\n",
              run.wall / kNanoseconds);
  std::printf("  frames per second achieved / asked %8.3f  (%.2f / %.0f; "
              "target >= %.2f)%s\n",
              rate / kRate, rate, kRate, kRateTarget,
              rate / kRate >= kRateTarget ? "" : "  MISSED");
  std::printf("  bytes written per frame            %8.0f\n",
              double(run.bytes) / kFrames);
  std::printf("  CPU per frame / composing alone    %8.1fx  (%.1f us / "
              "%.2f us)\n",
              cpu / compose, cpu / 1000, compose / 1000);
  return 0;
}
