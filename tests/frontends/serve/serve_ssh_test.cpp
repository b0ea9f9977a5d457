// asciidemo-serve's ssh side: its host key's file, and the server in a
// forked child against ssh viewers and hostile ssh clients made with
// libssh's client.
#include <gtest/gtest.h>
#include <libssh/libssh.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>   // popen: ssh-keygen
#include <cstdlib>  // setenv
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "frontends/serve/serve_host_key.h"
#include "frontends/serve/serve_ssh.h"
#include "frontends/serve/serve_support.h"
#include "support/file_bytes.h"
#include "support/temp_dir.h"
#include "support/term_model.h"

namespace {

using serve_support::ComposedFrames;
using serve_support::MatchingFrame;
using serve_support::ServerProcess;
using serve_support::TestConfig;
using serve_support::WaitUntil;

constexpr double kWait = 10;       // longest wait for anything expected
constexpr long kClientTimeout = 5;  // seconds a client call may wait
constexpr int kReadWaitMs = 50;     // one wait for a viewer's bytes

// Standard output of a shell command.
std::string Output(const std::string& command) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
    output.append(buffer, n);
  }
  pclose(pipe);
  return output;
}

// Permission bits of a path, or -1.
int ModeOf(const std::string& path) {
  struct stat status = {};
  if (stat(path.c_str(), &status) != 0) return -1;
  return int(status.st_mode & 07777);
}

// How an ssh viewer behaves.
struct SshScript {
  bool pty = true;  // ask for a terminal
  int columns = 80;
  int rows = 60;
  std::string type = "xterm-256color";
  bool channel = true;     // open a session channel
  bool shell = true;       // start the shell
  int receiveBuffer = 0;   // its socket's receive buffer; 0: the usual
  bool answerSync = true;  // say it knows mode 2026
  std::string before;      // bytes sent before its own (a PROXY header)
};

// An ssh viewer over loopback through libssh's client: connects, logs in
// with "none", opens a session channel as its script says, then reads when
// pumped and keeps a terminal model of its screen.
class SshViewer {
 public:
  SshViewer(int port, const SshScript& script)
      : script_(script), screen_(script.columns, script.rows) {
    session_ = ssh_new();
    if (session_ == nullptr) return;
    const bool no = false;
    long timeout = kClientTimeout;
    ssh_options_set(session_, SSH_OPTIONS_PROCESS_CONFIG, &no);
    ssh_options_set(session_, SSH_OPTIONS_HOST, "127.0.0.1");
    ssh_options_set(session_, SSH_OPTIONS_PORT, &port);
    ssh_options_set(session_, SSH_OPTIONS_USER, "demo");
    ssh_options_set(session_, SSH_OPTIONS_TIMEOUT, &timeout);
    if (script.receiveBuffer > 0 || !script.before.empty()) {
      // A socket of its own, to make its receive buffer small or to send
      // the bytes before: libssh takes it (and closes it).
      const int fd = socket(AF_INET, SOCK_STREAM, 0);
      if (script.receiveBuffer > 0) {
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &script.receiveBuffer,
                   sizeof script.receiveBuffer);
      }
      sockaddr_in address = {};
      address.sin_family = AF_INET;
      address.sin_port = htons(uint16_t(port));
      inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
      connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
      send(fd, script.before.data(), script.before.size(), MSG_NOSIGNAL);
      ssh_options_set(session_, SSH_OPTIONS_FD, &fd);
    }
    if (ssh_connect(session_) != SSH_OK) return;
    connected_ = true;
    if (ssh_userauth_none(session_, nullptr) != SSH_AUTH_SUCCESS) return;
    authenticated_ = true;
    if (!script.channel) return;
    channel_ = ssh_channel_new(session_);
    if (channel_ == nullptr || ssh_channel_open_session(channel_) != SSH_OK) {
      return;
    }
    if (script.pty &&
        ssh_channel_request_pty_size(channel_, script.type.c_str(),
                                     script.columns, script.rows) != SSH_OK) {
      return;
    }
    started_ = !script.shell || ssh_channel_request_shell(channel_) == SSH_OK;
  }

  ~SshViewer() {
    if (channel_ != nullptr) ssh_channel_free(channel_);
    if (session_ != nullptr) {
      ssh_disconnect(session_);
      ssh_free(session_);
    }
  }

  SshViewer(const SshViewer&) = delete;
  SshViewer& operator=(const SshViewer&) = delete;

  // Each step of its script went through: connected, logged in, channel
  // open, terminal and shell granted.
  bool connected() const { return connected_; }
  bool authenticated() const { return authenticated_; }
  bool started() const { return started_; }
  ssh_session session() const { return session_; }
  ssh_channel channel() const { return channel_; }
  // The server closed the channel or the connection.
  bool closed() const { return closed_; }
  // The server closed the connection, as its socket tells without libssh
  // reading (what waits is dropped).
  bool Hungup() const {
    char buffer[4096];
    for (;;) {
      const ssize_t got =
          recv(ssh_get_fd(session_), buffer, sizeof buffer, MSG_DONTWAIT);
      if (got == 0) return true;
      if (got < 0) return errno != EAGAIN;
    }
  }
  const TermModel& screen() const { return screen_; }
  // Frames received: synchronized updates begun.
  int frames() const { return screen_.syncBegins; }
  const std::string& data() const { return data_; }
  const std::string& errors() const { return errors_; }

  // Reads and answers for the seconds, or until the condition holds (then
  // true). The condition is looked at once what came at once is read.
  bool PumpUntil(const std::function<bool()>& done, double seconds) {
    const auto end = serve_support::Clock::now() +
                     std::chrono::duration<double>(seconds);
    for (;;) {
      if (serve_support::Clock::now() > end || closed_ ||
          channel_ == nullptr) {
        return done();
      }
      bool came = false;
      for (;;) {
        char buffer[65536];
        const int got = ssh_channel_read_timeout(
            channel_, buffer, sizeof buffer, 0, came ? 0 : kReadWaitMs);
        ReadErrors();
        if (got > 0) {
          Take(std::string(buffer, size_t(got)));
          came = true;
          continue;
        }
        closed_ = got == SSH_ERROR || ssh_channel_is_eof(channel_) != 0 ||
                  ssh_channel_is_closed(channel_) != 0;
        break;
      }
      if ((came || closed_) && done()) return true;
    }
  }

  void Pump(double seconds) {
    PumpUntil([] { return false; }, seconds);
  }

  // Keys typed.
  void Send(const std::string& bytes) {
    ssh_channel_write(channel_, bytes.data(), uint32_t(bytes.size()));
  }

  // A new window: window-change to the server, and an empty screen.
  void Resize(int columns, int rows) {
    screen_ = TermModel(columns, rows);
    ssh_channel_change_pty_size(channel_, columns, rows);
  }

  // The channel's exit status, -1 before one came.
  int ExitStatus() const {
    return channel_ == nullptr ? -1
                               : ssh_channel_get_exit_status(channel_);
  }

 private:
  // What came on the error stream.
  void ReadErrors() {
    char buffer[4096];
    for (int got; (got = ssh_channel_read_nonblocking(
                       channel_, buffer, sizeof buffer, 1)) > 0;) {
      errors_.append(buffer, size_t(got));
    }
  }

  void Take(const std::string& bytes) {
    data_ += bytes;
    screen_.Feed(bytes);
    if (bytes.find(serve_support::kProbe) != std::string::npos) {
      Send(std::string(script_.answerSync ? serve_support::kSyncAnswer : "") +
           serve_support::kAttributesAnswer);
    }
  }

  SshScript script_;
  TermModel screen_;
  ssh_session session_ = nullptr;
  ssh_channel channel_ = nullptr;
  bool connected_ = false;
  bool authenticated_ = false;
  bool started_ = false;
  bool closed_ = false;
  std::string data_;
  std::string errors_;
};

// Waits until the viewer's screen shows a composed frame after `after` as
// a window of columns × rows shows it; the frame, or -1.
int WaitForFrame(SshViewer* viewer, int columns, int rows, int after = -1) {
  int found = -1;
  viewer->PumpUntil(
      [&] {
        const TermModel& screen = viewer->screen();
        if (screen.syncBegins != screen.syncEnds) return false;
        found = MatchingFrame(screen.lines, columns, rows, false, after);
        return found >= 0;
      },
      kWait);
  return found;
}

// A server for ssh viewers (and telnet ones) in a forked child, its host
// key made in a folder of the test's through STATE_DIRECTORY.
class SshServer {
 public:
  explicit SshServer(std::vector<const char*> words = {}) {
    words.insert(words.begin(),
                 {"--listen", "127.0.0.1:0", "--ssh", "127.0.0.1:0", "--fps",
                  "20"});
    const std::string state = folder_.path();
    server_ = std::make_unique<ServerProcess>(TestConfig(words), 0, [state] {
      setenv("STATE_DIRECTORY", state.c_str(), 1);
    });
    port_ = server_->Port(1);
  }

  ~SshServer() { unlink(folder_.Path("ssh_host_ed25519_key").c_str()); }

  ServerProcess& process() { return *server_; }
  int port() const { return port_; }  // the ssh one; 0 when none came

 private:
  TempDir folder_;
  std::unique_ptr<ServerProcess> server_;
  int port_ = 0;
};

// ---- The host key's file ---------------------------------------------------------------

TEST(ServeSshTest, HostKeyIsMadeOnceKeptPrivateAndFingerprinted) {
  TempDir folder;
  const std::string state = folder.Path("state/asciidemo");
  const std::string file = state + "/ssh_host_ed25519_key";
  ASSERT_EQ(setenv("STATE_DIRECTORY", (state + ":/elsewhere").c_str(), 1), 0);
  EXPECT_EQ(SERVEDefaultHostKeyPath(), file) << "its first folder";
  ssh_key made = SERVELoadHostKey(nullptr);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(ModeOf(file), 0600);
  EXPECT_EQ(ModeOf(folder.Path("state")), 0700);
  EXPECT_EQ(ModeOf(state), 0700);
  const std::string fingerprint = SERVEHostKeyFingerprint(made);
  // "256 SHA256:... comment (ED25519)": the second word.
  std::istringstream keygen(Output("ssh-keygen -lf '" + file + "'"));
  std::string bits, printed;
  keygen >> bits >> printed;
  EXPECT_EQ(printed, fingerprint);
  EXPECT_EQ(fingerprint.rfind("SHA256:", 0), 0u) << fingerprint;
  ssh_key_free(made);
  ssh_key kept = SERVELoadHostKey(nullptr);
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(SERVEHostKeyFingerprint(kept), fingerprint) << "the same key";
  ssh_key_free(kept);
  unsetenv("STATE_DIRECTORY");
  unlink(file.c_str());
  rmdir(state.c_str());
  rmdir(folder.Path("state").c_str());
}

TEST(ServeSshTest, HostKeyFilesThatCannotServeAreRefusedWithOneLine) {
  // What is at the key's place, given as --host-key or found at the
  // default place; every row is refused.
  struct KeyCase {
    const char* description;
    bool named;                // --host-key, else the default place
    std::function<void(const std::string& file)> make;
    const char* said;          // in the one line on standard error
  };
  const auto key = [](int mode) {
    return [mode](const std::string& file) {
      ssh_key made = nullptr;
      ssh_pki_generate(SSH_KEYTYPE_ED25519, 0, &made);
      ssh_pki_export_privkey_file(made, nullptr, nullptr, nullptr,
                                  file.c_str());
      ssh_key_free(made);
      chmod(file.c_str(), mode_t(mode));
    };
  };
  const KeyCase cases[] = {
      // group may read it
      {"group-readable", true, key(0640), "mode 0640"},
      // others may read it, at the default place too
      {"others-readable, kept one", false, key(0604), "mode 0604"},
      // group may write it
      {"group-writable", true, key(0620), "mode 0620"},
      // named, but nothing is there
      {"named and missing", true, [](const std::string&) {},
       "No such file"},
      // no key in it
      {"not a key", true,
       [](const std::string& file) {
         WriteBytes(file, "not a key\n");
         chmod(file.c_str(), 0600);
       },
       "not a private key"},
      // a link at the default place: never followed to make a key
      {"dangling link at the default place", false,
       [](const std::string& file) {
         symlink((file + ".target").c_str(), file.c_str());
       },
       "File exists"},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.description);
    TempDir folder;
    const std::string file = folder.Path("ssh_host_ed25519_key");
    ASSERT_EQ(setenv("STATE_DIRECTORY", folder.path().c_str(), 1), 0);
    c.make(file);
    testing::internal::CaptureStderr();
    ssh_key loaded = SERVELoadHostKey(c.named ? file.c_str() : nullptr);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(loaded, nullptr);
    ssh_key_free(loaded);
    EXPECT_EQ(said.rfind("asciidemo-serve: ", 0), 0u) << said;
    EXPECT_NE(said.find(c.said), std::string::npos) << said;
    EXPECT_EQ(said.find('\n'), said.size() - 1) << "one line: " << said;
    EXPECT_EQ(ModeOf(file + ".target"), -1) << "nothing made through a link";
    unlink(file.c_str());
  }
  unsetenv("STATE_DIRECTORY");
}

// ---- Viewers -----------------------------------------------------------------------------

// The server's metrics, scraped with curl at the address its log names;
// empty when there is none.
std::string Metrics(const ServerProcess& process) {
  const std::string log = process.Log();
  const std::string marker = "metrics at ";
  const size_t at = log.find(marker);
  if (at == std::string::npos) return "";
  const size_t end = log.find('\n', at);
  return Output("curl -s --max-time 5 '" +
                log.substr(at + marker.size(), end - at - marker.size()) +
                "'");
}

TEST(ServeSshTest, ViewerSeesFittedFramesFollowsItsWindowAndQuits) {
  ComposedFrames();
  SshServer server({"--metrics", "127.0.0.1:0"});
  ASSERT_GT(server.port(), 0) << server.process().Log();
  SshViewer viewer(server.port(), SshScript());
  ASSERT_TRUE(viewer.started());
  const int first = WaitForFrame(&viewer, 80, 60);
  ASSERT_GE(first, 0) << "no composed frame on the 80 x 60 screen";
  const std::string watching = Metrics(server.process());
  EXPECT_NE(watching.find("asciidemo_viewers{transport=\"ssh\"} 1\n"),
            std::string::npos)
      << watching;
  EXPECT_NE(watching.find("asciidemo_viewers{transport=\"telnet\"} 0\n"),
            std::string::npos)
      << watching;
  EXPECT_GT(WaitForFrame(&viewer, 80, 60, first), first) << "moving on";
  EXPECT_GT(viewer.frames(), 0) << "synchronized: it answered the probe so";
  EXPECT_NE(viewer.data().find("\033[?1049h"), std::string::npos)
      << "the alternate screen";
  viewer.Resize(100, 40);
  EXPECT_GE(WaitForFrame(&viewer, 100, 40), 0) << "no refitted frame";
  viewer.Send("q");
  EXPECT_TRUE(viewer.PumpUntil([&] { return viewer.closed(); }, kWait));
  EXPECT_NE(viewer.data().find(serve_support::kGoodbye), std::string::npos);
  EXPECT_EQ(viewer.ExitStatus(), 0);
  EXPECT_TRUE(WaitUntil(
      [&] {
        return server.process().LogCount(
                   "disconnected: 100x40, xterm-256color, synchronized, "
                   "ssh") == 1;
      },
      kWait))
      << server.process().Log();
  EXPECT_EQ(server.process().LogCount(
                " connected: 80x60, xterm-256color, synchronized, ssh"),
            1);
  EXPECT_EQ(server.process().LogCount("quit key"), 1);
  const std::string after = Metrics(server.process());
  for (const char* sample :
       {"asciidemo_viewers{transport=\"ssh\"} 0\n",
        "asciidemo_sessions_ended_total{reason=\"quit_key\"} 1\n"}) {
    EXPECT_NE(after.find(sample), std::string::npos) << sample << after;
  }
}

// A PROXY header's client as the ssh viewer's address; libssh reads the
// socket itself, so the client's banner must stay for it even when it
// comes in one segment with the header.
TEST(ServeSshTest, ProxyHeaderNamesTheViewerAndLeavesTheBannerToLibssh) {
  ComposedFrames();
  SshServer server({"--proxy-protocol"});
  ASSERT_GT(server.port(), 0) << server.process().Log();
  SshScript script;
  script.before = "PROXY TCP4 192.0.2.7 127.0.0.1 40001 2222\r\n";
  {
    SshViewer viewer(server.port(), script);
    ASSERT_TRUE(viewer.started()) << server.process().Log();
    ASSERT_GE(WaitForFrame(&viewer, 80, 60), 0);
    EXPECT_EQ(server.process().LogCount(
                  "192.0.2.7:40001 connected: 80x60, xterm-256color, "
                  "synchronized, ssh"),
              1)
        << server.process().Log();
    viewer.Send("q");
    EXPECT_TRUE(viewer.PumpUntil([&] { return viewer.closed(); }, kWait));
  }

  // Header and banner in one send: the server's key exchange begins (a
  // binary packet after its banner line) only once libssh read the banner.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_port = htons(uint16_t(server.port()));
  inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address),
                    sizeof address),
            0);
  const std::string together =
      "PROXY TCP4 192.0.2.8 127.0.0.1 40002 2222\r\nSSH-2.0-together\r\n";
  ASSERT_EQ(send(fd, together.data(), together.size(), MSG_NOSIGNAL),
            ssize_t(together.size()));
  std::string got;
  const bool exchanging = WaitUntil(
      [&] {
        char buffer[4096];
        const ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) got.append(buffer, size_t(n));
        const size_t line = got.find("\r\n");
        return line != std::string::npos && got.size() > line + 2;
      },
      kWait);
  close(fd);
  EXPECT_TRUE(exchanging) << "the server sent only: " << got;
  EXPECT_EQ(got.rfind("SSH-2.0-", 0), 0u) << got;
}

TEST(ServeSshTest, TelnetAndSshViewersOfOneSizeShareTheirBytes) {
  ComposedFrames();
  SshServer server;
  ASSERT_GT(server.port(), 0) << server.process().Log();
  SshViewer ssh(server.port(), SshScript());
  ASSERT_TRUE(ssh.started());
  ASSERT_GE(WaitForFrame(&ssh, 80, 60), 0);
  // The ssh viewer reads on its own thread while the telnet one comes.
  std::atomic<bool> over{false};
  std::thread reading(
      [&] { ssh.PumpUntil([&] { return over.load(); }, 4 * kWait); });
  serve_support::ScriptedViewer telnet(server.process().Port(0),
                                       serve_support::ViewerScript());
  const bool framed =
      telnet.PumpUntil([&] { return telnet.frames() > 2; }, kWait);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  over = true;
  reading.join();
  ASSERT_TRUE(framed) << server.process().Log();
  // Both got the same frames from one encoding: the ssh viewer's bytes
  // hold the telnet viewer's latest whole frame, NULs after bare carriage
  // returns and all.
  const std::string& seen = telnet.raw();
  const size_t end = seen.rfind("\033[?2026l");
  const size_t begin = seen.rfind("\033[?2026h", end);
  ASSERT_NE(begin, std::string::npos);
  const std::string frame = seen.substr(begin, end - begin);
  ASSERT_GT(frame.size(), 16u);
  EXPECT_NE(ssh.data().find(frame), std::string::npos);
  EXPECT_EQ(server.process().LogCount(" connected: 80x60, xterm-256color, "
                                      "synchronized"),
            2);
}

// ---- Hostile clients ---------------------------------------------------------------------

// A raw connection that sends a banner, then nothing.
class Stalled {
 public:
  explicit Stalled(int port) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) ==
        0) {
      const char banner[] = "SSH-2.0-stalled\r\n";
      send(fd_, banner, sizeof banner - 1, MSG_NOSIGNAL);
    }
  }
  ~Stalled() { close(fd_); }
  Stalled(const Stalled&) = delete;
  Stalled& operator=(const Stalled&) = delete;

  // Whether the server closed it (what it sent read and dropped).
  bool Closed() {
    char buffer[4096];
    for (;;) {
      const ssize_t got = recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
      if (got == 0) return true;
      if (got < 0) return errno != EAGAIN;
    }
  }

 private:
  int fd_ = -1;
};

TEST(ServeSshTest, HostileClientsAreRefusedWhileAHealthyViewerWatches) {
  // What each hostile client does once the healthy viewer watches: what it
  // sees must hold (refused, told, closed), and the log must say it.
  struct Held {
    std::vector<std::unique_ptr<SshViewer>> viewers;
    std::vector<std::unique_ptr<Stalled>> stalled;
  };
  struct HostileCase {
    const char* description;
    std::function<bool(int port, Held* held)> act;  // what it saw is right
    const char* logged;  // a log line it leads to, or null
  };
  const auto viewer = [](int port, const SshScript& script, Held* held) {
    held->viewers.push_back(std::make_unique<SshViewer>(port, script));
    return held->viewers.back().get();
  };
  const auto bare = [] {  // a channel, nothing asked on it
    SshScript script;
    script.pty = false;
    script.shell = false;
    return script;
  };
  const auto toldNoTerminal = [](SshViewer* client) {
    client->PumpUntil([&] { return client->closed(); }, kWait);
    return client->errors().find("needs a terminal") != std::string::npos &&
           client->ExitStatus() == 1;
  };
  const HostileCase cases[] = {
      {"shell without a terminal",
       [&](int port, Held* held) {
         SshScript script;
         script.pty = false;
         SshViewer* client = viewer(port, script, held);
         return client->started() && toldNoTerminal(client);
       },
       "no terminal asked for"},
      {"command without a terminal",
       [&](int port, Held* held) {
         SshViewer* client = viewer(port, bare(), held);
         return ssh_channel_request_exec(client->channel(), "uptime") ==
                    SSH_OK &&
                toldNoTerminal(client);
       },
       "no terminal asked for"},
      {"sftp subsystem",
       [&](int port, Held* held) {
         SshViewer* client = viewer(port, bare(), held);
         return client->authenticated() &&
                ssh_channel_request_subsystem(client->channel(), "sftp") !=
                    SSH_OK;
       },
       nullptr},
      // (an agent request wants no reply: libssh's client cannot tell)
      {"environment and X11 forwarding",
       [&](int port, Held* held) {
         SshViewer* client = viewer(port, bare(), held);
         ssh_channel channel = client->channel();
         ssh_channel_request_auth_agent(channel);
         return client->authenticated() &&
                ssh_channel_request_env(channel, "LANG", "C") != SSH_OK &&
                ssh_channel_request_x11(channel, 0, nullptr, nullptr, 0) !=
                    SSH_OK;
       },
       nullptr},
      {"port forwarding both ways",
       [&](int port, Held* held) {
         SshViewer* client = viewer(port, bare(), held);
         ssh_channel forward = ssh_channel_new(client->session());
         const bool local =
             ssh_channel_open_forward(forward, "127.0.0.1", port,
                                      "127.0.0.1", 5555) != SSH_OK;
         ssh_channel_free(forward);
         int bound = 0;
         const bool remote = ssh_channel_listen_forward(
                                 client->session(), "127.0.0.1", 0,
                                 &bound) != SSH_OK;
         return client->authenticated() && local && remote;
       },
       nullptr},
      {"a second channel",
       [&](int port, Held* held) {
         SshViewer* client = viewer(port, SshScript(), held);
         ssh_channel second = ssh_channel_new(client->session());
         const bool refused = ssh_channel_open_session(second) != SSH_OK;
         ssh_channel_free(second);
         // The first still shows.
         return client->started() && refused &&
                WaitForFrame(client, 80, 60) >= 0;
       },
       nullptr},
      {"endless refused requests",
       [&](int port, Held* held) {
         SshViewer* client = viewer(port, bare(), held);
         int refused = 0;
         for (int i = 0; i < 40; ++i) {
           if (ssh_channel_request_env(client->channel(), "A", "b") ==
               SSH_OK) {
             return false;
           }
           ++refused;
           if (ssh_is_connected(client->session()) == 0) break;
         }
         return client->authenticated() &&
                refused <= kSERVESshMaxRefusals + 2;
       },
       kSERVESshEndRefusals},
      {"endless authentication attempts",
       [&](int port, Held*) {
         ssh_session session = ssh_new();
         const bool no = false;
         ssh_options_set(session, SSH_OPTIONS_PROCESS_CONFIG, &no);
         ssh_options_set(session, SSH_OPTIONS_HOST, "127.0.0.1");
         ssh_options_set(session, SSH_OPTIONS_PORT, &port);
         ssh_options_set(session, SSH_OPTIONS_USER, "demo");
         long timeout = 1;  // the unanswered attempt's wait
         ssh_options_set(session, SSH_OPTIONS_TIMEOUT, &timeout);
         ssh_key key = nullptr;
         ssh_pki_generate(SSH_KEYTYPE_ED25519, 0, &key);
         int denied = 0;
         bool cut = false;
         if (ssh_connect(session) == SSH_OK) {
           // The server closes the connection at the attempt after the
           // last it answers, without answering it.
           for (int i = 0; i <= kSERVESshMaxAuthTries; ++i) {
             if (ssh_userauth_try_publickey(session, nullptr, key) !=
                 SSH_AUTH_DENIED) {
               cut = ssh_is_connected(session) == 0;
               break;
             }
             ++denied;
           }
         }
         ssh_key_free(key);
         ssh_disconnect(session);
         ssh_free(session);
         return cut && denied == kSERVESshMaxAuthTries;
       },
       kSERVESshEndAuth},
      {"stops in the key exchange",
       [&](int port, Held* held) {
         held->stalled.push_back(std::make_unique<Stalled>(port));
         return WaitUntil([&] { return held->stalled[0]->Closed(); }, 3);
       },
       "negotiation not finished"},
      // the healthy viewer is one of the address's 6
      {"flood above --max-per-address",
       [&](int port, Held* held) {
         for (int i = 0; i < 8; ++i) {
           held->stalled.push_back(std::make_unique<Stalled>(port));
         }
         return WaitUntil([&] { return held->stalled.back()->Closed(); },
                          1);
       },
       "refused: too many viewers from the address"},
      {"logs in, never opens a channel",
       [&](int port, Held* held) {
         SshScript script;
         script.channel = false;
         SshViewer* client = viewer(port, script, held);
         return client->authenticated() &&
                WaitUntil([&] { return client->Hungup(); }, 3);
       },
       "negotiation not finished"},
      {"never reads",
       [&](int port, Held* held) {
         SshScript script;
         script.receiveBuffer = 4096;
         // (its socket is never read, not even to see it closed: the log
         // tells)
         return viewer(port, script, held)->started();
       },
       "took nothing"},
  };
  ComposedFrames();
  for (const HostileCase& c : cases) {
    SCOPED_TRACE(c.description);
    SshServer server({"--max-viewers", "12", "--max-per-address", "6"});
    ASSERT_GT(server.port(), 0) << server.process().Log();
    SshViewer healthy(server.port(), SshScript());
    ASSERT_TRUE(healthy.started());
    ASSERT_GE(WaitForFrame(&healthy, 80, 60), 0);
    const long before = server.process().ResidentKB();
    // The healthy viewer reads on its own thread meanwhile, and for two
    // seconds after (the shortened limits are 1.5 s).
    const int framesBefore = healthy.frames();
    std::atomic<bool> over{false};
    std::thread watching(
        [&] { healthy.PumpUntil([&] { return over.load(); }, 4 * kWait); });
    Held held;
    const auto acting = serve_support::Clock::now();
    EXPECT_TRUE(c.act(server.port(), &held)) << server.process().Log();
    EXPECT_LT(serve_support::Clock::now() - acting, std::chrono::seconds(4))
        << "each refusal is quick";
    std::this_thread::sleep_for(std::chrono::seconds(2));
    over = true;
    watching.join();
    if (c.logged != nullptr) {
      EXPECT_TRUE(WaitUntil(
          [&] { return server.process().LogCount(c.logged) > 0; }, 3))
          << server.process().Log();
    }
    EXPECT_TRUE(server.process().Running());
    EXPECT_FALSE(healthy.closed()) << server.process().Log();
    EXPECT_GE(healthy.frames() - framesBefore, 20)
        << "at 20 frames a second for 2 s";
    EXPECT_LT(server.process().ResidentKB() - before, 32 * 1024) << "kB";
    EXPECT_GE(WaitForFrame(&healthy, 80, 60), 0) << "still the scene's";
  }
}

}  // namespace
