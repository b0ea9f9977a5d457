// asciidemo-serve itself: addresses it cannot listen on, host keys it
// cannot use, usage, stops.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>  // chmod

#include <cstdlib>  // system: ssh-keygen

#include <string>
#include <vector>

#include "frontends/serve/serve_support.h"
#include "frontends/tty/tty_replies.h"
#include "support/program_run.h"
#include "support/temp_dir.h"

#ifndef ASCIIDEMO_SERVE_PROGRAM
#error "ASCIIDEMO_SERVE_PROGRAM comes from the build (the program's path)"
#endif

namespace {

// The cases below expect this port to be taken for as long as the object lives, so listening on it
// must fail with "Address already in use".
TEST(ServeE2eTest, AddressesThatCannotBeListenedOnGiveOneLine) {
  const serve_support::TakenPort taken;
  ASSERT_GT(taken.port(), 0);
  const std::string port = std::to_string(taken.port());
  // An Ed25519 key that its group may read.
  TempDir folder;
  const std::string key = folder.File("key");
  folder.File("key.pub");
  // With -N '' the key has no passphrase and -q keeps ssh-keygen quiet; a status other than 0 ends
  // the test before any case runs, since the host-key case needs the file.
  ASSERT_EQ(std::system(("ssh-keygen -q -t ed25519 -N '' -f '" + key + "'")
                            .c_str()),
            0);
  // Mode 0640 lets the key's group read it: the host-key case expects exactly this mode named in
  // its refusal.
  chmod(key.c_str(), 0640);
  struct FailCase {
    const char* description;
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  // Exit status 1 is for what fails once running (listening, the key) and 2 for usage refused
  // before anything starts; each case expects exactly this one line on standard error and nothing
  // on standard output.
  const FailCase cases[] = {
      {"port in use", {"--listen", "127.0.0.1:" + port}, 1,
       "asciidemo-serve: cannot listen on 127.0.0.1:" + port +
           ": Address already in use\n"},
      {"the second address in use, the first free",
       {"--listen", "127.0.0.1:0", "--listen", "127.0.0.1:" + port}, 1,
       "asciidemo-serve: cannot listen on 127.0.0.1:" + port +
           ": Address already in use\n"},
      // a documentation address: on no interface of this machine
      {"address not here", {"--listen", "192.0.2.1:2323"}, 1,
       "asciidemo-serve: cannot listen on 192.0.2.1:2323: Cannot assign "
       "requested address\n"},
      {"host key open to its group",
       {"--listen", "127.0.0.1:0", "--ssh", "127.0.0.1:0", "--host-key", key},
       1,
       "asciidemo-serve: host key '" + key +
           "' is open to others (mode 0640): it must be 0600 or stricter\n"},
      {"bad ssh address", {"--ssh", "::1:2222"}, 2,
       "asciidemo-serve: option '--ssh' takes a port, or a host name, an "
       "IPv4 address or an IPv6 address in brackets before a colon and a "
       "port, not '::1:2222'; see 'asciidemo-serve --help'\n"},
      {"bad usage", {"--fps", "0"}, 2,
       "asciidemo-serve: option '--fps' takes a whole number from 1 to 1000, "
       "not '0'; see 'asciidemo-serve --help'\n"},
  };
  for (const FailCase& c : cases) {
    SCOPED_TRACE(c.description);
    ProgramRun run;
    run.args = c.args;
    // Each run is bounded to ten seconds, so a case the program wrongly accepts and starts serving
    // ends the run instead of holding up the test.
    run.limitSeconds = 10;
    const ProgramResult result = RunProgram(ASCIIDEMO_SERVE_PROGRAM, run);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.out, "");
  }
}

TEST(ServeE2eTest, StopSignalsGiveEveryViewerItsTerminalBack) {
  using serve_support::ScriptedViewer;
  using serve_support::ServerProcess;
  using serve_support::ViewerScript;
  struct SignalCase {
    const char* description;
    int signal;
    bool bySignal;  // ends by the signal; else by exit status 128 + signal
  };
  const SignalCase cases[] = {
      {"SIGTERM", SIGTERM, true},
      {"SIGINT", SIGINT, true},
      {"SIGHUP", SIGHUP, true},
      // Its default action dumps core: a stop asked for is no crash.
      {"SIGQUIT", SIGQUIT, false},
  };
  constexpr double kWait = 10;  // longest wait for anything expected
  // The goodbye ends with \r\n, as a line sent to a terminal does, and must be the very last bytes
  // the viewer gets.
  const std::string goodbye = std::string(serve_support::kGoodbye) + "\r\n";
  for (const SignalCase& c : cases) {
    SCOPED_TRACE(c.description);
    ServerProcess server(ASCIIDEMO_SERVE_PROGRAM,
                         {"--listen", "127.0.0.1:0", "--fps", "20"});
    const int port = server.Port();
    ASSERT_GT(port, 0) << server.Log();
    ScriptedViewer viewer(port, ViewerScript());
    // A first frame proves the session is under way before the signal, so the teardown checked
    // below follows real frames.
    ASSERT_TRUE(viewer.PumpUntil([&] { return viewer.frames() > 0; }, kWait));
    server.Signal(c.signal);
    ASSERT_TRUE(viewer.PumpUntil([&] { return viewer.closed(); }, kWait));
    // Both ways of stopping report 128 plus the signal: SIGTERM, 15, gives 143 whether the process
    // was killed by it or exited with that status; EndedBySignal tells the two apart.
    EXPECT_EQ(server.Wait(kWait), 128 + c.signal);
    EXPECT_EQ(server.EndedBySignal(), c.bySignal);
    // The end of the session after its last frame: attributes off, the
    // cursor shown, the alternate screen left, the goodbye line.
    const std::string& data = viewer.data();
    // Everything after the last end of synchronized output is the teardown; no such marker at all
    // means no frame was ever finished.
    const size_t lastFrame = data.rfind(kTTYSyncModeEnd);
    ASSERT_NE(lastFrame, std::string::npos);
    const std::string ending = data.substr(lastFrame);
    EXPECT_NE(ending.find("\033[m"), std::string::npos) << "attributes off";
    EXPECT_FALSE(viewer.screen().alternate);
    EXPECT_TRUE(viewer.screen().cursorVisible);
    ASSERT_GE(data.size(), goodbye.size());
    EXPECT_EQ(data.substr(data.size() - goodbye.size()), goodbye);
  }
}

}  // namespace
