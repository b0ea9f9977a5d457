// serve sender — one frame's sends, batched through io_uring or plain.
#include "frontends/serve/serve_sender.h"

#include <liburing.h>
#include <sys/socket.h>  // send, MSG_DONTWAIT, MSG_NOSIGNAL

#include <algorithm>  // min
#include <cerrno>
#include <cstdint>  // UINT32_MAX
#include <new>      // nothrow

namespace {

constexpr int kSendFlags = MSG_DONTWAIT | MSG_NOSIGNAL;
constexpr size_t kMostPerSend = UINT32_MAX;  // a ring's send takes a 32-bit
                                             // length: more is sent in part
constexpr size_t kMostBatch = 32768;         // the kernel's largest
                                             // submission queue

// One send() of the bytes.
void sendPlainly(SERVESend* send) {
  const ssize_t sent = ::send(send->fd, send->bytes, send->size, kSendFlags);
  send->taken = sent >= 0 ? sent : -errno;
}

// The ring's completions so far into their sends; how many there were.
size_t reap(io_uring* ring, SERVESend* sends) {
  unsigned head = 0;
  io_uring_cqe* cqe = nullptr;
  size_t seen = 0;
  io_uring_for_each_cqe(ring, head, cqe) {
    sends[io_uring_cqe_get_data64(cqe)].taken = cqe->res;
    ++seen;
  }
  io_uring_cq_advance(ring, unsigned(seen));
  return seen;
}

// The ring is closed, and the sender sends plainly from now on.
void closeRing(SERVESender* sender) {
  io_uring_queue_exit(sender->ring);
  delete sender->ring;
  sender->ring = nullptr;
}

// Queues the sends for one submission; each counts as failed (-EIO) until
// its completion says otherwise.
void queueSends(io_uring* ring, SERVESend* sends, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    // The submission queue is empty between calls and holds a batch.
    io_uring_sqe* sqe = io_uring_get_sqe(ring);
    io_uring_prep_send(sqe, sends[i].fd, sends[i].bytes,
                       std::min(sends[i].size, kMostPerSend), kSendFlags);
    io_uring_sqe_set_data64(sqe, i);
    sends[i].taken = -EIO;
  }
}

// Hands what is queued to the kernel; the errno why it took nothing (0: it
// took some, or was interrupted).
int submit(io_uring* ring, size_t* submitted) {
  const int taken = io_uring_submit(ring);
  if (taken == 0) return EAGAIN;  // nothing taken, nothing said
  if (taken == -EINTR) return 0;
  if (taken < 0) return -taken;
  *submitted += size_t(taken);
  return 0;
}

// Waits for one completion of a send taken but not complete yet (not
// expected of sends that do not wait); the errno why it could not.
int waitForOne(io_uring* ring) {
  io_uring_cqe* cqe = nullptr;
  const int waited = io_uring_wait_cqe(ring, &cqe);
  return waited < 0 && waited != -EINTR ? -waited : 0;
}

// Submits and reaps until every queued send has its result; the errno why
// the kernel stopped first (0: it did not). The kernel takes the queue in
// order: sends[0, *submitted) are its.
int submitAndReap(io_uring* ring, SERVESend* sends, size_t queued,
                  size_t* submitted) {
  size_t reaped = 0;
  while (reaped < queued) {
    if (*submitted < queued) {
      const int failure = submit(ring, submitted);
      if (failure != 0) return failure;
    }
    const size_t seen = reap(ring, sends);
    reaped += seen;
    if (seen > 0 || reaped == *submitted) continue;
    const int failure = waitForOne(ring);
    if (failure != 0) return failure;
  }
  return 0;
}

// Sends up to a batch of them through the ring in one submission and reaps
// their completions; how many have their result. Fewer than asked only
// when the kernel stopped taking submissions: the ring is given up, the
// sends it never took are left for plain sends.
size_t sendThroughRing(SERVESender* sender, SERVESend* sends, size_t count) {
  const size_t queued = std::min(count, sender->batch);
  queueSends(sender->ring, sends, queued);
  size_t submitted = 0;
  const int failure =
      submitAndReap(sender->ring, sends, queued, &submitted);
  if (failure != 0) {
    reap(sender->ring, sends);
    closeRing(sender);
    sender->error = failure;
  }
  return submitted;
}

}  // namespace

void SERVESenderInit(SERVESender* sender, SERVESendWay way, size_t batch) {
  sender->ring = nullptr;
  sender->batch = std::min(std::max<size_t>(batch, 1), kMostBatch);
  sender->error = 0;
  if (way != SERVESendWay::kBatched) return;
  auto* ring = new (std::nothrow) io_uring();
  if (ring == nullptr) {
    sender->error = ENOMEM;
    return;
  }
  const int made = io_uring_queue_init(unsigned(sender->batch), ring, 0);
  if (made != 0) {
    delete ring;
    sender->error = -made;
    return;
  }
  sender->ring = ring;
  // Rings older than the send operation (Linux 5.6) cannot probe either.
  io_uring_probe* probe = io_uring_get_probe_ring(ring);
  const bool sends = probe != nullptr &&
                     io_uring_opcode_supported(probe, IORING_OP_SEND) != 0;
  if (probe != nullptr) io_uring_free_probe(probe);
  if (!sends) {
    closeRing(sender);
    sender->error = EOPNOTSUPP;
  }
}

void SERVESendAll(SERVESender* sender, SERVESend* sends, size_t count) {
  size_t done = 0;
  while (sender->ring != nullptr && done < count) {
    done += sendThroughRing(sender, sends + done, count - done);
  }
  for (; done < count; ++done) sendPlainly(&sends[done]);
}

void SERVESenderFree(SERVESender* sender) {
  if (sender->ring != nullptr) closeRing(sender);
}
