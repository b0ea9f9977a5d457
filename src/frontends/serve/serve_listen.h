// serve listen — an address as Asio takes it, and a socket listening
// there: what the viewers' listeners, the HTTP server and the PROXY
// header's reader share.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>

#include "frontends/serve/serve_addresses.h"

// The address and port as an Asio endpoint.
boost::asio::ip::tcp::endpoint SERVEEndpointOf(const SERVEAddress& address);

// Opens, binds (reusing the address) and listens on the address with
// *acceptor; a dual-stack wildcard falls back to IPv4's on a machine
// without IPv6. The system's error when a step fails, the acceptor then
// left as that step left it.
boost::system::error_code SERVEListenOn(
    const SERVEAddress& address, boost::asio::ip::tcp::acceptor* acceptor);
