// asciidemo-serve's --listen forms: where each one listens, --ssh taking
// them too, and a name that does not resolve.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "frontends/serve/serve_support.h"
#include "support/program_run.h"
#include "support/temp_dir.h"

#ifndef ASCIIDEMO_SERVE_PROGRAM
#error "ASCIIDEMO_SERVE_PROGRAM comes from the build (the program's path)"
#endif

namespace {

using serve_support::ServerProcess;

// Whether a TCP connection to the loopback address of that family and the
// port is taken.
bool Connects(int family, int port) {
  // A fresh socket is opened for each probe, and a family whose socket cannot be made counts as
  // not connecting.
  const int fd = socket(family, SOCK_STREAM, 0);
  if (fd < 0) return false;
  int status = -1;
  if (family == AF_INET6) {
    sockaddr_in6 address = {};
    address.sin6_family = AF_INET6;
    address.sin6_port = htons(uint16_t(port));
    address.sin6_addr = in6addr_loopback;
    // connect returns 0 only when something accepts at that port on ::1. A refused or failed
    // connection leaves status nonzero.
    status = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  } else {
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    status = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  }
  // The socket is closed whichever way connect went, so a probe leaves no descriptor open. Only
  // the saved status decides the answer.
  close(fd);
  return status == 0;
}

// Whether this machine has IPv6 loopback.
bool HasIPv6Loopback() {
  const int fd = socket(AF_INET6, SOCK_STREAM, 0);
  if (fd < 0) return false;
  // The port stays zero from the initializer, so bind asks for any free port and cannot collide
  // with a port already in use.
  sockaddr_in6 address = {};
  address.sin6_family = AF_INET6;
  address.sin6_addr = in6addr_loopback;
  // The bind succeeds only where ::1 exists. The socket never listens and is closed at once.
  const bool bound =
      bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return bound;
}

// The addresses of a log's "listening on" lines.
std::vector<std::string> Listening(const std::string& log) {
  std::vector<std::string> addresses;
  std::istringstream lines(log);
  const std::string marker = "listening on ";
  for (std::string line; std::getline(lines, line);) {
    const size_t at = line.find(marker);
    if (at != std::string::npos) addresses.push_back(line.substr(at + marker.size()));
  }
  return addresses;
}

TEST(ServeAddressesE2eTest, EachFormListensWhereItShould) {
  // This is probed once, before the loop. When it is false, cases that need ::1 are skipped and no
  // IPv6 connection is checked.
  const bool ipv6 = HasIPv6Loopback();
  struct Form {
    const char* description;
    const char* listen;
    const char* bound;  // the "listening on" line's address, port left out
    bool ipv4;          // 127.0.0.1 connects
    bool ipv6;          // ::1 connects
    bool needsIPv6;     // skipped on a machine without ::1
  };
  const Form cases[] = {
      {"a port alone: loopback", "0", "127.0.0.1:", true, false, false},
      {"every address, IPv4 and IPv6 on one socket", ":0", "[::]:", true,
       true, true},
      {"IPv4 loopback", "127.0.0.1:0", "127.0.0.1:", true, false, false},
      {"IPv4 wildcard", "0.0.0.0:0", "0.0.0.0:", true, false, false},
      {"IPv6 loopback", "[::1]:0", "[::1]:", false, true, true},
      {"IPv6 wildcard: IPv6 only", "[::]:0", "[::]:", false, true, true},
  };
  for (const Form& c : cases) {
    SCOPED_TRACE(c.description);
    if (c.needsIPv6 && !ipv6) continue;
    ServerProcess server(ASCIIDEMO_SERVE_PROGRAM, {"--listen", c.listen});
    const int port = server.Port();
    // ASSERT ends the whole test here, with the log printed, so later cases do not run.
    ASSERT_GT(port, 0) << server.Log();
    // Exactly one listening line is expected for each form.
    EXPECT_EQ(Listening(server.Log()),
              std::vector<std::string>{c.bound + std::to_string(port)});
    EXPECT_EQ(Connects(AF_INET, port), c.ipv4);
    if (ipv6) {
      EXPECT_EQ(Connects(AF_INET6, port), c.ipv6);
    }
  }
}

TEST(ServeAddressesE2eTest, AHostNameListensOnEachOfItsAddressesOnOnePort) {
  // localhost may resolve to either loopback address or both, so the test accepts whatever lines
  // appear as long as each is a loopback address.
  ServerProcess server(ASCIIDEMO_SERVE_PROGRAM, {"--listen", "localhost:0"});
  const int port = server.Port();
  ASSERT_GT(port, 0) << server.Log();
  const std::vector<std::string> bound = Listening(server.Log());
  ASSERT_FALSE(bound.empty());
  for (const std::string& address : bound) {
    SCOPED_TRACE(address);
    const bool v6 = address == "[::1]:" + std::to_string(port);
    EXPECT_TRUE(v6 || address == "127.0.0.1:" + std::to_string(port))
        << "a loopback address at the first one's port";
    EXPECT_TRUE(Connects(v6 ? AF_INET6 : AF_INET, port));
  }
}

TEST(ServeAddressesE2eTest, SshTakesAHostNameAndListensOnEachOfItsAddresses) {
  // STATE_DIRECTORY is set through env only in the child's environment, pointing at a directory
  // that is removed afterwards.
  TempDir state(TempDir::kRemoveAll);  // its host key, made there
  ServerProcess server("/usr/bin/env",
                       {"STATE_DIRECTORY=" + state.path(),
                        ASCIIDEMO_SERVE_PROGRAM, "--listen", "127.0.0.1:0",
                        "--ssh", "localhost:0"});
  // Port() gives the first listener, from --listen, and Port(1) the second, from --ssh.
  const int telnet = server.Port();
  const int ssh = server.Port(1);
  ASSERT_GT(telnet, 0) << server.Log();
  ASSERT_GT(ssh, 0) << server.Log();
  const std::vector<std::string> bound = Listening(server.Log());
  // The output needs the telnet line plus at least one ssh line.
  ASSERT_GE(bound.size(), 2u) << server.Log();
  EXPECT_EQ(bound[0], "127.0.0.1:" + std::to_string(telnet));
  for (size_t i = 1; i < bound.size(); ++i) {
    SCOPED_TRACE(bound[i]);
    const std::string port = std::to_string(ssh) + " (ssh)";
    const bool v6 = bound[i] == "[::1]:" + port;
    EXPECT_TRUE(v6 || bound[i] == "127.0.0.1:" + port)
        << "a loopback address at the first one's port, named ssh";
    EXPECT_TRUE(Connects(v6 ? AF_INET6 : AF_INET, ssh));
  }
}

TEST(ServeAddressesE2eTest, ANameThatDoesNotResolveIsOneLineAndStatusOne) {
  ProgramRun run;
  // The first address parses and binds, so exit status 1 must come from resolving the second
  // address.
  run.args = {"--listen", "127.0.0.1:0", "--listen", "nosuch.invalid:2323"};
  // The time limit turns a resolution that hangs into a failure instead of a stuck test.
  run.limitSeconds = 30;
  const ProgramResult result = RunProgram(ASCIIDEMO_SERVE_PROGRAM, run);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  const std::string start = "asciidemo-serve: cannot resolve 'nosuch.invalid': ";
  // rfind(start, 0) is 0 only when err begins with start.
  EXPECT_EQ(result.err.rfind(start, 0), 0u) << result.err;
  // Requiring more than start plus one character means a non-empty reason follows the prefix, with
  // room for the trailing newline.
  EXPECT_GT(result.err.size(), start.size() + 1) << "the reason";
  // The first newline must be the last character, so the message is exactly one line.
  EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
}

}  // namespace
