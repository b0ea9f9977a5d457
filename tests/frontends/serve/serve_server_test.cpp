// asciidemo-serve's server in a forked child against scripted viewers.
#include <fcntl.h>         // F_SETPIPE_SZ, open
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>  // setrlimit: few descriptors
#include <unistd.h>        // pipe, read, write

#include <cctype>   // tolower
#include <cstdio>   // printf: a row left out
#include <cstdlib>  // setenv, system
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "frontends/serve/serve_sender.h"
#include "frontends/serve/serve_support.h"

namespace {

using serve_support::ComposedFrames;
using serve_support::MatchingFrame;
using serve_support::ScriptedViewer;
using serve_support::ServerProcess;
using serve_support::TestConfig;
using serve_support::ViewerScript;
using serve_support::WaitUntil;

constexpr double kWait = 10;  // longest wait for anything expected
constexpr rlim_t kFewDescriptors = 32;  // a server's limit on open files

// Standard error as a pipe of one page, as a log nobody reads: the test
// fills it, and reads it only when it likes.
class LogPipe {
 public:
  LogPipe() {
    if (pipe(ends_) != 0) return;
    fcntl(ends_[1], F_SETPIPE_SZ, int(sysconf(_SC_PAGESIZE)));
  }
  ~LogPipe() {
    for (const int end : ends_) {
      if (end >= 0) close(end);
    }
  }
  LogPipe(const LogPipe&) = delete;
  LogPipe& operator=(const LogPipe&) = delete;

  // In the server's child: the pipe as its standard error, blocking as a
  // shell leaves it.
  void AsStandardError() const { dup2(ends_[1], STDERR_FILENO); }

  // Fills the pipe with empty lines, through a description of its own that
  // does not wait.
  void Fill() const {
    const std::string path = "/proc/self/fd/" + std::to_string(ends_[1]);
    const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK);
    while (write(fd, "\n", 1) == 1) {
    }
    close(fd);
  }

  // Takes what waits in the pipe, without waiting.
  void Read() {
    char buffer[4096];
    pollfd input = {ends_[0], POLLIN, 0};
    while (poll(&input, 1, 0) > 0 && (input.revents & POLLIN) != 0) {
      const ssize_t got = read(ends_[0], buffer, sizeof buffer);
      if (got <= 0) break;
      text_.append(buffer, size_t(got));
    }
  }

  // Everything read so far.
  const std::string& Text() const { return text_; }

 private:
  int ends_[2] = {-1, -1};  // read, write
  std::string text_;
};

// Pumps every viewer in short turns for the seconds, or until the
// condition holds (then true).
bool PumpAll(const std::vector<ScriptedViewer*>& viewers, double seconds,
             const std::function<bool()>& done = [] { return false; }) {
  const auto end = serve_support::Clock::now() +
                   std::chrono::duration<double>(seconds);
  while (!done()) {
    if (serve_support::Clock::now() >= end) return false;
    for (ScriptedViewer* viewer : viewers) viewer->Pump(0.005);
  }
  return true;
}

// Pumps the viewer until its screen, between two frames, shows a composed
// frame after `after` at its size in the view (rows below `compared` not
// looked at); that frame, or -1.
int WaitForFrame(ScriptedViewer* viewer, int columns, int rows, int after = -1,
                 int compared = 0, const TTYView& view = kTTYViewStart) {
  int found = -1;
  viewer->PumpUntil(
      [&] {
        const TermModel& screen = viewer->screen();
        if (screen.syncBegins != screen.syncEnds) return false;
        found = MatchingFrame(screen.lines, columns, rows, false, after,
                              compared, view);
        return found >= 0;
      },
      kWait);
  return found;
}

// What a session's end leaves: after the last frame, attributes off, the
// cursor shown, the alternate screen left (xterm-256color's strings) or
// the cursor on a new line (the ANSI set's), and the goodbye line last.
void ExpectRestoredAndGoodbye(const std::string& data, bool xterm) {
  const std::string end =
      xterm ? "\033(B\033[m\033[?12l\033[?25h\033[?1049l\033[23;0;0t"
            : "\033[0m\033[?25h\033[24;1H\r\n";
  const std::string expected = end + "Goodbye from asciidemo-serve.\r\n";
  ASSERT_GE(data.size(), expected.size());
  EXPECT_EQ(data.substr(data.size() - expected.size()), expected);
  const size_t lastFrame = data.rfind("\033[?2026l");
  if (xterm) {
    EXPECT_EQ(lastFrame + 8, data.size() - expected.size()) << "right after";
  }
}

TEST(ServeServerTest, EachViewerSeesTheFramesFittedAndResizesRedraw) {
  ComposedFrames();
  ServerProcess server(
      TestConfig({"--listen", "127.0.0.1:0", "--listen", "[::1]:0", "--fps",
                  "20"}));
  const int port = server.Port(0);
  const int port6 = server.Port(1);
  ASSERT_GT(port, 0);
  ASSERT_GT(port6, 0);
  ViewerScript xterm;
  ScriptedViewer big(port, xterm);
  ViewerScript vt100;
  vt100.columns = 40;
  vt100.rows = 20;
  vt100.type = "VT100";
  vt100.answerSync = false;
  vt100.ipv6 = true;
  ScriptedViewer small(port6, vt100);
  ASSERT_TRUE(big.connected());
  ASSERT_TRUE(small.connected());
  // Both answer the negotiation at once, as telnet clients do.
  ASSERT_TRUE(PumpAll({&big, &small}, kWait, [&] {
    return server.LogCount(" connected: ") == 2;
  }));

  const int first = WaitForFrame(&big, 80, 60);
  ASSERT_GE(first, 0) << "no composed frame on the 80 x 60 screen";
  ASSERT_GE(WaitForFrame(&small, 40, 20), 0) << "none on the 40 x 20 one";
  EXPECT_GT(WaitForFrame(&big, 80, 60, first), first) << "moving on";
  EXPECT_GT(big.frames(), 0) << "synchronized: it answered the probe so";
  EXPECT_EQ(small.frames(), 0) << "not synchronized: it did not";
  EXPECT_NE(big.data().find("\033[?1049h"), std::string::npos)
      << "the alternate screen";

  big.Resize(120, 40);
  ASSERT_GE(WaitForFrame(&big, 120, 40), 0) << "no refitted frame";
  small.Pump(0.2);
  EXPECT_FALSE(small.closed());

  EXPECT_EQ(server.LogCount(" connected: 80x60, xterm-256color, "
                            "synchronized"), 1)
      << server.Log();
  EXPECT_EQ(server.LogCount("]:"), 2) << "the IPv6 viewer's address";
  EXPECT_EQ(server.LogCount(" connected: 40x20, vt100"), 1) << server.Log();
}

// Where the kernel refuses io_uring (here a seccomp filter, as in many
// containers) the server says so and why, in one line, and sends each
// frame with one send() per viewer; viewers see the same frames either way.
TEST(ServeServerTest, FramesGoOutWithOrWithoutIoUring) {
  ComposedFrames();
  SERVESender probe = {};
  SERVESenderInit(&probe, SERVESendWay::kBatched, 1);
  const bool ringHere = probe.ring != nullptr;
  SERVESenderFree(&probe);
  constexpr const char* kPlain = "sending frames with one send() per viewer";
  constexpr const char* kRing = "sending frames through io_uring";
  struct WayCase {
    const char* description;
    bool refused;          // io_uring refused to the server
    const char* expected;  // its line on how frames are sent
  };
  const WayCase cases[] = {
      {"io_uring refused", true,
       "cannot use io_uring (Operation not permitted): sending frames with "
       "one send() per viewer"},
      {"as this kernel allows", false, ringHere ? kRing : kPlain},
  };
  for (const WayCase& c : cases) {
    SCOPED_TRACE(c.description);
    ServerProcess server(
        TestConfig({"--listen", "127.0.0.1:0", "--fps", "20"}), 0, [&c] {
          if (c.refused && !serve_support::RefuseIoUring()) _exit(1);
        });
    const int port = server.Port();
    ASSERT_GT(port, 0) << server.Log();
    ScriptedViewer viewer(port, ViewerScript());
    const int first = WaitForFrame(&viewer, 80, 60);
    ASSERT_GE(first, 0) << "no composed frame";
    EXPECT_GT(WaitForFrame(&viewer, 80, 60, first), first) << "moving on";
    EXPECT_EQ(server.LogCount("sending frames "), 1) << server.Log();
    EXPECT_EQ(server.LogCount(c.expected), 1) << server.Log();
  }
}

TEST(ServeServerTest, AWindowSizeSentWhileProbedIsTheOneDrawnFor) {
  ComposedFrames();
  ServerProcess server(TestConfig({"--listen", "127.0.0.1:0", "--fps", "20"}));
  const int port = server.Port();
  ASSERT_GT(port, 0);
  ViewerScript script;
  script.columns = 100;
  script.rows = 40;
  script.probedColumns = 60;
  script.probedRows = 20;
  ScriptedViewer viewer(port, script);
  // Answered at once (comparing screens takes a while), then compared.
  ASSERT_TRUE(viewer.PumpUntil([&] { return viewer.frames() > 0; }, kWait));
  ASSERT_GE(WaitForFrame(&viewer, 60, 20), 0) << "no 60 x 20 frame";
  EXPECT_EQ(server.LogCount(" connected: 60x20, xterm-256color"), 1)
      << server.Log();
}

// Each terminal type gets the strings of its terminfo entry, upper case or
// not, or the ANSI set when terminfo does not know it; a type terminfo knows
// that cannot move the cursor (dumb, a hard-copy terminal) gets one plain
// line and no escape sequence at all, not even the probe.
TEST(ServeServerTest, TerminalTypesGetTheirStringsOrOnePlainLine) {
  // A hard-copy terminal's entry of the test's own (Debian's base set has
  // none).
  TempDir folder;
  ASSERT_FALSE(folder.path().empty());
  const std::string source = folder.File("teletype.src");
  std::ofstream(source) << "asciidemo-teletype|a hard-copy terminal,\n"
                           "\thc, os, cols#72,\n"
                           "\tbel=^G, cr=\\r, cud1=\\n, ind=\\n,\n";
  // tic files the entry under its first letter (or its code in hex).
  folder.File("a/asciidemo-teletype");
  folder.File("61/asciidemo-teletype");
  ASSERT_EQ(std::system(("tic -o " + folder.path() + " " + source +
                         " 2>/dev/null").c_str()),
            0);
  struct TypeCase {
    const char* description;
    const char* type;    // sent by the viewer
    const char* logged;  // its log line begins so
    bool shown;          // frames; else one line and closed
  };
  int turnedAway = 0;
  std::map<std::string, int> loggedBefore;  // lines logged by earlier rows
  const TypeCase cases[] = {
      {"xterm-256color", "xterm-256color",
       " connected: 80x60, xterm-256color, synchronized", true},
      {"XTERM-256COLOR", "XTERM-256COLOR",
       " connected: 80x60, xterm-256color, synchronized", true},
      {"VT100", "VT100", " connected: 80x60, vt100, synchronized", true},
      // terminfo's own ansi entry, not the fallback
      {"ANSI", "ANSI", " connected: 80x60, ansi, synchronized", true},
      {"a type terminfo does not know", "no-such-terminal",
       " connected: 80x60, no-such-terminal (unknown: ansi), synchronized",
       true},
      {"dumb", "dumb", " disconnected: 80x60, dumb, ", false},
      {"a hard-copy terminal", "ASCIIDEMO-TELETYPE",
       " disconnected: 80x60, asciidemo-teletype, ", false},
  };
  ComposedFrames();
  const std::string terminfo = folder.path();
  ServerProcess server(
      TestConfig({"--listen", "127.0.0.1:0", "--fps", "20"}), 0,
      [&terminfo] { setenv("TERMINFO", terminfo.c_str(), 1); });
  const int port = server.Port();
  ASSERT_GT(port, 0);
  for (const TypeCase& c : cases) {
    SCOPED_TRACE(c.description);
    ViewerScript script;
    script.type = c.type;
    ScriptedViewer viewer(port, script);
    // Answered at once (comparing screens takes a while), then compared.
    ASSERT_TRUE(viewer.PumpUntil(
        [&] { return viewer.frames() > 0 || viewer.closed(); }, kWait));
    if (c.shown) {
      // The ANSI set leaves the bottom-right cell out: 59 rows compared.
      EXPECT_GE(WaitForFrame(&viewer, 80, 60, -1, 59), 0);
    } else {
      ASSERT_TRUE(viewer.PumpUntil([&] { return viewer.closed(); }, kWait));
      std::string name = c.type;
      for (char& letter : name) letter = char(std::tolower(letter));
      EXPECT_EQ(viewer.data(), "asciidemo-serve: cannot use terminal type '" +
                                   name + "': it cannot move the cursor.\r\n");
      ++turnedAway;
    }
    const int logged = ++loggedBefore[c.logged];
    EXPECT_TRUE(
        WaitUntil([&] { return server.LogCount(c.logged) == logged; }, 5))
        << server.Log();
    EXPECT_EQ(server.LogCount(", terminal cannot move the cursor"),
              turnedAway)
        << server.Log();
  }
}

// Standard error that takes nothing and descriptors that run out: the
// viewers keep their frames, the log says so in one line per episode (the
// dropped lines counted once it takes lines again), and the server serves
// as before once the fault is over.
TEST(ServeServerTest, ViewersKeepTheirFramesThroughResourceFaults) {
  // What a fault row does, with what it needs.
  struct Faulted {
    ServerProcess* server;
    int port;
    LogPipe* pipe;  // standard error when it is a pipe
    std::vector<std::unique_ptr<ScriptedViewer>> others;

    std::string Log() const {
      return pipe != nullptr ? pipe->Text() : server->Log();
    }
    int LogCount(const std::string& text) const {
      return serve_support::CountLines(Log(), text);
    }
  };
  struct FaultCase {
    const char* description;
    bool logPipe;                            // standard error a pipe
    rlim_t descriptors;                      // the server's limit (0: as is)
    std::function<void(Faulted*)> fault;     // brings the fault on
    std::function<void(Faulted*)> recover;   // ends it, checks the server
    std::vector<std::string> logged;         // once each
  };
  const FaultCase cases[] = {
      {"standard error a full pipe nobody reads", true, 0,
       [](Faulted* f) {
         f->pipe->Fill();
         // Its line cannot be written: dropped, not waited for.
         f->others.push_back(
             std::make_unique<ScriptedViewer>(f->port, ViewerScript()));
         ScriptedViewer* viewer = f->others.back().get();
         EXPECT_TRUE(viewer->PumpUntil([&] { return viewer->frames() > 3; },
                                       kWait));
       },
       [](Faulted* f) {
         EXPECT_TRUE(WaitUntil(
             [&] {
               f->pipe->Read();
               return f->LogCount("log line dropped") > 0;
             },
             5));
       },
       {"asciidemo-serve: 1 log line dropped while standard error took "
        "nothing"}},
      {"out of descriptors", false, kFewDescriptors,
       [](Faulted* f) {
         // Connections until one is not taken: it waits in the backlog.
         for (int i = 0; i < int(kFewDescriptors); ++i) {
           ViewerScript raw;
           raw.negotiate = false;
           f->others.push_back(std::make_unique<ScriptedViewer>(f->port, raw));
           ScriptedViewer* viewer = f->others.back().get();
           if (!viewer->PumpUntil([&] { return !viewer->raw().empty(); },
                                  1)) {
             break;
           }
         }
         EXPECT_TRUE(WaitUntil(
             [&] { return f->LogCount("out of file descriptors") > 0; }, 5))
             << f->Log();
       },
       [](Faulted* f) {
         // The waiting one and one taken go: one descriptor is free, and
         // a vt220 viewer takes it, its type still known.
         f->others.back()->Close();
         f->others.front()->Close();
         std::this_thread::sleep_for(std::chrono::milliseconds(500));
         ViewerScript vt220;
         vt220.type = "vt220";
         ScriptedViewer viewer(f->port, vt220);
         EXPECT_TRUE(viewer.PumpUntil([&] { return viewer.frames() > 3; },
                                      kWait));
         EXPECT_TRUE(WaitUntil(
             [&] {
               return f->LogCount(" connected: 80x60, vt220, synchronized") ==
                      1;
             },
             5))
             << f->Log();
       },
       {"asciidemo-serve: out of file descriptors (EMFILE: the limit of " +
        std::to_string(kFewDescriptors) + " per process)"}},
  };
  ComposedFrames();
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.description);
    if (c.descriptors > 0 && serve_support::kSanitizerNeedsDescriptors) {
      std::printf("left out under the sanitizers: %s\n", c.description);
      continue;
    }
    LogPipe pipe;
    SERVEConfig config = TestConfig({"--listen", "127.0.0.1:0", "--fps", "20",
                                     "--max-per-address", "1000"});
    config.stallLimit = 60000000000;  // the viewers left unread stay
    ServerProcess server(config, 0, [&] {
      if (c.logPipe) pipe.AsStandardError();
      if (c.descriptors > 0) {
        const rlimit limit = {c.descriptors, c.descriptors};
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(1);
      }
    });
    Faulted faulted = {&server, 0, c.logPipe ? &pipe : nullptr, {}};
    if (c.logPipe) {
      ASSERT_TRUE(WaitUntil(
          [&] {
            pipe.Read();
            return faulted.LogCount("listening on ") == 1;
          },
          kWait));
      faulted.port = serve_support::PortOf(pipe.Text());
    } else {
      faulted.port = server.Port();
    }
    ASSERT_GT(faulted.port, 0) << faulted.Log();
    ScriptedViewer healthy(faulted.port, ViewerScript());
    ASSERT_TRUE(healthy.PumpUntil([&] { return healthy.frames() > 0; }, kWait));

    c.fault(&faulted);
    const int before = healthy.frames();
    healthy.Pump(1);
    EXPECT_GE(healthy.frames() - before, 10) << "at 20 frames a second";
    c.recover(&faulted);
    healthy.Pump(0.2);
    EXPECT_FALSE(healthy.closed());
    EXPECT_TRUE(server.Running());
    for (const std::string& line : c.logged) {
      EXPECT_EQ(faulted.LogCount(line), 1) << line << "\n" << faulted.Log();
    }
  }
}

TEST(ServeServerTest, QuitKeysEndOneViewerWhileTheOthersGoOn) {
  struct QuitCase {
    const char* description;
    std::string keys;
  };
  const QuitCase cases[] = {
      {"q", "q"},
      {"Escape alone", "\033"},
      {"Ctrl-C", "\003"},
      {"Ctrl-D", "\004"},
      {"telnet's Interrupt Process", "\xff\xf4"},
  };
  ServerProcess server(TestConfig({"--listen", "127.0.0.1:0", "--fps", "20"}));
  const int port = server.Port();
  ASSERT_GT(port, 0);
  ScriptedViewer stays(port, ViewerScript());
  ASSERT_TRUE(stays.PumpUntil([&] { return stays.frames() > 0; }, kWait));
  for (const QuitCase& c : cases) {
    SCOPED_TRACE(c.description);
    ScriptedViewer leaves(port, ViewerScript());
    ASSERT_TRUE(leaves.PumpUntil([&] { return leaves.frames() > 0; }, kWait));
    // An arrow key first: not Escape.
    leaves.Send("\033[A");
    leaves.Pump(0.2);
    EXPECT_FALSE(leaves.closed());
    leaves.Send(c.keys);
    ASSERT_TRUE(leaves.PumpUntil([&] { return leaves.closed(); }, kWait));
    ExpectRestoredAndGoodbye(leaves.data(), true);
    const int before = stays.frames();
    stays.Pump(0.5);
    EXPECT_GT(stays.frames(), before + 3) << "the other viewer goes on";
  }
  EXPECT_TRUE(WaitUntil([&] { return server.LogCount("quit key") == 5; }, 5))
      << server.Log();
}

TEST(ServeServerTest, ViewKeysChangeThatViewersViewAlone) {
  ComposedFrames();
  ServerProcess server(TestConfig({"--listen", "127.0.0.1:0", "--fps", "20"}));
  const int port = server.Port();
  ASSERT_GT(port, 0);
  ViewerScript small;
  small.columns = 80;
  small.rows = 24;
  ScriptedViewer follows(port, small);
  ScriptedViewer pans(port, small);
  ScriptedViewer whole(port, small);
  const std::vector<ScriptedViewer*> all = {&follows, &pans, &whole};
  ASSERT_TRUE(PumpAll(all, kWait, [&] {
    return follows.frames() > 0 && pans.frames() > 0 && whole.frames() > 0;
  }));
  // Up past the top, in application mode too; Tab.
  std::string ups;
  for (int i = 0; i < 15; ++i) ups += "\033[A\033OA";
  pans.Send(ups);
  whole.Send("\t");
  const TTYView top = {kTTYViewCells, false, 0, 0};
  PumpAll(all, 0.5);
  EXPECT_GE(WaitForFrame(&pans, 80, 24, -1, 0, top), 0) << "not at the top";
  EXPECT_GE(WaitForFrame(&whole, 80, 24, -1, 0, serve_support::kWholeView),
            0)
      << "not whole";
  EXPECT_GE(WaitForFrame(&follows, 80, 24), 0) << "the other one follows";
  // Home: following again, as the others that follow.
  pans.Send("\033[H");
  EXPECT_GE(WaitForFrame(&pans, 80, 24), 0) << "not following after Home";
}

TEST(ServeServerTest, KeysTypedWithTheProbesAnswersCount) {
  struct TypedCase {
    const char* description;
    std::string keys;  // in the packet of the answers
    bool ends;
  };
  const TypedCase cases[] = {
      // nothing follows it: alone, not the start of a sequence
      {"Escape alone", "\033", true},
      {"q", "q", true},
      {"an arrow key", "\033[A", false},
  };
  ServerProcess server(TestConfig({"--listen", "127.0.0.1:0", "--fps", "20"}));
  const int port = server.Port();
  ASSERT_GT(port, 0);
  int ended = 0;
  for (const TypedCase& c : cases) {
    SCOPED_TRACE(c.description);
    ViewerScript script;
    script.typedWithAnswers = c.keys;
    ScriptedViewer viewer(port, script);
    if (c.ends) {
      ASSERT_TRUE(viewer.PumpUntil([&] { return viewer.closed(); }, kWait));
      EXPECT_EQ(viewer.frames(), 0);
      EXPECT_NE(viewer.data().find("Goodbye from asciidemo-serve.\r\n"),
                std::string::npos);
      ++ended;
    } else {
      ASSERT_TRUE(viewer.PumpUntil([&] { return viewer.frames() > 3; }, kWait));
      EXPECT_FALSE(viewer.closed());
    }
  }
  EXPECT_TRUE(
      WaitUntil([&] { return server.LogCount("quit key") == ended; }, 5))
      << server.Log();
}

TEST(ServeServerTest, RawClientGetsTheAnsiSetAt80x24WithoutQuestions) {
  ComposedFrames();
  ServerProcess server(TestConfig({"--listen", "127.0.0.1:0", "--fps", "20"}));
  const int port = server.Port();
  ASSERT_GT(port, 0);
  ViewerScript raw;
  raw.negotiate = false;
  raw.columns = 80;
  raw.rows = 24;
  ScriptedViewer viewer(port, raw);
  // The ANSI set leaves the bottom-right cell out: 23 rows compared.
  ASSERT_GE(WaitForFrame(&viewer, 80, 24, -1, 23), 0);
  EXPECT_EQ(viewer.data().find("\033[?2026$p"), std::string::npos)
      << "no probe for a client that does not negotiate";
  EXPECT_EQ(viewer.data().find("\033[?1049h"), std::string::npos)
      << "no alternate screen in the ANSI set";
  viewer.Send("q\r\n");
  ASSERT_TRUE(viewer.PumpUntil([&] { return viewer.closed(); }, kWait));
  ExpectRestoredAndGoodbye(viewer.data(), false);
  EXPECT_EQ(server.LogCount(" connected: 80x24, no type (ansi)"), 1)
      << server.Log();
}

TEST(ServeServerTest, FrameLimitAndStopSignalsEndEverySessionCleanly) {
  struct EndCase {
    const char* description;
    std::vector<const char*> words;
    int signal;   // sent once both viewers play; 0: none
    int ignored;  // ignored by the caller: stays ignored
    int status;
    bool bySignal;  // ends by the signal; else by its exit status
  };
  const EndCase cases[] = {
      {"frame limit", {"--frames", "30"}, 0, 0, 0, false},
      {"SIGTERM", {}, SIGTERM, 0, 128 + SIGTERM, true},
      {"SIGINT", {}, SIGINT, 0, 128 + SIGINT, true},
      {"SIGHUP", {}, SIGHUP, 0, 128 + SIGHUP, true},
      // Its default action dumps core: a stop asked for is no crash.
      {"SIGQUIT", {}, SIGQUIT, 0, 128 + SIGQUIT, false},
      {"SIGHUP ignored, then SIGTERM", {}, SIGHUP, SIGHUP, 128 + SIGTERM,
       true},
  };
  for (const EndCase& c : cases) {
    SCOPED_TRACE(c.description);
    std::vector<const char*> words = {"--listen", "127.0.0.1:0", "--fps",
                                      "20"};
    words.insert(words.end(), c.words.begin(), c.words.end());
    ServerProcess server(TestConfig(words), c.ignored);
    const int port = server.Port();
    ASSERT_GT(port, 0);
    ScriptedViewer telnet(port, ViewerScript());
    ViewerScript rawScript;
    rawScript.negotiate = false;
    ScriptedViewer raw(port, rawScript);
    ASSERT_TRUE(telnet.PumpUntil([&] { return telnet.frames() > 0; }, kWait));
    ASSERT_TRUE(raw.PumpUntil([&] { return raw.data().size() > 1000; }, kWait))
        << "the raw client plays too";
    if (c.signal != 0) server.Signal(c.signal);
    if (c.ignored != 0) {
      PumpAll({&telnet, &raw}, 0.3);
      EXPECT_TRUE(server.Running());
      EXPECT_FALSE(telnet.closed());
      server.Signal(SIGTERM);
    }
    for (ScriptedViewer* viewer : {&telnet, &raw}) {
      ASSERT_TRUE(viewer->PumpUntil([&] { return viewer->closed(); }, kWait));
      ExpectRestoredAndGoodbye(viewer->data(), viewer == &telnet);
    }
    EXPECT_EQ(server.Wait(kWait), c.status);
    EXPECT_EQ(server.EndedBySignal(), c.bySignal);
  }
}

TEST(ServeServerTest, HostileClientsLeaveTheServerAndAHealthyViewerAlone) {
  // What a hostile client does, on a server with room for 12 viewers, 6
  // from one address; the healthy viewer comes first.
  struct HostileCase {
    const char* description;
    std::function<void(int port, std::vector<std::unique_ptr<ScriptedViewer>>*)>
        start;                   // opens the hostile connections
    const char* logged;          // a log line the row must lead to
    bool closedByServer;         // the server closes the first of them
  };
  const auto raw = [] {
    ViewerScript script;
    script.negotiate = false;
    return script;
  };
  const auto one = [](int port, const ViewerScript& script,
                      std::vector<std::unique_ptr<ScriptedViewer>>* out) {
    out->push_back(std::make_unique<ScriptedViewer>(port, script));
    return out->back().get();
  };
  const std::string iac = "\xff";
  const HostileCase cases[] = {
      {"no negotiation",
       [&](int port, auto* out) { one(port, raw(), out); },
       " connected: 80x24, no type (ansi)", false},
      {"garbage bytes",
       [&](int port, auto* out) {
         std::string garbage;
         for (int i = 0; i < 65536; ++i) {
           const char c = char((i * 7919) % 251);
           garbage += c == 'q' || c == 'Q' || c == 3 || c == 4 || c == 27 ||
                              c == '\xff'
                          ? 'x'
                          : c;
         }
         one(port, raw(), out)->Send(garbage);
       },
       " connected: 80x24, no type (ansi)", false},
      {"endless subnegotiation",
       [&](int port, auto* out) {
         one(port, raw(), out)
             ->Send(iac + "\xfa\x63" + std::string(200000, 'a'));
       },
       "malformed telnet", true},
      {"malformed IAC sequences",
       [&](int port, auto* out) {
         one(port, raw(), out)
             ->Send(iac + "\x01" + iac + "\xfa" + iac + "\xfa\x1f" + iac +
                    "\x02" + iac + "\xf0");
       },
       "malformed telnet", true},
      {"NAWS 0 x 0",
       [&](int port, auto* out) {
         ViewerScript script;
         script.columns = 0;
         script.rows = 0;
         one(port, script, out);
       },
       " connected: 80x24, xterm-256color", false},
      {"NAWS 65535 x 65535",
       [&](int port, auto* out) {
         ViewerScript script;
         script.columns = 65535;
         script.rows = 65535;
         one(port, script, out);
       },
       " connected: 320x160, xterm-256color", false},
      {"terminal type promised, never sent",
       [&](int port, auto* out) {
         one(port, raw(), out)->Send(iac + "\xfb\x18" + iac + "\xfc\x1f");
       },
       "negotiation not finished", true},
      // it tells its size and type unasked (80 x 60 frames are large),
      // then reads nothing
      {"never reads",
       [&](int port, auto* out) {
         ViewerScript script = raw();
         script.receiveBuffer = 4096;
         one(port, script, out)
             ->Send(iac + "\xfb\x1f" + serve_support::Naws(80, 60) + iac +
                    "\xfb\x18" + iac + "\xfa\x18" + std::string(1, '\0') +
                    "xterm" + iac + "\xf0");
       },
       "took nothing", true},
      {"half-open: its sending side closed",
       [&](int port, auto* out) { one(port, raw(), out)->HalfClose(); },
       "closed by the viewer", true},
      {"flood above --max-per-address",
       [&](int port, auto* out) {
         for (int i = 0; i < 20; ++i) one(port, raw(), out);
       },
       "refused: too many viewers from the address", false},
      {"flood above --max-viewers",
       [&](int port, auto* out) {
         for (const char* source :
              {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"}) {
           ViewerScript script = raw();
           script.source = source;
           for (int i = 0; i < 5; ++i) one(port, script, out);
         }
       },
       "refused: too many viewers", false},
  };
  ComposedFrames();
  for (const HostileCase& c : cases) {
    SCOPED_TRACE(c.description);
    ServerProcess server(TestConfig({"--listen", "127.0.0.1:0", "--fps", "20",
                                     "--max-viewers", "12",
                                     "--max-per-address", "6"}));
    const int port = server.Port();
    ASSERT_GT(port, 0);
    ScriptedViewer healthy(port, ViewerScript());
    ASSERT_TRUE(healthy.PumpUntil([&] { return healthy.frames() > 0; }, kWait));
    const long before = server.ResidentKB();
    std::vector<std::unique_ptr<ScriptedViewer>> hostile;
    c.start(port, &hostile);
    // Two seconds (the shortened limits are 1.5 s) with the hostile ones
    // read as they are (those that read), the healthy one counted.
    const int framesBefore = healthy.frames();
    std::vector<ScriptedViewer*> pumped = {&healthy};
    for (const auto& viewer : hostile) {
      if (c.description != std::string("never reads")) {
        pumped.push_back(viewer.get());
      }
    }
    PumpAll(pumped, 2.0);
    EXPECT_TRUE(WaitUntil([&] { return server.LogCount(c.logged) > 0; }, 3))
        << server.Log();
    EXPECT_TRUE(server.Running());
    EXPECT_FALSE(healthy.closed());
    EXPECT_GE(healthy.frames() - framesBefore, 20)
        << "at 20 frames a second for 2 s";
    const long grown = server.ResidentKB() - before;
    EXPECT_LT(grown, 32 * 1024) << "kB";
    ASSERT_FALSE(hostile.empty());
    if (c.closedByServer) {
      ScriptedViewer* first = hostile.front().get();
      EXPECT_TRUE(first->PumpUntil([&] { return first->closed(); }, 3));
    }
    // The frames it sees are still the composed ones.
    EXPECT_GE(WaitForFrame(&healthy, 80, 60), 0);
  }
}

}  // namespace
