// serve log — whole log lines written without waiting.
#include "frontends/serve/serve_log.h"

#include <fcntl.h>       // open
#include <poll.h>        // poll
#include <sys/socket.h>  // send
#include <sys/stat.h>    // fstat
#include <unistd.h>      // write, close

#include <cerrno>
#include <cstdio>   // snprintf
#include <cstring>  // memcpy, strnlen

namespace {

constexpr int kSendFlags = MSG_DONTWAIT | MSG_NOSIGNAL;
constexpr const char* kDescriptorFolder = "/proc/self/fd/";

// ---- Helpers ----------------------------------------------------------------------------

// Hands the bytes to the log without waiting: how many it took (0 when
// none, whatever the error: the line is then dropped, or its end waits).
size_t writeNow(const SERVELog* log, const char* bytes, size_t count) {
  if (log->fd < 0 || count == 0) return 0;
  if (log->way == SERVELogWay::kPoll) {
    pollfd room = {log->fd, POLLOUT, 0};
    if (poll(&room, 1, 0) != 1 || (room.revents & POLLOUT) == 0) return 0;
  }
  for (;;) {
    const ssize_t taken = log->way == SERVELogWay::kSend
                              ? send(log->fd, bytes, count, kSendFlags)
                              : write(log->fd, bytes, count);
    if (taken >= 0) return size_t(taken);
    if (errno != EINTR) return 0;
  }
}

// Writes a whole line; what is taken in part has its end kept for later.
// Whether any of it was taken.
bool writeLine(SERVELog* log, const char* line, size_t length) {
  const size_t taken = writeNow(log, line, length);
  if (taken == 0) return false;
  if (taken < length) log->rest.assign(line + taken, length - taken);
  return true;
}

// The end of a line taken in part, then the count of dropped lines;
// whether a new line may follow now.
bool catchUp(SERVELog* log) {
  if (!log->rest.empty()) {
    log->rest.erase(0, writeNow(log, log->rest.data(), log->rest.size()));
    if (!log->rest.empty()) return false;
  }
  if (log->dropped == 0) return true;
  char line[kSERVELogLineBytes];
  const int length = std::snprintf(
      line, sizeof line, "%s: %llu log line%s dropped while standard error "
      "took nothing\n", log->name,
      static_cast<unsigned long long>(log->dropped),
      log->dropped == 1 ? "" : "s");
  if (length <= 0 || size_t(length) >= sizeof line) return false;
  if (!writeLine(log, line, size_t(length))) return false;
  log->dropped = 0;
  return log->rest.empty();
}

}  // namespace

void SERVELogOpen(SERVELog* log, int fd, const char* name) {
  *log = SERVELog{fd, false, SERVELogWay::kWrite, name, std::string(), 0, 0};
  struct stat status = {};
  if (fstat(fd, &status) != 0) {
    log->fd = -1;
    return;
  }
  if (S_ISREG(status.st_mode)) return;
  if (S_ISSOCK(status.st_mode)) {
    log->way = SERVELogWay::kSend;
    return;
  }
  // A description of the same pipe or device whose flags are the log's own.
  const std::string path = kDescriptorFolder + std::to_string(fd);
  const int own =
      open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (own >= 0) {
    log->fd = own;
    log->owned = true;
    return;
  }
  log->way = SERVELogWay::kPoll;
}

void SERVELogLine(SERVELog* log, const char* text) {
  if (!catchUp(log)) {
    ++log->dropped;
    ++log->droppedTotal;
    return;
  }
  char line[kSERVELogLineBytes];
  size_t length = strnlen(text, sizeof line - 1);
  std::memcpy(line, text, length);
  line[length++] = '\n';
  if (!writeLine(log, line, length)) {
    ++log->dropped;
    ++log->droppedTotal;
  }
}

void SERVELogFlush(SERVELog* log) { catchUp(log); }

void SERVELogClose(SERVELog* log) {
  if (log->owned && log->fd >= 0) close(log->fd);
  log->fd = -1;
  log->owned = false;
}
