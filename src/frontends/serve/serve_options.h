// asciidemo-serve — the demo composed once and streamed live to many
// viewers at once: terminals over telnet or ssh, each picture fitted to its
// viewer's window and encoded for its terminal type, and browsers over a
// WebSocket.
//
// This header holds the program's command line; serve_addresses.h reads and
// resolves its listening addresses, serve_listen.h listens on them. A viewer's
// session is serve_session.h (with its keys, serve_keys.h, and its terminal
// type, serve_terminal_types.h), spoken over telnet by serve_telnet.h or over
// ssh by serve_ssh.h (with its host key, serve_host_key.h); its bytes move by
// serve_transport.h, a frame's sends to every viewer by serve_sender.h;
// serve_frames.h holds the frames shared between viewers, serve_log.h the log,
// serve_proxy.h the PROXY protocol header a load balancer sends first,
// serve_metrics.h the figures for operators and serve_http.h the HTTP server
// that answers with them, serve_live.h the browsers' page and frames (over
// serve_http.h too), serve_server.h the server and serve_main.cpp the program.
// The pictures, the frame encoder, the synchronized-output probe and the key
// reader are the shared terminal library's (frontends/tty/).
#pragma once

#include <cstdint>  // int32_t

#include "frontends/cli/cli.h"
#include "frontends/serve/serve_addresses.h"

// ---- Options ----------------------------------------------------------------

constexpr const char* kSERVEDefaultListen = "127.0.0.1:2323";  // loopback
constexpr int32_t kSERVEDefaultMaxViewers = 1000;   // viewers at once
constexpr int32_t kSERVEDefaultMaxPerAddress = 16;  // from one address
constexpr int32_t kSERVEMaxViewersLimit = 1000000;  // highest --max-viewers
constexpr int32_t kSERVENoFrameLimit = 0;           // --frames 0: no end
constexpr int32_t kSERVEDefaultFps = 60;            // frames per second
                                                    // unless told
constexpr int32_t kSERVEMaxFps = 1000;              // highest --fps

// The program's command line (name, options, usage).
extern const CLIProgram kSERVECommandLine;

// The command line, read.
struct SERVEOptions {
  CLIAction action;                       // what to do
  SERVEListenAddress listen[kCLIMaxListItems];  // where to listen, in
                                                // order, as written
  int32_t listenCount;                    // 1 .. kCLIMaxListItems
  int32_t fps;                            // frames per second, 1 ..
  int32_t maxViewers;                     // viewers at once, 1 ..
  int32_t maxPerAddress;                  // viewers from one address, 1 ..
  int32_t frames;                         // frames before ending, or
                                          // kSERVENoFrameLimit
  bool metrics;                           // --metrics given
  SERVEListenAddress metricsAddress;      // where to answer for metrics,
                                          // as written
  bool http;                              // --http given
  SERVEListenAddress httpAddress;         // where browsers watch, as
                                          // written
  const char* httpOrigins[kCLIMaxListItems];  // --http-origin (into argv)
  int32_t httpOriginCount;                // 0: any origin
  bool quiet;                             // no connection lines
  bool proxyProtocol;                     // every connection begins with
                                          // a PROXY protocol header
  SERVEListenAddress ssh[kCLIMaxListItems];  // where to serve ssh, as
                                             // written, in order
  int32_t sshCount;                       // 0 (none) .. kCLIMaxListItems
  const char* hostKey;                    // --host-key (into argv), or
                                          // null for the kept one
  const char* message;                    // --message (into argv), or null
                                          // for the windowed program's
                                          // scroll text
};

// Reads the arguments after argv[0] with CLIRead. Returns kCLIExitOk with
// *options set (one listening address, kSERVEDefaultListen, when none is
// given), or kCLIExitUsage after one line on standard error (*options then
// unspecified).
int SERVEParseOptions(int argc, const char* const* argv,
                      SERVEOptions* options);
