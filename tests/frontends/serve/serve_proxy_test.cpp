// The PROXY protocol header: read from bytes, and awaited by the server
// library (in forked children).
#include <gtest/gtest.h>
#include <sys/socket.h>  // AF_INET, AF_INET6

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "frontends/serve/serve_proxy.h"
#include "frontends/serve/serve_support.h"

namespace {

// ---- Headers as bytes ----------------------------------------------------------

const std::string kSignature("\r\n\r\n\0\r\nQUIT\n", 12);
// The command byte holds the version in its high four bits and the command in the low four. The
// family byte holds the family high and the transport low, so kTcp4 and kUdp4 differ only in the
// low bits.
constexpr char kLocal = 0x20;   // version 2, LOCAL
constexpr char kProxy = 0x21;   // version 2, PROXY
constexpr char kTcp4 = 0x11;    // IPv4, stream
constexpr char kTcp6 = 0x21;    // IPv6, stream
constexpr char kUdp4 = 0x12;    // IPv4, datagram
constexpr char kUnspec = 0x00;  // no family, no transport
constexpr char kUnix = 0x31;    // unix, stream

// The bytes a telnet client sends first: what follows a header.
const std::string kTelnet("\xff\xfb\x1f\xff\xfb\x18", 6);

// Two bytes in network order.
std::string Short(int value) {
  // Short(40000) gives bytes 156 and 64. Values above 65535 lose their upper bits.
  return {char(value >> 8), char(value & 0xff)};
}

// A version 2 header: the fixed part with the block's length, then the
// block.
std::string V2(char command, char family, const std::string& block) {
  // The length field counts only the block, so an empty block gives a 16-byte header: 12 signature
  // bytes, command, family and two length bytes.
  return kSignature + command + family + Short(int(block.size())) + block;
}

// An IPv4 address block: source 203.0.113.7:40000, destination
// 10.0.0.1:2323, then extra bytes (TLVs).
std::string Block4(const std::string& extra = "") {
  // Eight address bytes plus two ports make the 12-byte IPv4 block; extra bytes only lengthen it.
  return std::string("\xcb\x00\x71\x07\x0a\x00\x00\x01", 8) + Short(40000) +
         Short(2323) + extra;
}

// An IPv6 address block: source 2001:db8::1 port 5, destination ::1 port 23.
std::string Block6() {
  // Bytes that are not set stay zero, which the :: in the addresses above stands for.
  std::string source(16, '\0');
  source[0] = '\x20';
  source[1] = '\x01';
  source[2] = '\x0d';
  source[3] = '\xb8';
  source[15] = '\x01';
  std::string destination(16, '\0');
  destination[15] = '\x01';
  // That is 36 bytes: two 16-byte addresses and two ports.
  return source + destination + Short(5) + Short(23);
}

// Only the first count bytes are offered, so a test can present any prefix of the same string
// without copying it.
SERVEProxyHeader Read(const std::string& bytes, size_t count) {
  return SERVEProxyRead(reinterpret_cast<const uint8_t*>(bytes.data()),
                        count);
}

TEST(ServeProxyTest, GoodHeadersNameTheClientWhateverTheReadsSplit) {
  struct Good {
    const char* description;
    std::string header;
    const char* client;  // SERVEAddressText; null: the connection's own
  };
  const std::string longest =  // 107 bytes, the longest version 1 line
      "PROXY UNKNOWN ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff "
      "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff 65535 65535\r\n";
  // This assert ties the string to the parser's limit, so the case covers exactly the longest
  // accepted line.
  ASSERT_EQ(longest.size(), kSERVEProxyV1Most);
  // Each TLV is a type byte, a two-byte length, then that many bytes (3 for "abc", 9 for
  // "localhost"). The parser must step over them and still take the address.
  const std::string tlvs = std::string("\x04\x00\x03", 3) + "abc" +  // NOOP
                           std::string("\x02\x00\x09", 3) + "localhost";
  // The largest v2 case totals kSERVEProxyMost exactly: a 16-byte fixed part, Block4's 12 bytes,
  // and kSERVEProxyMost - 28 zero bytes of padding.
  const Good cases[] = {
      {"v1 TCP4", "PROXY TCP4 192.0.2.1 198.51.100.2 56324 443\r\n",
       "192.0.2.1:56324"},
      {"v1 TCP6", "PROXY TCP6 2001:db8::7 ::1 0 65535\r\n",
       "[2001:db8::7]:0"},
      {"v1 UNKNOWN", "PROXY UNKNOWN\r\n", nullptr},
      {"v1 UNKNOWN with addresses, the longest line", longest, nullptr},
      {"v2 PROXY over IPv4", V2(kProxy, kTcp4, Block4()),
       "203.0.113.7:40000"},
      {"v2 PROXY over IPv6", V2(kProxy, kTcp6, Block6()),
       "[2001:db8::1]:5"},
      {"v2 LOCAL, with an address block", V2(kLocal, kTcp4, Block4()),
       nullptr},
      {"v2 LOCAL, nothing after", V2(kLocal, kUnspec, ""), nullptr},
      {"v2 PROXY with no family", V2(kProxy, kUnspec, ""), nullptr},
      {"v2 PROXY from a unix socket", V2(kProxy, kUnix, std::string(216, 'u')),
       nullptr},
      {"v2 with TLVs after the addresses", V2(kProxy, kTcp4, Block4(tlvs)),
       "203.0.113.7:40000"},
      {"v2 at its largest", V2(kProxy, kTcp4, Block4(std::string(
                                kSERVEProxyMost - 16 - 12, '\0'))),
       "203.0.113.7:40000"},
  };
  for (const Good& c : cases) {
    SCOPED_TRACE(c.description);
    // kTelnet is appended so that a parser reading past the header would show up in length.
    const std::string bytes = c.header + kTelnet;
    // Every beginning of it waits for more: the header can come in any
    // pieces.
    for (size_t count = 0; count < c.header.size(); ++count) {
      // Every prefix, including the empty one, must report kNeedMore. A piece of a good header
      // never reads as malformed.
      const SERVEProxyHeader part = Read(bytes, count);
      ASSERT_EQ(part.status, SERVEProxyStatus::kNeedMore)
          << "after " << count << " bytes: " << (part.problem ? part.problem : "");
    }
    // Then it is whole, with or without the session's bytes after it.
    for (size_t count : {c.header.size(), bytes.size()}) {
      const SERVEProxyHeader header = Read(bytes, count);
      ASSERT_EQ(header.status, SERVEProxyStatus::kDone)
          << (header.problem ? header.problem : "");
      // Even with telnet bytes following, length must equal the header alone, so that the bytes
      // after it are left for the session.
      EXPECT_EQ(header.length, c.header.size());
      // ownAddress is expected exactly when the header names no client to use: UNKNOWN, LOCAL, no
      // family and unix.
      EXPECT_EQ(header.ownAddress, c.client == nullptr);
      if (c.client != nullptr) {
        EXPECT_EQ(SERVEAddressText(header.source), c.client);
      }
    }
  }
}

TEST(ServeProxyTest, BadHeadersAreRefusedAsSoonAsTheyShow) {
  struct Bad {
    const char* description;
    std::string bytes;
    size_t knownBy;  // refused after that many bytes already; 0: all
  };
  // knownBy marks where a fault first shows: 13 after the command byte, 14 after the family byte,
  // 16 after the length field. For the v1 line whose CR is byte 107 (14 + 92 + 1), its LF would
  // make 108 bytes, one more than kSERVEProxyV1Most.
  const Bad cases[] = {
      // a telnet client speaking first, with no header
      {"telnet bytes first", kTelnet, 1},
      {"an HTTP request", "GET / HTTP/1.0\r\n\r\n", 1},
      {"a lower-case v1", "proxy TCP4 1.2.3.4 5.6.7.8 1 2\r\n", 1},
      // the signature's eighth byte is 'Q'
      {"v2 with a bad signature", std::string("\r\n\r\n\0\r\nXUIT\n", 12), 8},
      {"v2 with version 1", kSignature + "\x11\x11" + Short(12) + Block4(),
       13},
      {"v2 with version 3", kSignature + "\x31\x11" + Short(12) + Block4(),
       13},
      {"v2 with an unknown command", V2(0x22, kTcp4, Block4()), 13},
      // families 0 to 3 only
      {"v2 with family 4", V2(kProxy, 0x41, Block4()), 14},
      // transports 0 to 2 only
      {"v2 with transport 3", V2(kProxy, 0x13, Block4()), 14},
      {"v2 over UDP", V2(kProxy, kUdp4, Block4()), 16},
      // an IPv6 block needs 36 bytes
      {"v2 IPv6 with an IPv4 block", V2(kProxy, kTcp6, Block4()), 16},
      {"v2 IPv4 with a short block", V2(kProxy, kTcp4, Block4().substr(0, 11)),
       16},
      // its length says more than the server takes
      {"v2 over the largest header", kSignature + kProxy + kTcp4 +
                                         Short(int(kSERVEProxyMost)) +
                                         Block4(),
       16},
      {"v1 ended by LF alone", "PROXY TCP4 1.2.3.4 5.6.7.8 1 2\n", 0},
      {"v1 with CR then no LF", "PROXY UNKNOWN\rX", 0},
      {"v1 without CRLF in 107 bytes",
       "PROXY UNKNOWN " + std::string(93, 'f'), 0},
      // its CRLF would make it 108 bytes
      {"v1 with CR as its 107th byte",
       "PROXY UNKNOWN " + std::string(92, 'f') + "\r\n", 107},
      {"v1 unknown protocol", "PROXY UDP4 1.2.3.4 5.6.7.8 1 2\r\n", 0},
      {"v1 TCP4 with IPv6 addresses", "PROXY TCP4 ::1 ::1 1 2\r\n", 0},
      {"v1 TCP6 with IPv4 addresses", "PROXY TCP6 1.2.3.4 5.6.7.8 1 2\r\n",
       0},
      {"v1 bad destination", "PROXY TCP4 1.2.3.4 5.6.7 1 2\r\n", 0},
      {"v1 port over 65535", "PROXY TCP4 1.2.3.4 5.6.7.8 65536 2\r\n", 0},
      {"v1 port with a leading zero", "PROXY TCP4 1.2.3.4 5.6.7.8 01 2\r\n",
       0},
      {"v1 port with a sign", "PROXY TCP4 1.2.3.4 5.6.7.8 +1 2\r\n", 0},
      {"v1 port in letters", "PROXY TCP4 1.2.3.4 5.6.7.8 one 2\r\n", 0},
      {"v1 missing a port", "PROXY TCP4 1.2.3.4 5.6.7.8 1\r\n", 0},
      {"v1 with a field too many", "PROXY TCP4 1.2.3.4 5.6.7.8 1 2 3\r\n", 0},
      {"v1 with two spaces", "PROXY TCP4  1.2.3.4 5.6.7.8 1 2\r\n", 0},
      {"v1 with a tab", "PROXY TCP4\t1.2.3.4 5.6.7.8 1 2\r\n", 0},
  };
  for (const Bad& c : cases) {
    SCOPED_TRACE(c.description);
    // Zero stands for the whole input, as for the 107 unterminated bytes ("PROXY UNKNOWN " plus
    // 93) that must all be seen before refusal.
    const size_t knownBy = c.knownBy != 0 ? c.knownBy : c.bytes.size();
    ASSERT_LE(knownBy, c.bytes.size());
    // Shorter prefixes may wait for more, but none may ever read as done.
    for (size_t count = 0; count < knownBy; ++count) {
      ASSERT_NE(Read(c.bytes, count).status, SERVEProxyStatus::kDone)
          << "after " << count << " bytes";
    }
    const SERVEProxyHeader header = Read(c.bytes, knownBy);
    EXPECT_EQ(header.status, SERVEProxyStatus::kMalformed);
    ASSERT_NE(header.problem, nullptr);
    // Each problem text names PROXY, so the server's log reason identifies the header as the
    // cause.
    EXPECT_NE(std::string(header.problem).find("PROXY"), std::string::npos)
        << header.problem;
  }
}

// ---- The server awaiting headers ------------------------------------------------

using serve_support::ScriptedViewer;
using serve_support::ServerProcess;
using serve_support::TestConfig;
using serve_support::ViewerScript;

// At 400 ms the test stays quick; the check below allows down to 0.3 s so timing jitter does not
// fail it.
constexpr int64_t kShortWait = 400 * kPACENanosecondsPerMillisecond;

TEST(ServeProxyTest, ConnectionsSendingNothingAreClosedAfterTheWait) {
  SERVEConfig config =
      TestConfig({"--listen", "127.0.0.1:0", "--proxy-protocol", "--fps",
                  "10"});
  // The wait is set on the config directly, since it is not one of the arguments parsed above.
  config.proxyWait = kShortWait;
  ServerProcess server(config);
  const int port = server.Port();
  ASSERT_GT(port, 0) << server.Log();
  ViewerScript silent;
  silent.negotiate = false;
  ScriptedViewer viewer(port, silent);
  ASSERT_TRUE(viewer.connected());
  const auto start = serve_support::Clock::now();
  EXPECT_TRUE(viewer.PumpUntil([&] { return viewer.closed(); }, 5));
  const double seconds = std::chrono::duration<double>(
                             serve_support::Clock::now() - start)
                             .count();
  // A close sooner than this would mean the server did not wait for a header at all.
  EXPECT_GE(seconds, 0.3) << "closed before the wait was over";
  EXPECT_EQ(viewer.raw(), "") << "no session before the header";
  EXPECT_TRUE(serve_support::WaitUntil(
      [&] { return server.LogCount(" closed: no PROXY header in time") == 1; },
      5))
      << server.Log();
}

TEST(ServeProxyTest, ConnectionsAwaitingTheirHeaderCountAgainstMaxViewers) {
  SERVEConfig config =
      TestConfig({"--listen", "127.0.0.1:0", "--proxy-protocol",
                  "--max-viewers", "1"});
  // Ten seconds keeps the first connection waiting for its header for the whole test.
  config.proxyWait = 10 * kPACENanosecondsPerSecond;
  ServerProcess server(config);
  const int port = server.Port();
  ASSERT_GT(port, 0) << server.Log();
  ViewerScript silent;
  silent.negotiate = false;
  ScriptedViewer waiting(port, silent);
  ASSERT_TRUE(waiting.connected());
  ScriptedViewer second(port, silent);
  ASSERT_TRUE(second.connected());
  // The second connection is refused although the first has sent nothing, showing that a
  // connection still awaiting its header holds the one slot.
  EXPECT_TRUE(second.PumpUntil([&] { return second.closed(); }, 5));
  EXPECT_NE(second.raw().find("too many viewers; please try again later."),
            std::string::npos)
      << second.raw();
  // The waiting connection is left open, so the refusal fell on the newcomer only.
  EXPECT_FALSE(waiting.closed());
  EXPECT_TRUE(serve_support::WaitUntil(
      [&] { return server.LogCount(" refused: too many viewers") == 1; }, 5))
      << server.Log();
}

}  // namespace
