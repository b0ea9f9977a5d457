// serve transport — one viewer's bytes over its socket.
#include "frontends/serve/serve_transport.h"

#include <netinet/in.h>   // IPPROTO_TCP
#include <netinet/tcp.h>  // TCP_NODELAY
#include <sys/socket.h>   // send, recv, shutdown, setsockopt

#include <cerrno>
#include <cstring>  // strlen

namespace {

constexpr size_t kKeptControlCapacity = 256;  // more is given back once sent
constexpr int kSendBufferBytes = 32768;
constexpr int kSendFlags = MSG_NOSIGNAL | MSG_DONTWAIT;
constexpr int kDropFlags = MSG_DONTWAIT | MSG_TRUNC;  // read, not copied
constexpr size_t kDropBytes = 4096;  // dropped at once when refusing

// Whether a failed send or read only found the socket full or empty.
bool wouldWait(int error) {
  return error == EAGAIN || error == EWOULDBLOCK;
}

// The socket took bytes.
void took(SERVEOutbox* box, size_t count, int64_t now) {
  box->bytesSent += count;
  box->lastProgress = now;
}

// Own bytes sent in part: the rest moves to the front.
void sentControl(SERVEOutbox* box, size_t count) {
  box->control.erase(0, count);
}

// Frame bytes sent in part; all of them show the picture.
void sentFrame(SERVEOutbox* box, size_t count) {
  box->offset += count;
  if (box->offset < box->pending->bytes.size()) return;
  box->shown = box->pending->target;
  box->pending.reset();
  box->offset = 0;
}

}  // namespace

SERVEMoved SERVEOutboxFlush(SERVEOutbox* box, int fd, int64_t now) {
  while (SERVEOutboxWaiting(*box)) {
    const bool frame = box->pending != nullptr;
    const std::string& bytes = frame ? box->pending->bytes : box->control;
    const size_t from = frame ? box->offset : 0;
    const ssize_t sent =
        send(fd, bytes.data() + from, bytes.size() - from, kSendFlags);
    if (sent > 0) {
      took(box, size_t(sent), now);
      if (frame) {
        sentFrame(box, size_t(sent));
      } else {
        sentControl(box, size_t(sent));
      }
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && wouldWait(errno)) return SERVEMoved::kFull;
    return SERVEMoved::kFailed;
  }
  if (box->control.capacity() > kKeptControlCapacity) {
    std::string().swap(box->control);
  }
  return SERVEMoved::kAll;
}

SERVEMoved SERVEOutboxSent(SERVEOutbox* box, const SERVESend& send,
                           const std::shared_ptr<const SERVEBytes>& bytes,
                           int64_t now) {
  if (send.taken == ssize_t(send.size)) {
    box->shown = bytes->target;
    took(box, send.size, now);
    return SERVEMoved::kAll;
  }
  if (send.taken < 0 && !wouldWait(int(-send.taken)) &&
      send.taken != -EINTR) {
    return SERVEMoved::kFailed;
  }
  const size_t taken = send.taken > 0 ? size_t(send.taken) : 0;
  if (taken > 0) took(box, taken, now);
  box->offset = taken;
  box->pending = bytes;
  return SERVEMoved::kFull;
}

SERVERead SERVEReadSome(int fd, char* buffer, size_t size, bool drop,
                        size_t* got) {
  for (;;) {
    const ssize_t read =
        recv(fd, buffer, size, drop ? kDropFlags : MSG_DONTWAIT);
    if (read > 0) {
      *got = size_t(read);
      return SERVERead::kData;
    }
    if (read == 0) return SERVERead::kClosed;
    if (errno == EINTR) continue;
    return wouldWait(errno) ? SERVERead::kEmpty : SERVERead::kFailed;
  }
}

void SERVETuneSocket(int fd) {
  const int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  const int sendBuffer = kSendBufferBytes;
  setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
}

void SERVERefuseWith(int fd, const char* line) {
  // Sanitizers check the buffer of a read that copies nothing too.
  char dropped[kDropBytes];
  while (recv(fd, dropped, sizeof dropped, kDropFlags) > 0) {
  }
  send(fd, line, std::strlen(line), kSendFlags);
  shutdown(fd, SHUT_WR);
}
