// Listening addresses: read from their text, then resolved.
#include "frontends/serve/serve_addresses.h"

#include <arpa/inet.h>   // inet_pton, inet_ntop
#include <netdb.h>       // getaddrinfo
#include <netinet/in.h>  // sockaddr_in, sockaddr_in6, in6addr_any
#include <sys/socket.h>  // AF_INET, AF_INET6

#include <cstring>  // memcpy, memcmp, strchr, strrchr, strlen

#include "frontends/cli/cli.h"

namespace {

constexpr size_t kIPv4Bytes = 4;
constexpr size_t kIPv6Bytes = 16;
constexpr size_t kAddressTextSize = INET6_ADDRSTRLEN;

// The text from begin up to end as a zero-terminated copy in out; false
// when it is empty or does not fit.
bool copyText(const char* begin, const char* end, char* out, size_t size) {
  const size_t length = size_t(end - begin);
  if (length == 0 || length + 1 > size) return false;
  std::memcpy(out, begin, length);
  out[length] = '\0';
  return true;
}

// Digits only, at least one: a port, never a signed number.
bool readPort(const char* text, int32_t* port) {
  if (*text < '0' || *text > '9') return false;
  return CLIParseNumber(text, 0, kSERVEMaxPort, port);
}

// A host name's characters, or a whole dotted IPv4 address when it has
// nothing but digits and dots (inet_pton then, since the resolver would
// take "1.2.3" as 1.2.0.3).
bool hostAllowed(const char* host) {
  if (host[0] == '-' || host[0] == '.') return false;
  bool numeric = true;
  for (const char* c = host; *c != '\0'; ++c) {
    const bool digit = *c >= '0' && *c <= '9';
    const bool letter = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z');
    if (!digit && !letter && *c != '-' && *c != '_' && *c != '.') {
      return false;
    }
    numeric = numeric && (digit || *c == '.');
  }
  if (!numeric) return true;
  uint8_t bytes[kIPv4Bytes];
  return inet_pton(AF_INET, host, bytes) == 1;
}

// The address of a resolver's answer.
SERVEAddress addressOf(const sockaddr* socketAddress, int32_t port) {
  SERVEAddress address = {};
  address.family = socketAddress->sa_family;
  address.port = port;
  if (address.family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(socketAddress);
    std::memcpy(address.bytes, &in->sin_addr, kIPv4Bytes);
  } else {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(socketAddress);
    std::memcpy(address.bytes, &in6->sin6_addr, kIPv6Bytes);
  }
  return address;
}

bool sameAddress(const SERVEAddress& a, const SERVEAddress& b) {
  return a.family == b.family && a.port == b.port &&
         std::memcmp(a.bytes, b.bytes, sizeof a.bytes) == 0;
}

}  // namespace

// ---- Reading --------------------------------------------------------------------

bool SERVEReadListenAddress(const char* text, SERVEListenAddress* address) {
  if (text == nullptr) return false;
  SERVEListenAddress read = {};
  const char* colon = std::strrchr(text, ':');
  if (colon == nullptr) {
    if (!readPort(text, &read.port)) return false;
    std::memcpy(read.host, kSERVEDefaultHost, std::strlen(kSERVEDefaultHost));
    *address = read;
    return true;
  }
  if (!readPort(colon + 1, &read.port)) return false;
  if (text[0] == '[') {
    if (colon == text || colon[-1] != ']') return false;
    if (!copyText(text + 1, colon - 1, read.host, sizeof read.host)) {
      return false;
    }
    uint8_t bytes[kIPv6Bytes];
    if (inet_pton(AF_INET6, read.host, bytes) != 1) return false;
  } else if (colon != text) {
    if (!copyText(text, colon, read.host, sizeof read.host)) return false;
    if (!hostAllowed(read.host)) return false;  // a bare IPv6 address too
  }
  *address = read;
  return true;
}

std::string SERVEListenText(const SERVEListenAddress& address) {
  const std::string port = ":" + std::to_string(address.port);
  if (std::strchr(address.host, ':') != nullptr) {
    return "[" + std::string(address.host) + "]" + port;
  }
  return address.host + port;
}

// ---- Resolving ----------------------------------------------------------------

bool SERVEResolve(const SERVEListenAddress& address,
                  std::vector<SERVEAddress>* addresses, std::string* problem) {
  addresses->clear();
  if (address.host[0] == '\0') {
    SERVEAddress every = {};
    every.family = AF_INET6;
    std::memcpy(every.bytes, &in6addr_any, kIPv6Bytes);
    every.port = address.port;
    every.dualStack = true;
    addresses->push_back(every);
    return true;
  }
  // No AI_ADDRCONFIG: it counts no loopback address, so on a machine with
  // loopback alone "localhost" would name nothing.
  addrinfo hints = {};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE;
  addrinfo* found = nullptr;
  const int status = getaddrinfo(address.host, nullptr, &hints, &found);
  if (status != 0) {
    *problem = gai_strerror(status);
    return false;
  }
  for (const addrinfo* entry = found; entry != nullptr;
       entry = entry->ai_next) {
    if (entry->ai_family != AF_INET && entry->ai_family != AF_INET6) continue;
    const SERVEAddress one = addressOf(entry->ai_addr, address.port);
    bool seen = false;
    for (const SERVEAddress& earlier : *addresses) {
      seen = seen || sameAddress(earlier, one);
    }
    if (!seen) addresses->push_back(one);
  }
  freeaddrinfo(found);
  if (addresses->empty()) {
    *problem = "no IPv4 or IPv6 address";
    return false;
  }
  return true;
}

std::string SERVEAddressText(const SERVEAddress& address) {
  char host[kAddressTextSize] = "";
  inet_ntop(address.family, address.bytes, host, sizeof host);
  const std::string port = std::to_string(address.port);
  if (address.family == AF_INET6) return "[" + std::string(host) + "]:" + port;
  return std::string(host) + ":" + port;
}
