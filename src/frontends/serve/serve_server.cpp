// serve server — the event loop, the viewers and their frames.
#include "frontends/serve/serve_server.h"

#include <signal.h>        // SIGPIPE
#include <sys/resource.h>  // getrlimit: the limit the log names
#include <sys/socket.h>    // shutdown

#include <algorithm>  // min
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdarg>  // va_list: the log lines
#include <cstdio>   // snprintf: the log lines
#include <cstring>  // strerror
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/stream.hpp>

#include "demo/demo_scene.h"
#include "frontends/cli/cli.h"
#include "frontends/serve/serve_descriptors.h"
#include "frontends/serve/serve_frames.h"
#include "frontends/serve/serve_host_key.h"
#include "frontends/serve/serve_http.h"
#include "frontends/serve/serve_listen.h"
#include "frontends/serve/serve_live.h"
#include "frontends/serve/serve_log.h"
#include "frontends/serve/serve_metrics.h"
#include "frontends/serve/serve_proxy.h"
#include "frontends/serve/serve_sender.h"
#include "frontends/serve/serve_ssh.h"
#include "frontends/serve/serve_telnet.h"
#include "frontends/serve/serve_terminal_types.h"
#include "frontends/serve/serve_transport.h"
#include "frontends/sheet/font_sheet.h"
#include "frontends/signals/signals.h"

namespace asio = boost::asio;
using ErrorCode = boost::system::error_code;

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
constexpr int64_t kSweepInterval = 50 * kPACENanosecondsPerMillisecond;
constexpr int64_t kHousekeepingInterval = kPACENanosecondsPerSecond;
constexpr int64_t kAcceptPause = 100 * kPACENanosecondsPerMillisecond;
constexpr int64_t kShortageGap = kPACENanosecondsPerSecond;  // accepting
                                           // this long without failing ends
                                           // a shortage
constexpr size_t kAddressKeyBytes = 16;    // IPv6 form of any address
constexpr size_t kCacheLineBytes = 64;     // the processor's, for the
                                           // viewers' layout
constexpr size_t kPrefetchAhead = 8;       // viewers fetched ahead of the
                                           // frame loop

constexpr const char* kTooMany =
    "asciidemo-serve: too many viewers; please try again later.\r\n";
constexpr const char* kTooManyHere =
    "asciidemo-serve: too many viewers from your address; please try again "
    "later.\r\n";

// Why connections end, beside the sessions' own reasons, as the log says
// it.
constexpr const char* kEndPeer = "closed by the viewer";
constexpr const char* kEndLost = "connection lost";
constexpr const char* kEndStalled = "took nothing";
constexpr const char* kEndFrames = "frame limit";
constexpr const char* kEndSignal = "server stopped";
constexpr const char* kEndFlood = "answers not read";
constexpr const char* kEndMemory = "out of memory";
constexpr const char* kEndProtocol = "WebSocket protocol broken";
constexpr const char* kEndTooLong = "WebSocket frame too long";

// The metrics' name for each reason the log names.
struct EndName {
  const char* text;
  SERVEEnd end;
};
const EndName kEndNames[] = {
    {kSERVEEndKey, SERVEEnd::kQuitKey},
    {kEndPeer, SERVEEnd::kClosedByViewer},
    {kEndLost, SERVEEnd::kConnectionLost},
    {kEndStalled, SERVEEnd::kStalled},
    {kSERVEEndNegotiation, SERVEEnd::kNegotiationTimeout},
    {kSERVEEndMalformed, SERVEEnd::kMalformedTelnet},
    {kSERVEEndNoCursor, SERVEEnd::kNoCursor},
    {kSERVEEndNoDescriptor, SERVEEnd::kNoDescriptor},
    {kEndFlood, SERVEEnd::kAnswersNotRead},
    {kEndMemory, SERVEEnd::kOutOfMemory},
    {kSERVESshEndNoTerminal, SERVEEnd::kNoTerminal},
    {kSERVESshEndAuth, SERVEEnd::kSshRefused},
    {kSERVESshEndRefusals, SERVEEnd::kSshRefused},
    {kSERVESshEndProtocol, SERVEEnd::kMalformedSsh},
    {kEndFrames, SERVEEnd::kFrameLimit},
    {kEndSignal, SERVEEnd::kServerStopped},
};
constexpr const char* kMetricsPath = "/metrics";
constexpr const char* kHtml = "text/html; charset=utf-8";
constexpr const char* kBinary = "application/octet-stream";
constexpr const char* kPlainText = "text/plain; charset=utf-8";
constexpr int32_t kForbidden = 403;           // HTTP statuses
constexpr int32_t kUpgradeRequired = 426;
constexpr int32_t kUnavailable = 503;
constexpr int64_t kHandshakeTime = 10 * kPACENanosecondsPerSecond;
constexpr int32_t kBrowserConnections = 64;   // HTTP requests at once

// The sets of viewers the sweep looks at, one per wait a session runs.
enum class Wait : uint8_t {
  kStarting,  // negotiating or probing
  kKeysLine,  // playing, with the line of keys shown
  kEnding,    // its goodbye on the way
  kNone,      // in no set
};
constexpr size_t kWaitSets = size_t(Wait::kNone);

// An address as the per-address limit counts it (IPv4 in IPv6 form).
using AddressKey = std::array<uint8_t, kAddressKeyBytes>;

// One viewer. What the frame loop reads and writes for every viewer each
// frame comes first, in the object's first two cache lines (the loop reads
// from closed to the outbox's control, and writes the outbox's shown,
// bytesSent and lastProgress), so that a viewer costs it few cache misses.
struct alignas(kCacheLineBytes) Viewer {
  bool closed = false;                      // gone; handlers still
                                            // holding it do nothing
  bool writeWaiting = false;                // a wait for room is armed
  bool webPlaying = false;                  // a browser taking frames ...
  bool deflate = false;                     // ... compressed
  int fd = -1;                              // the socket's descriptor
  SERVEGroup* group = nullptr;              // while playing (borrowed)
  SERVESsh* ssh = nullptr;                  // its ssh adapter (owned),
                                            // or null: telnet
  SERVEOutbox outbox;                       // what waits to go to it
  size_t index = 0;                         // in Server::viewers
  Tcp::socket socket;                       // the connection
  SERVETelnet telnet = {};                  // its telnet adapter
  SERVESession session = {};                // its session
  Tcp::endpoint peer;                       // who it is
  AddressKey key = {};                      // its address, for the limit
  size_t inputLeft = 0;                     // bytes it may still have
                                            // read through telnet this
                                            // second
  bool peerClosed = false;                  // it sent its end (EOF)
  bool finSent = false;                     // our end sent after goodbye
  Wait listed = Wait::kNone;                // the sweep's set it is in
  SERVETransport transport = SERVETransport::kTelnet;  // how it came
  SERVELiveReader reader = {};              // a browser's: what it sends

  explicit Viewer(Tcp::socket connection) : socket(std::move(connection)) {}
};

using ViewerRef = std::shared_ptr<Viewer>;

// An address listened on, and its pause after running out of descriptors.
struct Listener {
  Tcp::acceptor acceptor;    // the listening socket
  asio::steady_timer pause;  // resumes accepting after a pause
  bool ssh = false;          // its viewers come over ssh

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
  asio::steady_timer sweepTimer{io};        // the sessions' waits
  asio::steady_timer houseTimer{io};        // stalls and input budgets
  asio::signal_set signals{io};             // the stop signals
  std::vector<ViewerRef> viewers;           // every connection
  std::unordered_map<uint64_t, std::shared_ptr<SERVEProxyReading>>
      readings;                             // connections whose PROXY
                                            // header is awaited, by number
  uint64_t readingsBegun = 0;               // the next one's number
  std::array<std::vector<Viewer*>, kWaitSets> waiting;  // by Wait
  std::map<AddressKey, int32_t> perAddress;  // connections by address
  SERVEFrames frames;                       // groups and shared bytes
  SERVESender sender;                       // each frame's sends
  bool ringInUse = false;                   // through io_uring
  // Standard error, unless quiet.
  SERVELog log = {-1, false, SERVELogWay::kWrite, nullptr, {}, 0, 0};
  std::vector<SERVESend> sends;             // this frame's, for a moment
  std::vector<Outgoing> outgoing;           // and whose they are
  std::vector<Outgoing> sshOutgoing;        // this frame's ssh viewers'
  SERVESshHost sshHost = {};                // the ssh side, with --ssh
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
  SERVECounters counters = {};              // the metrics' figures; bytes
                                            // sent: closed viewers' only
  std::vector<std::shared_ptr<SERVEHttp>> http;  // answer for metrics
  std::vector<std::shared_ptr<SERVEHttp>> web;   // the browsers' page
  std::string sheet;                        // the font sheet the page reads
  SERVELive live = {};                      // the browsers' frames
  int32_t handshaking = 0;                  // browsers being upgraded
  char buffer[kReadBytes];                  // what is read, for a moment
};

void flush(Server* server, Viewer* viewer);
void serviceSsh(Server* server, const ViewerRef& self, bool reading);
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
  if (viewer.transport == SERVETransport::kWebSocket) {
    return viewer.deflate ? "browser, deflate" : "browser";
  }
  const SERVESession& session = viewer.session;
  std::string text = session.columns > 0
                         ? std::to_string(session.columns) + "x" +
                               std::to_string(session.rows)
                         : std::string("no size yet");
  text += ", ";
  const char* type = session.type;
  text += type[0] != '\0' ? type : "no type";
  if (session.caps != nullptr && session.caps == SERVEAnsiCaps()) {
    text += type[0] != '\0' ? " (unknown: ansi)" : " (ansi)";
  }
  if (session.sync) text += ", synchronized";
  if (viewer.ssh != nullptr) text += ", ssh";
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

// ---- Viewers: the sweep's sets ---------------------------------------------

// The set a session's waits put the viewer in.
Wait waitOf(const SERVESession& session) {
  if (!SERVESessionWaiting(session)) return Wait::kNone;
  switch (session.phase) {
    case SERVEPhase::kEnding:
      return Wait::kEnding;
    case SERVEPhase::kPlaying:
      return Wait::kKeysLine;
    default:
      return Wait::kStarting;
  }
}

// Out of the sweep's set it is in.
void unlist(Server* server, Viewer* viewer) {
  if (viewer->listed == Wait::kNone) return;
  std::vector<Viewer*>& set = server->waiting[size_t(viewer->listed)];
  viewer->listed = Wait::kNone;
  for (size_t i = 0; i < set.size(); ++i) {
    if (set[i] != viewer) continue;
    set[i] = set.back();
    set.pop_back();
    return;
  }
}

// Into the set its session's waits call for (a few viewers at a time:
// those starting, ending or showing the line of keys).
void relist(Server* server, Viewer* viewer) {
  const Wait wait = waitOf(viewer->session);
  if (wait == viewer->listed) return;
  unlist(server, viewer);
  if (wait == Wait::kNone) return;
  viewer->listed = wait;
  server->waiting[size_t(wait)].push_back(viewer);
  armSweep(server);
}

// ---- Viewers: closing ---------------------------------------------------------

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

// Out of its group: it takes no frames.
void leaveGroup(Server* server, Viewer* viewer) {
  if (viewer->webPlaying) {
    viewer->webPlaying = false;
    --server->playing;
  }
  if (viewer->group == nullptr) return;
  SERVELeave(&server->frames, viewer->group);
  viewer->group = nullptr;
  --server->playing;
}

// The reason the log names as the metrics count it (a text compared, not
// its address: a literal's copies in two files need not be one).
SERVEEnd endOf(const char* reason) {
  if (reason == nullptr) return SERVEEnd::kOther;
  for (const EndName& name : kEndNames) {
    if (std::strcmp(reason, name.text) == 0) return name.end;
  }
  return SERVEEnd::kOther;
}

// A closing viewer counted: gone from the viewers, its end and its bytes
// kept; a negotiation or a stall that ended it is a time-out's refusal too.
void countEnd(Server* server, const Viewer* viewer, const char* reason) {
  SERVECounters& counters = server->counters;
  --counters.viewers[size_t(viewer->transport)];
  counters.bytesSent += viewer->outbox.bytesSent;
  const SERVEEnd end = endOf(reason);
  ++counters.ended[size_t(end)];
  if (end == SERVEEnd::kNegotiationTimeout) {
    ++counters.refused[size_t(SERVERefusal::kNegotiationTimeout)];
  } else if (end == SERVEEnd::kStalled) {
    ++counters.refused[size_t(SERVERefusal::kIdle)];
  }
}

// Closes the connection at once and forgets the viewer (the last thing
// done with it: the object may go with it). An ending session's reason
// stays the one logged.
void closeViewer(Server* server, Viewer* viewer, const char* reason) {
  if (viewer->closed) return;
  viewer->closed = true;
  if (viewer->session.reason != nullptr) reason = viewer->session.reason;
  leaveGroup(server, viewer);
  countEnd(server, viewer, reason);
  const int64_t now = PACENow();
  logLine(server, "%s disconnected: %s, %.1f s, %llu bytes, %s",
          endpointText(viewer->peer).c_str(), describe(*viewer).c_str(),
          secondsBetween(viewer->session.startedAt, now),
          static_cast<unsigned long long>(viewer->outbox.bytesSent), reason);
  const auto count = server->perAddress.find(viewer->key);
  if (count != server->perAddress.end() && --count->second == 0) {
    server->perAddress.erase(count);
  }
  SERVETelnetFree(&viewer->telnet);
  viewer->outbox.pending.reset();
  viewer->outbox.shown.reset();
  ErrorCode ignored;
  if (viewer->ssh != nullptr) {
    // The descriptor is libssh's: Asio lets go of it first.
    viewer->socket.release(ignored);
    SERVESshFree(viewer->ssh);
    viewer->ssh = nullptr;
  }
  viewer->socket.close(ignored);
  unlist(server, viewer);
  std::vector<ViewerRef>& all = server->viewers;
  const size_t index = viewer->index;
  all.back()->index = index;
  std::swap(all[index], all.back());
  all.pop_back();  // may destroy the viewer
  if (server->stopping && all.empty()) finish(server);
}

// ---- Viewers: sending ---------------------------------------------------------

// Watches for room in the viewer's socket, then sends what waits.
void armWrite(Server* server, Viewer* viewer) {
  if (viewer->writeWaiting) return;
  viewer->writeWaiting = true;
  ViewerRef self = server->viewers[viewer->index];
  viewer->socket.async_wait(Tcp::socket::wait_write,
                            [server, self](const ErrorCode& error) {
                              self->writeWaiting = false;
                              if (error || self->closed) return;
                              if (self->ssh != nullptr) {
                                serviceSsh(server, self, false);
                              } else {
                                flush(server, self.get());
                              }
                            });
}

// A session whose goodbye is out: our end of the connection follows, and
// it closes once the viewer has closed its end.
void afterGoodbye(Server* server, Viewer* viewer) {
  if (!viewer->finSent) {
    viewer->finSent = true;
    if (viewer->ssh == nullptr) {
      shutdown(viewer->fd, SHUT_WR);
    } else if (!SERVESshFinish(viewer->ssh)) {
      viewer->peerClosed = true;  // no channel of its to wait for
    }
  }
  if (viewer->peerClosed) closeViewer(server, viewer, kEndPeer);
}

// How far the viewer's bytes went: a socket that took what it could is
// watched for room, one that failed is closed. Whether all of them went.
bool moved(Server* server, Viewer* viewer, SERVEMoved how) {
  if (how == SERVEMoved::kFull) armWrite(server, viewer);
  if (how == SERVEMoved::kFailed) closeViewer(server, viewer, kEndLost);
  return how == SERVEMoved::kAll;
}

// Over ssh: the rest of a frame, then the own bytes, as far as the
// channel's window takes them; libssh sends them on as the socket takes
// them, and is watched for room while it holds any.
void flushSsh(Server* server, Viewer* viewer) {
  SERVEOutbox& box = viewer->outbox;
  const int64_t now = PACENow();
  bool room = true;
  if (box.pending != nullptr) {
    const std::string& bytes = box.pending->bytes;
    const long wrote = SERVESshWrite(viewer->ssh, bytes.data() + box.offset,
                                     bytes.size() - box.offset);
    if (wrote < 0) {
      closeViewer(server, viewer, kEndLost);
      return;
    }
    box.offset += size_t(wrote);
    box.bytesSent += uint64_t(wrote);
    if (wrote > 0) box.lastProgress = now;
    room = box.offset == bytes.size();
    if (room) {
      box.shown = box.pending->target;
      box.pending.reset();
      box.offset = 0;
    }
  }
  if (room && !box.control.empty()) {
    const long wrote =
        SERVESshWrite(viewer->ssh, box.control.data(), box.control.size());
    if (wrote < 0) {
      closeViewer(server, viewer, kEndLost);
      return;
    }
    box.control.erase(0, size_t(wrote));
    box.bytesSent += uint64_t(wrote);
    if (wrote > 0) box.lastProgress = now;
  }
  if (SERVESshBlocked(viewer->ssh)) {
    armWrite(server, viewer);
    return;
  }
  if (viewer->session.phase != SERVEPhase::kEnding) return;
  // A goodbye that cannot go (no show runs) is dropped.
  if (!SERVESshRunning(viewer->ssh)) box.control.clear();
  if (!SERVEOutboxWaiting(box)) afterGoodbye(server, viewer);
}

// Sends what waits for the viewer as far as the socket takes it; waits for
// room when it is full. May close the viewer.
void flush(Server* server, Viewer* viewer) {
  if (viewer->ssh != nullptr) {
    flushSsh(server, viewer);
    return;
  }
  const SERVEMoved how =
      SERVEOutboxFlush(&viewer->outbox, viewer->fd, PACENow());
  if (moved(server, viewer, how) &&
      viewer->session.phase == SERVEPhase::kEnding) {
    afterGoodbye(server, viewer);
  }
}

// ---- Viewers: sessions --------------------------------------------------------

// What a session step sees now.
SERVEMoment momentOf(const Server* server) {
  return {PACENow(), server->frames.canvas,
          SERVEFrameShown(&server->frames)};
}

// The viewer in the group of its size, kind and look (a look that did not
// change keeps it where it is).
void regroup(Server* server, Viewer* viewer) {
  const SERVESession& session = viewer->session;
  SERVEGroup* old = viewer->group;
  viewer->group =
      SERVEJoin(&server->frames, session.columns, session.rows, session.caps,
                session.sync, {session.view, session.keysLine});
  if (old != nullptr) {
    SERVELeave(&server->frames, old);
  } else {
    ++server->playing;
  }
}

// Carries out what a session step asks of the server, then sends the
// terminal bytes it gave, after what waits, as telnet data.
void act(Server* server, Viewer* viewer, SERVEStep step,
         const std::string& bytes) {
  if (step == SERVEStep::kClose) {
    closeViewer(server, viewer, viewer->session.reason);
    return;
  }
  if (step == SERVEStep::kPlay || step == SERVEStep::kRegroup) {
    regroup(server, viewer);
  }
  if (step == SERVEStep::kEnd) leaveGroup(server, viewer);
  if (step == SERVEStep::kPlay) {
    logLine(server, "%s connected: %s", endpointText(viewer->peer).c_str(),
            describe(*viewer).c_str());
  }
  relist(server, viewer);
  if (viewer->ssh != nullptr) {
    viewer->outbox.control += bytes;
  } else {
    SERVEEscapeData(bytes.data(), bytes.size(), &viewer->outbox.control);
  }
  if (step == SERVEStep::kEnd || step == SERVEStep::kPlay ||
      !viewer->outbox.control.empty()) {
    flush(server, viewer);
  }
  if (step == SERVEStep::kPlay && !viewer->closed) ensureTicking(server);
}

// Ends the session cleanly: the terminal as it was, a goodbye line (for a
// browser, a close frame instead), then the connection closed once the
// viewer has them (or after goodbyeWait).
void endSession(Server* server, Viewer* viewer, const char* reason) {
  if (viewer->closed || viewer->session.phase == SERVEPhase::kEnding) return;
  std::string bytes;
  const SERVEStep step =
      SERVESessionEnd(&viewer->session, reason, PACENow(), &bytes);
  if (viewer->transport == SERVETransport::kWebSocket) {
    SERVELiveCloseOnce(&viewer->reader, kSERVELiveGoingAway,
                       &viewer->outbox.control);
    bytes.clear();
  }
  act(server, viewer, step, bytes);
}

// A browser's bytes through its reader: a ping answered, a close or a
// broken frame ending it.
void receiveWeb(Server* server, Viewer* viewer, const char* bytes,
                size_t count) {
  std::string& control = viewer->outbox.control;
  const SERVELiveInput input =
      SERVELiveRead(&viewer->reader, bytes, count, &control);
  if (control.size() > kControlLimit) {
    closeViewer(server, viewer, kEndFlood);
    return;
  }
  if (input == SERVELiveInput::kClosed) {
    endSession(server, viewer, kEndPeer);
  } else if (input == SERVELiveInput::kRefused) {
    endSession(server, viewer,
               viewer->reader.code == kSERVELiveTooBig ? kEndTooLong
                                                       : kEndProtocol);
  } else if (!control.empty()) {
    flush(server, viewer);
  }
}

// Bytes from the viewer through its telnet adapter into its session, and
// what they lead to.
void receive(Server* server, Viewer* viewer, const char* bytes, size_t count) {
  if (viewer->session.phase == SERVEPhase::kEnding) return;
  if (viewer->transport == SERVETransport::kWebSocket) {
    receiveWeb(server, viewer, bytes, count);
    return;
  }
  SERVETelnetReceive(&viewer->telnet, bytes, count, &viewer->session,
                     &viewer->outbox.control);
  if (viewer->outbox.control.size() > kControlLimit) {
    closeViewer(server, viewer, kEndFlood);
    return;
  }
  std::string reply;
  const SERVEStep step =
      SERVESessionReceived(&viewer->session, momentOf(server), &reply);
  act(server, viewer, step, reply);
}

// ---- Viewers: reading ---------------------------------------------------------

void armRead(Server* server, const ViewerRef& viewer);

// The viewer closed its end: an ending session closes once its goodbye is
// out, any other ends.
void peerClosed(Server* server, Viewer* viewer) {
  viewer->peerClosed = true;
  if (viewer->session.phase != SERVEPhase::kEnding) {
    endSession(server, viewer, kEndPeer);
  } else if (viewer->finSent) {
    closeViewer(server, viewer, kEndPeer);
  }
}

// Reads what the viewer sent until the socket is empty, a few buffers at a
// time: within its budget through telnet, beyond it dropped unread (a
// browser's all through its reader, which skips payloads unread and must
// see every header).
void readFrom(Server* server, const ViewerRef& self) {
  Viewer* viewer = self.get();
  for (int32_t turn = 0; turn < kReadsPerTurn; ++turn) {
    const bool parse = viewer->transport == SERVETransport::kWebSocket || viewer->inputLeft > 0;
    const size_t size =
        parse && viewer->inputLeft < kReadBytes ? viewer->inputLeft
                                                : kReadBytes;
    size_t got = 0;
    switch (SERVEReadSome(viewer->fd, server->buffer, size, !parse, &got)) {
      case SERVERead::kData:
        if (!parse) continue;
        viewer->inputLeft -= std::min(got, viewer->inputLeft);
        receive(server, viewer, server->buffer, got);
        if (viewer->closed) return;
        continue;
      case SERVERead::kEmpty:
        armRead(server, self);
        return;
      case SERVERead::kClosed:
        peerClosed(server, viewer);
        return;
      case SERVERead::kFailed:
        closeViewer(server, viewer, kEndLost);
        return;
    }
  }
  // More may wait: the others get their turn first.
  asio::post(server->io, [server, self] {
    if (!self->closed) readFrom(server, self);
  });
}

// Waits until the viewer sends something.
void armRead(Server* server, const ViewerRef& viewer) {
  viewer->socket.async_wait(Tcp::socket::wait_read,
                            [server, viewer](const ErrorCode& error) {
                              if (error || viewer->closed) return;
                              if (viewer->ssh != nullptr) {
                                serviceSsh(server, viewer, true);
                              } else {
                                readFrom(server, viewer);
                              }
                            });
}

// An ssh viewer's socket is ready (for reading, or for writing): libssh
// handles what came and sends what it holds, the session steps, and what
// waits goes out. Reading goes on while more may wait, the others getting
// their turn first.
void serviceSsh(Server* server, const ViewerRef& self, bool reading) {
  Viewer* viewer = self.get();
  bool more = false;
  const char* why = nullptr;
  switch (SERVESshReceive(viewer->ssh, &more, &why)) {
    case SERVESshNews::kRefused:
    case SERVESshNews::kFailed:
      closeViewer(server, viewer, why);
      return;
    case SERVESshNews::kNoTerminal: {
      // The adapter told the client; no goodbye for a client without a
      // terminal, and nothing to wait for once the channel's close is out.
      std::string dropped;
      act(server, viewer,
          SERVESessionEnd(&viewer->session, kSERVESshEndNoTerminal,
                          PACENow(), &dropped),
          std::string());
      if (viewer->closed) return;
      break;
    }
    case SERVESshNews::kPeerClosed:
      peerClosed(server, viewer);
      if (viewer->closed) return;
      break;
    case SERVESshNews::kNone:
      break;
  }
  if (viewer->session.phase != SERVEPhase::kEnding) {
    std::string reply;
    act(server, viewer,
        SERVESessionReceived(&viewer->session, momentOf(server), &reply),
        reply);
    if (viewer->closed) return;
  }
  flushSsh(server, viewer);
  if (viewer->closed || !reading) return;
  if (!more) {
    armRead(server, self);
    return;
  }
  asio::post(server->io, [server, self] {
    if (!self->closed) serviceSsh(server, self, true);
  });
}

// ---- Connections --------------------------------------------------------------

// Refuses a connection over a limit: one line to it, and closed.
void refuse(Server* server, Tcp::socket* socket, const Tcp::endpoint& peer,
            const char* line, const char* why) {
  SERVERefuseWith(socket->native_handle(), line);
  logLine(server, "%s refused: %s", endpointText(peer).c_str(), why);
  ErrorCode ignored;
  socket->close(ignored);
}

// Whether the viewers, with the connections whose PROXY header is awaited
// and the browsers being upgraded, are as many as allowed.
bool full(const Server* server) {
  return server->viewers.size() + server->readings.size() +
             size_t(server->handshaking) >=
         size_t(server->config->options.maxViewers);
}

// The line turning a connection from the address away, counted, when a
// limit is reached; null otherwise.
const char* limitReached(Server* server, const AddressKey& key) {
  const SERVEOptions& options = server->config->options;
  if (full(server)) {
    ++server->counters.refused[size_t(SERVERefusal::kLimit)];
    return kTooMany;
  }
  const auto count = server->perAddress.find(key);
  if (count != server->perAddress.end() &&
      count->second >= options.maxPerAddress) {
    ++server->counters.refused[size_t(SERVERefusal::kPerAddress)];
    return kTooManyHere;
  }
  return nullptr;
}

// Whether the connection is over a limit: refused then.
bool overLimit(Server* server, Tcp::socket* socket, const Tcp::endpoint& peer,
               const AddressKey& key) {
  const char* line = limitReached(server, key);
  if (line == nullptr) return false;
  refuse(server, socket, peer, line,
         line == kTooMany ? "too many viewers"
                          : "too many viewers from the address");
  return true;
}

// A viewer for the connection, counted among the viewers and its address's.
Viewer* addViewer(Server* server, Tcp::socket socket,
                  const Tcp::endpoint& peer, const AddressKey& key,
                  SERVETransport transport) {
  const int fd = socket.native_handle();
  SERVETuneSocket(fd);
  ErrorCode ignored;
  socket.non_blocking(true, ignored);
  ViewerRef viewer = std::make_shared<Viewer>(std::move(socket));
  const int64_t now = PACENow();
  viewer->fd = fd;
  viewer->peer = peer;
  viewer->key = key;
  viewer->transport = transport;
  viewer->outbox.lastProgress = now;
  viewer->inputLeft = kInputPerSecond;
  viewer->index = server->viewers.size();
  SERVESessionStart(&viewer->session, &server->config->times, now);
  server->viewers.push_back(viewer);
  ++server->perAddress[key];
  ++server->counters.accepted;
  ++server->counters.viewers[size_t(transport)];
  return viewer.get();
}

// ---- Browsers -------------------------------------------------------------------

// An upgraded connection as a viewer: its frames from the browsers' group
// at once (it needs no negotiation: its session starts playing), what it
// sends read by its reader.
void startBrowser(Server* server, Tcp::socket socket,
                  const Tcp::endpoint& peer, const AddressKey& key,
                  bool deflate) {
  Viewer* viewer = addViewer(server, std::move(socket), peer, key,
                             SERVETransport::kWebSocket);
  viewer->deflate = deflate;
  SERVELiveReaderInit(&viewer->reader, deflate);
  // Its session plays from the start: it ends as any other (its terminal
  // bytes, for a terminal it does not have, dropped for a close frame).
  viewer->session.phase = SERVEPhase::kPlaying;
  viewer->session.caps = SERVEAnsiCaps();
  viewer->webPlaying = true;
  ++server->playing;
  logLine(server, "%s connected: %s", endpointText(peer).c_str(),
          describe(*viewer).c_str());
  armRead(server, server->viewers[viewer->index]);
  ensureTicking(server);
}

// Whether a browser's Origin may watch (any, without --http-origin).
bool originAllowed(const Server* server, const SERVEHttpRequest& request) {
  const SERVEOptions& options = server->config->options;
  if (options.httpOriginCount == 0) return true;
  const auto origin = request.find(boost::beast::http::field::origin);
  if (origin == request.end()) return false;
  for (int32_t i = 0; i < options.httpOriginCount; ++i) {
    if (origin->value() == options.httpOrigins[i]) return true;
  }
  return false;
}

// A WebSocket upgrade to /live from the client at peer: refused by origin
// or by the viewer limits, else Beast answers the handshake (within
// kHandshakeTime) and the socket becomes a viewer's.
bool takeBrowser(Server* server, const Tcp::endpoint& peer,
                 Tcp::socket* socket, SERVEHttpRequest* request,
                 SERVEHttpResponse* refusal) {
  if (server->stopping) {
    *refusal = {kUnavailable, kPlainText, kTooMany};
    return false;
  }
  if (!originAllowed(server, *request)) {
    *refusal = {kForbidden, kPlainText, "origin not allowed\n"};
    return false;
  }
  const AddressKey key = keyOf(peer);
  if (const char* line = limitReached(server, key)) {
    logLine(server, "%s refused: %s", endpointText(peer).c_str(),
            line == kTooMany ? "too many viewers"
                             : "too many viewers from the address");
    *refusal = {kUnavailable, kPlainText, line};
    return false;
  }
  namespace websocket = boost::beast::websocket;
  using Stream = websocket::stream<boost::beast::tcp_stream, false>;
  auto stream = std::make_shared<Stream>(std::move(*socket));
  stream->set_option(websocket::stream_base::timeout{
      std::chrono::nanoseconds(kHandshakeTime),
      websocket::stream_base::none(), false});
  const auto offer =
      request->find(boost::beast::http::field::sec_websocket_extensions);
  const bool deflate =
      offer != request->end() && SERVELiveOffersDeflate(offer->value());
  if (deflate) {
    stream->set_option(websocket::stream_base::decorator(
        [](websocket::response_type& response) {
          response.set(boost::beast::http::field::sec_websocket_extensions,
                       kSERVELiveDeflateAnswer);
        }));
  }
  ++server->handshaking;
  ++server->perAddress[key];
  stream->async_accept(
      *request,
      [server, stream, peer, key, deflate](const ErrorCode& failed) {
        --server->handshaking;
        const auto count = server->perAddress.find(key);
        if (--count->second == 0) server->perAddress.erase(count);
        if (failed || server->stopping) return;
        startBrowser(server, stream->next_layer().release_socket(), peer,
                     key, deflate);
      });
  return true;
}

// The telnet negotiation's requests out, then the bytes that came with the
// connection's PROXY header (early), then the viewer's bytes read as they
// come.
void startSession(Server* server, Viewer* viewer, const std::string& early) {
  const ViewerRef hold = server->viewers[viewer->index];  // kept alive
  if (!SERVETelnetStart(&viewer->telnet, &viewer->outbox.control)) {
    closeViewer(server, viewer, kEndMemory);
    return;
  }
  relist(server, viewer);
  flush(server, viewer);
  if (!viewer->closed && !early.empty()) {
    viewer->inputLeft -= early.size();  // far below a second's budget
    receive(server, viewer, early.data(), early.size());
  }
  if (!viewer->closed) armRead(server, hold);
}

// The ssh key exchange begins; the viewer's packets are read as they
// come.
void startSshSession(Server* server, Viewer* viewer) {
  viewer->ssh = SERVESshStart(&server->sshHost, viewer->fd, &viewer->session);
  if (viewer->ssh == nullptr) {
    ErrorCode ignored;
    viewer->socket.release(ignored);  // closed with libssh's failure
    closeViewer(server, viewer, kEndMemory);
    return;
  }
  relist(server, viewer);
  flush(server, viewer);
  if (!viewer->closed) armRead(server, server->viewers[viewer->index]);
}

// A connection from the viewer at peer: refused over a limit, else a
// viewer whose session starts at once, over ssh or telnet as its listener
// says.
void admit(Server* server, Tcp::socket socket, const Tcp::endpoint& peer,
           const std::string& early, bool ssh) {
  const AddressKey key = keyOf(peer);
  if (overLimit(server, &socket, peer, key)) return;
  Viewer* viewer = addViewer(server, std::move(socket), peer, key,
                             ssh ? SERVETransport::kSsh
                                 : SERVETransport::kTelnet);
  if (ssh) {
    startSshSession(server, viewer);
  } else {
    startSession(server, viewer, early);
  }
}

// A connection's PROXY header read: the viewer it names admitted, unless
// the server is stopping; a connection closed for want of one logged.
void proxied(Server* server, uint64_t number, const Tcp::endpoint& peer,
             Tcp::socket socket, SERVEProxyOutcome outcome, bool ssh) {
  server->readings.erase(number);
  if (outcome.problem != nullptr) {
    if (outcome.problem != kSERVEProxyStopped) {
      logLine(server, "%s closed: %s", endpointText(peer).c_str(),
              outcome.problem);
      ++server->counters.refused[size_t(SERVERefusal::kProxyHeader)];
    }
    return;
  }
  if (server->stopping) return;  // the socket closes as it goes
  admit(server, std::move(socket), outcome.client, outcome.after, ssh);
}

// A new connection: with --proxy-protocol its header read first, the
// connection counted among the viewers meanwhile (so that connections
// sending nothing cannot pile up past the limit); else admitted at once.
// libssh reads an ssh viewer's socket itself and cannot be handed bytes
// read already, so an ssh connection's bytes after its header stay unread.
void accepted(Server* server, Tcp::socket socket, bool ssh) {
  ErrorCode error;
  const Tcp::endpoint peer = socket.remote_endpoint(error);
  if (error) return;
  if (!server->config->options.proxyProtocol) {
    admit(server, std::move(socket), peer, {}, ssh);
    return;
  }
  if (full(server)) {
    refuse(server, &socket, peer, kTooMany, "too many viewers");
    ++server->counters.refused[size_t(SERVERefusal::kLimit)];
    return;
  }
  const uint64_t number = server->readingsBegun++;
  server->readings[number] = SERVEProxyReadHeader(
      std::move(socket), server->config->proxyWait,
      ssh ? SERVEProxyAfter::kLeft : SERVEProxyAfter::kRead,
      [server, number, peer, ssh](Tcp::socket connection,
                                  SERVEProxyOutcome outcome) {
        proxied(server, number, peer, std::move(connection),
                std::move(outcome), ssh);
      });
}

// Whether accept failed for want of descriptors or memory: waiting helps,
// trying again at once would only spin.
bool outOfResources(const ErrorCode& error) {
  return error == asio::error::no_descriptors || error.value() == ENFILE ||
         error == asio::error::no_buffer_space ||
         error == asio::error::no_memory;
}

// Says what accepting ran out of, once a shortage: while the server is at
// its limit, accept fails again at every try (the kernel wants the new
// descriptor before it looks for a connection), so a shortage lasts until
// kShortageGap passes without a failure.
void logShortage(Server* server, const ErrorCode& error) {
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

void startAccept(Server* server, Listener* listener);

// Accepting on the listener waits kAcceptPause, then goes on.
void pauseAccepting(Server* server, Listener* listener) {
  listener->pause.expires_after(std::chrono::nanoseconds(kAcceptPause));
  listener->pause.async_wait([server, listener](const ErrorCode& error) {
    if (!error && !server->stopping) startAccept(server, listener);
  });
}

// Accepts connections on the listener, one after another.
void startAccept(Server* server, Listener* listener) {
  listener->acceptor.async_accept(
      [server, listener](const ErrorCode& error, Tcp::socket socket) {
        if (error == asio::error::operation_aborted || server->stopping) {
          return;
        }
        if (error && outOfResources(error)) {
          logShortage(server, error);
          pauseAccepting(server, listener);
          return;
        }
        if (!error) accepted(server, std::move(socket), listener->ssh);
        startAccept(server, listener);
      });
}

// ---- Frames ---------------------------------------------------------------------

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

// The frame's sends: each playing viewer with nothing waiting, its group's
// bytes from the picture it shows, with plain pointers to the bytes in
// their groups' tables (which hold them for the frame). A viewer with
// bytes waiting skips the frame.
void gatherSends(Server* server, int64_t now) {
  std::vector<SERVESend>& sends = server->sends;
  std::vector<Outgoing>& outgoing = server->outgoing;
  sends.clear();
  outgoing.clear();
  server->sshOutgoing.clear();
  const std::vector<ViewerRef>& viewers = server->viewers;
  // Counted here and added once: the loop's own counters stay in registers.
  uint64_t skipped = 0;
  uint64_t given = 0;
  const int64_t encodings =
      server->frames.encodings + server->live.encodings;
  const int32_t watching = int32_t(viewers.size());
  for (size_t i = 0; i < viewers.size(); ++i) {
    Viewer* viewer = viewers[i].get();
    if (i + kPrefetchAhead < viewers.size()) {
      prefetchViewer(viewers[i + kPrefetchAhead].get());
    }
    if (viewer->group == nullptr && !viewer->webPlaying) continue;
    if (SERVEOutboxWaiting(viewer->outbox)) {
      ++skipped;
      continue;
    }
    ++given;
    const std::shared_ptr<const SERVEBytes>& bytes =
        viewer->webPlaying
            ? SERVELiveBytesFor(&server->live, &server->frames, watching,
                                viewer->outbox.shown, viewer->deflate)
            : SERVEBytesFor(&server->frames, viewer->group,
                            viewer->outbox.shown);
    if (bytes->bytes.empty()) {
      viewer->outbox.shown = bytes->target;
      if (viewer->ssh != nullptr) viewer->outbox.lastProgress = now;
      continue;
    }
    if (viewer->ssh != nullptr) {
      server->sshOutgoing.push_back({viewer, &bytes});
      continue;
    }
    sends.push_back({viewer->fd, bytes->bytes.data(), bytes->bytes.size(), 0});
    outgoing.push_back({viewer, &bytes});
  }
  // Every viewer given bytes its group did not make for it alone.
  const uint64_t made = uint64_t(
      server->frames.encodings + server->live.encodings - encodings);
  SERVECounters& counters = server->counters;
  counters.viewerFramesSkipped += skipped;
  counters.viewerFramesSent += given;
  counters.sharedEncodings += given - made;
}

// Each viewer takes what its socket took: all of it (it shows the new
// picture), part or none (the rest waits, and the socket is watched for
// room), or an error (closed). Closing a viewer drops no bytes another one
// here still needs: a group goes with its last member.
void settleSends(Server* server, int64_t now) {
  const std::vector<SERVESend>& sends = server->sends;
  const std::vector<Outgoing>& outgoing = server->outgoing;
  for (size_t i = 0; i < sends.size(); ++i) {
    Viewer* viewer = outgoing[i].viewer;
    if (i + kPrefetchAhead < sends.size()) {
      prefetchViewer(outgoing[i + kPrefetchAhead].viewer);
    }
    moved(server, viewer,
          SERVEOutboxSent(&viewer->outbox, sends[i], *outgoing[i].bytes, now));
  }
}

// Each ssh viewer's frame into its channel, when its window takes all of
// it and libssh holds nothing back for it (it skips the frame otherwise,
// as a telnet viewer whose socket is full does): libssh encrypts it for
// the viewer's connection and sends what the socket takes. The bytes are
// the group's, shared with its telnet viewers: their telnet escapes differ
// from plain data only by a NUL after a bare carriage return, which
// terminals ignore (0xFF, whose escape doubles it, is no byte of UTF-8).
void sendSshFrames(Server* server, int64_t now) {
  for (const Outgoing& out : server->sshOutgoing) {
    Viewer* viewer = out.viewer;
    const std::shared_ptr<const SERVEBytes>& bytes = *out.bytes;
    const size_t size = bytes->bytes.size();
    if (SERVESshRoom(viewer->ssh) < size) continue;
    const long wrote = SERVESshWrite(viewer->ssh, bytes->bytes.data(), size);
    if (wrote < 0) {
      closeViewer(server, viewer, kEndLost);
      continue;
    }
    SERVEOutbox& box = viewer->outbox;
    box.bytesSent += uint64_t(wrote);
    box.lastProgress = now;
    if (size_t(wrote) == size) {
      box.shown = bytes->target;
    } else {
      box.pending = bytes;
      box.offset = size_t(wrote);
    }
    if (SERVESshBlocked(viewer->ssh)) armWrite(server, viewer);
  }
}

// The server's front end for the composed frame: the sends gathered, all
// made at once (serve_sender.h), then settled.
void sendFrame(void* context) {
  Server* server = static_cast<Server*>(context);
  SERVEFrameComposed(&server->frames);
  const int64_t now = PACENow();
  gatherSends(server, now);
  SERVESendAll(&server->sender, server->sends.data(), server->sends.size());
  if (server->ringInUse && server->sender.ring == nullptr) ringLost(server);
  settleSends(server, now);
  sendSshFrames(server, now);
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
  ++server->counters.framesComposed;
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
  server->frameTimer.async_wait([server](const ErrorCode& error) {
    if (!error) frame(server);
  });
}

// ---- Timers ------------------------------------------------------------------------------

// Every kSweepInterval while some sessions have a wait running: each of
// them told the time; an ending one is closed at the latest when a stop's
// deadline passes.
void sweep(Server* server) {
  const SERVEMoment moment = momentOf(server);
  for (std::vector<Viewer*>& set : server->waiting) {
    for (size_t i = set.size(); i-- > 0;) {
      if (i >= set.size()) continue;  // the set shrank by more than one
      const ViewerRef hold = server->viewers[set[i]->index];  // kept alive
      Viewer* viewer = hold.get();
      const bool ending = viewer->session.phase == SERVEPhase::kEnding;
      if (ending && server->stopping && moment.now >= server->stopDeadline) {
        closeViewer(server, viewer, viewer->session.reason);
        continue;
      }
      std::string bytes;
      act(server, viewer, SERVESessionTick(&viewer->session, moment, &bytes),
          bytes);
    }
  }
}

// Arms the sweep while there is anything to sweep.
void armSweep(Server* server) {
  if (server->sweeping) return;
  bool any = false;
  for (const std::vector<Viewer*>& set : server->waiting) {
    any = any || !set.empty();
  }
  if (!any) return;
  server->sweeping = true;
  server->sweepTimer.expires_after(std::chrono::nanoseconds(kSweepInterval));
  server->sweepTimer.async_wait([server](const ErrorCode& error) {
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
    const SERVEOutbox& outbox = viewer->outbox;
    // An ssh viewer may hold nothing back and still take nothing: its
    // window closed.
    const bool behind = viewer->ssh != nullptr ? viewer->group != nullptr
                                               : SERVEOutboxWaiting(outbox);
    if (behind && now - outbox.lastProgress >= server->config->stallLimit) {
      closeViewer(server, viewer, kEndStalled);
    }
  }
  server->houseTimer.expires_after(
      std::chrono::nanoseconds(kHousekeepingInterval));
  server->houseTimer.async_wait([server](const ErrorCode& error) {
    if (!error) housekeeping(server);
  });
}

// ---- Stopping ---------------------------------------------------------------------------

// Stops taking viewers and ends every session cleanly; the loop returns
// when the last is closed, goodbyeWait at the latest.
void stop(Server* server, int signal, const char* reason) {
  server->stopping = true;
  server->stopSignal = signal;
  server->stopDeadline = PACENow() + server->config->times.goodbyeWait;
  server->ticking = false;
  server->frameTimer.cancel();
  for (const std::unique_ptr<Listener>& listener : server->listeners) {
    ErrorCode ignored;
    listener->acceptor.close(ignored);
    listener->pause.cancel();
  }
  for (const auto& reading : server->readings) {
    SERVEProxyStop(reading.second.get());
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
  server->signals.async_wait([server](const ErrorCode& error,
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

// ---- Start-up -------------------------------------------------------------------

// Resolves each address as written, telnet's then ssh's, opens, binds and
// listens on every address it names (a name's addresses on one port, the
// first one's free port when given 0), then names them; false after one
// line naming the first that cannot be resolved or listened on, and
// nothing else.
bool listenOnAll(Server* server) {
  const SERVEOptions& options = server->config->options;
  for (int32_t i = 0; i < options.listenCount + options.sshCount; ++i) {
    const bool ssh = i >= options.listenCount;
    const SERVEListenAddress& written =
        ssh ? options.ssh[i - options.listenCount] : options.listen[i];
    std::vector<SERVEAddress> addresses;
    std::string problem;
    if (!SERVEResolve(written, &addresses, &problem)) {
      CLIFailure(kSERVECommandLine.name, "cannot resolve '%s': %s",
                 written.host, problem.c_str());
      return false;
    }
    int32_t port = written.port;
    for (SERVEAddress address : addresses) {
      address.port = port;
      auto listener = std::make_unique<Listener>(server->io);
      listener->ssh = ssh;
      const ErrorCode error = SERVEListenOn(address, &listener->acceptor);
      if (error) {
        CLIFailure(kSERVECommandLine.name, "cannot listen on %s: %s",
                   SERVEAddressText(address).c_str(),
                   error.message().c_str());
        return false;
      }
      ErrorCode ignored;
      port = listener->acceptor.local_endpoint(ignored).port();
      server->listeners.push_back(std::move(listener));
    }
  }
  for (const std::unique_ptr<Listener>& listener : server->listeners) {
    ErrorCode error;
    logLine(server, "listening on %s%s",
            endpointText(listener->acceptor.local_endpoint(error)).c_str(),
            listener->ssh ? " (ssh)" : "");
  }
  return true;
}

// With --ssh: the host key read or made, and its fingerprint said for the
// operator to publish; false after one line.
bool startSsh(Server* server) {
  const SERVEOptions& options = server->config->options;
  if (options.sshCount == 0) return true;
  ssh_key_struct* key = SERVELoadHostKey(options.hostKey);
  if (key == nullptr) return false;
  const std::string fingerprint = SERVEHostKeyFingerprint(key);
  if (!SERVESshHostStart(&server->sshHost, key)) {
    CLIFailure(kSERVECommandLine.name, "libssh refused the host key");
    return false;
  }
  logLine(server, "ssh host key ED25519 %s", fingerprint.c_str());
  return true;
}


// The metrics' text now: the counters with the bytes the open viewers'
// sockets took so far, the log's drops and the process's figures.
SERVEHttpResponse metricsResponse(const Server* server) {
  SERVECounters counters = server->counters;
  for (const ViewerRef& viewer : server->viewers) {
    counters.bytesSent += viewer->outbox.bytesSent;
  }
  counters.logLinesDropped = server->log.droppedTotal;
  return {kSERVEHttpOk, kSERVEMetricsContentType,
          SERVEMetricsText(counters, SERVEReadProcessFigures())};
}

// HTTP servers answering with routes on every address written names
// (resolved and on one port as --listen's are), added to *servers, once the
// loop runs; false after one line naming what they are for when it cannot
// be resolved or listened on.
bool openHttp(Server* server, const SERVEListenAddress& written,
              const std::vector<SERVEHttpRoute>& routes,
              const SERVEHttpLimits& limits, const char* purpose,
              std::vector<std::shared_ptr<SERVEHttp>>* servers) {
  std::vector<SERVEAddress> addresses;
  std::string problem;
  if (!SERVEResolve(written, &addresses, &problem)) {
    CLIFailure(kSERVECommandLine.name, "cannot resolve '%s' for %s: %s",
               written.host, purpose, problem.c_str());
    return false;
  }
  int32_t port = written.port;
  for (SERVEAddress address : addresses) {
    address.port = port;
    std::shared_ptr<SERVEHttp> http =
        SERVEHttpOpen(server->io, address, routes, limits, &problem);
    if (http == nullptr) {
      CLIFailure(kSERVECommandLine.name, "cannot listen on %s for %s: %s",
                 SERVEAddressText(address).c_str(), purpose,
                 problem.c_str());
      return false;
    }
    port = SERVEHttpPort(http.get());
    servers->push_back(std::move(http));
  }
  return true;
}

// Answers for metrics where --metrics says.
bool openMetrics(Server* server) {
  const SERVEOptions& options = server->config->options;
  if (!options.metrics) return true;
  const std::vector<SERVEHttpRoute> routes = {
      {kMetricsPath, [server] { return metricsResponse(server); }}};
  return openHttp(server, options.metricsAddress, routes, kSERVEHttpLimits,
                  "metrics", &server->http);
}

// Serves browsers where --http says, once the loop runs: the page, the
// font sheet (looked up as the player looks it up) and the frames; false
// after one line when the sheet cannot be read or the address listened on.
bool openWeb(Server* server) {
  const SERVEOptions& options = server->config->options;
  if (!options.http) return true;
  std::string refusal;
  IMG* sheet = SHEETLoad(
      SHEETFind(nullptr, kDEMOFontSheetFile, SHEETExecutablePath()),
      &refusal);
  if (sheet == nullptr) {
    CLIFailure(kSERVECommandLine.name, "%s", refusal.c_str());
    return false;
  }
  server->sheet = SERVELiveSheet(sheet);
  IMGFree(&sheet);
  std::vector<SERVEHttpRoute> routes = {
      {kSERVELivePagePath,
       [] { return SERVEHttpResponse{kSERVEHttpOk, kHtml, kSERVELivePage}; }},
      {kSERVELiveFontPath,
       [server] {
         return SERVEHttpResponse{kSERVEHttpOk, kBinary, server->sheet};
       }},
      {kSERVELiveSocketPath,
       [] {
         return SERVEHttpResponse{kUpgradeRequired, kPlainText,
                                  "WebSocket only\n"};
       },
       [server](const Tcp::endpoint& client, Tcp::socket* socket,
                SERVEHttpRequest* request, SERVEHttpResponse* refused) {
         return takeBrowser(server, client, socket, request, refused);
       }}};
  SERVEHttpLimits limits = kSERVEHttpLimits;
  limits.connections = kBrowserConnections;
  if (options.proxyProtocol) limits.proxyWait = server->config->proxyWait;
  return openHttp(server, options.httpAddress, routes, limits, "browsers",
                  &server->web);
}

// Every HTTP listener closed, with its connections.
void closeHttp(Server* server) {
  for (const std::shared_ptr<SERVEHttp>& http : server->http) {
    SERVEHttpClose(http.get());
  }
  for (const std::shared_ptr<SERVEHttp>& web : server->web) {
    SERVEHttpClose(web.get());
  }
}

}  // namespace

SERVEConfig SERVEDefaultConfig(const SERVEOptions& options) {
  const SERVESessionTimes times = {kSERVERawWait, kSERVENegotiationLimit,
                                   kSERVEProbeWait, kSERVEGoodbyeWait,
                                   kSERVEKeysLineTime};
  return {options, times, kSERVEStallLimit, kSERVEProxyWait};
}

int SERVERun(const SERVEConfig& config, int* stopSignal) {
  *stopSignal = 0;
  signal(SIGPIPE, SIG_IGN);
  SERVERaiseDescriptorLimit();
  SERVEReserveDescriptor();
  auto server = std::make_unique<Server>();
  server->config = &config;
  if (!config.options.quiet) {
    SERVELogOpen(&server->log, STDERR_FILENO, kSERVECommandLine.name);
  }
  // Every address taken before any is named: a failure is one line alone.
  if (!startSsh(server.get()) || !openMetrics(server.get()) ||
      !openWeb(server.get()) || !listenOnAll(server.get())) {
    closeHttp(server.get());
    SERVESshHostFree(&server->sshHost);
    SERVELogClose(&server->log);
    return kCLIExitFailure;
  }
  for (const std::shared_ptr<SERVEHttp>& http : server->http) {
    logLine(server.get(), "metrics at http://%s%s",
            SERVEHttpAddressText(http.get()).c_str(), kMetricsPath);
  }
  for (const std::shared_ptr<SERVEHttp>& web : server->web) {
    logLine(server.get(), "browsers at http://%s%s",
            SERVEHttpAddressText(web.get()).c_str(), kSERVELivePagePath);
  }
  SERVESenderInit(&server->sender, SERVESendWay::kBatched, kSERVESendBatch);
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
  for (int signal : kSIGNALSStop) {
    if (SIGNALSCatch(signal, SIGNALSNoteStop)) {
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
  closeHttp(server.get());
  server->io.restart();
  server->io.run();
  SERVESenderFree(&server->sender);
  SERVESshHostFree(&server->sshHost);
  SERVELogFlush(&server->log);
  SERVELogClose(&server->log);
  *stopSignal = server->stopSignal;
  return kCLIExitOk;
}
