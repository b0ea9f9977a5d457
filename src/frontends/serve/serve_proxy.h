// serve proxy — the PROXY protocol header that a load balancer (HAProxy's
// send-proxy and send-proxy-v2) puts before a connection's own bytes to
// name the client behind it: versions 1 (a text line) and 2 (binary), read
// from the bytes a connection sent so far, and read from a connection just
// accepted before any other transport (telnet, ssh) takes it.
#pragma once

#include <cstddef>  // size_t
#include <cstdint>  // int64_t, uint8_t
#include <functional>
#include <memory>
#include <string>

#include <boost/asio/ip/tcp.hpp>

#include "frontends/serve/serve_addresses.h"

constexpr size_t kSERVEProxyV1Most = 107;  // a version 1 line at most,
                                           // its CRLF included
constexpr size_t kSERVEProxyMost = 2048;   // a version 2 header at most,
                                           // its TLVs included

// How far the bytes so far go.
enum class SERVEProxyStatus {
  kNeedMore,   // a header's beginning: more bytes must come
  kDone,       // a whole header
  kMalformed,  // no header, or a broken or oversized one
};

// A header, read.
struct SERVEProxyHeader {
  SERVEProxyStatus status;
  bool ownAddress;      // kDone: the header names no client (version 1
                        // UNKNOWN, version 2 LOCAL or with no or a local
                        // address family): the connection's own address
                        // stands
  SERVEAddress source;  // kDone, not ownAddress: the client's address and
                        // port (dualStack false)
  size_t length;        // kDone: the header's bytes; the bytes after them
                        // are the connection's own
  const char* problem;  // kMalformed: what is wrong, for the log
};

// Reads a header from the first count bytes of a connection. A version 1
// header is "PROXY TCP4|TCP6 SOURCE DESTINATION SPORT DPORT\r\n" (single
// spaces, addresses of the named family, ports 0 to 65535 in digits with
// no leading zero) or "PROXY UNKNOWN...\r\n", at most kSERVEProxyV1Most
// bytes; version 2 is the 12-byte signature, version 2, the LOCAL or PROXY
// command, a known family and transport (an IPv4 or IPv6 one must be a
// stream) and the length of an address block long enough for the family;
// TLVs after the addresses are skipped, and the whole header is at most
// kSERVEProxyMost bytes. kNeedMore while the bytes are only the beginning
// of one (no bytes at all, too); kMalformed as soon as they cannot be.
SERVEProxyHeader SERVEProxyRead(const uint8_t* bytes, size_t count);

// What reading a connection's header came to.
struct SERVEProxyOutcome {
  const char* problem;  // null: read; else why the connection was closed
  boost::asio::ip::tcp::endpoint client;  // the client's address: the
                        // header's, else the connection's own
  std::string after;    // the bytes read after the header: the client's
                        // first ones, not to be lost (none with
                        // SERVEProxyAfter::kLeft)
};

// What becomes of the bytes a connection sends after its header.
enum class SERVEProxyAfter : uint8_t {
  kRead,  // read with the header as they come, handed on in
          // SERVEProxyOutcome::after
  kLeft,  // left unread on the connection: its bytes are looked at before
          // they are taken, and only the header's are (for a transport
          // that reads the socket itself, as libssh does)
};

// Called once with the connection (closed when outcome.problem is set)
// and the outcome.
using SERVEProxyDone = std::function<void(boost::asio::ip::tcp::socket,
                                          SERVEProxyOutcome)>;

// A header's reading under way (SERVEProxyStop ends it).
struct SERVEProxyReading;

// Reads the header from a connection just accepted, waiting at most `wait`
// nanoseconds for it, on the socket's event loop, then calls done. A
// connection whose bytes are no header, or a malformed one, is closed as
// soon as that is clear; one that sends no whole header in time, closes
// or fails, too. The bytes after the header are read or left as `after`
// says. Returns the reading, whose connection the event loop holds until
// done is called.
std::shared_ptr<SERVEProxyReading> SERVEProxyReadHeader(
    boost::asio::ip::tcp::socket socket, int64_t wait, SERVEProxyAfter after,
    SERVEProxyDone done);

// Ends a reading still under way: its connection is closed, and its done
// called with the problem kSERVEProxyStopped from the event loop. Does
// nothing to one that is over.
void SERVEProxyStop(SERVEProxyReading* reading);

extern const char* const kSERVEProxyStopped;  // "server stopped"
