// serve http — a small HTTP/1.1 server on the caller's Asio event loop
// (Boost.Beast): GET and HEAD of fixed paths, each answered by its route's
// handler, hardened against clients that send too much, too slowly, or
// never read what they asked for.
#pragma once

#include <cstddef>  // size_t
#include <cstdint>  // int32_t, int64_t
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include "frontends/loop/pacer.h"
#include "frontends/serve/serve_addresses.h"

constexpr int32_t kSERVEHttpOk = 200;  // the status of an answer given

// An answer to a request.
struct SERVEHttpResponse {
  int32_t status;           // 200, 404, ...
  std::string contentType;  // its Content-Type
  std::string body;
};

// A request as Beast reads it.
using SERVEHttpRequest =
    boost::beast::http::request<boost::beast::http::string_body>;

// A path and what answers it, on the loop, at every request for it.
struct SERVEHttpRoute {
  std::string path;  // "/metrics": the whole target, a query left out
  std::function<SERVEHttpResponse()> handler;
  // When set, a GET asking to upgrade to WebSocket goes here instead, with
  // the client's address (its PROXY header's when one came first): true
  // when it took the connection (the socket moved out of *socket, the
  // request its to keep); false with *refusal the answer to give.
  std::function<bool(const boost::asio::ip::tcp::endpoint& client,
                     boost::asio::ip::tcp::socket* socket,
                     SERVEHttpRequest* request, SERVEHttpResponse* refusal)>
      upgrade = nullptr;
};

// SERVEHttpLimits::proxyWait of a server whose clients send no PROXY
// header.
constexpr int64_t kSERVEHttpNoProxyHeader = 0;

// What a client may take of the server.
struct SERVEHttpLimits {
  size_t headerBytes;            // request line and headers; beyond: 431
  size_t bodyBytes;              // a request's body; beyond: 413
  int64_t requestTime;           // nanoseconds for a request to come whole
                                 // (the first from the connection, or the
                                 // next after a response); then closed
  int64_t writeTime;             // nanoseconds for a response to be taken;
                                 // then closed
  int32_t connections;           // at once; a connection beyond is closed
                                 // at once
  int32_t requestsPerConnection; // answered on one connection; the last
                                 // answer closes it
  int64_t proxyWait = kSERVEHttpNoProxyHeader;  // nanoseconds for each
                                 // connection's PROXY header
                                 // (serve_proxy.h), which then comes before
                                 // its requests; a connection without one
                                 // in time, or with a malformed one, is
                                 // closed
};

constexpr SERVEHttpLimits kSERVEHttpLimits = {
    8192, 8192, 10 * kPACENanosecondsPerSecond, 10 * kPACENanosecondsPerSecond,
    16, 100};

// A server: its listening socket, its connections and its routes.
struct SERVEHttp;

// Listens on the address (port 0: any free port; a dual-stack wildcard
// as --listen takes it, IPv4's on a machine without IPv6) and answers, on
// the loop:
// a route's path with its handler's response (GET; HEAD the same without
// the body), or hands a GET asking to upgrade to WebSocket to the route's
// upgrade when it has one (the connection is then the upgrade's, or gets
// its refusal and closes); another path with 404; another method with 405 and
// "Allow: GET, HEAD"; a request line and headers over the limit with 431
// and a malformed request with 400, both then closed. Connections stay
// open for more requests while the client asks so, up to the limits; when
// accepting fails (no descriptor left) it tries again a little later.
// Null, with *error set to the system's reason, when it cannot listen.
std::shared_ptr<SERVEHttp> SERVEHttpOpen(boost::asio::io_context& io,
                                         const SERVEAddress& address,
                                         std::vector<SERVEHttpRoute> routes,
                                         const SERVEHttpLimits& limits,
                                         std::string* error);

// The address it listens on, as SERVEAddressText writes it ("" once
// closed).
std::string SERVEHttpAddressText(const SERVEHttp* http);

// The port it listens on (0 once closed).
int32_t SERVEHttpPort(const SERVEHttp* http);

// Connections open now.
int32_t SERVEHttpConnections(const SERVEHttp* http);

// Stops listening and closes every connection; their handlers end at the
// loop's next turn. Safe on a server closed already.
void SERVEHttpClose(SERVEHttp* http);
