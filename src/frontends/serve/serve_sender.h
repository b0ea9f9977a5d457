// serve sender — one frame's sends to many sockets, each given as much of
// its bytes as it takes without waiting: batched through io_uring where the
// kernel allows it, else one send() per socket.
#pragma once

#include <sys/types.h>  // ssize_t

#include <cstddef>  // size_t
#include <cstdint>  // int32_t

struct io_uring;  // liburing's ring

// How the sends go.
enum class SERVESendWay : uint8_t {
  kPlain,    // one send() per socket
  kBatched,  // through io_uring where the kernel allows it
};

// The most sends handed to the kernel in one submission by the server
// (its default viewer limit in one).
constexpr size_t kSERVESendBatch = 1024;

// One socket's send.
struct SERVESend {
  int fd;             // the socket
  const char* bytes;  // what to send (borrowed until SERVESendAll returns)
  size_t size;        // how many
  ssize_t taken;      // set by SERVESendAll: the bytes the socket took, 0
                      // to size, or a negative errno (-EAGAIN: no room)
};

// The batched way queues every send of a frame, hands them to the kernel
// in one submission and reaps the completions at once. It is used where
// the kernel allows a ring (not on old kernels, under seccomp filters that
// refuse io_uring, with kernel.io_uring_disabled); elsewhere, and once the
// kernel stops taking a ring's submissions, the sender sends the plain way
// and keeps the reason for its caller to tell. Either way a send never
// waits and never raises SIGPIPE (MSG_DONTWAIT | MSG_NOSIGNAL). Sockets
// are named by their descriptors, not registered with the ring:
// registering them measured no faster here, and a registered socket would
// stay open in the ring after its descriptor is closed.
//
// The sender.
struct SERVESender {
  io_uring* ring;  // the ring (owned); null: one send() per socket
  size_t batch;    // sends per submission at most
  int error;       // why batched sends have no ring (an errno: refused at
                   // start, or given up later); 0 while they have one or
                   // were not asked for
};

// Opens the sender the way asked. Batched, with at most batch sends (1 to
// 32768) per submission, when the kernel gives a ring that sends; plain
// sends otherwise (sender->ring null, sender->error why).
void SERVESenderInit(SERVESender* sender, SERVESendWay way, size_t batch);

// Sends each one's bytes to its socket without waiting and sets what each
// took. The batched way sends the first batch in one submission, then the
// next; the plain way one after another. A ring the kernel stops taking
// submissions on is given up for plain sends from then on (sender->ring
// null, sender->error why); a send the ring took but never completed counts
// as failed (-EIO).
void SERVESendAll(SERVESender* sender, SERVESend* sends, size_t count);

// Closes the ring, if any. Safe on a sender already freed.
void SERVESenderFree(SERVESender* sender);
