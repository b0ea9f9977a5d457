// asciidemo-serve's two instances behind HAProxy, viewers served by both
// and known by their own addresses through the PROXY protocol.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "frontends/serve/serve_support.h"
#include "support/temp_dir.h"

#ifndef ASCIIDEMO_SERVE_PROGRAM
#error "ASCIIDEMO_SERVE_PROGRAM comes from the build (the program's path)"
#endif

namespace {

using serve_support::ScriptedViewer;
using serve_support::ServerProcess;
using serve_support::ViewerScript;
using serve_support::WaitUntil;

constexpr const char* kHaproxy = "/usr/sbin/haproxy";
constexpr int kViewers = 4;

// A loopback port free at the time of asking (bound to port 0, then let
// go).
int FreePort() {
  const int probe = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t size = sizeof address;
  getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size);
  close(probe);
  return ntohs(address.sin_port);
}

// How many of a log's lines say a viewer from that address connected.
int ConnectedFrom(const std::string& log, const std::string& address) {
  std::istringstream lines(log);
  int count = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.find("asciidemo-serve: " + address) == 0 &&
        line.find(" connected: 80x60, xterm-256color") != std::string::npos) {
      ++count;
    }
  }
  return count;
}

TEST(ServeBalancerE2eTest, HaproxySpreadsViewersOverTwoInstances) {
  if (access(kHaproxy, X_OK) != 0) {
    GTEST_SKIP() << "haproxy is not installed (scripts/setup test)";
  }
  // The viewers connect from 127.0.0.1, the balancer from 127.0.0.2: the
  // instances must name the viewers' address, which only the header
  // (version 1 to one, 2 to the other) tells them.
  const std::vector<std::string> args = {"--listen", "127.0.0.1:0", "--fps",
                                         "10", "--proxy-protocol"};
  ServerProcess first(ASCIIDEMO_SERVE_PROGRAM, args);
  ServerProcess second(ASCIIDEMO_SERVE_PROGRAM, args);
  const int firstPort = first.Port();
  const int secondPort = second.Port();
  ASSERT_GT(firstPort, 0) << first.Log();
  ASSERT_GT(secondPort, 0) << second.Log();

  TempDir folder;
  const std::string config = folder.File("haproxy.cfg");
  const int port = FreePort();
  std::ofstream(config)
      << "defaults\n"
         "    mode tcp\n"
         "    timeout connect 5s\n"
         "    timeout client 1h\n"
         "    timeout server 1h\n"
         "\n"
         "frontend viewers\n"
         "    bind 127.0.0.1:" << port << "\n"
         "    default_backend asciidemo\n"
         "\n"
         "backend asciidemo\n"
         "    balance leastconn\n"
         "    server one 127.0.0.1:" << firstPort
      << " send-proxy source 127.0.0.2\n"
         "    server two 127.0.0.1:" << secondPort
      << " send-proxy-v2 source 127.0.0.2\n";
  ServerProcess balancer(kHaproxy, {"-f", config, "-db"});
  ASSERT_TRUE(WaitUntil(
      [&] {
        ScriptedViewer probe(port, ViewerScript());
        return probe.connected() && balancer.Running();
      },
      10))
      << balancer.Log();
  std::vector<std::unique_ptr<ScriptedViewer>> viewers;
  for (int i = 0; i < kViewers; ++i) {
    viewers.push_back(std::make_unique<ScriptedViewer>(port, ViewerScript()));
  }
  for (const auto& viewer : viewers) {
    EXPECT_TRUE(viewer->PumpUntil([&] { return viewer->frames() > 2; }, 15));
  }
  int served = 0;
  for (const ServerProcess* instance : {&first, &second}) {
    const int viewersHere =
        ConnectedFrom(instance->Log(), "127.0.0.1:");
    EXPECT_GE(viewersHere, 1) << instance->Log();
    served += viewersHere;
    EXPECT_EQ(instance->LogCount("127.0.0.2:"), 0) << instance->Log();
    EXPECT_EQ(instance->LogCount(" closed: "), 0) << instance->Log();
  }
  EXPECT_EQ(served, kViewers);
  EXPECT_TRUE(balancer.Running()) << balancer.Log();
}

}  // namespace
