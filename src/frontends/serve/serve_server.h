// serve server — asciidemo-serve's server: one process, one thread, one
// Asio event loop (standalone Asio). It listens on the given addresses,
// takes viewers up to the limits, negotiates each one's telnet session
// (serve_telnet.h), then at every deadline of the shared pacer composes the
// scene once and sends each viewer its frame (serve_frames.h).
//
// A viewer's life: negotiating (the window size and the terminal type;
// a client that answers nothing gets 80 × 24 and the ANSI set after
// rawWait; one that agreed to send something and never did is dropped
// after negotiationLimit; one whose terminal cannot move the cursor is
// turned away with one plain line), probing (asciidemo-term's
// synchronized-output question, answered within probeWait; a window size
// that comes meanwhile is the one drawn for), playing (its terminal's
// alternate screen and hidden cursor, then frames: what asciidemo-term
// shows in a window of that size, with the line of keys over the bottom
// row for keysLineTime at first and after each '?'; its keys change its own
// view alone), ending (attributes off, cursor shown, alternate screen left,
// one goodbye line, then the connection closed once the viewer has it, or
// after goodbyeWait).
//
// Sending never blocks: each frame goes to each viewer with one
// non-blocking send of the bytes the viewer's group shares, all of a
// frame's sends made at once from the frame's handler (serve_sender.h: one
// io_uring submission where the kernel allows it, else one send() each);
// only when a socket takes part of them is the rest kept (a reference and
// an offset) and the socket watched for room. While a viewer has bytes
// waiting it skips frames, and it later gets the changes from the picture
// it last received fully. A viewer that takes nothing for stallLimit is
// dropped. No switches. Depends on standalone Asio, the scene, the pacer,
// the shared command line's messages, the signal handling and the serve
// modules.
#pragma once

#include <cstdint>  // int64_t

#include "frontends/serve/serve_options.h"

// The program's times, in nanoseconds (tests shorten them).
constexpr int64_t kSERVERawWait = 1000000000;            // 1 s
constexpr int64_t kSERVENegotiationLimit = 10000000000;  // 10 s
constexpr int64_t kSERVEProbeWait = 1000000000;          // 1 s
constexpr int64_t kSERVEStallLimit = 30000000000;        // 30 s
constexpr int64_t kSERVEGoodbyeWait = 2000000000;        // 2 s
constexpr int64_t kSERVEKeysLineTime = 3000000000;       // 3 s

// How the server runs.
struct SERVEConfig {
  SERVEOptions options;      // the command line
  int64_t rawWait;           // a client that answers no request gets the
                             // defaults after this
  int64_t negotiationLimit;  // a client still negotiating after this is
                             // dropped
  int64_t probeWait;         // longest wait for the probe's answers
  int64_t stallLimit;        // a viewer that takes no byte of what waits
                             // for it this long is dropped
  int64_t goodbyeWait;       // an ending session is closed after this, had
                             // or not
  int64_t keysLineTime;      // the line of keys shows this long from the
                             // first frame and from each '?'
};

// The options with the program's times.
SERVEConfig SERVEDefaultConfig(const SERVEOptions& options);

// Serves until the frame limit or a stop signal (kDEMOStopSignals, each
// only where the caller left its default action), then ends every
// session cleanly. The scene must be ready (DEMOInitScene). Unless quiet,
// writes one line per listening address, one saying how frames are sent
// (and why not through io_uring), one per connection and one per
// disconnection, one when descriptors run out and one if io_uring fails
// later, on standard error, never waiting for it (serve_log.h).
// Returns kCLIExitOk with *stopSignal the signal that stopped it (0 after
// the frame limit), or kCLIExitFailure after one line when an address
// cannot be listened on.
int SERVERun(const SERVEConfig& config, int* stopSignal);
