// Benchmark of asciidemo-term in a real terminal: the program runs in a
// private tmux server (80 × 60 cells) for ten seconds at its default rate
// (600 frames at 60 per second, ended by --frames), kRuns times, and for one
// frame as often, to tell start-up from the frames; each figure is the
// fastest run's, composing being measured between the runs. Prints
//  - its write() calls per frame (the kernel's count for the process,
//    /proc/PID/io syscw, read before it is reaped; start-up and teardown
//    included), target at most 1.05;
//  - the bytes it wrote per frame, and per cell that changed from one frame
//    to the next (the first frame's non-blank cells counted as changed),
//    the frames composed again here and fitted to 80 × 60;
//  - its CPU time (user + system) per frame as a ratio to composing one
//    frame alone (DEMONextFrame, fastest of several runs on this process's
//    CPU clock), target at most 15; and the same without start-up and
//    teardown (the run's CPU less the one-frame run's, per further frame),
//    against the same target;
//  - the CPU time of turning a composed frame into the terminal's bytes,
//    as a ratio to composing it;
//  - the frames per second achieved (frames over the program's whole
//    lifetime, start-up and teardown included) as a ratio to the rate asked
//    for, target at least 0.97.
// "--program PATH" measures another build of the program.
// Inside the tmux pane this same program runs in its "--child" role: it
// starts the program when told to and records what it measured.
#include <sys/resource.h>  // rusage
#include <sys/wait.h>      // waitid, wait4
#include <time.h>          // clock_gettime
#include <unistd.h>        // fork, execl, access

#include <algorithm>  // min
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <utility>  // swap
#include <vector>

#include "bench_clock.h"
#include "demo/demo_scene.h"
#include "frontends/tty/tty_caps.h"
#include "frontends/tty/tty_picture.h"
#include "frontends/tty/tty_screen.h"

#ifndef ASCIIDEMO_TERM_PROGRAM
#error "ASCIIDEMO_TERM_PROGRAM comes from the build (the program's path)"
#endif

namespace {

constexpr int kFrames = 600;         // ten seconds at the default rate
constexpr int kRuns = 3;             // runs of each length; fastest counts
constexpr int kStartFrames = 1;      // the run that measures start-up
constexpr double kRate = 60;         // the program's default frames per second
constexpr double kRateTarget = 0.97;  // achieved / asked, at least
constexpr double kWritesTarget = 1.05;  // write() calls per frame, at most
constexpr double kCpuTarget = 15;       // CPU per frame / composing, at most
constexpr int kColumns = 80;            // the terminal's size
constexpr int kRows = 60;
constexpr char kPaneType[] = "tmux-256color";  // TERM in a tmux pane
constexpr int kComposeRuns = 9;      // runs of the reference; fastest counts
constexpr int kComposeFrames = 2000;  // frames per run of the reference
constexpr int kWaitSeconds = 60;     // longest wait for the terminal run
constexpr int kPollMilliseconds = 10;
constexpr double kNanoseconds = double(kPACENanosecondsPerSecond);

// Whether a file exists.
bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// Sleeps a polling interval.
void Pause() {
  std::this_thread::sleep_for(std::chrono::milliseconds(kPollMilliseconds));
}

// What the kernel counted of a process's output: write() calls and bytes;
// -1 each when /proc cannot say.
struct Output {
  int64_t writes = -1;  // syscw
  int64_t bytes = -1;   // wchar
};

// The output counts of a process that has ended but is not reaped yet.
Output OutputOf(pid_t pid) {
  Output output;
  std::ifstream io("/proc/" + std::to_string(pid) + "/io");
  std::string name;
  int64_t value = 0;
  while (io >> name >> value) {
    if (name == "syscw:") output.writes = value;
    if (name == "wchar:") output.bytes = value;
  }
  return output;
}

// In the tmux pane: waits for the go file, runs the program for frames
// frames on this terminal and writes "status wall cpu writes bytes"
// (nanoseconds, counts) to the report file.
int Child(const char* program, const char* frames, const std::string& go,
          const std::string& report) {
  for (int i = 0; !Exists(go); ++i) {
    if (i > kWaitSeconds * kPACEMillisecondsPerSecond / kPollMilliseconds) return 1;
    Pause();
  }
  const int64_t start = BenchNow(CLOCK_MONOTONIC);
  const pid_t pid = fork();
  if (pid == 0) {
    execl(program, program, "--frames", frames,
          static_cast<char*>(nullptr));
    _exit(127);
  }
  if (pid < 0) return 1;
  // Ended but left unreaped, so that /proc still has its counts.
  siginfo_t ended = {};
  if (waitid(P_PID, id_t(pid), &ended, WEXITED | WNOWAIT) != 0) return 1;
  const int64_t wall = BenchNow(CLOCK_MONOTONIC) - start;
  const Output output = OutputOf(pid);
  int status = 0;
  rusage usage = {};
  if (wait4(pid, &status, 0, &usage) != pid) return 1;
  const int64_t cpu =
      BenchNanoseconds(usage.ru_utime) + BenchNanoseconds(usage.ru_stime);
  std::ofstream(report + ".part") << status << " " << wall << " " << cpu << " "
                                  << output.writes << " " << output.bytes
                                  << "\n";
  return std::rename((report + ".part").c_str(), report.c_str()) == 0 ? 0 : 1;
}

// Cells that change from frame to frame over the run's frames at 80 × 60,
// the first frame's non-blank cells included.
int64_t ChangedCells() {
  DEMOInitScene(kDEMOScrollTextWindowed);
  const SCR* canvas = DEMOSceneState()->canvas;
  DEMOEnterLoop();
  TTYPicture shown = {kColumns, kRows,
                       std::vector<char>(size_t(kColumns) * kRows, kTTYBlank)};
  TTYPicture next = {};
  int64_t changed = 0;
  for (int k = 0; k < kFrames; ++k) {
    DEMONextFrame(nullptr);
    TTYPictureOf(canvas, kColumns, kRows, &next);
    for (size_t i = 0; i < next.cells.size(); ++i) {
      changed += next.cells[i] != shown.cells[i];
    }
    std::swap(shown, next);
  }
  return changed;
}

// CPU nanoseconds per frame of step(k) over kComposeFrames frames k, the
// fastest of kComposeRuns runs. (The process's CPU clock is a system call:
// read once per run, not per frame.)
template <typename Step>
double FastestPerFrame(Step step) {
  double fastest = 0;
  for (int run = 0; run < kComposeRuns; ++run) {
    const int64_t start = BenchNow(CLOCK_PROCESS_CPUTIME_ID);
    for (int k = 0; k < kComposeFrames; ++k) step(k);
    const double each =
        double(BenchNow(CLOCK_PROCESS_CPUTIME_ID) - start) / kComposeFrames;
    if (run == 0 || each < fastest) fastest = each;
  }
  return fastest;
}

// CPU nanoseconds of composing and advancing one frame, fastest run (the
// scene made by ChangedCells).
double ComposeNanoseconds() {
  return FastestPerFrame([](int) { DEMONextFrame(nullptr); });
}

// CPU nanoseconds of composing a frame and turning it into the terminal's
// bytes (TTYScreenNext: the fitted picture, encoded from the frame before)
// with the capabilities of the terminal type tmux gives its panes, fastest
// run (each run starts with a full redraw); 0 when terminfo does not know
// that type.
double ComposeAndEncodeNanoseconds() {
  TTYCaps caps = {};
  if (!TTYCapsLookUp(kPaneType, &caps)) return 0;
  TTYScreen screen;
  TTYScreenInit(&screen, caps);
  const SCR* canvas = DEMOSceneState()->canvas;
  return FastestPerFrame([&](int k) {
    DEMONextFrame(nullptr);
    if (k == 0) TTYScreenForget(&screen);
    TTYScreenNext(&screen, canvas, {kColumns, kRows, true, 0, 0});
  });
}

// What the terminal run measured.
struct TerminalRun {
  bool done = false;   // the report arrived
  int status = -1;     // the program's wait status
  int64_t wall = 0;    // nanoseconds from start to end
  int64_t cpu = 0;     // user + system nanoseconds
  int64_t writes = -1;  // write() calls
  int64_t bytes = -1;  // written to the terminal
};

// Runs the program for frames frames in a private tmux server (its socket
// in a temporary folder); removes what it made.
TerminalRun RunInTmux(const char* self, const char* program, int frames) {
  TerminalRun run;
  const char* base = std::getenv("TMPDIR");
  std::string folder = std::string(base != nullptr ? base : "/tmp") +
                       "/asciidemo-term-bench-XXXXXX";
  if (mkdtemp(&folder[0]) == nullptr) return run;
  const std::string conf = folder + "/tmux.conf";
  const std::string go = folder + "/go";
  const std::string report = folder + "/report";
  std::ofstream(conf) << "set -g status off\n";
  const std::string socket = folder + "/tmux.socket";
  const std::string tmux = "tmux -S " + socket + " -f " + conf + " ";
  const std::string child = std::string(self) + " --child " + program + " " +
                            std::to_string(frames) + " " + go + " " + report;
  std::system((tmux + "new-session -d -s b -x " + std::to_string(kColumns) +
               " -y " + std::to_string(kRows) + " '" + child + "'")
                  .c_str());
  std::ofstream(go) << "go\n";
  for (int i = 0; i < kWaitSeconds * kPACEMillisecondsPerSecond / kPollMilliseconds; ++i) {
    if (Exists(report)) break;
    Pause();
  }
  std::ifstream in(report);
  run.done = static_cast<bool>(in >> run.status >> run.wall >> run.cpu >>
                               run.writes >> run.bytes);
  std::system((tmux + "kill-server 2>/dev/null").c_str());
  for (const std::string& file : {conf, go, report, socket}) {
    std::remove(file.c_str());
  }
  rmdir(folder.c_str());
  return run;
}

// The fastest of kRuns runs of frames frames (by CPU time), composing timed
// after each into *compose (fastest so far); not done when one fails.
TerminalRun FastestRun(const char* self, const char* program, int frames,
                       double* compose) {
  TerminalRun fastest;
  for (int i = 0; i < kRuns; ++i) {
    const TerminalRun run = RunInTmux(self, program, frames);
    if (!run.done || !WIFEXITED(run.status) || WEXITSTATUS(run.status) != 0) {
      return TerminalRun();
    }
    if (i == 0 || run.cpu < fastest.cpu) fastest = run;
    *compose = std::min(*compose, ComposeNanoseconds());
  }
  return fastest;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 6 && std::strcmp(argv[1], "--child") == 0) {
    return Child(argv[2], argv[3], argv[4], argv[5]);
  }
  const char* program = ASCIIDEMO_TERM_PROGRAM;
  if (argc == 3 && std::strcmp(argv[1], "--program") == 0) program = argv[2];
  std::printf("%s at %d x %d in tmux, %d frames at %.0f per second, "
              "fastest of %d runs...\n",
              program, kColumns, kRows, kFrames, kRate, kRuns);
  std::fflush(stdout);
  const double changed = double(ChangedCells());
  double compose = ComposeNanoseconds();
  const TerminalRun run = FastestRun(argv[0], program, kFrames, &compose);
  const TerminalRun start =
      FastestRun(argv[0], program, kStartFrames, &compose);
  if (!run.done || !start.done) {
    std::fprintf(stderr, "term_bench: the program did not run to its end\n");
    return 1;
  }
  const double both = ComposeAndEncodeNanoseconds();
  const double rate = kFrames / (run.wall / kNanoseconds);
  const double cpu = double(run.cpu) / kFrames;
  const double steady =
      double(run.cpu - start.cpu) / (kFrames - kStartFrames);
  const double writes = double(run.writes) / kFrames;
  std::printf("  wall time                          %8.3f s\n",
              run.wall / kNanoseconds);
  std::printf("  write() calls per frame            %8.3f  (%lld in all; "
              "target <= %.2f)%s\n",
              writes, static_cast<long long>(run.writes), kWritesTarget,
              writes <= kWritesTarget ? "" : "  MISSED");
  std::printf("  bytes written per frame            %8.0f\n",
              double(run.bytes) / kFrames);
  std::printf("  bytes written per changed cell     %8.3f  (%.0f cells "
              "changed per frame)\n",
              double(run.bytes) / changed, changed / kFrames);
  std::printf("  CPU per frame / composing alone    %8.1fx  (%.1f us / "
              "%.2f us; target <= %.0fx)%s\n",
              cpu / compose, cpu / kPACENanosecondsPerMicrosecond,
              compose / kPACENanosecondsPerMicrosecond, kCpuTarget,
              cpu / compose <= kCpuTarget ? "" : "  MISSED");
  std::printf("  start-up and teardown CPU          %8.2f ms\n",
              double(start.cpu) / kPACENanosecondsPerMillisecond);
  std::printf("  CPU per frame after start-up       %8.1fx  (%.1f us; "
              "target <= %.0fx)%s\n",
              steady / compose, steady / kPACENanosecondsPerMicrosecond,
              kCpuTarget,
              steady / compose <= kCpuTarget ? "" : "  MISSED");
  if (both > 0) {
    std::printf("  encoding a frame / composing one   %8.1fx  (%.2f us)\n",
                (both - compose) / compose,
                (both - compose) / kPACENanosecondsPerMicrosecond);
  }
  std::printf("  frames per second achieved / asked %8.3f  (%.2f / %.0f; "
              "target >= %.2f)%s\n",
              rate / kRate, rate, kRate, kRateTarget,
              rate / kRate >= kRateTarget ? "" : "  MISSED");
  return 0;
}
