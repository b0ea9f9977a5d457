// serve transport — one viewer's bytes over its socket, never waiting: the
// rest of a frame and the session's own bytes out, what the viewer sends
// in. Waiting is the caller's; a frame's sends at once, serve_sender.h's.
#pragma once

#include <sys/types.h>  // ssize_t

#include <cstddef>  // size_t
#include <cstdint>  // int64_t, uint64_t
#include <memory>
#include <string>

#include "frontends/serve/serve_frames.h"
#include "frontends/serve/serve_sender.h"

// What waits to go to one viewer, and what went.
struct SERVEOutbox {
  std::shared_ptr<const SERVEShot> shown;     // last picture received fully
  std::shared_ptr<const SERVEBytes> pending;  // frame bytes being sent
  std::string control;     // own bytes to send after pending, before the
                           // next frame (escaped where data)
  size_t offset = 0;       // of pending, sent so far
  uint64_t bytesSent = 0;  // everything sent
  int64_t lastProgress = 0;  // when the socket last took a byte
};

// How far bytes went.
enum class SERVEMoved : uint8_t {
  kAll,     // nothing waits any more
  kFull,    // the socket took what it could: the rest waits for room
  kFailed,  // the connection failed
};

// Whether bytes wait: the rest of a frame, or own bytes.
inline bool SERVEOutboxWaiting(const SERVEOutbox& box) {
  return box.pending != nullptr || !box.control.empty();
}

// Sends what waits, the rest of a frame first, then the own bytes, as far
// as the socket takes them; a finished frame's picture becomes the one
// shown.
SERVEMoved SERVEOutboxFlush(SERVEOutbox* box, int fd, int64_t now);

// A frame's bytes sent to the box's socket (serve_sender.h: send.taken
// says how far): all of them (the picture is shown), part or none (the
// rest waits from an offset, held by reference), or an error.
SERVEMoved SERVEOutboxSent(SERVEOutbox* box, const SERVESend& send,
                           const std::shared_ptr<const SERVEBytes>& bytes,
                           int64_t now);

// What a read gave.
enum class SERVERead : uint8_t {
  kData,    // *got bytes (read and dropped, when asked)
  kEmpty,   // nothing more for now
  kClosed,  // the viewer closed its end
  kFailed,  // the connection failed
};

// Reads up to size bytes into buffer without waiting; with drop they are
// taken from the socket without being copied into it.
SERVERead SERVEReadSome(int fd, char* buffer, size_t size, bool drop,
                        size_t* got);

// Sets a viewer's socket up: no delay for small writes, and a small send
// buffer so that a slow viewer's backlog stays a few frames.
void SERVETuneSocket(int fd);

// Turns a connection away with one line: what it sent is dropped, the line
// sent without waiting, then the server's end of the connection closed for
// writing.
void SERVERefuseWith(int fd, const char* line);
