// Benchmark of asciidemo-play's frame in a real window, on a private X
// server (Xvfb, 1600 × 1200 at 24 bits), at scale 1 and 2, in two parts.
//
// The show paths, measured here: the player's whole frame (the frame
// step, the render into the frame image, showing it, SDL's events drained)
// paced at 60 frames per second in a window of the scale, once with the
// frame shown as the player used to show it (IMGScale's copy at scale 2,
// then SDLDPYShowImage, which converts it through a new surface) and once
// as it shows it now (SDLDPYShowImageScaled, written straight into the
// 32-bit screen). Each measurement runs in a process of its own, as the
// program does; the two scales alternate, each path measured after a few
// untimed frames, and the fastest of each counts (load from other
// processes only ever makes a repetition slower). Prints the CPU time (the
// measuring process's clock) per frame of both at each scale and the ratios
//  - before / after at scale 1, target at least 2;
//  - after at scale 2 / after at scale 1, target at most 1.5.
//
// The program: asciidemo-play runs at its default 60 frames per second at
// each scale, for 60 and for 660 frames, kProgramRuns times each, taking
// the fastest run of each length; the difference of the two is ten seconds
// of frames without start-up and teardown. Prints per scale the frames per
// second achieved as a ratio to the rate asked for (target at least 0.97)
// and the CPU time (user + system) per frame, then scale 2 / scale 1 of
// that (target at most 1.5). "--program PATH" runs another build of the
// program (the previous one) the same way beside this one and prints its
// CPU per frame at scale 1 as a ratio to this build's (target at least 2).
#include <SDL/SDL.h>
#include <fcntl.h>         // open
#include <poll.h>          // poll: the display number, with a limit
#include <signal.h>        // kill
#include <sys/resource.h>  // rusage
#include <sys/wait.h>      // wait4, waitpid
#include <time.h>          // clock_gettime
#include <unistd.h>        // fork, execl, pipe

#include <algorithm>  // min
#include <cstdint>
#include <cstdio>
#include <cstdlib>  // setenv, unsetenv
#include <cstring>  // strcmp
#include <iterator>  // size
#include <string>

#include "bench_clock.h"
#include "demo/demo.h"
#include "frontends/loop/pacer.h"

#ifndef ASCIIDEMO_PLAY_PROGRAM
#error "ASCIIDEMO_PLAY_PROGRAM comes from the build (the program's path)"
#endif
#ifndef ASCIIDEMO_SOURCE_DIR
#error "ASCIIDEMO_SOURCE_DIR comes from the build"
#endif

namespace {

constexpr int kShortRun = 60;         // frames of the run that is subtracted
constexpr int kMeasuredFrames = 600;  // ten seconds at the default rate
constexpr int kProgramRuns = 3;       // runs of each length; fastest counts
constexpr int32_t kRate = 60;         // the program's default rate
constexpr double kRateTarget = 0.97;  // achieved / asked, at least
constexpr int kPathFrames = 60;       // frames of one path's measurement
constexpr int kWarmFrames = 10;       // untimed frames before each one
constexpr int kPathRepetitions = 7;   // of each show path; the fastest counts
constexpr double kSpeedUpTarget = 2;  // before / after at scale 1, at least
constexpr double kScaleTarget = 1.5;  // scale 2 / scale 1, at most
constexpr int32_t kScales[] = {1, 2};
constexpr int kStartMilliseconds = 20000;  // for Xvfb to report its display
constexpr double kNanoseconds = double(kPACENanosecondsPerSecond);
constexpr double kNanosecondsPerMicrosecond =
    double(kPACENanosecondsPerMicrosecond);
constexpr const char* kScreen = "1600x1200x24";
const char* const kSheet = ASCIIDEMO_SOURCE_DIR "/data/font8x8.ppm";

// Starts Xvfb on a free display; its process and ":N", or -1 and "".
pid_t StartXvfb(std::string* display) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  const std::string fd = std::to_string(fds[1]);
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const int quiet = open("/dev/null", O_WRONLY);
    dup2(quiet, STDOUT_FILENO);
    dup2(quiet, STDERR_FILENO);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", kScreen,
           "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  std::string number;
  pollfd waiting = {fds[0], POLLIN, 0};
  char c = 0;
  while (pid > 0 && poll(&waiting, 1, kStartMilliseconds) > 0 &&
         read(fds[0], &c, 1) == 1 && c != '\n') {
    number += c;
  }
  close(fds[0]);
  *display = number.empty() ? "" : ":" + number;
  return pid;
}

// "  MISSED" when the ratio misses its target, else nothing.
const char* Verdict(bool met) { return met ? "" : "  MISSED"; }

// ---- The show paths, measured here -----------------------------------------

// How the player used to show its frame: IMGScale's copy at a scale above
// 1, shown through SDL's conversion.
void ShowBefore(int32_t scale) {
  SDLDPY* display = DEMOVideoState()->display;
  const IMG* frame = DEMOSceneState()->frame;
  if (scale == 1) {
    SDLDPYShowImage(display, frame);
    return;
  }
  IMG* scaled = IMGScale(frame, frame->width * scale, frame->height * scale);
  SDLDPYShowImage(display, scaled);
  IMGFree(&scaled);
}

// How the player shows its frame now.
void ShowAfter(int32_t scale) {
  SDLDPYShowImageScaled(DEMOVideoState()->display, DEMOSceneState()->frame,
                        scale);
}

// One of the player's frames, shown by show.
void PathFrame(void (*show)(int32_t), int32_t scale) {
  DEMONextFrame(nullptr);
  DEMORenderFrame();
  show(scale);
  SDL_Event event;
  while (SDL_PollEvent(&event) != 0) {
  }
}

// CPU nanoseconds per frame of kPathFrames of the player's frames at 60 per
// second, the frame shown by show, after kWarmFrames untimed ones (so that
// what the other path left in the caches and the heap is behind it).
double PathFrameCpu(void (*show)(int32_t), int32_t scale) {
  PACEPacer pacer = {};
  PACEStart(&pacer, kRate, PACENow());
  for (int k = 0; k < kWarmFrames; ++k) {
    PACEWait(&pacer, nullptr);
    PathFrame(show, scale);
  }
  const int64_t start = BenchNow(CLOCK_PROCESS_CPUTIME_ID);
  for (int k = 0; k < kPathFrames; ++k) {
    PACEWait(&pacer, nullptr);
    PathFrame(show, scale);
  }
  return double(BenchNow(CLOCK_PROCESS_CPUTIME_ID) - start) / kPathFrames;
}

// CPU per frame of the two paths at one scale.
struct PathCpu {
  double before = 0;  // ns, the frame shown the old way
  double after = 0;   // ns, the frame shown the new way
};

// In a child process: the player's start-up on the display in a window of
// the scale, then both paths measured once each; writes the PathCpu to fd
// and ends, with status 1 when the window could not be opened.
[[noreturn]] void MeasureInChild(const std::string& display, int32_t scale,
                                 int fd) {
  setenv("DISPLAY", display.c_str(), 1);
  unsetenv("SDL_VIDEODRIVER");
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_NOPARACHUTE) != 0) _exit(1);
  DEMOConfigure(kDEMOWindowed);
  DEMOInitDisplay(kDEMOScreenWidth * scale, kDEMOScreenHeight * scale);
  DEMOInitFrame(kDEMOScreenWidth, kDEMOScreenHeight, kSheet);
  DEMOInitScene(kDEMOScrollTextWindowed);
  const SDLDPY* screen = DEMOVideoState()->display;
  if (!DEMOFrameReady() || !DEMOSceneReady() ||
      DEMOSceneState()->font->sheet == nullptr ||
      SDL_GetVideoSurface() == nullptr || screen == nullptr ||
      screen->width != kDEMOScreenWidth * scale) {
    _exit(1);
  }
  DEMOEnterLoop();
  PathCpu cpu;
  cpu.before = PathFrameCpu(ShowBefore, scale);
  cpu.after = PathFrameCpu(ShowAfter, scale);
  DEMODone();
  SDL_Quit();
  const bool written = write(fd, &cpu, sizeof cpu) == sizeof cpu;
  _exit(written ? 0 : 1);
}

// Measures both paths at each scale (index as kScales), kPathRepetitions
// times, keeping the fastest. Each measurement runs in a fresh process, as
// the program does: the old path's cost depends on what the C library's
// heap has seen (after a scale-2 copy it keeps the memory that scale 1's
// conversion would otherwise fault in every frame). The scales alternate,
// so that load from other processes falls on both alike. False when a
// child could not open its window.
bool MeasurePaths(const std::string& display, PathCpu* cpu) {
  for (int r = 0; r < kPathRepetitions; ++r) {
    for (size_t s = 0; s < std::size(kScales); ++s) {
      int fds[2];
      if (pipe(fds) != 0) return false;
      std::fflush(stdout);
      const pid_t pid = fork();
      if (pid == 0) {
        close(fds[0]);
        MeasureInChild(display, kScales[s], fds[1]);
      }
      close(fds[1]);
      PathCpu measured;
      const bool got = pid > 0 && read(fds[0], &measured, sizeof measured) ==
                                      static_cast<ssize_t>(sizeof measured);
      close(fds[0]);
      int status = 0;
      if (pid > 0) waitpid(pid, &status, 0);
      if (!got || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return false;
      }
      cpu[s].before =
          r == 0 ? measured.before : std::min(cpu[s].before, measured.before);
      cpu[s].after =
          r == 0 ? measured.after : std::min(cpu[s].after, measured.after);
    }
  }
  return true;
}

// ---- The program ------------------------------------------------------------

// What one run took.
struct Run {
  bool ok = false;   // ended with status 0
  int64_t wall = 0;  // nanoseconds from start to end
  int64_t cpu = 0;   // user + system nanoseconds
};

// Runs the program for the frames at the scale on the display.
Run RunPlay(const char* program, const std::string& display, int frames,
            int32_t scale) {
  Run run;
  const std::string count = std::to_string(frames);
  const std::string size = std::to_string(scale);
  const int64_t start = BenchNow(CLOCK_MONOTONIC);
  const pid_t pid = fork();
  if (pid == 0) {
    setenv("DISPLAY", display.c_str(), 1);
    execl(program, program, "--frames", count.c_str(), "--scale",
          size.c_str(), "--font", kSheet, static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage usage = {};
  if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return run;
  run.wall = BenchNow(CLOCK_MONOTONIC) - start;
  run.cpu =
      BenchNanoseconds(usage.ru_utime) + BenchNanoseconds(usage.ru_stime);
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return run;
}

// What the program did over the measured frames at one scale.
struct ProgramFigures {
  double rate = 0;  // frames per second achieved
  double cpu = 0;   // CPU nanoseconds per frame
};

// The fastest of two runs: each of its times the smaller.
Run Fastest(const Run& a, const Run& b) {
  Run run = a;
  run.wall = std::min(a.wall, b.wall);
  run.cpu = std::min(a.cpu, b.cpu);
  return run;
}

// Runs the program at the scale for the short and the long run, in turn,
// kProgramRuns times; false when a run did not run to its end.
bool MeasureProgram(const char* program, const std::string& display,
                    int32_t scale, ProgramFigures* figures) {
  Run shortRun;
  Run longRun;
  for (int r = 0; r < kProgramRuns; ++r) {
    const Run s = RunPlay(program, display, kShortRun, scale);
    const Run l = RunPlay(program, display, kShortRun + kMeasuredFrames, scale);
    if (!s.ok || !l.ok) return false;
    shortRun = r == 0 ? s : Fastest(shortRun, s);
    longRun = r == 0 ? l : Fastest(longRun, l);
  }
  figures->rate = kMeasuredFrames / ((longRun.wall - shortRun.wall) /
                                     kNanoseconds);
  figures->cpu = double(longRun.cpu - shortRun.cpu) / kMeasuredFrames;
  return true;
}

// Measures the program at every scale (index as kScales) and prints the
// figures under its name; false when a run did not end well.
bool ReportProgram(const char* program, const std::string& display,
                   ProgramFigures* figures) {
  std::printf("%s:\n", program);
  for (size_t s = 0; s < std::size(kScales); ++s) {
    std::fflush(stdout);
    if (!MeasureProgram(program, display, kScales[s], &figures[s])) {
      std::fprintf(stderr, "play_bench: %s did not run to its end\n",
                   program);
      return false;
    }
    const double rate = figures[s].rate;
    std::printf("  scale %d: frames per second achieved / asked %6.3f  "
                "(%.2f / %d; target >= %.2f)%s\n",
                kScales[s], rate / kRate, rate, kRate, kRateTarget,
                Verdict(rate / kRate >= kRateTarget));
    std::printf("  scale %d: CPU per frame                     %6.0f us\n",
                kScales[s], figures[s].cpu / kNanosecondsPerMicrosecond);
  }
  const double ratio = figures[1].cpu / figures[0].cpu;
  std::printf("  CPU per frame, scale 2 / scale 1          %6.2fx  "
              "(target <= %.1fx)%s\n",
              ratio, kScaleTarget, Verdict(ratio <= kScaleTarget));
  return true;
}

}  // namespace

// Reads "--program PATH", starts Xvfb, measures the show paths, then the
// program (and the other build); status 1 when something did not run.
int main(int argc, char** argv) {
  const char* other = nullptr;
  if (argc == 3 && std::strcmp(argv[1], "--program") == 0) {
    other = argv[2];
  } else if (argc != 1) {
    std::fprintf(stderr, "usage: play_bench [--program PATH]\n");
    return 2;
  }
  std::string display;
  const pid_t server = StartXvfb(&display);
  if (display.empty()) {
    std::fprintf(stderr, "play_bench: Xvfb did not start\n");
    return 1;
  }
  int status = 0;
  PathCpu paths[std::size(kScales)];
  std::printf("The player's frame on Xvfb (%s), a process per measurement "
              "of %d frames at %d per second, fastest of %d:\n",
              kScreen, kPathFrames, kRate, kPathRepetitions);
  std::fflush(stdout);
  if (MeasurePaths(display, paths)) {
    for (size_t s = 0; s < std::size(kScales); ++s) {
      std::printf("  scale %d: CPU per frame, before %8.0f us, after %6.0f us"
                  "  (%.1fx less)\n",
                  kScales[s], paths[s].before / kNanosecondsPerMicrosecond,
                  paths[s].after / kNanosecondsPerMicrosecond,
                  paths[s].before / paths[s].after);
    }
    const double speedUp = paths[0].before / paths[0].after;
    const double scaleRatio = paths[1].after / paths[0].after;
    std::printf("  scale 1, before / after                   %6.2fx  "
                "(target >= %.0fx)%s\n",
                speedUp, kSpeedUpTarget, Verdict(speedUp >= kSpeedUpTarget));
    std::printf("  after, scale 2 / scale 1                  %6.2fx  "
                "(target <= %.1fx)%s\n",
                scaleRatio, kScaleTarget, Verdict(scaleRatio <= kScaleTarget));
  } else {
    std::fprintf(stderr, "play_bench: no window on Xvfb\n");
    status = 1;
  }
  std::printf("\nThe program on the same Xvfb, %d frames at %d per second, "
              "start-up and teardown subtracted, fastest of %d:\n",
              kMeasuredFrames, kRate, kProgramRuns);
  ProgramFigures current[std::size(kScales)];
  ProgramFigures previous[std::size(kScales)];
  if (!ReportProgram(ASCIIDEMO_PLAY_PROGRAM, display, current) ||
      (other != nullptr && !ReportProgram(other, display, previous))) {
    status = 1;
  } else if (other != nullptr) {
    const double speedUp = previous[0].cpu / current[0].cpu;
    std::printf("  scale 1, CPU per frame of %s / this build  %.2fx  "
                "(target >= %.0fx)%s\n",
                other, speedUp, kSpeedUpTarget,
                Verdict(speedUp >= kSpeedUpTarget));
  }
  kill(server, SIGTERM);
  waitpid(server, nullptr, 0);
  return status;
}
