// asciidemo-serve --proxy-protocol: viewers named by the header before
// their telnet bytes.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "frontends/serve/serve_support.h"

#ifndef ASCIIDEMO_SERVE_PROGRAM
#error "ASCIIDEMO_SERVE_PROGRAM comes from the build (the program's path)"
#endif

namespace {

using serve_support::ScriptedViewer;
using serve_support::ServerProcess;
using serve_support::ViewerScript;
using serve_support::WaitUntil;

// A version 1 header from that client.
std::string V1(const std::string& address, int port) {
  return "PROXY TCP4 " + address + " 127.0.0.1 " + std::to_string(port) +
         " 2323\r\n";
}

// A version 2 header from an IPv4 client given as four bytes.
std::string V2(const std::string& address, int port) {
  // The signature contains a NUL byte, so its length of 12 is passed explicitly; built from the
  // literal alone, the string would end at that NUL.
  const std::string signature("\r\n\r\n\0\r\nQUIT\n", 12);
  // Next come the command and family bytes, then a two-byte length of 12: four source bytes, four
  // destination bytes and two two-byte ports. The address must therefore be exactly four bytes.
  // Each port goes high byte first, so 4444 becomes 17 and 92.
  return signature + "\x21\x11" + std::string("\0\x0c", 2) + address +
         std::string("\x7f\0\0\x01", 4) + char(port >> 8) + char(port & 0xff) +
         std::string("\x09\x13", 2);
}

// The server with --proxy-protocol on a free loopback port, and its port.
std::unique_ptr<ServerProcess> Start(std::vector<std::string> args,
                                     int* port) {
  // The test's own arguments come first and these are appended. Port 0 lets the kernel pick a free
  // port, which is then read back through Port().
  args.insert(args.end(),
              {"--listen", "127.0.0.1:0", "--proxy-protocol", "--fps", "10"});
  auto server = std::make_unique<ServerProcess>(ASCIIDEMO_SERVE_PROGRAM, args);
  *port = server->Port();
  return server;
}

TEST(ServeProxyE2eTest, TheHeadersAddressIsTheViewersForLogAndLimit) {
  int port = 0;
  // The limit of one per address is what makes the third viewer's refusal show that the header's
  // address is counted.
  const auto server = Start({"--max-per-address", "1"}, &port);
  ASSERT_GT(port, 0) << server->Log();
  struct Viewer {
    const char* description;
    std::string header;
    const char* logged;  // the viewer as the log names it
    bool admitted;
  };
  const Viewer viewers[] = {
      {"v1 from one address", V1("192.0.2.1", 5555), "192.0.2.1:5555", true},
      {"v2 from another", V2(std::string("\xc6\x33\x64\x07", 4), 4444),
       "198.51.100.7:4444", true},
      // over --max-per-address 1: the address is the header's, not
      // 127.0.0.1's, which all three share
      {"v1 from the first's address again", V1("192.0.2.1", 5556),
       "192.0.2.1:5556", false},
  };
  // Viewers stay open until the test ends. Closing the first would free its address's slot and let
  // the third in.
  std::vector<std::unique_ptr<ScriptedViewer>> connected;
  for (const Viewer& v : viewers) {
    SCOPED_TRACE(v.description);
    connected.push_back(std::make_unique<ScriptedViewer>(port, ViewerScript()));
    ScriptedViewer& viewer = *connected.back();
    ASSERT_TRUE(viewer.connected());
    // Only the header is sent explicitly. The admitted case's log line must name the header's
    // address and port, not the loopback peer.
    viewer.Send(v.header);
    if (v.admitted) {
      // More than two frames shows that a session is running, not just that the connection was
      // accepted.
      EXPECT_TRUE(viewer.PumpUntil([&] { return viewer.frames() > 2; }, 10))
          << server->Log();
      EXPECT_EQ(server->LogCount(std::string(v.logged) +
                                 " connected: 80x60, xterm-256color"),
                1)
          << server->Log();
    } else {
      // A refused viewer is first sent the refusal text and then closed by the server.
      EXPECT_TRUE(viewer.PumpUntil([&] { return viewer.closed(); }, 10));
      EXPECT_NE(viewer.raw().find("too many viewers from your address"),
                std::string::npos)
          << viewer.raw();
      // The log is polled because the refusal line may be written after the viewer already sees
      // the close.
      EXPECT_TRUE(WaitUntil(
          [&] {
            return server->LogCount(std::string(v.logged) +
                                    " refused: too many viewers from the "
                                    "address") == 1;
          },
          5))
          << server->Log();
    }
  }
  EXPECT_EQ(server->LogCount("127.0.0.1:"), 1) << "only the listening line";
}

// The port of the log's "browsers at http://ADDRESS:PORT/" line; 0 when it
// has none.
int BrowsersPort(const std::string& log) {
  std::smatch match;
  // The regex is static so it is compiled once. \S* accepts any host, and the group captures only
  // the port digits.
  static const std::regex line("browsers at http://\\S*:([0-9]+)/");
  // This returns 0 until the line appears, so the WaitUntil below keeps polling.
  return std::regex_search(log, match, line) ? std::stoi(match[1]) : 0;
}

// A request for the page that asks the server to close after answering.
constexpr const char* kPageRequest =
    "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";

// A WebSocket upgrade to the frames.
constexpr const char* kLiveRequest =
    "GET /live HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
    "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
    "Sec-WebSocket-Version: 13\r\n\r\n";

TEST(ServeProxyE2eTest, BrowsersAreNamedByTheirHeaderToo) {
  int port = 0;
  const auto server =
      Start({"--http", "127.0.0.1:0", "--max-per-address", "1"}, &port);
  ASSERT_GT(port, 0) << server->Log();
  int web = 0;
  // The web port is also chosen by the kernel, so it is taken from the log once the browsers line
  // is written.
  ASSERT_TRUE(WaitUntil([&] { return (web = BrowsersPort(server->Log())) > 0; },
                        10))
      << server->Log();
  ViewerScript raw;
  // With negotiation off, the client sends only the bytes given, as a browser would.
  raw.negotiate = false;
  struct Client {
    const char* description;
    std::string bytes;
    const char* answer;  // how the answer begins; null: closed unanswered
    const char* logged;  // a line the log must hold then, or null
  };
  const Client clients[] = {
      {"the page after a version 1 header",
       V1("192.0.2.5", 6000) + kPageRequest, "HTTP/1.1 200", nullptr},
      {"the page after a version 2 header in the same packet",
       V2(std::string("\xc6\x33\x64\x08", 4), 6001) + kPageRequest,
       "HTTP/1.1 200", nullptr},
      {"the page without a header", kPageRequest, nullptr, nullptr},
      // --max-per-address 1 counts the header's address, not 127.0.0.1
      {"frames for one address", V1("192.0.2.6", 7000) + kLiveRequest,
       "HTTP/1.1 101", "192.0.2.6:7000 connected: browser"},
      {"frames for another", V1("192.0.2.7", 7001) + kLiveRequest,
       "HTTP/1.1 101", "192.0.2.7:7001 connected: browser"},
      {"frames for the first address again",
       V1("192.0.2.6", 7002) + kLiveRequest, "HTTP/1.1 503",
       "192.0.2.6:7002 refused: too many viewers from the address"},
  };
  std::vector<std::unique_ptr<ScriptedViewer>> kept;  // browsers stay
  for (const Client& c : clients) {
    SCOPED_TRACE(c.description);
    kept.push_back(std::make_unique<ScriptedViewer>(web, raw));
    ScriptedViewer& client = *kept.back();
    ASSERT_TRUE(client.connected());
    client.Send(c.bytes);
    if (c.answer == nullptr) {
      EXPECT_TRUE(client.PumpUntil([&] { return client.closed(); }, 10));
      // A connection without a header is closed with nothing written, not even an HTTP error.
      EXPECT_EQ(client.raw(), "");
      continue;
    }
    // Waiting for the blank line that ends the response headers is enough to guarantee the status
    // line has arrived.
    EXPECT_TRUE(client.PumpUntil(
        [&] { return client.raw().find("\r\n\r\n") != std::string::npos; },
        10));
    // rfind starting at position 0 matches only at the start, so this checks that the response
    // begins with the expected status.
    EXPECT_EQ(client.raw().rfind(c.answer, 0), 0u) << client.raw();
    if (c.logged != nullptr) {
      EXPECT_TRUE(
          WaitUntil([&] { return server->LogCount(c.logged) == 1; }, 5))
          << server->Log();
    }
  }
}

TEST(ServeProxyE2eTest, BytesAfterAHeaderInPiecesReachTheSession) {
  int port = 0;
  const auto server = Start({}, &port);
  ASSERT_GT(port, 0) << server->Log();
  // A client that negotiates nothing but says its window size unasked,
  // in the packet that ends the header: lost, it would be 80x24.
  ViewerScript raw;
  raw.negotiate = false;
  ScriptedViewer viewer(port, raw);
  ASSERT_TRUE(viewer.connected());
  const std::string header = V2(std::string("\xcb\0\x71\x09", 4), 7000);
  const std::string window = std::string("\xff\xfb\x1f", 3) +
                             serve_support::Naws(100, 40);
  // The header arrives in three pieces: the first five bytes stop inside the signature, and the
  // second piece ends at byte 17, one byte into the address block.
  viewer.Send(header.substr(0, 5));
  // The pauses make each piece reach the server on its own, so it has to wait for more before the
  // header is complete.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  viewer.Send(header.substr(5, 12));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // The last piece carries the rest of the header together with the window size; the log must
  // still report 100x40 under the header's address.
  viewer.Send(header.substr(17) + window);
  EXPECT_TRUE(WaitUntil(
      [&] {
        // Pumping inside the wait keeps the viewer reading its socket while the log is polled.
        viewer.Pump(0.05);
        return server->LogCount("203.0.113.9:7000 connected: 100x40") == 1;
      },
      10))
      << server->Log();
}

TEST(ServeProxyE2eTest, MalformedHeadersAreClosedAtOnce) {
  int port = 0;
  const auto server = Start({}, &port);
  ASSERT_GT(port, 0) << server->Log();
  struct Bad {
    const char* description;
    std::string bytes;
    const char* logged;  // the reason in the log
  };
  // The version 3 case sets the high four bits of its command byte to 3 where the valid headers
  // here have 2. Its length field promises 12 bytes, which are supplied as zeros.
  const Bad cases[] = {
      {"telnet first", std::string("\xff\xfb\x1f", 3), "no PROXY header"},
      {"v1 with a bad port", "PROXY TCP4 1.2.3.4 5.6.7.8 99999 1\r\n",
       "bad port in a version 1 PROXY header"},
      {"v1 over 107 bytes", "PROXY UNKNOWN " + std::string(200, 'f'),
       "a version 1 PROXY header too long"},
      {"v2 version 3",
       std::string("\r\n\r\n\0\r\nQUIT\n\x31\x11\0\x0c", 16) +
           std::string(12, '\0'),
       "bad version in a PROXY header"},
  };
  for (const Bad& c : cases) {
    SCOPED_TRACE(c.description);
    ViewerScript raw;
    raw.negotiate = false;
    ScriptedViewer viewer(port, raw);
    ASSERT_TRUE(viewer.connected());
    // The malformed bytes go out in one send. The log's reason must follow " closed: ", and
    // nothing may be written back.
    viewer.Send(c.bytes);
    // Well before the 5 s wait for a header.
    EXPECT_TRUE(viewer.PumpUntil([&] { return viewer.closed(); }, 2));
    EXPECT_EQ(viewer.raw(), "") << "no session";
    EXPECT_TRUE(WaitUntil(
        [&] {
          return server->LogCount(std::string(" closed: ") + c.logged) == 1;
        },
        5))
        << server->Log();
  }
}

}  // namespace
