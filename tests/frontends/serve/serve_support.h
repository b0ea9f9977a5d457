// Test support for asciidemo-serve: the server as a child process, a
// scripted telnet viewer whose screen a terminal model rebuilds, and the
// frames the scene composes with the screen each must leave.
#pragma once

#include <arpa/inet.h>      // inet_pton
#include <fcntl.h>          // open
#include <linux/filter.h>   // sock_filter, BPF_STMT: io_uring refused
#include <linux/seccomp.h>  // seccomp_data, SECCOMP_RET_ERRNO
#include <netinet/in.h>     // sockaddr_in
#include <poll.h>           // poll
#include <signal.h>         // kill
#include <sys/prctl.h>      // prctl: PR_SET_NO_NEW_PRIVS, PR_SET_SECCOMP
#include <sys/socket.h>     // socket, connect, send, recv
#include <sys/syscall.h>    // __NR_io_uring_setup
#include <sys/wait.h>       // waitpid
#include <unistd.h>         // fork, dup2, execv, close

#include <cerrno>   // EPERM
#include <chrono>
#include <cstddef>  // offsetof
#include <cstdint>
#include <cstdlib>  // strtol
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "demo/demo_scene.h"
#include "frontends/serve/serve_server.h"
#include "frontends/serve/serve_telnet.h"
#include "frontends/signals/signals.h"
#include "frontends/tty/tty_picture.h"
#include "frontends/tty/tty_view.h"
#include "support/file_bytes.h"
#include "support/temp_dir.h"
#include "support/term_model.h"

namespace serve_support {

using Clock = std::chrono::steady_clock;

constexpr char kIAC = '\xff';
constexpr char kWILL = '\xfb';
constexpr char kWONT = '\xfc';
constexpr char kDO = '\xfd';
constexpr char kDONT = '\xfe';
constexpr char kSB = '\xfa';
constexpr char kSE = '\xf0';
constexpr char kNAWS = 31;
constexpr char kTTYPE = 24;
constexpr char kECHO = 1;
constexpr char kSGA = 3;
constexpr char kIS = 0;
constexpr char kSEND = 1;
constexpr char kProbe[] = "\033[?2026$p";            // the server's question
constexpr char kSyncAnswer[] = "\033[?2026;2$y";     // mode known, reset
constexpr char kAttributesAnswer[] = "\033[?62;c";   // a VT220's DA1
constexpr char kGoodbye[] = "Goodbye from asciidemo-serve.";

// UndefinedBehaviorSanitizer reads a vtable it has not checked yet through
// a pipe of its own, and so, in a process with no descriptor left, reports
// a vptr that is fine as invalid and ends the process: the sanitizer build
// (AddressSanitizer's macro tells it) leaves out what uses every
// descriptor up.
#ifdef __SANITIZE_ADDRESS__
constexpr bool kSanitizerNeedsDescriptors = true;
#else
constexpr bool kSanitizerNeedsDescriptors = false;
#endif

// The window size subnegotiation for a size, IAC doubled in the values.
inline std::string Naws(int columns, int rows) {
  std::string bytes = {kIAC, kSB, kNAWS};
  for (int value : {columns, rows}) {
    for (char c : {char(value >> 8), char(value & 0xff)}) {
      bytes += c;
      if (c == kIAC) bytes += kIAC;
    }
  }
  return bytes + std::string{kIAC, kSE};
}

// The terminal type's answer.
inline std::string TypeIs(const std::string& name) {
  return std::string{kIAC, kSB, kTTYPE, kIS} + name + std::string{kIAC, kSE};
}

// Polls the condition every 20 ms until it holds or the seconds are over.
inline bool WaitUntil(const std::function<bool()>& condition, double seconds) {
  const auto end = Clock::now() + std::chrono::duration<double>(seconds);
  while (!condition()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// ---- The server as a child process -------------------------------------------

// How many lines of a log hold the text.
inline int CountLines(const std::string& log, const std::string& text) {
  std::istringstream lines(log);
  int count = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.find(text) != std::string::npos) ++count;
  }
  return count;
}

// A loopback port taken by a listening socket of the test while the
// object lives; port() is 0 when the socket could not listen.
class TakenPort {
 public:
  TakenPort() : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (fd_ >= 0 &&
        bind(fd_, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
        listen(fd_, 1) == 0 &&
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
      port_ = ntohs(address.sin_port);
    }
  }
  ~TakenPort() {
    if (fd_ >= 0) close(fd_);
  }
  TakenPort(const TakenPort&) = delete;
  TakenPort& operator=(const TakenPort&) = delete;

  int port() const { return port_; }

 private:
  int fd_;
  int port_ = 0;
};

// The port of a log's n-th "listening on" line; 0 when it has none.
inline int PortOf(const std::string& log, int n = 0) {
  std::istringstream lines(log);
  int seen = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.find("listening on ") == std::string::npos) continue;
    if (seen++ == n) {
      return int(
          std::strtol(line.substr(line.rfind(':') + 1).c_str(), nullptr, 10));
    }
  }
  return 0;
}

// A server run as a child: its standard error in a file, killed when the
// object goes if it still runs.
class ServerProcess {
 public:
  // The program with these arguments.
  ServerProcess(const std::string& program,
                const std::vector<std::string>& args) {
    Start([&] {
      std::vector<char*> argv = {const_cast<char*>(program.c_str())};
      for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
      }
      argv.push_back(nullptr);
      execv(program.c_str(), argv.data());
      _exit(127);
    });
  }

  // The server library in a forked child with that configuration, ending
  // as the program does; the child ignores the signal `ignored` (0: none)
  // as a caller may, and runs `prepare` first when given.
  explicit ServerProcess(const SERVEConfig& config, int ignored = 0,
                         const std::function<void()>& prepare = nullptr) {
    Start([&] {
      if (prepare) prepare();
      if (ignored != 0) signal(ignored, SIG_IGN);
      DEMOInitScene(kDEMOScrollTextWindowed);
      int stopSignal = 0;
      const int status = SERVERun(config, &stopSignal);
      std::fflush(stderr);
      if (stopSignal != 0) SIGNALSEndByStop(stopSignal);
      _exit(status);
    });
  }

  ~ServerProcess() {
    if (pid_ > 0 && status_ == kRunning) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  // What it wrote on standard error so far.
  std::string Log() const { return ReadBytes(logPath_); }

  // How many lines of its log hold the text.
  int LogCount(const std::string& text) const {
    return CountLines(Log(), text);
  }

  // The port of the n-th "listening on" line, waiting for it; 0 when none
  // came.
  int Port(int n = 0) const {
    int port = 0;
    WaitUntil([&] { return (port = PortOf(Log(), n)) > 0; }, 10);
    return port;
  }

  // Whether it still runs.
  bool Running() {
    Reap(false);
    return status_ == kRunning;
  }

  // Its resident memory in kB (VmRSS), 0 when it is gone.
  long ResidentKB() const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return 0;
  }

  // Sends it a signal.
  void Signal(int signal) const { kill(pid_, signal); }

  // Waits for it to end: its exit status, 128 + n after signal n, or -1
  // when it still runs after the seconds.
  int Wait(double seconds) {
    WaitUntil([&] { return !Running(); }, seconds);
    return status_ == kRunning ? -1 : status_;
  }

  // Whether a signal ended it (else it exited, or still runs).
  bool EndedBySignal() const { return bySignal_; }

 private:
  static constexpr int kRunning = -1;

  // Forks; the child's standard error goes to the log, its standard
  // output nowhere.
  void Start(const std::function<void()>& child) {
    logPath_ = folder_.File("server.log");
    pid_ = fork();
    if (pid_ == 0) {
      dup2(open(logPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600),
           STDERR_FILENO);
      dup2(open("/dev/null", O_WRONLY), STDOUT_FILENO);
      child();
      _exit(127);
    }
  }

  // Notes its status once it ended.
  void Reap(bool block) {
    if (status_ != kRunning || pid_ <= 0) return;
    int status = 0;
    if (waitpid(pid_, &status, block ? 0 : WNOHANG) != pid_) return;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    bySignal_ = WIFSIGNALED(status);
  }

  TempDir folder_;       // the log
  std::string logPath_;  // its file
  pid_t pid_ = -1;       // the child
  int status_ = kRunning;  // its end, once reaped
  bool bySignal_ = false;  // a signal ended it
};

// Refuses io_uring to this process and its children from now on, as a
// container's seccomp filter does (io_uring_setup fails with EPERM); false
// when the filter cannot be installed.
inline bool RefuseIoUring() {
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_io_uring_setup, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  const sock_fprog program = {uint16_t(sizeof filter / sizeof filter[0]),
                              filter};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// The server library's configuration for tests: the options of a command
// line (after the program's name) with every wait shortened.
inline SERVEConfig TestConfig(const std::vector<const char*>& words) {
  std::vector<const char*> argv = {"asciidemo-serve"};
  argv.insert(argv.end(), words.begin(), words.end());
  SERVEOptions options;
  SERVEParseOptions(int(argv.size()), argv.data(), &options);
  SERVEConfig config = SERVEDefaultConfig(options);
  constexpr int64_t kMs = kPACENanosecondsPerMillisecond;
  config.times.rawWait = 300 * kMs;
  config.times.negotiationLimit = 1500 * kMs;
  config.times.probeWait = 300 * kMs;
  config.stallLimit = 1500 * kMs;
  config.times.goodbyeWait = 500 * kMs;
  config.times.keysLineTime = 300 * kMs;
  return config;
}

// ---- A scripted viewer ------------------------------------------------------------

// How a scripted viewer behaves.
struct ViewerScript {
  bool negotiate = true;      // answer the telnet requests as telnet does
  int columns = 80;           // its window (NAWS)
  int rows = 60;
  std::string type = "xterm-256color";  // its terminal type
  bool answerSync = true;     // say it knows mode 2026
  std::string typedWithAnswers;  // keys sent right after the probe's
                                 // answers, in the same packet
  bool ipv6 = false;          // connect to ::1 instead of 127.0.0.1
  const char* source = nullptr;  // the IPv4 loopback address to connect
                                 // from (127.0.0.2 ...); null: any
  int receiveBuffer = 0;      // its socket's receive buffer; 0: the usual
  int probedColumns = 0;      // a new window size sent when the probe
  int probedRows = 0;         // comes, before its answers (0: none)
};

// A telnet viewer over loopback: reads with poll, answers the server's
// requests, and keeps a terminal model of its screen.
class ScriptedViewer {
 public:
  ScriptedViewer(int port, const ViewerScript& script)
      : script_(script),
        screen_(Side(script.columns, kSERVEDefaultColumns, kSERVEMaxColumns),
                Side(script.rows, kSERVEDefaultRows, kSERVEMaxRows)) {
    fd_ = socket(script.ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
    if (script.receiveBuffer > 0) {
      setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &script.receiveBuffer,
                 sizeof script.receiveBuffer);
    }
    int connected = -1;
    if (script.ipv6) {
      sockaddr_in6 address = {};
      address.sin6_family = AF_INET6;
      address.sin6_port = htons(uint16_t(port));
      inet_pton(AF_INET6, "::1", &address.sin6_addr);
      connected = connect(fd_, reinterpret_cast<sockaddr*>(&address),
                          sizeof address);
    } else {
      if (script.source != nullptr) {
        sockaddr_in local = {};
        local.sin_family = AF_INET;
        inet_pton(AF_INET, script.source, &local.sin_addr);
        bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local);
      }
      sockaddr_in address = {};
      address.sin_family = AF_INET;
      address.sin_port = htons(uint16_t(port));
      inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
      connected = connect(fd_, reinterpret_cast<sockaddr*>(&address),
                          sizeof address);
    }
    if (connected != 0) {
      close(fd_);
      fd_ = -1;
    }
  }

  ~ScriptedViewer() {
    if (fd_ >= 0) close(fd_);
  }

  ScriptedViewer(const ScriptedViewer&) = delete;
  ScriptedViewer& operator=(const ScriptedViewer&) = delete;

  bool connected() const { return fd_ >= 0; }
  // The server closed the connection.
  bool closed() const { return closed_; }
  // The screen so far.
  const TermModel& screen() const { return screen_; }
  // Frames received: synchronized updates begun.
  int frames() const { return screen_.syncBegins; }
  // Every data byte received, telnet taken out.
  const std::string& data() const { return data_; }
  // Every byte received as it came.
  const std::string& raw() const { return raw_; }

  // Reads and answers for the seconds, or until the condition holds (then
  // true).
  bool PumpUntil(const std::function<bool()>& done, double seconds) {
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          end - Clock::now());
      if (left.count() <= 0 || closed_ || fd_ < 0) return done();
      pollfd input = {fd_, POLLIN, 0};
      if (poll(&input, 1, int(left.count() < 50 ? left.count() : 50)) <= 0) {
        continue;
      }
      char buffer[65536];
      const ssize_t got = recv(fd_, buffer, sizeof buffer, 0);
      if (got <= 0) {
        closed_ = true;
        continue;
      }
      raw_.append(buffer, size_t(got));
      Take(std::string(buffer, size_t(got)));
    }
    return true;
  }

  // Reads and answers for the seconds.
  void Pump(double seconds) {
    PumpUntil([] { return false; }, seconds);
  }

  // Sends bytes as they are.
  void Send(const std::string& bytes) {
    if (fd_ >= 0) send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  }

  // A side of the window as the server draws it: unknown (0) as the
  // default, large ones clamped.
  static int Side(int side, int unknown, int most) {
    return side == 0 ? unknown : side < most ? side : most;
  }

  // A new window size: NAWS to the server, and an empty screen of that size
  // (the server draws all of it again).
  void Resize(int columns, int rows) {
    script_.columns = columns;
    script_.rows = rows;
    screen_ = TermModel(Side(columns, kSERVEDefaultColumns, kSERVEMaxColumns),
                        Side(rows, kSERVEDefaultRows, kSERVEMaxRows));
    Send(Naws(columns, rows));
  }

  // Ends the sending side only (the connection half open).
  void HalfClose() {
    if (fd_ >= 0) shutdown(fd_, SHUT_WR);
  }

  // Closes the connection from this side.
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  // Telnet out of what came: commands answered, data to the screen.
  void Take(const std::string& bytes) {
    std::string data;
    for (char c : bytes) {
      telnet_ += c;
      if (telnet_[0] != kIAC) {
        // A carriage return followed by NUL is a bare carriage return.
        if (!(c == '\0' && lastData_ == '\r')) data += c;
        lastData_ = c;
        telnet_.clear();
        continue;
      }
      if (telnet_.size() < 2) continue;
      const char command = telnet_[1];
      if (command == kIAC) {
        data += kIAC;
        lastData_ = kIAC;
        telnet_.clear();
      } else if (command == kWILL || command == kWONT || command == kDO ||
                 command == kDONT) {
        if (telnet_.size() < 3) continue;
        Answer(command, telnet_[2]);
        telnet_.clear();
      } else if (command == kSB) {
        const size_t size = telnet_.size();
        if (size < 4 || telnet_[size - 2] != kIAC || telnet_[size - 1] != kSE) {
          continue;
        }
        if (telnet_[2] == kTTYPE && telnet_[3] == kSEND && script_.negotiate) {
          Send(TypeIs(script_.type));
        }
        telnet_.clear();
      } else {
        telnet_.clear();
      }
    }
    data_ += data;
    screen_.Feed(data);
    if (script_.negotiate && data.find(kProbe) != std::string::npos) {
      if (script_.probedColumns > 0) {
        Resize(script_.probedColumns, script_.probedRows);
      }
      Send(std::string(script_.answerSync ? kSyncAnswer : "") +
           kAttributesAnswer + script_.typedWithAnswers);
    }
  }

  // A telnet client's answers: its window size and terminal type, the
  // server's echo and go-ahead suppression, nothing else.
  void Answer(char command, char option) {
    if (!script_.negotiate) return;
    if (command == kDO && option == kNAWS) {
      Send(std::string{kIAC, kWILL, kNAWS} +
           Naws(script_.columns, script_.rows));
    } else if (command == kDO && option == kTTYPE) {
      Send(std::string{kIAC, kWILL, kTTYPE});
    } else if (command == kDO) {
      Send(std::string{kIAC, kWONT, option});
    } else if (command == kWILL && (option == kECHO || option == kSGA)) {
      Send(std::string{kIAC, kDO, option});
    } else if (command == kWILL) {
      Send(std::string{kIAC, kDONT, option});
    }
  }

  ViewerScript script_;   // how it behaves
  TermModel screen_;      // its screen
  int fd_ = -1;           // the connection
  bool closed_ = false;   // the server closed it
  std::string telnet_;    // a command being read
  char lastData_ = 0;     // the data byte before
  std::string data_;      // data received
  std::string raw_;       // bytes received
};

// ---- The frames composed ------------------------------------------------------------

constexpr int kCanvasColumns = 80;  // the scene's canvas
constexpr int kCanvasRows = 60;

// The canvases of the first frames the server composes, made by the scene
// (the server's first frame is the first step after entering the loop). A
// forked child composes them, so that this process's scene stays as it
// was for the servers it forks.
inline const std::vector<std::vector<int32_t>>& ComposedFrames() {
  static const std::vector<std::vector<int32_t>> frames = [] {
    constexpr int kCount = 600;
    constexpr size_t kCells = size_t(kCanvasColumns) * kCanvasRows;
    int pipeEnds[2];
    std::vector<std::vector<int32_t>> made;
    if (pipe(pipeEnds) != 0) return made;
    const pid_t child = fork();
    if (child == 0) {
      close(pipeEnds[0]);
      DEMOInitScene(kDEMOScrollTextWindowed);
      const SCR* canvas = DEMOSceneState()->canvas;
      DEMOEnterLoop();
      for (int k = 0; k < kCount; ++k) {
        DEMONextFrame(nullptr);
        const char* bytes = reinterpret_cast<const char*>(canvas->cells);
        for (size_t done = 0; done < kCells * sizeof(int32_t);) {
          const ssize_t n =
              write(pipeEnds[1], bytes + done, kCells * sizeof(int32_t) - done);
          if (n <= 0) _exit(1);
          done += size_t(n);
        }
      }
      _exit(0);
    }
    close(pipeEnds[1]);
    std::vector<int32_t> cells(kCells);
    for (int k = 0; k < kCount; ++k) {
      char* bytes = reinterpret_cast<char*>(cells.data());
      size_t done = 0;
      while (done < kCells * sizeof(int32_t)) {
        const ssize_t n =
            read(pipeEnds[0], bytes + done, kCells * sizeof(int32_t) - done);
        if (n <= 0) break;
        done += size_t(n);
      }
      if (done < kCells * sizeof(int32_t)) break;
      made.push_back(cells);
    }
    close(pipeEnds[0]);
    waitpid(child, nullptr, 0);
    return made;
  }();
  return frames;
}

// The whole canvas fitted, as after Tab.
constexpr TTYView kWholeView = {kTTYViewWhole, true, 0, 0};

// The screen lines frame k leaves on a window of that size in the view,
// trailing spaces kept or taken off.
inline std::vector<std::string> FrameLines(size_t k, int columns, int rows,
                                           bool trimmed,
                                           const TTYView& view) {
  std::vector<int32_t> cells = ComposedFrames()[k];
  SCR canvas = {kCanvasColumns, kCanvasRows, 0, 0, cells.data(), 0};
  TTYPicture picture;
  TTYPictureShown(&canvas,
                   TTYViewShown(view, &canvas, int64_t(k), columns, rows),
                   &picture);
  std::vector<std::string> lines;
  for (int r = 0; r < rows; ++r) {
    std::string line(picture.cells.data() + size_t(r) * size_t(columns),
                     size_t(columns));
    if (trimmed) line.erase(line.find_last_not_of(' ') + 1);
    lines.push_back(line);
  }
  return lines;
}

// The first frame after `after` whose screen at that size in the view (by
// default the one before any key) the lines are: its first `compared` rows
// (0: all of them), with trailing spaces or without; -1 when none is.
inline int MatchingFrame(std::vector<std::string> lines, int columns,
                         int rows, bool trimmed, int after = -1,
                         int compared = 0,
                         const TTYView& view = kTTYViewStart) {
  lines.resize(size_t(compared > 0 ? compared : rows));
  for (size_t k = size_t(after + 1); k < ComposedFrames().size(); ++k) {
    std::vector<std::string> expected =
        FrameLines(k, columns, rows, trimmed, view);
    expected.resize(lines.size());
    if (expected == lines) return int(k);
  }
  return -1;
}

}  // namespace serve_support
