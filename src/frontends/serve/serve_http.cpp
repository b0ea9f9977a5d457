// serve http — the listener and each connection's requests, on the loop.
#include "frontends/serve/serve_http.h"

#include <sys/socket.h>  // AF_INET6

#include <algorithm>  // copy, find
#include <chrono>
#include <optional>
#include <unordered_map>
#include <utility>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

#include "frontends/serve/serve_listen.h"
#include "frontends/serve/serve_proxy.h"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using ErrorCode = boost::system::error_code;

namespace {

using Tcp = asio::ip::tcp;

constexpr int32_t kHttpVersion = 11;  // HTTP/1.1, as Beast counts it
// A closing connection's input is read and dropped at most this long.
constexpr int64_t kLingerTime = kPACENanosecondsPerSecond;
constexpr size_t kLingerBytes = 4096;  // read at once while lingering
// Accepting waits this long after it failed (descriptors out): trying
// again at once would spin.
constexpr int64_t kAcceptPause = 100 * kPACENanosecondsPerMillisecond;
constexpr const char* kAllowed = "GET, HEAD";
constexpr const char* kPlainText = "text/plain; charset=utf-8";

struct Connection;

}  // namespace

struct SERVEHttp {
  explicit SERVEHttp(asio::io_context& io) : acceptor(io), pause(io) {}
  Tcp::acceptor acceptor;              // closed once the server is
  asio::steady_timer pause;            // resumes accepting after a failure
  std::vector<SERVEHttpRoute> routes;
  SERVEHttpLimits limits;
  std::vector<Connection*> open;       // every open connection (each
                                       // held by its handlers)
  std::unordered_map<uint64_t, std::shared_ptr<SERVEProxyReading>>
      readings;                        // connections whose PROXY header is
                                       // awaited, by number
  uint64_t readingsBegun = 0;          // the next one's number
  bool closed = false;
};

namespace {

// One client's connection: its requests read, answered and written one at
// a time.
struct Connection {
  Connection(Tcp::socket socket, const Tcp::endpoint& from,
             std::shared_ptr<SERVEHttp> owner)
      : client(from),
        stream(std::move(socket)),
        buffer(owner->limits.headerBytes + owner->limits.bodyBytes),
        server(std::move(owner)) {
    server->open.push_back(this);
  }
  ~Connection() {
    std::vector<Connection*>& open = server->open;
    open.erase(std::find(open.begin(), open.end(), this));
  }

  Tcp::endpoint client;                    // the client's address
  beast::tcp_stream stream;                // expiring on each wait
  beast::flat_buffer buffer;               // bounded: headers and body
  std::optional<http::request_parser<http::string_body>> parser;
  http::response<http::string_body> response;
  std::shared_ptr<SERVEHttp> server;       // kept while it runs
  int32_t answered = 0;                    // requests answered
  char drain[kLingerBytes];                // input dropped while closing
};

using ConnectionRef = std::shared_ptr<Connection>;

void readRequest(const ConnectionRef& connection);

// Nanoseconds as the stream's expiry takes them.
std::chrono::nanoseconds duration(int64_t nanoseconds) {
  return std::chrono::nanoseconds(nanoseconds);
}

// Reads what the client still sends and drops it until it closes its end
// or kLingerTime passes, then closes: closing with unread input would
// reset the connection and could lose the answer just written.
void linger(const ConnectionRef& connection) {
  connection->stream.async_read_some(
      asio::buffer(connection->drain),
      [connection](const ErrorCode& error, size_t) {
        if (error) {
          connection->stream.close();
          return;
        }
        linger(connection);
      });
}

// The answer is out: the connection waits for the next request, or ends.
void afterWrite(const ConnectionRef& connection, const ErrorCode& error) {
  if (error) {
    connection->stream.close();
    return;
  }
  if (connection->response.keep_alive() && !connection->server->closed) {
    readRequest(connection);
    return;
  }
  ErrorCode ignored;
  connection->stream.socket().shutdown(Tcp::socket::shutdown_send, ignored);
  connection->stream.expires_after(duration(kLingerTime));
  linger(connection);
}

// Writes the response, then goes on as it says.
void writeResponse(const ConnectionRef& connection, SERVEHttpResponse answer,
                   bool keepAlive, bool head) {
  http::response<http::string_body>& response = connection->response;
  response = {};
  response.version(kHttpVersion);
  response.result(static_cast<unsigned>(answer.status));
  response.set(http::field::content_type, answer.contentType);
  if (answer.status == int32_t(http::status::method_not_allowed)) {
    response.set(http::field::allow, kAllowed);
  }
  response.body() = std::move(answer.body);
  response.prepare_payload();
  // HEAD: the length of what GET would give, and no body.
  if (head) response.body().clear();
  response.keep_alive(keepAlive);
  connection->stream.expires_after(
      duration(connection->server->limits.writeTime));
  http::async_write(connection->stream, response,
                    [connection](const ErrorCode& error, size_t) {
                      afterWrite(connection, error);
                    });
}

// An answer without a route: a short text naming the status.
SERVEHttpResponse plain(http::status status) {
  const std::string reason(http::obsolete_reason(status));
  return {int32_t(status), kPlainText, reason + "\n"};
}

// Hands the connection to the route's upgrade, or gives its refusal and
// ends.
void upgrade(const ConnectionRef& connection, const SERVEHttpRoute& route) {
  Tcp::socket socket = connection->stream.release_socket();
  SERVEHttpRequest request = connection->parser->release();
  SERVEHttpResponse refusal;
  if (route.upgrade(connection->client, &socket, &request, &refusal)) {
    return;
  }
  connection->stream.socket() = std::move(socket);
  writeResponse(connection, std::move(refusal), false, false);
}

// The route's answer to a whole request, or an error's.
void answer(const ConnectionRef& connection) {
  const http::request<http::string_body>& request = connection->parser->get();
  SERVEHttp* server = connection->server.get();
  ++connection->answered;
  const bool keepAlive =
      request.keep_alive() &&
      connection->answered < server->limits.requestsPerConnection;
  const http::verb method = request.method();
  const bool head = method == http::verb::head;
  if (method != http::verb::get && !head) {
    writeResponse(connection, plain(http::status::method_not_allowed),
                  keepAlive, false);
    return;
  }
  const beast::string_view target = request.target();
  const beast::string_view path = target.substr(0, target.find('?'));
  for (const SERVEHttpRoute& route : server->routes) {
    if (path == route.path && route.upgrade != nullptr && !head &&
        beast::websocket::is_upgrade(request)) {
      upgrade(connection, route);
      return;
    }
    if (path == route.path) {
      writeResponse(connection, route.handler(), keepAlive, head);
      return;
    }
  }
  writeResponse(connection, plain(http::status::not_found), keepAlive, head);
}

// Reads the next request within the request time; one that breaks a limit
// or the protocol gets its error and the connection ends.
void readRequest(const ConnectionRef& connection) {
  const SERVEHttpLimits& limits = connection->server->limits;
  connection->parser.emplace();
  connection->parser->header_limit(
      static_cast<std::uint32_t>(limits.headerBytes));
  connection->parser->body_limit(limits.bodyBytes);
  connection->stream.expires_after(duration(limits.requestTime));
  http::async_read(
      connection->stream, connection->buffer, *connection->parser,
      [connection](const ErrorCode& error, size_t) {
        if (!error) {
          answer(connection);
          return;
        }
        if (error == http::error::header_limit ||
            error == http::error::buffer_overflow) {
          writeResponse(connection,
                        plain(http::status::request_header_fields_too_large),
                        false, false);
        } else if (error == http::error::body_limit) {
          writeResponse(connection, plain(http::status::payload_too_large),
                        false, false);
        } else if (error != http::error::end_of_stream &&
                   error.category() ==
                       ErrorCode(http::error::bad_method).category()) {
          writeResponse(connection, plain(http::status::bad_request), false,
                        false);
        } else {
          connection->stream.close();  // gone, timed out or closed by us
        }
      });
}

// Reads a new connection's PROXY header, leaving its requests on the
// socket for the parser, then reads them as the header's client's.
void readProxyHeader(const std::shared_ptr<SERVEHttp>& server,
                     Tcp::socket socket) {
  const uint64_t number = server->readingsBegun++;
  server->readings[number] = SERVEProxyReadHeader(
      std::move(socket), server->limits.proxyWait, SERVEProxyAfter::kLeft,
      [server, number](Tcp::socket connection, SERVEProxyOutcome outcome) {
        server->readings.erase(number);
        if (outcome.problem != nullptr || server->closed) return;
        readRequest(std::make_shared<Connection>(
            std::move(connection), outcome.client, server));
      });
}

// Accepts connections one after another; one beyond the limit is closed
// at once, and a failure pauses accepting for kAcceptPause.
void accept(const std::shared_ptr<SERVEHttp>& server) {
  server->acceptor.async_accept(
      [server](const ErrorCode& error, Tcp::socket socket) {
        if (server->closed || error == asio::error::operation_aborted) return;
        if (error) {
          server->pause.expires_after(duration(kAcceptPause));
          server->pause.async_wait([server](const ErrorCode& failure) {
            if (!failure && !server->closed) accept(server);
          });
          return;
        }
        if (server->open.size() + server->readings.size() >=
            size_t(server->limits.connections)) {
          ErrorCode ignored;
          socket.close(ignored);
        } else if (server->limits.proxyWait != kSERVEHttpNoProxyHeader) {
          readProxyHeader(server, std::move(socket));
        } else {
          ErrorCode error;
          const Tcp::endpoint client = socket.remote_endpoint(error);
          if (!error) {
            readRequest(std::make_shared<Connection>(std::move(socket),
                                                     client, server));
          }
        }
        accept(server);
      });
}

}  // namespace

std::shared_ptr<SERVEHttp> SERVEHttpOpen(asio::io_context& io,
                                         const SERVEAddress& address,
                                         std::vector<SERVEHttpRoute> routes,
                                         const SERVEHttpLimits& limits,
                                         std::string* error) {
  auto server = std::make_shared<SERVEHttp>(io);
  server->routes = std::move(routes);
  server->limits = limits;
  const ErrorCode failure = SERVEListenOn(address, &server->acceptor);
  if (failure) {
    *error = failure.message();
    return nullptr;
  }
  accept(server);
  return server;
}

std::string SERVEHttpAddressText(const SERVEHttp* http) {
  ErrorCode error;
  const Tcp::endpoint endpoint = http->acceptor.local_endpoint(error);
  if (error) return "";
  SERVEAddress address = {};
  address.port = endpoint.port();
  if (endpoint.address().is_v6()) {
    address.family = AF_INET6;
    const auto bytes = endpoint.address().to_v6().to_bytes();
    std::copy(bytes.begin(), bytes.end(), address.bytes);
  } else {
    address.family = AF_INET;
    const auto bytes = endpoint.address().to_v4().to_bytes();
    std::copy(bytes.begin(), bytes.end(), address.bytes);
  }
  return SERVEAddressText(address);
}

int32_t SERVEHttpPort(const SERVEHttp* http) {
  ErrorCode error;
  const Tcp::endpoint endpoint = http->acceptor.local_endpoint(error);
  return error ? 0 : int32_t(endpoint.port());
}

int32_t SERVEHttpConnections(const SERVEHttp* http) {
  return int32_t(http->open.size());
}

void SERVEHttpClose(SERVEHttp* http) {
  if (http->closed) return;
  http->closed = true;
  ErrorCode ignored;
  http->acceptor.close(ignored);
  http->pause.cancel();
  for (Connection* connection : http->open) connection->stream.close();
  for (const auto& reading : http->readings) {
    SERVEProxyStop(reading.second.get());
  }
}
