// Benchmark of asciidemo-play in a real window: the program runs on a
// private X server (Xvfb, 1600 × 1200 at 24 bits) at its default rate of 60
// frames per second, at scale 1 and 2. Each scale runs twice, for 60 and for
// 660 frames, and the difference of the two runs is ten seconds of frames
// without start-up and teardown. Prints per scale
//  - the frames per second achieved as a ratio to the rate asked for,
//    target at least 0.97;
//  - the CPU time (user + system) per frame.
#include <fcntl.h>         // open
#include <poll.h>          // poll: the display number, with a limit
#include <signal.h>        // kill
#include <sys/resource.h>  // rusage
#include <sys/wait.h>      // wait4, waitpid
#include <time.h>          // clock_gettime
#include <unistd.h>        // fork, execl, pipe

#include <cstdint>
#include <cstdio>
#include <cstdlib>  // setenv
#include <string>

#ifndef ASCIIDEMO_PLAY_PROGRAM
#error "ASCIIDEMO_PLAY_PROGRAM comes from the build (the program's path)"
#endif
#ifndef ASCIIDEMO_SOURCE_DIR
#error "ASCIIDEMO_SOURCE_DIR comes from the build"
#endif

namespace {

constexpr int kShortRun = 60;         // frames of the run that is subtracted
constexpr int kMeasuredFrames = 600;  // ten seconds at the default rate
constexpr double kRate = 60;          // the program's default rate
constexpr double kRateTarget = 0.97;  // achieved / asked, at least
constexpr int kStartMilliseconds = 20000;  // for Xvfb to report its display
constexpr double kNanoseconds = 1e9;
constexpr const char* kScreen = "1600x1200x24";
const char* const kSheet = ASCIIDEMO_SOURCE_DIR "/data/font8x8.ppm";

// Nanoseconds on the monotonic clock.
int64_t Now() {
  timespec now = {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

// A time value in nanoseconds.
int64_t Nanoseconds(const timeval& time) {
  return int64_t{time.tv_sec} * 1000000000 + int64_t{time.tv_usec} * 1000;
}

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

// What one run took.
struct Run {
  bool ok = false;   // ended with status 0
  int64_t wall = 0;  // nanoseconds from start to end
  int64_t cpu = 0;   // user + system nanoseconds
};

// Runs the program for the frames at the scale on the display.
Run RunPlay(const std::string& display, int frames, int scale) {
  Run run;
  const std::string count = std::to_string(frames);
  const std::string size = std::to_string(scale);
  const int64_t start = Now();
  const pid_t pid = fork();
  if (pid == 0) {
    setenv("DISPLAY", display.c_str(), 1);
    execl(ASCIIDEMO_PLAY_PROGRAM, ASCIIDEMO_PLAY_PROGRAM, "--frames",
          count.c_str(), "--scale", size.c_str(), "--font", kSheet,
          static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage usage = {};
  if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return run;
  run.wall = Now() - start;
  run.cpu = Nanoseconds(usage.ru_utime) + Nanoseconds(usage.ru_stime);
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return run;
}

}  // namespace

int main() {
  std::string display;
  const pid_t server = StartXvfb(&display);
  if (display.empty()) {
    std::fprintf(stderr, "play_bench: Xvfb did not start\n");
    return 1;
  }
  std::printf("asciidemo-play on Xvfb (%s), %d frames at %.0f per second, "
              "start-up and teardown subtracted:\n",
              kScreen, kMeasuredFrames, kRate);
  int status = 0;
  for (const int scale : {1, 2}) {
    std::fflush(stdout);
    const Run shortRun = RunPlay(display, kShortRun, scale);
    const Run longRun = RunPlay(display, kShortRun + kMeasuredFrames, scale);
    if (!shortRun.ok || !longRun.ok) {
      std::fprintf(stderr, "play_bench: the program did not run to its end\n");
      status = 1;
      break;
    }
    const double seconds = (longRun.wall - shortRun.wall) / kNanoseconds;
    const double rate = kMeasuredFrames / seconds;
    const double cpu = double(longRun.cpu - shortRun.cpu) / kMeasuredFrames;
    std::printf("  scale %d: frames per second achieved / asked %6.3f  "
                "(%.2f / %.0f; target >= %.2f)%s\n",
                scale, rate / kRate, rate, kRate, kRateTarget,
                rate / kRate >= kRateTarget ? "" : "  MISSED");
    std::printf("  scale %d: CPU per frame                     %6.0f us\n",
                scale, cpu / 1000);
  }
  kill(server, SIGTERM);
  waitpid(server, nullptr, 0);
  return status;
}
