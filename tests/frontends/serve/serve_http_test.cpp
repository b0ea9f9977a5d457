// asciidemo-serve's HTTP server on a loop the test runs, against loopback
// clients: answers, errors, limits and clients that are slow, silent or
// never read.
#include "frontends/serve/serve_http.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/steady_timer.hpp>

namespace {

namespace asio = boost::asio;

// Limits are counted in nanoseconds, so 300 * kMillisecond is 300,000,000.
constexpr int64_t kMillisecond = kPACENanosecondsPerMillisecond;
constexpr double kWait = 5;           // longest wait for anything expected
// 4 << 20 is 4 MiB, far more than the socket buffers on both ends can hold, so a client that never
// reads leaves the server's write unfinished.
constexpr size_t kBigBody = 4 << 20;  // more than loopback buffers hold
const std::string kHello = "hello\n";

// A loopback client: connects at once, sends blocking, reads without
// waiting.
class Client {
 public:
  // The socket stays blocking, so connect returns only once the kernel accepted the connection;
  // connected_ records whether it did, and the tests assert on it before sending.
  explicit Client(int port) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&address),
                         sizeof address) == 0;
  }
  ~Client() { close(fd_); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  bool connected() const { return connected_; }
  int fd() const { return fd_; }

  // ASSERT inside a void helper ends only this helper on failure, not the test; callers that must
  // go on after a refused send use TrySend.
  void Send(const std::string& bytes) { ASSERT_TRUE(TrySend(bytes)); }

  // Sends the bytes; false when the connection takes them no more.
  bool TrySend(const std::string& bytes) {
    // MSG_NOSIGNAL turns a write to a connection the server already closed into a failed send
    // instead of a SIGPIPE that would kill the test process; a short send also counts as failure.
    return send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
           ssize_t(bytes.size());
  }

  // Reads what came; true once the server closed (or reset) it.
  bool Read() {
    // MSG_DONTWAIT drains everything already received without blocking, looping until the kernel
    // reports EAGAIN or EWOULDBLOCK, which means nothing more for now.
    char buffer[65536];
    for (;;) {
      const ssize_t got = recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
      if (got > 0) {
        received_.append(buffer, size_t(got));
        continue;
      }
      // A zero-byte read is the server's orderly close; any error other than "would block", such
      // as a reset, also counts as closed. closed_ never goes back to false.
      if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
        closed_ = true;
      }
      return closed_;
    }
  }

  const std::string& received() const { return received_; }
  bool closed() const { return closed_; }

 private:
  int fd_ = -1;
  bool connected_ = false;
  bool closed_ = false;
  std::string received_;
};

// One response read back.
struct Response {
  std::string statusLine;
  std::string headers;  // every header line, each ending in \r\n
  std::string body;
};

// The first whole response in the bytes, taken off them; false when none
// is whole yet. With head, the body is not there, whatever the length.
bool TakeResponse(std::string* bytes, Response* response, bool head = false) {
  // A response is taken only when both its blank line and its whole body are in the bytes. For
  // "HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nhello\n": lineEnd is 15, end is 34, headers is
  // "Content-Length: 6\r\n" (19 bytes, taken up to the first \r\n of the blank line), length is 6,
  // and 44 bytes are erased.
  const size_t end = bytes->find("\r\n\r\n");
  if (end == std::string::npos) return false;
  const size_t lineEnd = bytes->find("\r\n");
  response->statusLine = bytes->substr(0, lineEnd);
  response->headers = bytes->substr(lineEnd + 2, end - lineEnd);
  // 16 is the length of "Content-Length: "; with no such header, or for a HEAD answer whose
  // Content-Length describes a body never sent, the body is taken as empty.
  const size_t field = response->headers.find("Content-Length: ");
  const size_t length =
      field == std::string::npos || head
          ? 0
          : size_t(std::strtoull(response->headers.c_str() + field + 16,
                                 nullptr, 10));
  if (bytes->size() < end + 4 + length) return false;
  response->body = bytes->substr(end + 4, length);
  bytes->erase(0, end + 4 + length);
  return true;
}

// A server with short limits on a loop the test turns.
class ServeHttpTest : public testing::Test {
 protected:
  // Each test opens its own server, so every test chooses its own limits.
  void Open(const SERVEHttpLimits& limits) {
    // 127.0.0.1, any free port.
    SERVEAddress address = {};
    address.family = AF_INET;
    // Port 0 lets the kernel choose a free port; the one actually bound is read back from the
    // address text, after its last colon.
    address.bytes[0] = 127;
    address.bytes[3] = 1;
    std::vector<SERVEHttpRoute> routes = {
        {"/hello", [] { return SERVEHttpResponse{200, "text/plain", kHello}; }},
        {"/big",
         [] {
           return SERVEHttpResponse{200, "text/plain",
                                    std::string(kBigBody, 'x')};
         }},
    };
    std::string error;
    http_ = SERVEHttpOpen(io_, address, routes, limits, &error);
    ASSERT_NE(http_, nullptr) << error;
    const std::string text = SERVEHttpAddressText(http_.get());
    port_ = std::atoi(text.c_str() + text.rfind(':') + 1);
    ASSERT_GT(port_, 0) << text;
  }
  // Closing only schedules the shutdown; running the loop for up to a second lets the close
  // handlers finish while io_ and http_ still exist.
  void TearDown() override {
    if (http_ != nullptr) SERVEHttpClose(http_.get());
    io_.restart();
    io_.run_for(std::chrono::seconds(1));
  }

  // Turns the loop until the condition holds or kWait passes.
  bool Pump(const std::function<bool()>& done, double seconds = kWait) {
    const auto end = std::chrono::steady_clock::now() +
                     std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
      if (done()) return true;
      io_.restart();
      io_.run_for(std::chrono::milliseconds(5));
    }
    return done();
  }

  // The client's next response, the loop turned until it is whole.
  bool Next(Client* client, std::string* bytes, Response* response,
            bool head = false) {
    // client->received() holds every byte the connection ever got, while bytes holds only those
    // not yet taken as responses. taken_ counts the taken ones, so substr(bytes->size() + taken_)
    // appends just the new bytes. Example: 40 received and a 30-byte response taken leaves bytes
    // at 10 and taken_ at 30; once 70 have come, substr(40) adds the 30 new ones.
    return Pump([&] {
      client->Read();
      *bytes += client->received().substr(bytes->size() + taken_);
      const size_t before = bytes->size();
      const bool whole = TakeResponse(bytes, response, head);
      taken_ += before - bytes->size();
      return whole;
    });
  }

  // Whether the server closes the client within the seconds.
  bool ClosedWithin(Client* client, double seconds) {
    return Pump([&] { return client->Read(); }, seconds);
  }

  asio::io_context io_{1};
  std::shared_ptr<SERVEHttp> http_;
  int port_ = 0;
  // Must be reset to 0 before reading from each new client, since it counts bytes into one
  // client's received().
  size_t taken_ = 0;  // bytes of the current client's taken as responses
};

// Limits shortened for the tests.
SERVEHttpLimits ShortLimits() {
  SERVEHttpLimits limits = kSERVEHttpLimits;
  // Short times let the timeout tests finish in well under a second, while the tests allow 50 ms
  // of timer slack by checking for 0.25 s.
  limits.requestTime = 300 * kMillisecond;
  limits.writeTime = 300 * kMillisecond;
  limits.connections = 3;
  limits.requestsPerConnection = 3;
  return limits;
}

TEST_F(ServeHttpTest, RequestsGetTheirAnswers) {
  Open(ShortLimits());
  const std::string get = "GET /hello HTTP/1.1\r\nHost: h\r\n\r\n";
  struct Case {
    const char* description;
    std::string request;
    bool head;             // a HEAD request: no body comes
    std::string status;    // the status line
    std::string header;    // a header line the answer has, or ""
    std::string body;
    bool open;             // the connection stays open for another request
  };
  const Case cases[] = {
      {"a route", get, false, "HTTP/1.1 200 OK", "Content-Type: text/plain",
       kHello, true},
      {"a route with a query", "GET /hello?x=1 HTTP/1.1\r\nHost: h\r\n\r\n",
       false, "HTTP/1.1 200 OK", "", kHello, true},
      {"HEAD: the length of the body, not the body",
       "HEAD /hello HTTP/1.1\r\nHost: h\r\n\r\n", true, "HTTP/1.1 200 OK",
       "Content-Length: 6", "", true},
      {"HTTP/1.0 without keep-alive", "GET /hello HTTP/1.0\r\n\r\n", false,
       "HTTP/1.1 200 OK", "Connection: close", kHello, false},
      // bad rows: what the client did wrong in each description
      {"a path without a route", "GET /else HTTP/1.1\r\nHost: h\r\n\r\n",
       false, "HTTP/1.1 404 Not Found", "", "Not Found\n", true},
      {"a route's path as a prefix only",
       "GET /hello/more HTTP/1.1\r\nHost: h\r\n\r\n", false,
       "HTTP/1.1 404 Not Found", "", "Not Found\n", true},
      {"POST", "POST /hello HTTP/1.1\r\nHost: h\r\nContent-Length: 2\r\n\r\nhi",
       false, "HTTP/1.1 405 Method Not Allowed", "Allow: GET, HEAD",
       "Method Not Allowed\n", true},
      {"DELETE", "DELETE /hello HTTP/1.1\r\nHost: h\r\n\r\n", false,
       "HTTP/1.1 405 Method Not Allowed", "Allow: GET, HEAD",
       "Method Not Allowed\n", true},
      {"headers over 8 KB",
       "GET /hello HTTP/1.1\r\nHost: h\r\nX-Big: " + std::string(9000, 'b') +
           "\r\n\r\n",
       false, "HTTP/1.1 431 Request Header Fields Too Large", "",
       "Request Header Fields Too Large\n", false},
      {"a request line alone over 8 KB",
       "GET /" + std::string(9000, 'p') + " HTTP/1.1\r\n\r\n", false,
       "HTTP/1.1 431 Request Header Fields Too Large", "",
       "Request Header Fields Too Large\n", false},
      {"a body over the limit",
       "POST /hello HTTP/1.1\r\nHost: h\r\nContent-Length: 100000\r\n\r\n",
       false, "HTTP/1.1 413 Payload Too Large", "", "Payload Too Large\n",
       false},
      {"not HTTP", "HELLO THERE\r\n\r\n", false, "HTTP/1.1 400 Bad Request",
       "", "Bad Request\n", false},
  };
  // Each case gets a fresh connection; the open cases then send a plain GET on the same connection
  // to prove it still works, and the others must see it closed.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    taken_ = 0;
    Client client(port_);
    ASSERT_TRUE(client.connected());
    client.Send(c.request);
    std::string bytes;
    Response response;
    ASSERT_TRUE(Next(&client, &bytes, &response, c.head));
    EXPECT_EQ(response.statusLine, c.status);
    if (!c.header.empty()) {
      EXPECT_NE(response.headers.find(c.header + "\r\n"), std::string::npos)
          << response.headers;
    }
    EXPECT_EQ(response.body, c.body);
    // Any bytes left after the first response would mean the server answered more than once.
    EXPECT_EQ(bytes, "") << "nothing after the answer";
    if (c.open) {
      client.Send(get);
      ASSERT_TRUE(Next(&client, &bytes, &response));
      EXPECT_EQ(response.statusLine, "HTTP/1.1 200 OK");
      EXPECT_EQ(response.body, kHello);
    } else {
      EXPECT_TRUE(ClosedWithin(&client, kWait));
    }
  }
}

TEST_F(ServeHttpTest, SlowOrSilentClientsAreClosedAfterTheRequestTime) {
  Open(ShortLimits());
  struct Case {
    const char* description;
    std::vector<std::string> pieces;  // sent 100 ms apart
  };
  const Case cases[] = {
      {"says nothing", {}},
      {"half a request line", {"GET /hel"}},
      // each piece in time, the whole request not
      {"headers a little at a time",
       {"GET /hello HTTP/1.1\r\n", "Host: h\r\n", "A: 1\r\n", "B: 2\r\n",
        "C: 3\r\n", "D: 4\r\n", "E: 5\r\n", "F: 6\r\n"}},
      {"silent after a first answer",
       {"GET /hello HTTP/1.1\r\nHost: h\r\n\r\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    Client client(port_);
    ASSERT_TRUE(client.connected());
    const auto start = std::chrono::steady_clock::now();
    // The pieces until the server closes the connection.
    for (const std::string& piece : c.pieces) {
      if (!client.TrySend(piece)) break;
      // A pump that is never done only turns the loop for 100 ms, so the server reads each piece
      // before the next comes.
      Pump([] { return false; }, 0.1);
    }
    // The eight header pieces take about 800 ms in all, well past the 300 ms request time, so the
    // server closes the connection partway through; TrySend failing after that ends the sending
    // early.
    ASSERT_TRUE(ClosedWithin(&client, kWait));
    const double seconds = std::chrono::duration<double>(
                               std::chrono::steady_clock::now() - start)
                               .count();
    EXPECT_GE(seconds, 0.25) << "not before the request time";
    // Only the case that sends a whole request before going silent may receive "hello"; the
    // request time then applies to the wait for the next request too.
    EXPECT_EQ(client.received().find("hello") == std::string::npos,
              c.description != std::string("silent after a first answer"));
    EXPECT_TRUE(Pump([&] { return SERVEHttpConnections(http_.get()) == 0; }));
  }
}

TEST_F(ServeHttpTest, ConnectionsBeyondTheLimitAreClosedAtOnce) {
  SERVEHttpLimits limits = ShortLimits();
  // A 10 s request time ensures that the extra client's close within 2 s comes from the connection
  // limit, not from its request timing out.
  limits.requestTime = 10 * kPACENanosecondsPerSecond;
  Open(limits);
  std::vector<std::unique_ptr<Client>> clients;
  for (int32_t i = 0; i < limits.connections; ++i) {
    clients.push_back(std::make_unique<Client>(port_));
  }
  // All three must be counted before the extra one connects; otherwise it could take a slot
  // itself.
  ASSERT_TRUE(Pump([&] {
    return SERVEHttpConnections(http_.get()) == limits.connections;
  }));
  Client beyond(port_);
  EXPECT_TRUE(ClosedWithin(&beyond, 2)) << "long before the request time";
  // The extra connection is closed before any response is written to it.
  EXPECT_EQ(beyond.received(), "");
  // Those within the limit are served; once one goes, another comes in.
  for (const std::unique_ptr<Client>& client : clients) {
    client->Send("GET /hello HTTP/1.1\r\nHost: h\r\n\r\n");
  }
  for (const std::unique_ptr<Client>& client : clients) {
    EXPECT_TRUE(Pump([&] {
      client->Read();
      return client->received().find(kHello) != std::string::npos;
    }));
  }
  // Destroying the client closes its socket; the server sees that and frees a slot for the next
  // one.
  clients.pop_back();
  ASSERT_TRUE(Pump([&] {
    return SERVEHttpConnections(http_.get()) == limits.connections - 1;
  }));
  Client next(port_);
  next.Send("GET /hello HTTP/1.1\r\nHost: h\r\n\r\n");
  taken_ = 0;
  std::string bytes;
  Response response;
  ASSERT_TRUE(Next(&next, &bytes, &response));
  EXPECT_EQ(response.statusLine, "HTTP/1.1 200 OK");
}

TEST_F(ServeHttpTest, TheLastRequestAConnectionMayAskClosesIt) {
  const SERVEHttpLimits limits = ShortLimits();
  Open(limits);
  Client client(port_);
  std::string requests;
  // Four requests in one send, one more than the three allowed: the server may read them all at
  // once but must answer only three.
  for (int32_t i = 0; i <= limits.requestsPerConnection; ++i) {
    requests += "GET /hello HTTP/1.1\r\nHost: h\r\n\r\n";
  }
  client.Send(requests);  // one more than it may ask, all at once
  std::string bytes;
  Response response;
  for (int32_t i = 1; i <= limits.requestsPerConnection; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(Next(&client, &bytes, &response));
    EXPECT_EQ(response.statusLine, "HTTP/1.1 200 OK");
    // Only the last allowed answer, the third, carries Connection: close.
    EXPECT_EQ(response.headers.find("Connection: close") != std::string::npos,
              i == limits.requestsPerConnection);
  }
  ASSERT_TRUE(ClosedWithin(&client, kWait));
  // Bytes beyond those taken as the three responses would be an answer to the fourth request.
  EXPECT_EQ(client.received().substr(taken_), "")
      << "nothing for the request beyond";
}

TEST_F(ServeHttpTest, AClientThatNeverReadsIsDroppedWhileTheLoopRuns) {
  Open(ShortLimits());
  // A tick every 10 ms on the same loop, counting.
  int64_t ticks = 0;
  asio::steady_timer timer(io_);
  // Each tick re-arms the timer from inside its handler; an error, as from the cancel at the end,
  // stops the chain.
  std::function<void()> tick = [&] {
    timer.expires_after(std::chrono::milliseconds(10));
    timer.async_wait([&](const boost::system::error_code& error) {
      if (error) return;
      ++ticks;
      tick();
    });
  };
  tick();
  Client lazy(port_);
  const int small = 4096;
  // A 4 KB receive buffer keeps the client's side from absorbing much of the 4 MiB body, so the
  // server's write stays stuck until the write time drops the connection.
  setsockopt(lazy.fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  lazy.Send("GET /big HTTP/1.1\r\nHost: h\r\n\r\n");
  ASSERT_TRUE(Pump([&] { return SERVEHttpConnections(http_.get()) == 1; }));
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(Pump([&] { return SERVEHttpConnections(http_.get()) == 0; }));
  const double seconds = std::chrono::duration<double>(
                             std::chrono::steady_clock::now() - start)
                             .count();
  EXPECT_GE(seconds, 0.25) << "it had the write time";
  // The loop went on meanwhile: ticks every 10 ms, less scheduling slack.
  EXPECT_GE(ticks, int64_t(seconds * 100 / 4));
  // And others are served as before.
  Client other(port_);
  other.Send("GET /hello HTTP/1.1\r\nHost: h\r\n\r\n");
  std::string bytes;
  Response response;
  ASSERT_TRUE(Next(&other, &bytes, &response));
  EXPECT_EQ(response.body, kHello);
  // Cancelling makes the pending wait finish with an error, so the handler returns without
  // re-arming.
  timer.cancel();
}

TEST_F(ServeHttpTest, ClosingEndsTheListenerAndEveryConnection) {
  Open(ShortLimits());
  Client idle(port_);
  ASSERT_TRUE(Pump([&] { return SERVEHttpConnections(http_.get()) == 1; }));
  SERVEHttpClose(http_.get());
  // The second call must find everything already closed and change nothing.
  SERVEHttpClose(http_.get());  // twice is harmless
  io_.restart();
  io_.run_for(std::chrono::seconds(2));
  // run_for returns before the two seconds only when no handlers or pending operations remain,
  // which leaves io_ stopped.
  EXPECT_TRUE(io_.stopped()) << "no work left on the loop";
  EXPECT_EQ(SERVEHttpConnections(http_.get()), 0);
  EXPECT_TRUE(idle.Read()) << "closed";
  Client late(port_);
  EXPECT_FALSE(late.connected()) << "nobody listens";
}

}  // namespace
