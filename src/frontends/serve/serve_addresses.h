// serve addresses — where the server listens: an address as people write
// it on the command line ("2323", ":2323", "localhost:2323",
// "[::1]:2323", "0.0.0.0:2323"), read without looking anything up, and the
// addresses it names, resolved once at start.
#pragma once

#include <cstdint>  // int32_t, uint8_t
#include <string>
#include <vector>

constexpr int32_t kSERVEMaxPort = 65535;
constexpr int32_t kSERVEHostBytes = 254;  // a host name's 253 characters
                                          // at most (DNS), and its zero
constexpr const char* kSERVEDefaultHost = "127.0.0.1";  // a port alone

// An address as written: a host and a port.
struct SERVEListenAddress {
  char host[kSERVEHostBytes];  // a host name, an IPv4 address or an IPv6
                               // address (without its brackets); empty:
                               // every address, IPv4 and IPv6
  int32_t port;                // 0 .. kSERVEMaxPort; 0: any free port
};

// An address to listen on: an IPv4 or IPv6 address and a port.
struct SERVEAddress {
  int32_t family;     // AF_INET or AF_INET6
  uint8_t bytes[16];  // the address in network order (4 bytes for IPv4)
  int32_t port;       // 0 .. kSERVEMaxPort; 0: any free port
  bool dualStack;     // the IPv6 wildcard taking IPv4 connections too;
                      // false: an IPv6 address serves IPv6 only
};

// Reads "PORT" (kSERVEDefaultHost at that port), ":PORT" (every address),
// "HOST:PORT" with a host name or a dotted IPv4 address, or "[IPv6]:PORT";
// the port from 0 to kSERVEMaxPort, digits only. A host name is letters,
// digits, '-', '_' and '.', not beginning with '-' or '.'; one made of
// digits and dots only must be a whole IPv4 address. Looks nothing up.
// True with *address set; false, *address untouched, for anything else
// (no port, an IPv6 address without brackets, a port out of range).
bool SERVEReadListenAddress(const char* text, SERVEListenAddress* address);

// The address as SERVEReadListenAddress reads it back: "127.0.0.1:2323",
// ":2323", "localhost:2323", "[::1]:2323".
std::string SERVEListenText(const SERVEListenAddress& address);

// Every address to listen on that the written one names, each once: the
// literal address itself; for every address one IPv6 wildcard taking IPv4
// too (dualStack); for a host name the IPv4 and IPv6 addresses the system's
// resolver gives it, in its order. May wait for the resolver. True with
// *addresses set (at least one); false with *problem the resolver's reason
// and *addresses empty.
bool SERVEResolve(const SERVEListenAddress& address,
                  std::vector<SERVEAddress>* addresses, std::string* problem);

// "127.0.0.1:2323" or "[::1]:2323".
std::string SERVEAddressText(const SERVEAddress& address);
