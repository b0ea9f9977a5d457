// serve server — the event loop, the viewers and their frames (see
// serve_server.h). No switches. Depends on standalone Asio, POSIX sockets
// and resource limits, the scene, the pacer, the shared command line's
// messages, the signal handling, the shared terminal library's
// synchronized-output probe and the serve modules.
#include "frontends/serve/serve_server.h"

#include <netinet/in.h>    // IPPROTO_TCP
#include <netinet/tcp.h>   // TCP_NODELAY
#include <signal.h>        // SIGPIPE
#include <sys/resource.h>  // getrlimit, setrlimit: descriptors
#include <sys/socket.h>    // send, recv, shutdown, setsockopt

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdarg>  // va_list: the log lines
#include <cstdio>   // snprintf: the log lines and the turning away
#include <cstring>  // strlen, strerror
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/ip/v6_only.hpp>
#include <asio/post.hpp>
#include <asio/signal_set.hpp>
#include <asio/steady_timer.hpp>

#include "demo/demo_scene.h"
#include "demo/demo_signals.h"
#include "frontends/cli/cli.h"
#include "frontends/loop/pacer.h"
#include "frontends/serve/serve_frames.h"
#include "frontends/serve/serve_keys.h"
#include "frontends/serve/serve_log.h"
#include "frontends/serve/serve_screen.h"
#include "frontends/serve/serve_sender.h"
#include "frontends/serve/serve_telnet.h"
#include "frontends/terminal/term_replies.h"
#include "frontends/terminal/term_view.h"

namespace {

using Tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

constexpr size_t kReadBytes = 4096;        // read at once, into one buffer
constexpr int32_t kReadsPerTurn = 16;      // reads before others get a turn
constexpr size_t kInputPerSecond = 32768;  // bytes of a viewer read through
                                           // telnet each second (more than
                                           // libtelnet's subnegotiation
                                           // limit); the rest is read and
                                           // dropped
constexpr size_t kControlLimit = 8192;     // own bytes waiting for a viewer
                                           // at most (answers, goodbye)
constexpr size_t kKeptControlCapacity = 256;  // more is given back once sent
constexpr int kSendBufferBytes = 32768;    // the kernel's send buffer asked
                                           // for: a slow viewer's backlog
                                           // stays a few frames
constexpr int kSendFlags = MSG_NOSIGNAL | MSG_DONTWAIT;
constexpr int kDropFlags = MSG_DONTWAIT | MSG_TRUNC;  // read, not copied
constexpr int64_t kNanosecondsPerMillisecond = 1000000;
constexpr int64_t kSweepInterval = 50 * kNanosecondsPerMillisecond;
constexpr int64_t kHousekeepingInterval = kPACENanosecondsPerSecond;
constexpr int64_t kAcceptPause = 100 * kNanosecondsPerMillisecond;
constexpr int64_t kShortageGap = kPACENanosecondsPerSecond;  // accepting
                                           // this long without failing ends
                                           // a shortage
constexpr size_t kAddressKeyBytes = 16;    // IPv6 form of any address
constexpr size_t kCacheLineBytes = 64;     // the processor's, for the
                                           // viewers' layout
constexpr size_t kPrefetchAhead = 8;       // viewers fetched ahead of the
                                           // frame loop

constexpr const char* kGoodbye = "Goodbye from asciidemo-serve.\r\n";
constexpr const char* kTooMany =
    "asciidemo-serve: too many viewers; please try again later.\r\n";
constexpr const char* kTooManyHere =
    "asciidemo-serve: too many viewers from your address; please try again "
    "later.\r\n";
constexpr const char* kShort =
    "asciidemo-serve: the server is short of resources; please try again "
    "later.\r\n";
constexpr size_t kTurnAwayBytes = 128;  // that line, with a type's name
constexpr const char* kNoCursorFormat =  // as asciidemo-term says it
    "asciidemo-serve: cannot use terminal type '%s': it cannot move the "
    "cursor.\r\n";

// Why sessions end, as the log says it.
constexpr const char* kEndKey = "quit key";
constexpr const char* kEndMalformed = "malformed telnet";
constexpr const char* kEndPeer = "closed by the viewer";
constexpr const char* kEndLost = "connection lost";
constexpr const char* kEndStalled = "took nothing";
constexpr const char* kEndNegotiation = "negotiation not finished";
constexpr const char* kEndFrames = "frame limit";
constexpr const char* kEndSignal = "server stopped";
constexpr const char* kEndFlood = "answers not read";
constexpr const char* kEndMemory = "out of memory";
constexpr const char* kEndNoCursor = "terminal cannot move the cursor";
constexpr const char* kEndNoDescriptor =
    "out of file descriptors to look its terminal type up";

// The phases of a viewer's session.
enum class Phase : uint8_t {
  kNegotiating,  // waiting for the window size and the terminal type
  kProbing,      // waiting for the synchronized-output answers
  kPlaying,      // taking frames
  kEnding,       // its goodbye on the way, then closed
};

// An address as the per-address limit counts it (IPv4 in IPv6 form).
using AddressKey = std::array<uint8_t, kAddressKeyBytes>;

// One viewer. What the frame loop reads and writes for every viewer each
// frame comes first, in the object's first two cache lines (the loop reads
// from phase to control's length, and writes shown, bytesSent and
// lastProgress), so that a viewer costs it few cache misses.
struct alignas(kCacheLineBytes) Viewer {
  Phase phase = Phase::kNegotiating;        // where the session is
  bool closed = false;                      // gone; handlers still
                                            // holding it do nothing
  bool writeWaiting = false;                // a wait for room is armed
  int fd = -1;                              // the socket's descriptor
  SERVEGroup* group = nullptr;              // while playing (borrowed)
  std::shared_ptr<const SERVEShot> shown;   // last picture received fully
  std::shared_ptr<const SERVEBytes> pending;  // frame bytes being sent
  std::string control;                      // own bytes to send after
                                            // pending, before the next
                                            // frame (escaped where data)
  size_t offset = 0;                        // of pending, sent so far
  uint64_t bytesSent = 0;                   // everything sent to it
  int64_t lastProgress = 0;                 // when it last took a byte
  size_t index = 0;                         // in Server::viewers
  Tcp::socket socket;                       // the connection
  SERVETelnet telnet = {};                  // its telnet session
  std::shared_ptr<const SERVECaps> caps;    // its terminal, once settled
  bool sync = false;                        // frames in mode 2026
  int32_t columns = 0;                      // its window, once settled
  int32_t rows = 0;                         // (0 before)
  Tcp::endpoint peer;                       // who it is
  AddressKey key = {};                      // its address, for the limit
  int64_t connectedAt = 0;                  // when it was accepted
  int64_t phaseSince = 0;                   // when probing or ending began
  size_t inputLeft = 0;                     // bytes it may still have
                                            // read through telnet this
                                            // second
  bool peerClosed = false;                  // it sent its end (EOF)
  bool finSent = false;                     // our end sent after goodbye
  bool listed = false;                      // in Server::starting
  TERMView view = kTERMViewStart;           // what its keys made of its
                                            // view
  bool keysLine = false;                    // the line of keys is shown
  int64_t keysLineUntil = 0;                // ... until then
  const char* reason = nullptr;             // why it ends, once ending

  explicit Viewer(Tcp::socket connection) : socket(std::move(connection)) {}
};

using ViewerRef = std::shared_ptr<Viewer>;

// An address listened on, and its pause after running out of descriptors.
struct Listener {
  Tcp::acceptor acceptor;    // the listening socket
  asio::steady_timer pause;  // resumes accepting after a pause

  explicit Listener(asio::io_context& io) : acceptor(io), pause(io) {}
};

// A viewer's frame bytes on the way, beside its send.
struct Outgoing {
  Viewer* viewer;  // whose (borrowed)
  const std::shared_ptr<const SERVEBytes>* bytes;  // the group's own, for
                                                   // this frame (borrowed)
};

// Everything the server holds.
struct Server {
  const SERVEConfig* config;                // how to run (borrowed)
  asio::io_context io{1};                   // the one event loop
  std::vector<std::unique_ptr<Listener>> listeners;
  asio::steady_timer frameTimer{io};        // the pacer's deadlines
  asio::steady_timer sweepTimer{io};        // starting and ending viewers
  asio::steady_timer houseTimer{io};        // stalls and input budgets
  asio::signal_set signals{io};             // the stop signals
  std::vector<ViewerRef> viewers;           // every connection
  std::vector<Viewer*> starting;            // negotiating, probing, ending,
                                            // showing the line of keys
  std::map<AddressKey, int32_t> perAddress;  // connections by address
  SERVEFrames frames;                       // groups and shared bytes
  SERVESender sender;                       // each frame's sends
  bool ringInUse = false;                   // through io_uring
  SERVELog log = {-1, false, kSERVELogWrite, nullptr, {}, 0};  // standard
                                            // error, unless quiet
  std::vector<SERVESend> sends;             // this frame's, for a moment
  std::vector<Outgoing> outgoing;           // and whose they are
  PACEPacer pacer;                          // frame deadlines
  bool ticking = false;                     // a frame is scheduled
  bool sweeping = false;                    // the sweep timer is armed
  int32_t playing = 0;                      // viewers taking frames
  int64_t composed = 0;                     // frames composed
  bool stopping = false;                    // ending every session
  int64_t lastShortage = 0;                 // when accepting last failed
                                            // for want of resources (0:
                                            // never)
  int stopSignal = 0;                       // the signal that stopped it
  int64_t stopDeadline = 0;                 // when the last are closed
  char buffer[kReadBytes];                  // what is read, for a moment
};

void flush(Server* server, Viewer* viewer);
void closeViewer(Server* server, Viewer* viewer, const char* reason);
void endSession(Server* server, Viewer* viewer, const char* reason);
void armSweep(Server* server);
void scheduleFrame(Server* server);

// ---- Log ---------------------------------------------------------------------------

// One line on standard error, "asciidemo-serve: ...", unless quiet; never
// waits (serve_log.h).
__attribute__((format(printf, 2, 3))) void logLine(Server* server,
                                                   const char* format, ...) {
  if (server->config->options.quiet) return;
  char line[kSERVELogLineBytes];
  const int prefix =
      std::snprintf(line, sizeof line, "%s: ", kSERVECommandLine.name);
  va_list args;
  va_start(args, format);
  std::vsnprintf(line + prefix, sizeof line - size_t(prefix), format, args);
  va_end(args);
  SERVELogLine(&server->log, line);
}

// "1.2.3.4:5" or "[::1]:5"; an IPv4 address seen through IPv6 as IPv4.
std::string endpointText(const Tcp::endpoint& endpoint) {
  asio::ip::address address = endpoint.address();
  if (address.is_v6() && address.to_v6().is_v4_mapped()) {
    address = asio::ip::make_address_v4(asio::ip::v4_mapped,
                                        address.to_v6());
  }
  const std::string port = std::to_string(endpoint.port());
  if (address.is_v6()) return "[" + address.to_string() + "]:" + port;
  return address.to_string() + ":" + port;
}

// The address in IPv6 form.
AddressKey keyOf(const Tcp::endpoint& endpoint) {
  const asio::ip::address address = endpoint.address();
  if (address.is_v4()) {
    return asio::ip::make_address_v6(asio::ip::v4_mapped, address.to_v4())
        .to_bytes();
  }
  return address.to_v6().to_bytes();
}

// "80x60, xterm-256color" of the viewer, with what it came to.
std::string describe(const Viewer& viewer) {
  std::string text = viewer.columns > 0
                         ? std::to_string(viewer.columns) + "x" +
                               std::to_string(viewer.rows)
                         : std::string("no size yet");
  text += ", ";
  const char* type = viewer.telnet.type;
  text += type[0] != '\0' ? type : "no type";
  if (viewer.caps != nullptr && viewer.caps == SERVEAnsiCaps()) {
    text += type[0] != '\0' ? " (unknown: ansi)" : " (ansi)";
  }
  if (viewer.sync) text += ", synchronized";
  return text;
}

// ---- Time ---------------------------------------------------------------------------

// A monotonic time in nanoseconds as Asio's clock (both are the same
// CLOCK_MONOTONIC).
Clock::time_point timePoint(int64_t nanoseconds) {
  return Clock::time_point(std::chrono::duration_cast<Clock::duration>(
      std::chrono::nanoseconds(nanoseconds)));
}

// Seconds between two monotonic times.
double secondsBetween(int64_t from, int64_t to) {
  return double(to - from) / double(kPACENanosecondsPerSecond);
}

// ---- Viewers: lists -------------------------------------------------------------

// Into the list the sweep looks at (a few viewers at a time: those starting
// or ending).
void listStarting(Server* server, Viewer* viewer) {
  if (viewer->listed) return;
  viewer->listed = true;
  server->starting.push_back(viewer);
  armSweep(server);
}

// Out of the sweep's list.
void unlistStarting(Server* server, Viewer* viewer) {
  if (!viewer->listed) return;
  viewer->listed = false;
  std::vector<Viewer*>& list = server->starting;
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i] != viewer) continue;
    list[i] = list.back();
    list.pop_back();
    return;
  }
}

// The frame loop stops with nobody watching and starts again at once with
// the first viewer: the scene waits meanwhile.
void ensureTicking(Server* server) {
  if (server->ticking || server->stopping) return;
  server->ticking = true;
  PACEStart(&server->pacer, server->config->options.fps, PACENow());
  scheduleFrame(server);
}

// Everything is over: the loop returns.
void finish(Server* server) {
  server->io.stop();
}

// Closes the connection at once and forgets the viewer (the last thing
// done with it: the object may go with it).
void closeViewer(Server* server, Viewer* viewer, const char* reason) {
  if (viewer->closed) return;
  viewer->closed = true;
  if (viewer->reason == nullptr) viewer->reason = reason;
  if (viewer->group != nullptr) SERVELeave(&server->frames, viewer->group);
  viewer->group = nullptr;
  if (viewer->phase == Phase::kPlaying) --server->playing;
  const int64_t now = PACENow();
  logLine(server, "%s disconnected: %s, %.1f s, %llu bytes, %s",
          endpointText(viewer->peer).c_str(), describe(*viewer).c_str(),
          secondsBetween(viewer->connectedAt, now),
          static_cast<unsigned long long>(viewer->bytesSent), viewer->reason);
  const auto count = server->perAddress.find(viewer->key);
  if (count != server->perAddress.end() && --count->second == 0) {
    server->perAddress.erase(count);
  }
  SERVETelnetFree(&viewer->telnet);
  viewer->pending.reset();
  viewer->shown.reset();
  std::error_code ignored;
  viewer->socket.close(ignored);
  unlistStarting(server, viewer);
  std::vector<ViewerRef>& all = server->viewers;
  const size_t index = viewer->index;
  all.back()->index = index;
  std::swap(all[index], all.back());
  all.pop_back();  // may destroy the viewer
  if (server->stopping && all.empty()) finish(server);
}

// ---- Viewers: sending ---------------------------------------------------------------

// Watches for room in the viewer's socket, then sends what waits.
void armWrite(Server* server, Viewer* viewer) {
  if (viewer->writeWaiting) return;
  viewer->writeWaiting = true;
  ViewerRef self = server->viewers[viewer->index];
  viewer->socket.async_wait(Tcp::socket::wait_write,
                            [server, self](const std::error_code& error) {
                              self->writeWaiting = false;
                              if (error || self->closed) return;
                              flush(server, self.get());
                            });
}

// A session whose goodbye is out: our end of the connection follows, and
// it closes once the viewer has closed its end.
void afterGoodbye(Server* server, Viewer* viewer) {
  if (!viewer->finSent) {
    viewer->finSent = true;
    shutdown(viewer->fd, SHUT_WR);
  }
  if (viewer->peerClosed) closeViewer(server, viewer, viewer->reason);
}

// Sends what waits for the viewer, the rest of a frame first, then its own
// bytes, as far as the socket takes them; waits for room when it is full.
// May close the viewer.
void flush(Server* server, Viewer* viewer) {
  const int64_t now = PACENow();
  for (;;) {
    const bool frame = viewer->pending != nullptr;
    if (!frame && viewer->control.empty()) break;
    const std::string& bytes = frame ? viewer->pending->bytes : viewer->control;
    const size_t from = frame ? viewer->offset : 0;
    const ssize_t sent =
        send(viewer->fd, bytes.data() + from, bytes.size() - from, kSendFlags);
    if (sent > 0) {
      viewer->bytesSent += uint64_t(sent);
      viewer->lastProgress = now;
      if (!frame) {
        viewer->control.erase(0, size_t(sent));
        continue;
      }
      viewer->offset += size_t(sent);
      if (viewer->offset == bytes.size()) {
        viewer->shown = viewer->pending->target;
        viewer->pending.reset();
        viewer->offset = 0;
      }
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      armWrite(server, viewer);
      return;
    }
    closeViewer(server, viewer, kEndLost);
    return;
  }
  if (viewer->control.capacity() > kKeptControlCapacity) {
    std::string().swap(viewer->control);
  }
  if (viewer->phase == Phase::kEnding) afterGoodbye(server, viewer);
}

// Terminal bytes for the viewer, after what waits, as telnet data.
void queueData(Viewer* viewer, const std::string& bytes) {
  SERVEEscapeData(bytes.data(), bytes.size(), &viewer->control);
}

// ---- Viewers: sessions --------------------------------------------------------------

// What the viewer sees of the canvas, for its group.
SERVELook lookOf(const Viewer& viewer) {
  return {viewer.view, viewer.keysLine};
}

// The viewer in the group of its size, kind and look (a look that did not
// change keeps it where it is).
void regroup(Server* server, Viewer* viewer) {
  SERVEGroup* old = viewer->group;
  viewer->group = SERVEJoin(&server->frames, viewer->columns, viewer->rows,
                            viewer->caps, viewer->sync, lookOf(*viewer));
  SERVELeave(&server->frames, old);
}

// Acts on the view keys the viewer typed since the last look, against the
// frame it was sent last: its view changes, '?' shows the line of keys
// again (the sweep takes it away).
void takeViewKeys(Server* server, Viewer* viewer) {
  SERVEViewKeys& keys = viewer->telnet.viewKeys;
  const int64_t frame = SERVEFrameShown(&server->frames);
  for (int32_t i = 0; i < keys.count; ++i) {
    if (keys.codes[i] == kSERVEHelpKey) {
      viewer->keysLine = true;
      viewer->keysLineUntil = PACENow() + server->config->keysLineTime;
      continue;
    }
    TERMViewKey(&viewer->view, keys.codes[i], server->frames.canvas, frame,
                viewer->columns, viewer->rows);
  }
  keys.count = 0;
  if (viewer->keysLine) listStarting(server, viewer);
}

// The negotiation is settled and the probe answered (or not): the viewer
// joins its group and takes frames from the next one on.
void startPlaying(Server* server, Viewer* viewer, bool sync) {
  viewer->sync = sync;
  // A size that came while probing is the one to draw for.
  SERVETelnetWindow(viewer->telnet, &viewer->columns, &viewer->rows);
  viewer->keysLine = true;
  viewer->keysLineUntil = PACENow() + server->config->keysLineTime;
  takeViewKeys(server, viewer);
  viewer->group = SERVEJoin(&server->frames, viewer->columns, viewer->rows,
                            viewer->caps, sync, lookOf(*viewer));
  viewer->phase = Phase::kPlaying;
  ++server->playing;
  viewer->telnet.resized = false;
  logLine(server, "%s connected: %s", endpointText(viewer->peer).c_str(),
          describe(*viewer).c_str());
  queueData(viewer, SERVEEnterBytes(*viewer->caps));
  flush(server, viewer);
  if (!viewer->closed) ensureTicking(server);
}

// Ends the session cleanly: the terminal as it was, a goodbye line, then
// the connection closed once the viewer has them (or after goodbyeWait).
void endSession(Server* server, Viewer* viewer, const char* reason) {
  if (viewer->closed || viewer->phase == Phase::kEnding) return;
  viewer->reason = reason;
  std::string bytes;
  if (viewer->phase == Phase::kPlaying) {
    SERVELeave(&server->frames, viewer->group);
    viewer->group = nullptr;
    --server->playing;
    bytes = SERVELeaveBytes(*viewer->caps, viewer->rows);
  }
  bytes += kGoodbye;
  viewer->telnet.collecting = false;
  viewer->phase = Phase::kEnding;
  viewer->phaseSince = PACENow();
  queueData(viewer, bytes);
  listStarting(server, viewer);
  flush(server, viewer);
}

// Turns a viewer away before its session begins: one plain line instead of
// a session, then the connection closed as after a goodbye.
void turnAway(Server* server, Viewer* viewer, const std::string& line,
              const char* reason) {
  viewer->reason = reason;
  viewer->telnet.collecting = false;
  viewer->phase = Phase::kEnding;
  viewer->phaseSince = PACENow();
  queueData(viewer, line);
  listStarting(server, viewer);
  flush(server, viewer);
}

// Moves a negotiating or probing viewer on as far as it can go now.
void advance(Server* server, Viewer* viewer, int64_t now) {
  SERVETelnet& telnet = viewer->telnet;
  if (viewer->phase == Phase::kNegotiating) {
    const int64_t waited = now - viewer->connectedAt;
    if (waited >= server->config->negotiationLimit) {
      closeViewer(server, viewer, kEndNegotiation);
      return;
    }
    if (!SERVETelnetSettled(telnet) && waited >= server->config->rawWait) {
      SERVETelnetGiveUp(&telnet);
    }
    if (!SERVETelnetSettled(telnet)) return;
    int32_t verdict = kSERVETypeUnknown;
    std::shared_ptr<const SERVECaps> caps = SERVECapsOf(telnet.type, &verdict);
    SERVETelnetWindow(telnet, &viewer->columns, &viewer->rows);
    if (verdict == kSERVETypeNoCursor) {
      // Not a byte of cursor control for it, not even the probe.
      char line[kTurnAwayBytes];
      std::snprintf(line, sizeof line, kNoCursorFormat, telnet.type);
      turnAway(server, viewer, line, kEndNoCursor);
      return;
    }
    if (verdict == kSERVETypeNoDescriptor) {
      turnAway(server, viewer, kShort, kEndNoDescriptor);
      return;
    }
    viewer->caps = caps != nullptr ? caps : SERVEAnsiCaps();
    if (!telnet.negotiates) {
      // A raw connection (nc): no terminal to ask.
      startPlaying(server, viewer, false);
      return;
    }
    telnet.collecting = true;
    viewer->phase = Phase::kProbing;
    viewer->phaseSince = now;
    queueData(viewer, kTERMSyncQuery);
    flush(server, viewer);
    return;
  }
  if (viewer->phase != Phase::kProbing) return;
  TERMReplies replies = {};
  TERMScanReplies(telnet.collected.data(), telnet.collected.size(), false,
                  &replies);
  const bool answered = replies.attributesSeen && replies.pending == 0;
  if (!answered && now - viewer->phaseSince < server->config->probeWait) {
    return;
  }
  TERMScanReplies(telnet.collected.data(), telnet.collected.size(), true,
                  &replies);
  telnet.collecting = false;
  std::string().swap(telnet.collected);
  // Keys typed meanwhile came with the answers: a held Escape is alone.
  if (SERVEKeysFeed(&telnet.keys, replies.keys.data(), replies.keys.size(),
                    &telnet.viewKeys) ||
      SERVEKeysIdle(&telnet.keys)) {
    endSession(server, viewer, kEndKey);
    return;
  }
  startPlaying(server, viewer, TERMSyncSupported(replies));
}

// A new window size while playing: another group, and the whole screen
// drawn at the next frame.
void resize(Server* server, Viewer* viewer) {
  viewer->telnet.resized = false;
  int32_t columns = 0;
  int32_t rows = 0;
  SERVETelnetWindow(viewer->telnet, &columns, &rows);
  if (columns == viewer->columns && rows == viewer->rows) return;
  viewer->columns = columns;
  viewer->rows = rows;
  regroup(server, viewer);
}

// Bytes from the viewer through its telnet session, and what they lead to.
void receive(Server* server, Viewer* viewer, const char* bytes, size_t count) {
  if (viewer->phase == Phase::kEnding) return;
  SERVETelnetReceive(&viewer->telnet, bytes, count, &viewer->control);
  if (viewer->control.size() > kControlLimit) {
    closeViewer(server, viewer, kEndFlood);
    return;
  }
  const int32_t end = viewer->telnet.end;
  if (end != kSERVEGoOn) {
    endSession(server, viewer, end == kSERVEEndKey ? kEndKey : kEndMalformed);
    return;
  }
  if (viewer->phase == Phase::kPlaying) {
    if (viewer->telnet.resized) resize(server, viewer);
    if (viewer->telnet.viewKeys.count > 0) {
      takeViewKeys(server, viewer);
      regroup(server, viewer);
    }
  } else {
    advance(server, viewer, PACENow());
  }
  if (!viewer->closed && !viewer->control.empty()) flush(server, viewer);
}

// ---- Viewers: reading ---------------------------------------------------------------

void armRead(Server* server, const ViewerRef& viewer);

// Reads what the viewer sent until the socket is empty, a few buffers at a
// time: within its budget through telnet, beyond it dropped unread.
void readFrom(Server* server, const ViewerRef& self) {
  Viewer* viewer = self.get();
  for (int32_t turn = 0; turn < kReadsPerTurn; ++turn) {
    const bool parse = viewer->inputLeft > 0;
    const size_t size =
        parse && viewer->inputLeft < kReadBytes ? viewer->inputLeft
                                                : kReadBytes;
    const ssize_t got = recv(viewer->fd, server->buffer, size,
                             parse ? MSG_DONTWAIT : kDropFlags);
    if (got > 0) {
      if (parse) {
        viewer->inputLeft -= size_t(got);
        receive(server, viewer, server->buffer, size_t(got));
        if (viewer->closed) return;
      }
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      armRead(server, self);
      return;
    }
    if (got == 0) {
      viewer->peerClosed = true;
      if (viewer->phase == Phase::kEnding) {
        if (viewer->finSent) closeViewer(server, viewer, viewer->reason);
      } else {
        endSession(server, viewer, kEndPeer);
      }
      return;
    }
    closeViewer(server, viewer, kEndLost);
    return;
  }
  // More may wait: the others get their turn first.
  asio::post(server->io, [server, self] {
    if (!self->closed) readFrom(server, self);
  });
}

// Waits until the viewer sends something.
void armRead(Server* server, const ViewerRef& viewer) {
  viewer->socket.async_wait(Tcp::socket::wait_read,
                            [server, viewer](const std::error_code& error) {
                              if (error || viewer->closed) return;
                              readFrom(server, viewer);
                            });
}

// ---- Connections ---------------------------------------------------------------------

// Refuses a connection over a limit: one line to it, and closed.
void refuse(Server* server, Tcp::socket* socket, const Tcp::endpoint& peer,
            const char* line, const char* why) {
  const int fd = socket->native_handle();
  while (recv(fd, server->buffer, kReadBytes, kDropFlags) > 0) {
  }
  send(fd, line, std::strlen(line), kSendFlags);
  shutdown(fd, SHUT_WR);
  logLine(server, "%s refused: %s", endpointText(peer).c_str(), why);
  std::error_code ignored;
  socket->close(ignored);
}

// A new connection: refused over a limit, else a viewer whose telnet
// negotiation starts at once.
void admit(Server* server, Tcp::socket socket) {
  std::error_code error;
  const Tcp::endpoint peer = socket.remote_endpoint(error);
  if (error) return;
  const SERVEOptions& options = server->config->options;
  const AddressKey key = keyOf(peer);
  if (server->viewers.size() >= size_t(options.maxViewers)) {
    refuse(server, &socket, peer, kTooMany, "too many viewers");
    return;
  }
  const auto count = server->perAddress.find(key);
  if (count != server->perAddress.end() &&
      count->second >= options.maxPerAddress) {
    refuse(server, &socket, peer, kTooManyHere,
           "too many viewers from the address");
    return;
  }
  const int fd = socket.native_handle();
  const int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  const int sendBuffer = kSendBufferBytes;
  setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
  socket.non_blocking(true, error);
  ViewerRef viewer = std::make_shared<Viewer>(std::move(socket));
  viewer->fd = fd;
  viewer->phase = Phase::kNegotiating;
  viewer->peer = peer;
  viewer->key = key;
  viewer->connectedAt = PACENow();
  viewer->lastProgress = viewer->connectedAt;
  viewer->inputLeft = kInputPerSecond;
  viewer->index = server->viewers.size();
  server->viewers.push_back(viewer);
  ++server->perAddress[key];
  if (!SERVETelnetStart(&viewer->telnet, &viewer->control)) {
    closeViewer(server, viewer.get(), kEndMemory);
    return;
  }
  listStarting(server, viewer.get());
  flush(server, viewer.get());
  if (!viewer->closed) armRead(server, viewer);
}

// Whether accept failed for want of descriptors or memory: waiting helps,
// trying again at once would only spin.
bool outOfResources(const std::error_code& error) {
  return error == asio::error::no_descriptors || error.value() == ENFILE ||
         error == asio::error::no_buffer_space ||
         error == asio::error::no_memory;
}

// Says what accepting ran out of, once a shortage: while the server is at
// its limit, accept fails again at every try (the kernel wants the new
// descriptor before it looks for a connection), so a shortage lasts until
// kShortageGap passes without a failure.
void logShortage(Server* server, const std::error_code& error) {
  const int64_t now = PACENow();
  const int64_t last = server->lastShortage;
  server->lastShortage = now;
  if (last != 0 && now - last < kShortageGap) return;
  constexpr const char* kResumes = "accepting again once one is free";
  if (error.value() == EMFILE) {
    rlimit limit = {};
    getrlimit(RLIMIT_NOFILE, &limit);
    logLine(server,
            "out of file descriptors (EMFILE: the limit of %llu per "
            "process); %s",
            static_cast<unsigned long long>(limit.rlim_cur), kResumes);
  } else if (error.value() == ENFILE) {
    logLine(server,
            "out of file descriptors (ENFILE: the system's limit); %s",
            kResumes);
  } else {
    logLine(server, "cannot accept viewers: %s; trying again",
            error.message().c_str());
  }
}

// Accepts connections on the listener, one after another.
void startAccept(Server* server, Listener* listener) {
  listener->acceptor.async_accept(
      [server, listener](const std::error_code& error, Tcp::socket socket) {
        if (error == asio::error::operation_aborted || server->stopping) {
          return;
        }
        if (error && outOfResources(error)) {
          logShortage(server, error);
          listener->pause.expires_after(std::chrono::nanoseconds(kAcceptPause));
          listener->pause.async_wait([server, listener](
                                         const std::error_code& waited) {
            if (!waited && !server->stopping) startAccept(server, listener);
          });
          return;
        }
        if (!error) admit(server, std::move(socket));
        startAccept(server, listener);
      });
}

// ---- Frames -----------------------------------------------------------------------------

void stop(Server* server, int signal, const char* reason);

// The sender gave io_uring up: said once.
void ringLost(Server* server) {
  server->ringInUse = false;
  logLine(server,
          "io_uring failed (%s): sending frames with one send() per viewer "
          "from now on",
          std::strerror(server->sender.error));
}

// Asks the processor to fetch the part of the viewer the frame loop
// touches (its first two cache lines) while the loop works on the viewers
// before it; changes nothing else.
void prefetchViewer(const Viewer* viewer) {
  const char* start = reinterpret_cast<const char*>(viewer);
  __builtin_prefetch(start, 1);
  __builtin_prefetch(start + kCacheLineBytes, 1);
}

// The server's front end for the composed frame: each playing viewer with
// nothing waiting is sent its group's bytes from the picture it shows. The
// sends are gathered first, with plain pointers to the bytes in their
// groups' tables (which hold them for the frame), then all made at once
// (serve_sender.h); then each viewer takes what its socket took: all of it
// (it shows the new picture), part or none (the rest waits, from an
// offset, and the socket is watched for room), or an error (closed).
void sendFrame(void* context) {
  Server* server = static_cast<Server*>(context);
  SERVENextFrame(&server->frames);
  const int64_t now = PACENow();
  std::vector<SERVESend>& sends = server->sends;
  std::vector<Outgoing>& outgoing = server->outgoing;
  sends.clear();
  outgoing.clear();
  const std::vector<ViewerRef>& viewers = server->viewers;
  for (size_t i = 0; i < viewers.size(); ++i) {
    Viewer* viewer = viewers[i].get();
    if (i + kPrefetchAhead < viewers.size()) {
      prefetchViewer(viewers[i + kPrefetchAhead].get());
    }
    if (viewer->phase != Phase::kPlaying || viewer->pending != nullptr ||
        !viewer->control.empty()) {
      continue;
    }
    const std::shared_ptr<const SERVEBytes>& bytes =
        SERVEBytesFor(&server->frames, viewer->group, viewer->shown);
    if (bytes->bytes.empty()) {
      viewer->shown = bytes->target;
      continue;
    }
    sends.push_back({viewer->fd, bytes->bytes.data(), bytes->bytes.size(), 0});
    outgoing.push_back({viewer, &bytes});
  }
  SERVESendAll(&server->sender, sends.data(), sends.size());
  if (server->ringInUse && server->sender.ring == nullptr) ringLost(server);
  // Closing a viewer drops no bytes another one here still needs: a group
  // goes with its last member.
  for (size_t i = 0; i < sends.size(); ++i) {
    const SERVESend& send = sends[i];
    Viewer* viewer = outgoing[i].viewer;
    if (i + kPrefetchAhead < sends.size()) {
      prefetchViewer(outgoing[i + kPrefetchAhead].viewer);
    }
    const std::shared_ptr<const SERVEBytes>& bytes = *outgoing[i].bytes;
    if (send.taken == ssize_t(send.size)) {
      viewer->shown = bytes->target;
      viewer->bytesSent += send.size;
      viewer->lastProgress = now;
      continue;
    }
    if (send.taken >= 0 || send.taken == -EAGAIN ||
        send.taken == -EWOULDBLOCK || send.taken == -EINTR) {
      if (send.taken > 0) {
        viewer->bytesSent += uint64_t(send.taken);
        viewer->lastProgress = now;
      }
      viewer->offset = send.taken > 0 ? size_t(send.taken) : 0;
      viewer->pending = bytes;
      armWrite(server, viewer);
      continue;
    }
    closeViewer(server, viewer, kEndLost);
  }
}

// One frame at its deadline: the scene composed once and sent to the
// viewers (the frame step with sendFrame as front end), until nobody
// watches or the frame limit.
void frame(Server* server) {
  if (server->playing == 0 || server->stopping) {
    server->ticking = false;
    return;
  }
  const DEMOFrontEnd viewers = {server, sendFrame};
  DEMONextFrame(&viewers);
  ++server->composed;
  const int32_t limit = server->config->options.frames;
  if (limit != kSERVENoFrameLimit && server->composed >= limit) {
    stop(server, 0, kEndFrames);
    return;
  }
  scheduleFrame(server);
}

// The next frame at the pacer's next deadline.
void scheduleFrame(Server* server) {
  server->frameTimer.expires_at(
      timePoint(PACENext(&server->pacer, PACENow())));
  server->frameTimer.async_wait([server](const std::error_code& error) {
    if (!error) frame(server);
  });
}

// ---- Timers ------------------------------------------------------------------------------

// Every kSweepInterval while some viewers are starting or ending: the
// negotiation's and the probe's waits, the goodbye's; and while some show
// the line of keys, its end.
void sweep(Server* server) {
  const int64_t now = PACENow();
  std::vector<Viewer*>& list = server->starting;
  for (size_t i = list.size(); i-- > 0;) {
    if (i >= list.size()) continue;  // the list shrank by more than one
    const ViewerRef hold = server->viewers[list[i]->index];  // kept alive
    Viewer* viewer = hold.get();
    if (viewer->phase == Phase::kEnding) {
      const bool late = now - viewer->phaseSince >= server->config->goodbyeWait;
      if (late || (server->stopping && now >= server->stopDeadline)) {
        closeViewer(server, viewer, viewer->reason);
      }
      continue;
    }
    if (viewer->phase == Phase::kPlaying) {
      if (now < viewer->keysLineUntil) continue;
      viewer->keysLine = false;
      unlistStarting(server, viewer);
      regroup(server, viewer);
      continue;
    }
    advance(server, viewer, now);
    if (!viewer->closed && !viewer->control.empty()) flush(server, viewer);
  }
}

// Arms the sweep while there is anything to sweep.
void armSweep(Server* server) {
  if (server->sweeping || server->starting.empty()) return;
  server->sweeping = true;
  server->sweepTimer.expires_after(std::chrono::nanoseconds(kSweepInterval));
  server->sweepTimer.async_wait([server](const std::error_code& error) {
    server->sweeping = false;
    if (error) return;
    sweep(server);
    armSweep(server);
  });
}

// Once a second over every viewer: a fresh input budget, and those that
// took nothing of what waits for them for too long dropped.
void housekeeping(Server* server) {
  const int64_t now = PACENow();
  SERVELogFlush(&server->log);
  for (size_t i = server->viewers.size(); i-- > 0;) {
    Viewer* viewer = server->viewers[i].get();
    viewer->inputLeft = kInputPerSecond;
    const bool waiting =
        viewer->pending != nullptr || !viewer->control.empty();
    if (waiting && now - viewer->lastProgress >= server->config->stallLimit) {
      closeViewer(server, viewer, kEndStalled);
    }
  }
  server->houseTimer.expires_after(
      std::chrono::nanoseconds(kHousekeepingInterval));
  server->houseTimer.async_wait([server](const std::error_code& error) {
    if (!error) housekeeping(server);
  });
}

// ---- Stopping ---------------------------------------------------------------------------

// Stops taking viewers and ends every session cleanly; the loop returns
// when the last is closed, goodbyeWait at the latest.
void stop(Server* server, int signal, const char* reason) {
  server->stopping = true;
  server->stopSignal = signal;
  server->stopDeadline = PACENow() + server->config->goodbyeWait;
  server->ticking = false;
  server->frameTimer.cancel();
  for (const std::unique_ptr<Listener>& listener : server->listeners) {
    std::error_code ignored;
    listener->acceptor.close(ignored);
    listener->pause.cancel();
  }
  for (size_t i = server->viewers.size(); i-- > 0;) {
    if (i >= server->viewers.size()) continue;
    endSession(server, server->viewers[i].get(), reason);
  }
  if (server->viewers.empty()) finish(server);
}

// The first stop signal ends every session cleanly; a second one closes
// them at once.
void waitForSignals(Server* server) {
  server->signals.async_wait([server](const std::error_code& error,
                                      int signal) {
    if (error) return;
    if (!server->stopping) {
      stop(server, signal, kEndSignal);
    } else {
      while (!server->viewers.empty()) {
        closeViewer(server, server->viewers.back().get(), kEndSignal);
      }
    }
    waitForSignals(server);
  });
}

// ---- Start-up ------------------------------------------------------------------------------

// As many descriptors as the system lets this process have: each viewer is
// one.
void raiseDescriptorLimit() {
  rlimit limit = {};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  if (limit.rlim_cur == limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
}

// Opens, binds and listens on each address, then names them; false after
// one line naming the first that fails, and nothing else.
bool listenOnAll(Server* server) {
  const SERVEOptions& options = server->config->options;
  for (int32_t i = 0; i < options.listenCount; ++i) {
    const SERVEAddress& address = options.listen[i];
    asio::ip::address ip;
    if (address.family == AF_INET6) {
      asio::ip::address_v6::bytes_type bytes;
      std::copy(address.bytes, address.bytes + bytes.size(), bytes.begin());
      ip = asio::ip::make_address_v6(bytes);
    } else {
      asio::ip::address_v4::bytes_type bytes;
      std::copy(address.bytes, address.bytes + bytes.size(), bytes.begin());
      ip = asio::ip::make_address_v4(bytes);
    }
    const Tcp::endpoint endpoint(ip, static_cast<uint16_t>(address.port));
    auto listener = std::make_unique<Listener>(server->io);
    Tcp::acceptor& acceptor = listener->acceptor;
    std::error_code error;
    acceptor.open(endpoint.protocol(), error);
    if (!error && ip.is_v6()) {
      acceptor.set_option(asio::ip::v6_only(true), error);
    }
    if (!error) acceptor.set_option(Tcp::acceptor::reuse_address(true), error);
    if (!error) acceptor.bind(endpoint, error);
    if (!error) acceptor.listen(Tcp::acceptor::max_listen_connections, error);
    if (error) {
      CLIFailure(kSERVECommandLine.name, "cannot listen on %s: %s",
                 SERVEAddressText(address).c_str(), error.message().c_str());
      return false;
    }
    server->listeners.push_back(std::move(listener));
  }
  for (const std::unique_ptr<Listener>& listener : server->listeners) {
    std::error_code error;
    logLine(server, "listening on %s",
            endpointText(listener->acceptor.local_endpoint(error)).c_str());
  }
  return true;
}

}  // namespace

// The program's times.
SERVEConfig SERVEDefaultConfig(const SERVEOptions& options) {
  return {options,          kSERVERawWait,    kSERVENegotiationLimit,
          kSERVEProbeWait,  kSERVEStallLimit, kSERVEGoodbyeWait,
          kSERVEKeysLineTime};
}

// Listeners, signals and timers on one loop, run until stopped.
int SERVERun(const SERVEConfig& config, int* stopSignal) {
  *stopSignal = 0;
  signal(SIGPIPE, SIG_IGN);
  raiseDescriptorLimit();
  SERVEReserveDescriptor();
  auto server = std::make_unique<Server>();
  server->config = &config;
  if (!config.options.quiet) {
    SERVELogOpen(&server->log, STDERR_FILENO, kSERVECommandLine.name);
  }
  if (!listenOnAll(server.get())) {
    SERVELogClose(&server->log);
    return kCLIExitFailure;
  }
  SERVESenderInit(&server->sender, kSERVESendBatched, kSERVESendBatch);
  server->ringInUse = server->sender.ring != nullptr;
  if (server->ringInUse) {
    logLine(server.get(), "sending frames through io_uring");
  } else {
    logLine(server.get(),
            "cannot use io_uring (%s): sending frames with one send() per "
            "viewer",
            std::strerror(server->sender.error));
  }
  // The shared rule decides which signals are this program's to catch
  // (those whose action the caller left as default); Asio then takes them.
  for (int signal : kDEMOStopSignals) {
    if (DEMOCatchSignal(signal, DEMONoteStopSignal)) {
      server->signals.add(signal);
    }
  }
  waitForSignals(server.get());
  SERVEFramesInit(&server->frames, DEMOSceneState()->canvas);
  DEMOEnterLoop();
  for (const std::unique_ptr<Listener>& listener : server->listeners) {
    startAccept(server.get(), listener.get());
  }
  housekeeping(server.get());
  server->io.run();
  // Every viewer is closed: the handlers still waiting let go of them.
  server->frameTimer.cancel();
  server->sweepTimer.cancel();
  server->houseTimer.cancel();
  server->signals.cancel();
  server->io.restart();
  server->io.run();
  SERVESenderFree(&server->sender);
  SERVELogFlush(&server->log);
  SERVELogClose(&server->log);
  *stopSignal = server->stopSignal;
  return kCLIExitOk;
}
