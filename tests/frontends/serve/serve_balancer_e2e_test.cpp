// asciidemo-serve's two instances behind HAProxy, viewers served by both.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <memory>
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

TEST(ServeBalancerE2eTest, HaproxySpreadsViewersOverTwoInstances) {
  if (access(kHaproxy, X_OK) != 0) {
    GTEST_SKIP() << "haproxy is not installed (scripts/setup test)";
  }
  // Every viewer comes from the balancer's one address.
  const std::vector<std::string> args = {"--listen", "127.0.0.1:0", "--fps",
                                         "10", "--max-per-address", "100"};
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
         "    server one 127.0.0.1:" << firstPort << "\n"
         "    server two 127.0.0.1:" << secondPort << "\n";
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
  EXPECT_GE(first.LogCount(" connected: 80x60, xterm-256color"), 1)
      << first.Log();
  EXPECT_GE(second.LogCount(" connected: 80x60, xterm-256color"), 1)
      << second.Log();
  EXPECT_TRUE(balancer.Running()) << balancer.Log();
}

}  // namespace
