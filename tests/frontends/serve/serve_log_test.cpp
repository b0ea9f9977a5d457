// asciidemo-serve's log on pipes, sockets, terminals and files that stall.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>  // posix_openpt, grantpt, unlockpt, ptsname
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <thread>

#include "frontends/serve/serve_log.h"
#include "support/file_bytes.h"
#include "support/temp_dir.h"

namespace {

constexpr const char* kName = "serve";
constexpr int kQuietMilliseconds = 200;  // nothing more arrives within
constexpr int kSmallBuffer = 4096;       // asked of a socket's send buffer

// What the reader end holds, read until nothing comes for a while.
std::string Drain(int reader) {
  std::string got;
  char buffer[4096];
  pollfd input = {reader, POLLIN, 0};
  while (poll(&input, 1, kQuietMilliseconds) > 0 &&
         (input.revents & POLLIN) != 0) {
    const ssize_t n = read(reader, buffer, sizeof buffer);
    if (n <= 0) break;
    got.append(buffer, size_t(n));
  }
  return got;
}

// The text without its empty lines (the filling).
std::string WithoutEmptyLines(const std::string& text) {
  std::string kept;
  for (char c : text) {
    if (c == '\n' && (kept.empty() || kept.back() == '\n')) continue;
    kept += c;
  }
  return kept;
}

// Fills the writer's far end with new lines until it takes no more,
// through a description of the test's own that does not wait (sends for a
// socket); twice, as a terminal moves what it holds on a moment later.
void Fill(int writer) {
  const std::string path = "/proc/self/fd/" + std::to_string(writer);
  const int own = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY);
  for (int round = 0; round < 2; ++round) {
    if (own >= 0) {
      while (write(own, "\n", 1) == 1) {
      }
    } else {
      while (send(writer, "\n", 1, MSG_DONTWAIT | MSG_NOSIGNAL) == 1) {
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (own >= 0) close(own);
}

// A kind of standard error: its writing end (blocking, as a shell gives
// it) and the end the test reads.
struct Kind {
  const char* description;
  std::function<bool(int* writer, int* reader)> make;
};

TEST(ServeLogTest, AFullLogDropsLinesAndCountsThemOnceItTakesMore) {
  const Kind kinds[] = {
      {"a pipe of one page",
       [](int* writer, int* reader) {
         int ends[2];
         if (pipe(ends) != 0) return false;
         *reader = ends[0];
         *writer = ends[1];
         return fcntl(*writer, F_SETPIPE_SZ, int(sysconf(_SC_PAGESIZE))) > 0;
       }},
      {"a stream socket, as the journal's",
       [](int* writer, int* reader) {
         int ends[2];
         if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) return false;
         *writer = ends[0];
         *reader = ends[1];
         return setsockopt(*writer, SOL_SOCKET, SO_SNDBUF, &kSmallBuffer,
                           sizeof kSmallBuffer) == 0;
       }},
      {"a terminal",
       [](int* writer, int* reader) {
         *reader = posix_openpt(O_RDWR | O_NOCTTY);
         if (*reader < 0 || grantpt(*reader) != 0 || unlockpt(*reader) != 0) {
           return false;
         }
         *writer = open(ptsname(*reader), O_RDWR | O_NOCTTY);
         termios modes = {};
         if (*writer < 0 || tcgetattr(*writer, &modes) != 0) return false;
         cfmakeraw(&modes);
         return tcsetattr(*writer, TCSANOW, &modes) == 0;
       }},
  };
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.description);
    int writer = -1;
    int reader = -1;
    ASSERT_TRUE(kind.make(&writer, &reader));
    const int flags = fcntl(writer, F_GETFL);
    SERVELog log;
    SERVELogOpen(&log, writer, kName);
    SERVELogLine(&log, "before");
    EXPECT_EQ(Drain(reader), "before\n");

    Fill(writer);
    // None of them waits: a log line that waited would hang the test.
    for (const char* line : {"one", "two", "three"}) SERVELogLine(&log, line);
    SERVELogFlush(&log);
    EXPECT_EQ(log.dropped, 3u);
    EXPECT_EQ(WithoutEmptyLines(Drain(reader)), "") << "nothing of them";

    SERVELogFlush(&log);
    SERVELogLine(&log, "after");
    EXPECT_EQ(WithoutEmptyLines(Drain(reader)),
              "serve: 3 log lines dropped while standard error took "
              "nothing\nafter\n");
    EXPECT_EQ(log.droppedTotal, 3u) << "the total outlives the count line";
    EXPECT_EQ(fcntl(writer, F_GETFL), flags) << "its flags as they were";
    SERVELogClose(&log);
    close(writer);
    close(reader);
  }
}

// A file whose size limit cuts a line: the rest of it comes first once the
// limit is lifted, then the count of the line dropped meanwhile, then the
// next; every line whole. A child process holds the limit.
TEST(ServeLogTest, ALineTakenInPartIsFinishedBeforeAnyOther) {
  TempDir folder;
  ASSERT_FALSE(folder.path().empty());
  const std::string path = folder.File("log");
  const std::string first = "the first line";        // taken whole
  const std::string second = "the second line, cut";  // taken in part
  const pid_t child = fork();
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    SERVELog log;
    SERVELogOpen(&log, fd, kName);
    rlimit limit = {};
    getrlimit(RLIMIT_FSIZE, &limit);
    const rlim_t unlimited = limit.rlim_cur;
    limit.rlim_cur = first.size() + 1 + second.size() / 2;
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(1);
    SERVELogLine(&log, first.c_str());
    SERVELogLine(&log, second.c_str());
    SERVELogLine(&log, "the third line, dropped");
    limit.rlim_cur = unlimited;
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(1);
    SERVELogLine(&log, "the fourth line");
    _exit(log.dropped == 0 && log.rest.empty() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(ReadBytes(path),
            first + "\n" + second +
                "\nserve: 1 log line dropped while standard error took "
                "nothing\nthe fourth line\n");
}

}  // namespace
