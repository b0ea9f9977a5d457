// serve server — asciidemo-serve's server: one process, one thread, one
// Asio event loop that owns the listeners, the limits, the log and the
// frame clock, and runs each viewer's session over telnet or ssh.
#pragma once

#include <cstdint>  // int64_t

#include "frontends/loop/pacer.h"
#include "frontends/serve/serve_options.h"
#include "frontends/serve/serve_session.h"

// The program's times (tests shorten them).
constexpr int64_t kSERVERawWait = kPACENanosecondsPerSecond;
constexpr int64_t kSERVENegotiationLimit = 10 * kPACENanosecondsPerSecond;
constexpr int64_t kSERVEProbeWait = kPACENanosecondsPerSecond;
constexpr int64_t kSERVEStallLimit = 30 * kPACENanosecondsPerSecond;
constexpr int64_t kSERVEGoodbyeWait = 2 * kPACENanosecondsPerSecond;
constexpr int64_t kSERVEKeysLineTime = 3 * kPACENanosecondsPerSecond;
constexpr int64_t kSERVEProxyWait = 5 * kPACENanosecondsPerSecond;

// How the server runs.
struct SERVEConfig {
  SERVEOptions options;     // the command line
  SERVESessionTimes times;  // each session's waits
  int64_t stallLimit;       // a viewer that takes no byte of what waits for
                            // it this long is dropped
  int64_t proxyWait;        // with --proxy-protocol, a connection that
                            // sends no whole header this long is closed
};

// The options with the program's times.
SERVEConfig SERVEDefaultConfig(const SERVEOptions& options);

// It listens on the given addresses (each resolved once, serve_addresses.h),
// takes viewers up to the limits (with proxyProtocol, each connection's
// PROXY header read first, serve_proxy.h, and its client counted as the
// viewer's address), runs each one's session (serve_session.h) over
// telnet (serve_telnet.h), or over ssh (serve_ssh.h) on the --ssh
// addresses, then
// at every deadline of the shared pacer composes the scene once and sends
// each playing viewer its frame (serve_frames.h). Sending never blocks:
// each frame goes to each viewer with one non-blocking send of the bytes
// the viewer's group shares, all of a frame's sends made at once
// (serve_sender.h); only when a socket takes part of them is the rest kept
// (a reference and an offset) and the socket watched for room
// (serve_transport.h). While a viewer has bytes waiting it skips frames,
// and it later gets the changes from the picture it last received fully.
// A viewer that takes nothing for stallLimit is dropped.
//
// Serves until the frame limit or a stop signal (kSIGNALSStop, each
// only where the caller left its default action), then ends every
// session cleanly. With options.metrics it also answers GET /metrics on
// that address (serve_http.h) with its figures (serve_metrics.h), on the
// same loop. The scene must be ready (DEMOInitScene). Unless quiet,
// writes one line per listening address (and per metrics and browsers'
// address), one saying how frames are sent (and why not through io_uring),
// one per connection and one per disconnection, one per connection closed
// for want of a PROXY header (with proxyWait its limit), one when
// descriptors run out and one if io_uring fails later, on standard error,
// never waiting for it (serve_log.h).
// With --ssh it first reads or makes the host key (serve_host_key.h) and
// logs its fingerprint. An ssh viewer's frames go through its channel
// (libssh encrypts them for it) and it skips frames while libssh holds
// bytes of it back or its window is short of a frame, so that nothing
// queues for it beyond one frame; the same limits, groups, stall limit and
// PROXY header hold for it as for telnet viewers.
// With options.http it serves browsers there (serve_live.h): the page, the
// font sheet it finds as the player does (a failure to read it is one line,
// like an address that cannot be listened on), and over a WebSocket each
// frame's message, made once for every browser, as one more viewer each,
// under the same limits, slow-viewer skipping and stall limit; a browser's
// session ends with a close frame; with proxyProtocol the same PROXY
// header comes before a browser's requests, and names it for the limits and
// the log.
// Returns kCLIExitOk with *stopSignal the signal that stopped it (0 after
// the frame limit), or kCLIExitFailure after one line when an address
// cannot be resolved or listened on, the host key cannot be used or, with
// options.http, the font sheet read.
int SERVERun(const SERVEConfig& config, int* stopSignal);
