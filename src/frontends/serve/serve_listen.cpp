// serve listen — endpoints and listening sockets.
#include "frontends/serve/serve_listen.h"

#include <sys/socket.h>  // AF_INET

#include <cstdint>  // uint16_t
#include <cstring>  // memcpy

#include <boost/asio/ip/v6_only.hpp>

namespace asio = boost::asio;
using Tcp = asio::ip::tcp;
using ErrorCode = boost::system::error_code;

// Copies the address's bytes by family: four for AF_INET, sixteen for any other family, with the
// port narrowed to 16 bits.
Tcp::endpoint SERVEEndpointOf(const SERVEAddress& address) {
  const auto port = static_cast<uint16_t>(address.port);
  if (address.family == AF_INET) {
    asio::ip::address_v4::bytes_type bytes;
    std::memcpy(bytes.data(), address.bytes, bytes.size());
    return {asio::ip::make_address_v4(bytes), port};
  }
  asio::ip::address_v6::bytes_type bytes;
  std::memcpy(bytes.data(), address.bytes, bytes.size());
  return {asio::ip::make_address_v6(bytes), port};
}

ErrorCode SERVEListenOn(const SERVEAddress& address, Tcp::acceptor* acceptor) {
  Tcp::endpoint endpoint = SERVEEndpointOf(address);
  ErrorCode error;
  acceptor->open(endpoint.protocol(), error);
  // A dual-stack address on a machine without IPv6 reopens as IPv4's wildcard on the same port,
  // whatever bytes the address held.
  if (error == asio::error::address_family_not_supported &&
      address.dualStack) {
    endpoint = Tcp::endpoint(asio::ip::address_v4::any(), endpoint.port());
    error.clear();
    acceptor->open(endpoint.protocol(), error);
  }
  // Only an IPv6 socket takes v6_only; a dual-stack one clears it so IPv4 clients connect too.
  if (!error && endpoint.address().is_v6()) {
    acceptor->set_option(asio::ip::v6_only(!address.dualStack), error);
  }
  // Each step runs only when every step before it succeeded, so the first failure is the one
  // returned; reuse_address has to come before bind.
  if (!error) acceptor->set_option(Tcp::acceptor::reuse_address(true), error);
  if (!error) acceptor->bind(endpoint, error);
  if (!error) acceptor->listen(Tcp::acceptor::max_listen_connections, error);
  return error;
}
