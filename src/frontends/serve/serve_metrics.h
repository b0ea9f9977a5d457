// serve metrics — asciidemo-serve's figures for its operators: counters the
// server bumps where events happen (plain integers, nothing on the frame
// path but additions), the process's own figures, and their text in the
// Prometheus text exposition format (version 0.0.4).
#pragma once

#include <cstddef>  // size_t
#include <cstdint>  // int64_t, uint64_t, uint8_t
#include <string>

// The Content-Type of the text SERVEMetricsText gives.
constexpr const char* kSERVEMetricsContentType =
    "text/plain; version=0.0.4; charset=utf-8";

// How viewers reach the server; the label text of each is in
// kSERVETransportLabels, in this order.
enum class SERVETransport : uint8_t {
  kTelnet,
  kSsh,
  kWebSocket,
  kCount,
};
constexpr const char* kSERVETransportLabels[] = {"telnet", "ssh",
                                                 "websocket"};

// Why a connection was turned away or dropped by a limit or a time-out.
enum class SERVERefusal : uint8_t {
  kLimit,               // over --max-viewers
  kPerAddress,          // over --max-per-address
  kNegotiationTimeout,  // its telnet negotiation never finished
  kIdle,                // took nothing of its bytes for the stall limit
  kProxyHeader,         // with --proxy-protocol: no header, a malformed
                        // one, or none in time
  kCount,
};
constexpr const char* kSERVERefusalLabels[] = {
    "limit", "per_address", "negotiation_timeout", "idle", "proxy_header"};

// Why a viewer's connection ended, one per reason the log names.
enum class SERVEEnd : uint8_t {
  kQuitKey,             // a quit key, or telnet's interrupt or abort
  kClosedByViewer,      // the viewer closed its end
  kConnectionLost,      // a send or a read failed
  kStalled,             // took nothing for the stall limit
  kNegotiationTimeout,  // its negotiation never finished
  kMalformedTelnet,     // telnet the adapter could not read
  kNoCursor,            // its terminal type cannot move the cursor
  kNoDescriptor,        // no descriptor left to look its terminal type up
  kAnswersNotRead,      // it left the server's answers unread
  kOutOfMemory,         // the server could not start its telnet or ssh
  kNoTerminal,          // over ssh: it asked for no terminal
  kSshRefused,          // over ssh: too many authentication attempts or
                        // refused requests
  kMalformedSsh,        // over ssh: a protocol error
  kFrameLimit,          // the server's --frames were over
  kServerStopped,       // the server was stopped
  kOther,               // a reason not named above
  kCount,
};
constexpr const char* kSERVEEndLabels[] = {
    "quit_key",         "closed_by_viewer",    "connection_lost",
    "stalled",          "negotiation_timeout", "malformed_telnet",
    "no_cursor",        "no_descriptor",       "answers_not_read",
    "out_of_memory",    "no_terminal",         "ssh_refused",
    "malformed_ssh",    "frame_limit",         "server_stopped",
    "other"};

constexpr size_t kSERVETransports = size_t(SERVETransport::kCount);
constexpr size_t kSERVERefusals = size_t(SERVERefusal::kCount);
constexpr size_t kSERVEEnds = size_t(SERVEEnd::kCount);
static_assert(sizeof kSERVETransportLabels / sizeof(const char*) ==
              kSERVETransports);
static_assert(sizeof kSERVERefusalLabels / sizeof(const char*) ==
              kSERVERefusals);
static_assert(sizeof kSERVEEndLabels / sizeof(const char*) == kSERVEEnds);

// The server's counters since it started, and its viewers now.
struct SERVECounters {
  int64_t viewers[kSERVETransports];  // connected now, by transport
  uint64_t accepted;                  // connections taken as viewers
  uint64_t refused[kSERVERefusals];   // by SERVERefusal
  uint64_t ended[kSERVEEnds];         // viewers' connections closed, by
                                      // SERVEEnd
  uint64_t framesComposed;            // frames the scene composed
  uint64_t viewerFramesSent;          // a frame given to a viewer (bytes
                                      // or, when nothing changed, none)
  uint64_t viewerFramesSkipped;       // a frame a viewer skipped: it still
                                      // had bytes waiting
  uint64_t bytesSent;                 // bytes viewers' sockets took
  uint64_t sharedEncodings;           // a viewer served bytes its group
                                      // had already encoded for another
  uint64_t logLinesDropped;           // log lines standard error could
                                      // not take
};

// The process's figures as Prometheus' client libraries name them; a
// figure that could not be read is negative and left out of the text.
struct SERVEProcessFigures {
  double cpuSeconds;       // user and system time
  double residentBytes;    // resident memory
  double openFds;          // open file descriptors
  double maxFds;           // their soft limit
  double startTime;        // since the Unix epoch, in seconds
};

// Reads the process's figures from /proc/self/stat, /proc/stat,
// /proc/self/fd and getrlimit. Each one that cannot be read is -1.
SERVEProcessFigures SERVEReadProcessFigures();

// The figures as the Prometheus text format: for each metric its # HELP
// and # TYPE lines, then its samples; every label value of a labelled
// metric has its row, zero or not; counters end in _total; the names begin
// with asciidemo_ (the process_ ones as client libraries name them).
std::string SERVEMetricsText(const SERVECounters& counters,
                             const SERVEProcessFigures& process);

// Text as a label value in the Prometheus text format: backslash, double
// quote and new line escaped.
std::string SERVEMetricsLabelValue(const char* text);
