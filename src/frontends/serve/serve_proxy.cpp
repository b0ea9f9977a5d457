// The PROXY protocol header: read from bytes, and from a connection.
#include "frontends/serve/serve_proxy.h"

#include <arpa/inet.h>   // inet_pton
#include <sys/socket.h>  // AF_INET, AF_INET6

#include <array>
#include <chrono>
#include <cstring>  // memcmp, memcpy, memchr

#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/steady_timer.hpp>

#include "frontends/serve/serve_listen.h"

namespace asio = boost::asio;
using ErrorCode = boost::system::error_code;
using Tcp = asio::ip::tcp;

const char* const kSERVEProxyStopped = "server stopped";

namespace {

// Version 1.
constexpr char kV1Start[] = "PROXY ";
constexpr size_t kV1StartBytes = sizeof kV1Start - 1;
constexpr size_t kV1MostFields = 6;    // after "PROXY ": TCP4 a b p q, and
                                       // one more to tell too many
constexpr size_t kV1AddressFields = 5;
constexpr size_t kPortDigitsMost = 5;  // "65535"
constexpr int32_t kDecimal = 10;       // ports' base
constexpr size_t kAddressTextSize = 64;  // longer than any address text

// Version 2.
constexpr uint8_t kV2Signature[] = {0x0D, 0x0A, 0x0D, 0x0A, 0x00, 0x0D,
                                    0x0A, 0x51, 0x55, 0x49, 0x54, 0x0A};
constexpr size_t kV2SignatureBytes = sizeof kV2Signature;
constexpr size_t kV2FixedBytes = 16;  // signature, version and command,
                                      // family and transport, length
constexpr size_t kV2VersionCommand = 12;  // offsets in the fixed part
constexpr size_t kV2FamilyTransport = 13;
constexpr size_t kV2Length = 14;
constexpr uint8_t kV2Version = 2;
constexpr uint8_t kV2Local = 0;  // commands
constexpr uint8_t kV2Proxy = 1;
constexpr uint8_t kV2IPv4 = 1;  // families (0: none)
constexpr uint8_t kV2IPv6 = 2;
constexpr uint8_t kV2Unix = 3;
constexpr uint8_t kV2Stream = 1;  // transports (0: none)
constexpr uint8_t kV2Datagram = 2;
constexpr size_t kV2BlockBytes[] = {0, 12, 36, 216};  // by family: two
                                      // addresses, then two ports (none
                                      // for unix paths)
constexpr size_t kIPv4Bytes = 4;
constexpr size_t kIPv6Bytes = 16;
constexpr int kByteBits = 8;
constexpr int kNibbleBits = 4;
constexpr uint8_t kNibble = 0x0F;

// Why a connection ends without a header, beside a malformed one's reason.
constexpr const char* kNoHeader = "no PROXY header";  // other bytes first
constexpr const char* kLate = "no PROXY header in time";
constexpr const char* kClosedFirst = "closed before its PROXY header";
constexpr const char* kLost = "connection lost";

}  // namespace

// ---- Types ------------------------------------------------------------------------

// A header's reading: the connection, its deadline and the bytes so far.
struct SERVEProxyReading {
  Tcp::socket socket;
  asio::steady_timer timer;                    // the wait for the header
  SERVEProxyDone done;                         // moved out when called
  Tcp::endpoint peer;                          // the connection's own
  std::array<uint8_t, kSERVEProxyMost> bytes;  // read so far
  size_t count = 0;                            // of them
  SERVEProxyAfter after = SERVEProxyAfter::kRead;  // the bytes after it
  const char* cut = nullptr;  // why reading was cut short (late, stopped)
  bool finished = false;      // done was called

  SERVEProxyReading(Tcp::socket connection, SERVEProxyDone then)
      : socket(std::move(connection)),
        timer(socket.get_executor()),
        done(std::move(then)) {}
};

using Reading = std::shared_ptr<SERVEProxyReading>;

// ---- Helpers ----------------------------------------------------------------------

namespace {

SERVEProxyHeader needMore() {
  return {SERVEProxyStatus::kNeedMore, false, {}, 0, nullptr};
}

SERVEProxyHeader malformed(const char* problem) {
  return {SERVEProxyStatus::kMalformed, false, {}, 0, problem};
}

SERVEProxyHeader done(size_t length) {
  return {SERVEProxyStatus::kDone, true, {}, length, nullptr};
}

SERVEProxyHeader doneWith(const SERVEAddress& source, size_t length) {
  return {SERVEProxyStatus::kDone, false, source, length, nullptr};
}

// A port in digits, no leading zero, 0 to 65535.
bool readV1Port(const std::string& text, int32_t* port) {
  if (text.empty() || text.size() > kPortDigitsMost) return false;
  if (text.size() > 1 && text[0] == '0') return false;
  int32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * kDecimal + (c - '0');
  }
  if (value > kSERVEMaxPort) return false;
  *port = value;
  return true;
}

// The line after "PROXY ", without its CRLF.
SERVEProxyHeader readV1Line(const std::string& line, size_t length) {
  std::string fields[kV1MostFields];
  size_t count = 0;
  size_t start = 0;
  while (count < kV1MostFields) {
    const size_t space = line.find(' ', start);
    fields[count++] = line.substr(start, space - start);
    if (space == std::string::npos) break;
    start = space + 1;
  }
  if (fields[0] == "UNKNOWN") return done(length);
  int32_t family = 0;
  if (fields[0] == "TCP4") {
    family = AF_INET;
  } else if (fields[0] == "TCP6") {
    family = AF_INET6;
  } else {
    return malformed("unknown protocol in a version 1 PROXY header");
  }
  if (count != kV1AddressFields) {
    return malformed("wrong number of fields in a version 1 PROXY header");
  }
  SERVEAddress source = {};
  SERVEAddress destination = {};
  source.family = family;
  if (fields[1].size() >= kAddressTextSize ||
      fields[2].size() >= kAddressTextSize ||
      inet_pton(family, fields[1].c_str(), source.bytes) != 1 ||
      inet_pton(family, fields[2].c_str(), destination.bytes) != 1) {
    return malformed("bad address in a version 1 PROXY header");
  }
  if (!readV1Port(fields[3], &source.port) ||
      !readV1Port(fields[4], &destination.port)) {
    return malformed("bad port in a version 1 PROXY header");
  }
  return doneWith(source, length);
}

// Version 1: "PROXY ..." up to CRLF.
SERVEProxyHeader readV1(const uint8_t* bytes, size_t count) {
  const size_t seen = count < kSERVEProxyV1Most ? count : kSERVEProxyV1Most;
  for (size_t i = kV1StartBytes; i < seen; ++i) {
    const uint8_t c = bytes[i];
    if (c == '\r') {
      if (i + 2 > kSERVEProxyV1Most) break;  // no room left for its LF
      if (i + 1 == count) return needMore();
      if (bytes[i + 1] != '\n') {
        return malformed("CR without LF in a version 1 PROXY header");
      }
      const std::string line(reinterpret_cast<const char*>(bytes) +
                                 kV1StartBytes,
                             i - kV1StartBytes);
      return readV1Line(line, i + 2);
    }
    if (c < ' ' || c > '~') {
      return malformed("a version 1 PROXY header not ended by CRLF");
    }
  }
  if (count >= kSERVEProxyV1Most) {
    return malformed("a version 1 PROXY header too long");
  }
  return needMore();
}

// Version 2: the fixed part, the address block and TLVs.
SERVEProxyHeader readV2(const uint8_t* bytes, size_t count) {
  if (count <= kV2VersionCommand) return needMore();
  const uint8_t version = bytes[kV2VersionCommand] >> kNibbleBits;
  const uint8_t command = bytes[kV2VersionCommand] & kNibble;
  if (version != kV2Version) {
    return malformed("bad version in a PROXY header");
  }
  if (command != kV2Local && command != kV2Proxy) {
    return malformed("bad command in a version 2 PROXY header");
  }
  if (count <= kV2FamilyTransport) return needMore();
  const uint8_t family = bytes[kV2FamilyTransport] >> kNibbleBits;
  const uint8_t transport = bytes[kV2FamilyTransport] & kNibble;
  if (family > kV2Unix || transport > kV2Datagram) {
    return malformed("bad address family in a version 2 PROXY header");
  }
  if (count < kV2FixedBytes) return needMore();
  const size_t blockBytes =
      size_t(bytes[kV2Length]) << kByteBits | bytes[kV2Length + 1];
  const size_t length = kV2FixedBytes + blockBytes;
  if (length > kSERVEProxyMost) {
    return malformed("a version 2 PROXY header too long");
  }
  if (blockBytes < kV2BlockBytes[family]) {
    return malformed("short address block in a version 2 PROXY header");
  }
  const bool inet = family == kV2IPv4 || family == kV2IPv6;
  if (inet && transport != kV2Stream && command == kV2Proxy) {
    return malformed("not a TCP connection in a version 2 PROXY header");
  }
  if (count < length) return needMore();
  if (command == kV2Local || !inet) return done(length);
  const uint8_t* block = bytes + kV2FixedBytes;
  const size_t addressBytes = family == kV2IPv4 ? kIPv4Bytes : kIPv6Bytes;
  SERVEAddress source = {};
  source.family = family == kV2IPv4 ? AF_INET : AF_INET6;
  std::memcpy(source.bytes, block, addressBytes);
  const uint8_t* port = block + 2 * addressBytes;
  source.port = int32_t(port[0]) << kByteBits | port[1];
  return doneWith(source, length);
}

// Whether the bytes so far agree with the beginning of a signature.
bool begins(const uint8_t* bytes, size_t count, const uint8_t* signature,
            size_t size) {
  const size_t compared = count < size ? count : size;
  return std::memcmp(bytes, signature, compared) == 0;
}

// Hands the connection on, once: closed with a problem, else with the
// client's address and what followed the header.
void finish(const Reading& reading, const char* problem,
            const Tcp::endpoint& client, std::string after) {
  if (reading->finished) return;
  reading->finished = true;
  reading->timer.cancel();
  if (problem != nullptr) {
    ErrorCode ignored;
    reading->socket.close(ignored);
  }
  SERVEProxyOutcome outcome = {problem, client, std::move(after)};
  SERVEProxyDone done = std::move(reading->done);
  done(std::move(reading->socket), std::move(outcome));
}

// Takes `count` bytes the connection has sent off it (looked at already,
// so they are there); false when they cannot be.
bool take(const Reading& reading, uint8_t* into, size_t count) {
  ErrorCode error;
  const size_t got =
      asio::read(reading->socket, asio::buffer(into, count), error);
  return !error && got == count;
}

// Reads what comes, as far as the largest header, until it is one. Bytes
// to be left are looked at first (peeked): while they are no whole header
// they are all the header's and taken; then only the rest of the header
// is.
void readMore(const Reading& reading) {
  uint8_t* free = reading->bytes.data() + reading->count;
  const size_t room = reading->bytes.size() - reading->count;
  const bool leave = reading->after == SERVEProxyAfter::kLeft;
  reading->socket.async_receive(
      asio::buffer(free, room),
      leave ? Tcp::socket::message_peek : Tcp::socket::message_flags(0),
      [reading, free, leave](const ErrorCode& error, size_t got) {
        if (reading->finished) return;
        if (error || reading->cut != nullptr) {
          const char* problem = reading->cut != nullptr ? reading->cut
                                : error == asio::error::eof ? kClosedFirst
                                                            : kLost;
          finish(reading, problem, reading->peer, {});
          return;
        }
        const size_t before = reading->count;
        reading->count += got;
        const SERVEProxyHeader header =
            SERVEProxyRead(reading->bytes.data(), reading->count);
        switch (header.status) {
          case SERVEProxyStatus::kNeedMore:
            if (leave && !take(reading, free, got)) {
              finish(reading, kLost, reading->peer, {});
              return;
            }
            readMore(reading);
            return;
          case SERVEProxyStatus::kMalformed:
            finish(reading, header.problem, reading->peer, {});
            return;
          case SERVEProxyStatus::kDone:
            break;
        }
        if (leave) {
          const bool taken = take(reading, free, header.length - before);
          finish(reading, taken ? nullptr : kLost,
                 header.ownAddress ? reading->peer
                                   : SERVEEndpointOf(header.source),
                 {});
          return;
        }
        const char* after =
            reinterpret_cast<const char*>(reading->bytes.data());
        finish(reading, nullptr,
               header.ownAddress ? reading->peer : SERVEEndpointOf(header.source),
               std::string(after + header.length,
                           reading->count - header.length));
      });
}

}  // namespace

// ---- Parsing --------------------------------------------------------------------

SERVEProxyHeader SERVEProxyRead(const uint8_t* bytes, size_t count) {
  if (count == 0) return needMore();
  const auto* v1 = reinterpret_cast<const uint8_t*>(kV1Start);
  if (begins(bytes, count, v1, kV1StartBytes)) {
    if (count < kV1StartBytes) return needMore();
    return readV1(bytes, count);
  }
  if (begins(bytes, count, kV2Signature, kV2SignatureBytes)) {
    return readV2(bytes, count);
  }
  return malformed(kNoHeader);
}

// ---- Reading a connection --------------------------------------------------------

std::shared_ptr<SERVEProxyReading> SERVEProxyReadHeader(
    Tcp::socket socket, int64_t wait, SERVEProxyAfter after,
    SERVEProxyDone done) {
  Reading reading =
      std::make_shared<SERVEProxyReading>(std::move(socket), std::move(done));
  reading->after = after;
  ErrorCode error;
  reading->peer = reading->socket.remote_endpoint(error);
  if (error) {
    asio::post(reading->socket.get_executor(), [reading] {
      finish(reading, kLost, reading->peer, {});
    });
    return reading;
  }
  reading->timer.expires_after(std::chrono::nanoseconds(wait));
  reading->timer.async_wait([reading](const ErrorCode& error) {
    if (error || reading->finished) return;
    reading->cut = kLate;
    ErrorCode ignored;
    reading->socket.cancel(ignored);
  });
  readMore(reading);
  return reading;
}

void SERVEProxyStop(SERVEProxyReading* reading) {
  if (reading->finished || reading->cut == kSERVEProxyStopped) return;
  reading->cut = kSERVEProxyStopped;
  reading->timer.cancel();
  ErrorCode ignored;
  reading->socket.cancel(ignored);
}
