// Benchmark of asciidemo-serve under load: a load generator on standalone
// Asio (one io_context, one thread) starts the server as a child process
// ("--quiet --listen 127.0.0.1:<free port> --fps 60" and limits that admit
// every viewer), opens telnet viewers on the loopback address that
// negotiate as an 80 × 60 xterm-256color terminal with synchronized output
// (so that every frame begins with the mode's set sequence, which is what
// is counted), waits until every viewer is connected and receiving, lets
// it settle for a second and reads for ten seconds. Three scenarios, each
// against a fresh server:
//  - steady: 1,000 viewers reading at full speed, then the yardstick: as
//    many connected loopback socket pairs, a plain loop in a child process
//    writing the bytes per viewer-frame just measured with one write() per
//    socket per frame at 60 per second (the server's pacer), read on the
//    other end by the same reading code for as long. Three runs of the
//    pair, each printed: the frames each viewer received as a ratio to the
//    frames asked for (60 per second of the window; worst and median), the
//    bytes per viewer-frame, the server's CPU time (user + system from
//    /proc/PID/stat over the window) per viewer-frame received and the
//    plain loop's. Then the worst viewer of all runs, target at least
//    0.97; the fastest run's server CPU per viewer-frame as a ratio to the
//    fastest run's plain loop (load from other processes only ever makes a
//    run slower), target at most 1.5, stretch at most 1.0; the server's
//    resident memory (VmRSS from /proc/PID/status, before connecting and
//    at the window's end) per viewer.
//  - slow: the same viewers, 100 of them (one in ten) reading only 10,000
//    bytes per second (a token bucket: 1,000 bytes each tenth of a second,
//    unused ones not kept). The other 900 against the same frame target;
//    the server's resident memory over the window (sampled every second):
//    its highest less its first, target at most 1 MB (flat), and the
//    growth in the window's second half.
//  - idle: 10,000 viewers that stop reading once their negotiation is done
//    (the option requests and the probe read and answered; their receive
//    buffers asked small, so that the kernel's memory for the stalled
//    connections stays far from its TCP limits), and one healthy viewer
//    beside them. Its frames against the same target; the server's
//    resident memory per viewer, target at most 64 KB; how many of the
//    stalled viewers are still connected at the end (the kernel's TCP
//    state of each socket); beside it, the memory the kernel holds for
//    all TCP sockets (/proc/net/sockstat) per viewer.
// With --ssh the viewers come over ssh instead (the server started with
// "--ssh 127.0.0.1:<free port>" and a host key made for the run), each a
// session of libssh's client in non-blocking mode on the same loop, with
// an 80 × 60 terminal: its connection, key exchange, login, terminal and
// shell made one after another, the probe answered, then its channel read
// as the socket has data. Two scenarios:
//  - steady: 500 ssh viewers reading at full speed, then the same
//    yardstick; target frames at least 0.97, server CPU per viewer-frame
//    at most 2.0 times the plain loop's (stretch 1.5).
//  - stalled: 100 ssh viewers that never read once their show began
//    (small receive buffers), and 100 reading beside them; their frames
//    against the same target, the server's resident memory growth over
//    the window at most 1 MB.
// With --ws the steady scenario's viewers are browsers' instead:
// WebSocket viewers of --http (upgraded by a request written here, as a
// browser's, offering permessage-deflate), each binary message counted as
// a frame, against the same yardstick at their bytes per viewer-frame.
// Every scenario also prints, to show the load beside it, the share of
// the window the server (or the plain loop) and the load generator spent
// waiting for a CPU (the scheduler's run_delay in /proc/PID/schedstat), the
// load generator's CPU and the whole machine's (from /proc/stat): on a
// machine busy with other work the server and the plain loop fall behind
// and skip frames, and a starved load generator reads late.
// Exit status 1 when a scenario could not be run to its end; a missed
// target is printed, not a failure.
#include <fcntl.h>             // fcntl: non-blocking writers
#include <netinet/in.h>        // sockaddr_in
#include <netinet/tcp.h>       // TCP_NODELAY, TCP_INFO
#include <poll.h>              // poll: what an ssh viewer's socket holds
#include <signal.h>            // kill, signal
#include <sys/prctl.h>         // PR_SET_PDEATHSIG: children end with us
#include <sys/resource.h>      // rlimit, rusage
#include <sys/socket.h>        // socket, connect, accept, send
#include <sys/stat.h>          // chmod: the host key
#include <sys/wait.h>          // waitpid, waitid
#include <unistd.h>            // fork, execl, sysconf, write

#include <algorithm>  // min, max, sort, min_element, max_element
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>  // memchr, memmem, memcmp, strlen
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <boost/asio.hpp>
#include <libssh/libssh.h>

#include "frontends/cli/cli.h"
#include "frontends/loop/pacer.h"
#include "frontends/serve/serve_descriptors.h"
#include "frontends/tty/tty_picture.h"  // kTTYBlank
#include "frontends/tty/tty_replies.h"  // the synchronized-output probe

#ifndef ASCIIDEMO_SERVE_PROGRAM
#error "ASCIIDEMO_SERVE_PROGRAM comes from the build (the program's path)"
#endif

namespace asio = boost::asio;
using ErrorCode = boost::system::error_code;

namespace {

// ---- Constants ------------------------------------------------------------------

constexpr int32_t kFps = 60;                 // frames per second asked for
constexpr int32_t kWindowSeconds = 10;       // reading measured
constexpr int32_t kSettleSeconds = 1;        // before the window
constexpr int32_t kConnectSeconds = 180;     // longest wait for all viewers
constexpr int32_t kViewers = 1000;           // steady and slow scenarios
constexpr int32_t kSlowShare = 10;           // one viewer in ten is slow
constexpr int32_t kIdleViewers = 10000;      // idle scenario
constexpr int32_t kIdleHealthy = 1;          // reading beside them
constexpr int32_t kSshViewers = 500;         // ssh steady scenario
constexpr int32_t kSshStalled = 100;         // ssh viewers never reading,
                                             // beside as many reading
constexpr int32_t kMaxViewers = 1000000;     // highest --viewers
constexpr int32_t kMaxSeconds = 600;         // highest --seconds
constexpr int32_t kSteadyRuns = 3;           // of the steady scenario
constexpr int32_t kMaxRuns = 100;            // highest --runs
constexpr int32_t kColumns = 80;             // the viewers' window
constexpr int32_t kRows = 60;
constexpr char kType[] = "xterm-256color";   // the viewers' terminal type
// The answers of a terminal that knows mode 2026: DECRPM "reset", then DA1.
constexpr char kProbeAnswer[] = "\033[?2026;2$y\033[?62c";
constexpr double kRateTarget = 0.97;         // received / asked, at least
constexpr double kCpuTarget = 1.5;           // server / plain loop, at most
constexpr double kCpuStretch = 1.0;
constexpr double kSshCpuTarget = 2.0;        // the same, over ssh
constexpr double kSshCpuStretch = 1.5;
constexpr long kSshTimeoutSeconds = 10;      // an ssh viewer's set-up steps
constexpr int kSshProbeWaitMs = 100;         // one wait for the probe
constexpr int32_t kSshProbeWaits = 50;       // at most that many
constexpr int32_t kSshReadsPerTurn = 64;     // reads before others' turn
constexpr char kSshUser[] = "bench";         // any name watches
constexpr char kHostKeyName[] = "/ssh_host_ed25519_key";
constexpr int64_t kFlatTarget = 1 << 20;     // resident growth, at most
constexpr int64_t kMemoryTarget = 64 << 10;  // resident bytes per viewer
constexpr size_t kSlowBytesPerSecond = 10000;
constexpr int32_t kRefillsPerSecond = 10;    // the slow viewers' bucket
constexpr size_t kSlowBytesPerRefill = kSlowBytesPerSecond / kRefillsPerSecond;
constexpr int32_t kConnectsInFlight = 100;   // viewers negotiating at once
constexpr int32_t kWsConnectsInFlight = 32;  // upgrading at once: below the
                                             // server's 64 HTTP connections
constexpr size_t kReadBytes = 16384;         // a viewer's read buffer
constexpr int kIdleReceiveBuffer = 4096;     // asked for stalled viewers
constexpr size_t kEarlyLimit = 4096;         // data kept before the probe
constexpr size_t kSubLimit = 64;             // subnegotiation bytes kept
constexpr int32_t kSpareDescriptors = 64;    // beyond one per socket
constexpr int32_t kSpareViewers = 16;        // server's limits beyond ours
constexpr int32_t kListenTries = 1000;       // for the server to listen
constexpr int32_t kStopTries = 1000;         // for a child to end
constexpr int64_t kPollsPerSecond = 100;     // those tries, 10 ms apart
constexpr int64_t kPollNanoseconds =
    kPACENanosecondsPerSecond / kPollsPerSecond;
constexpr double kNanoseconds = double(kPACENanosecondsPerSecond);
constexpr double kMicroseconds = 1e3;
constexpr double kPercent = 100;
constexpr double kMegabyte = 1 << 20;
constexpr double kKilobyte = 1 << 10;
constexpr int64_t kKilobyteBytes = 1024;     // VmRSS is in these
// A browser's upgrade to the live frames, as Chromium asks it.
constexpr char kUpgrade[] =
    "GET /live HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
    "Connection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
    "Sec-WebSocket-Extensions: permessage-deflate; "
    "client_max_window_bits\r\n\r\n";
constexpr char kSwitching[] = "HTTP/1.1 101 ";
constexpr char kHeadEnd[] = "\r\n\r\n";
constexpr uint8_t kWsOpcodeBits = 0x0F;      // a WebSocket frame's header
constexpr uint8_t kWsBinary = 0x2;
constexpr uint8_t kWsLengthBits = 0x7F;
constexpr uint8_t kWsLength16 = 126;
constexpr uint8_t kWsLength64 = 127;
constexpr size_t kWsBaseHeader = 2;

// Telnet's codes (RFC 854, 1073, 1091).
constexpr uint8_t kIac = 255;
constexpr uint8_t kDont = 254;
constexpr uint8_t kDo = 253;
constexpr uint8_t kWont = 252;
constexpr uint8_t kWill = 251;
constexpr uint8_t kSb = 250;
constexpr uint8_t kSe = 240;
constexpr uint8_t kEcho = 1;
constexpr uint8_t kSuppressGoAhead = 3;
constexpr uint8_t kTerminalType = 24;
constexpr uint8_t kWindowSize = 31;
constexpr uint8_t kTypeIs = 0;
constexpr uint8_t kTypeSend = 1;
constexpr int32_t kByteBits = 8;     // NAWS sends 16-bit sizes, high first
constexpr int32_t kByteMask = 0xff;

// ---- Types --------------------------------------------------------------------------

// What a viewer does with what the server sends.
enum class Kind {
  kHealthy,  // reads everything at once: its frames are counted
  kSlow,     // reads kSlowBytesPerSecond
  kIdle,     // stops reading once negotiated
};

// Where a viewer's telnet reading is.
enum class Telnet {
  kData,     // terminal bytes
  kCommand,  // after IAC
  kOption,   // after IAC WILL, WONT, DO or DONT
  kSub,      // in a subnegotiation
  kSubIac,   // after IAC in one
};

// One viewer of the load generator.
struct Viewer {
  asio::ip::tcp::socket socket;  // the connection
  Kind kind;                     // how it reads
  int32_t number;                // its place among the viewers
  Telnet telnet = Telnet::kData;  // the telnet reading's state
  uint8_t command = 0;           // kOption: the command read
  std::string sub;               // kSub: the subnegotiation so far
  std::string early;             // data before the probe, while none came
  bool probed = false;           // the probe came and was answered (or
                                 // none is expected)
  size_t matched = 0;            // bytes of a frame's opening sequence at
                                 // the end of the data so far
  bool connected = false;        // the connection is made
  bool ready = false;            // connected and receiving
  bool reading = false;          // a read is under way
  bool closed = false;           // lost, or closed on purpose
  int64_t frames = 0;            // frame openings received
  int64_t bytes = 0;             // bytes received, telnet included
  size_t tokens = 0;             // kSlow: bytes it may still read before
                                 // the next refill
  std::vector<char> buffer;      // where reads land (released when idle)
  ssh_session ssh = nullptr;     // over ssh: libssh's session (owned; the
                                 // socket's descriptor is its own)
  ssh_channel channel = nullptr;  // and the show's channel
  bool upgraded = false;         // WebSocket: the 101 came
  uint8_t header[14] = {};       // WebSocket: a frame's header so far
  size_t headerHave = 0;
  uint64_t left = 0;             // WebSocket: payload bytes still to come
  bool inPayload = false;

  Viewer(asio::io_context& io, Kind what, int32_t place)
      : socket(io), kind(what), number(place), buffer(kReadBytes) {}
  ~Viewer() { Close(); }
  Viewer(const Viewer&) = delete;
  Viewer& operator=(const Viewer&) = delete;

  // Closes the connection: an ssh viewer's descriptor is libssh's, let go
  // of by Asio first.
  void Close() {
    ErrorCode ignored;
    if (ssh == nullptr) {
      socket.close(ignored);
      return;
    }
    socket.release(ignored);
    if (channel != nullptr) ssh_channel_free(channel);
    ssh_disconnect(ssh);
    ssh_free(ssh);
    channel = nullptr;
    ssh = nullptr;
  }
};

// What one moment of a run looked like.
struct Sample {
  int64_t time = 0;          // monotonic nanoseconds
  int64_t cpu = 0;           // the watched process's user + system, ns
  int64_t rss = 0;           // its resident bytes
  int64_t self = 0;          // this process's user + system, ns
  int64_t waited = 0;        // the watched process's time runnable but
                             // waiting for a CPU, ns
  int64_t selfWaited = 0;    // and this process's
  int64_t busy = 0;          // the machine's busy clock ticks, all CPUs
  std::vector<int64_t> frames;  // by viewer
  std::vector<int64_t> bytes;   // by viewer
};

// The load generator's run: its viewers and where it is.
struct Load {
  asio::io_context io{1};               // the one event loop
  bool ssh = false;                     // viewers come over ssh
  asio::ip::tcp::endpoint server;       // where viewers connect
  pid_t watched = -1;                   // the process measured
  int32_t windowSeconds = kWindowSeconds;  // seconds measured
  std::vector<std::unique_ptr<Viewer>> viewers;  // in connecting order
  std::vector<Viewer*> slow;            // those of kind kSlow
  size_t started = 0;                   // viewers whose connection began
  int32_t inFlight = 0;                 // begun, not yet ready
  size_t ready = 0;                     // connected and receiving
  int32_t lost = 0;                     // closed by the other end or failed
  bool allReady = false;                // every viewer was ready
  std::string failure;                  // why the run stopped early
  asio::steady_timer phase{io};         // the connecting deadline, then the
                                        // settling, then the window's ticks
  asio::steady_timer refill{io};        // the slow viewers' bucket
  int64_t begun = 0;                    // when connecting began
  int64_t connected = 0;                // when every viewer was ready
  int64_t rssBefore = 0;                // before the first viewer
  std::vector<int64_t> rss;             // the watched process's resident
                                        // bytes each second of the window,
                                        // its start and end included
  int32_t ticks = 0;                    // window seconds gone
  Sample start;                         // the window's first moment
  Sample end;                           // and its last
  int32_t idleConnected = 0;            // kIdle sockets still established
                                        // at the end
  int64_t tcpBefore = 0;                // the kernel's TCP bytes before the
  int64_t tcpEnd = 0;                   // first viewer, at the end
  bool ws = false;                      // viewers over WebSocket (--http)
};

// What a scenario's viewers are.
struct Mix {
  int32_t healthy;  // reading at full speed
  int32_t slow;     // reading kSlowBytesPerSecond
  int32_t idle;     // not reading once negotiated
};

// ---- Processes ------------------------------------------------------------------

// The clock ticks of /proc.
int64_t TicksPerSecond() { return sysconf(_SC_CLK_TCK); }

// User + system nanoseconds of a process from /proc/PID/stat; 0 when gone.
int64_t ProcessCpu(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(file, line);
  const size_t name = line.rfind(')');
  if (name == std::string::npos) return 0;
  // After the name: state, then 10 fields up to utime and stime.
  std::istringstream fields(line.substr(name + 1));
  std::string skipped;
  constexpr int kBeforeUtime = 11;
  for (int i = 0; i < kBeforeUtime; ++i) fields >> skipped;
  int64_t user = 0;
  int64_t system = 0;
  fields >> user >> system;
  return (user + system) * int64_t(kNanoseconds) / TicksPerSecond();
}

// Resident bytes of a process (VmRSS in /proc/PID/status); 0 when gone.
int64_t ProcessRss(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/status");
  std::string name;
  while (file >> name) {
    if (name == "VmRSS:") {
      int64_t kilobytes = 0;
      file >> kilobytes;
      return kilobytes * kKilobyteBytes;
    }
    std::getline(file, name);
  }
  return 0;
}

// Nanoseconds the process (its main thread: ours are single-threaded)
// waited on a run queue for a CPU (/proc/PID/schedstat's run_delay); 0 when
// gone. PID may be "self".
int64_t ProcessWaited(const std::string& pid) {
  std::ifstream file("/proc/" + pid + "/schedstat");
  int64_t running = 0;
  int64_t waiting = 0;
  file >> running >> waiting;
  return waiting;
}

// User + system nanoseconds of this process.
int64_t SelfCpu() {
  rusage usage = {};
  getrusage(RUSAGE_SELF, &usage);
  const auto ns = [](const timeval& time) {
    return int64_t{time.tv_sec} * int64_t(kNanoseconds) +
           int64_t{time.tv_usec} * int64_t(kMicroseconds);
  };
  return ns(usage.ru_utime) + ns(usage.ru_stime);
}

// Busy clock ticks of the whole machine, all CPUs (/proc/stat: all but
// idle and waiting for input/output).
int64_t MachineBusy() {
  std::ifstream file("/proc/stat");
  std::string cpu;
  int64_t user = 0, nice = 0, system = 0, idle = 0, iowait = 0, irq = 0,
          softirq = 0, steal = 0;
  file >> cpu >> user >> nice >> system >> idle >> iowait >> irq >> softirq >>
      steal;
  return user + nice + system + irq + softirq + steal;
}

// Bytes the kernel holds for all TCP sockets (/proc/net/sockstat's pages).
int64_t KernelTcpBytes() {
  std::ifstream file("/proc/net/sockstat");
  std::string word;
  while (file >> word) {
    if (word != "TCP:") continue;
    while (file >> word && word != "mem") {
    }
    int64_t pages = 0;
    file >> pages;
    return pages * sysconf(_SC_PAGESIZE);
  }
  return 0;
}

// Whether a child has ended (left unreaped).
bool Ended(pid_t pid) {
  siginfo_t info = {};
  return waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
         info.si_pid == pid;
}

// Ends a child with SIGTERM, or SIGKILL when it takes too long, and reaps
// it.
void StopChild(pid_t pid) {
  kill(pid, SIGTERM);
  for (int32_t i = 0; i < kStopTries && !Ended(pid); ++i) {
    PACESleepUntil(PACENow() + kPollNanoseconds, nullptr);
  }
  if (!Ended(pid)) kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

// The loopback address with the port (0: any).
sockaddr_in LoopbackAddress(int port) {
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(uint16_t(port));
  return address;
}

// A loopback port free at the moment; 0 when none can be had.
int FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = LoopbackAddress(0);
  socklen_t size = sizeof address;
  int port = 0;
  if (fd >= 0 &&
      bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
    port = ntohs(address.sin_port);
  }
  if (fd >= 0) close(fd);
  return port;
}

// Whether something listens on the loopback port (one connection, closed
// at once).
bool Listening(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  const sockaddr_in address = LoopbackAddress(port);
  const bool ok =
      fd >= 0 && connect(fd, reinterpret_cast<const sockaddr*>(&address),
                         sizeof address) == 0;
  if (fd >= 0) close(fd);
  return ok;
}

// Starts the server on the loopback port admitting that many viewers
// (with a host key: over ssh there, telnet on any other free port; with an
// HTTP port: browsers there too); its process once it listens, else -1 (and
// it is stopped).
pid_t StartServer(const char* program, int port, int32_t viewers,
                  const std::string& hostKey, int httpPort) {
  const std::string listen = "127.0.0.1:" + std::to_string(port);
  const std::string http = "127.0.0.1:" + std::to_string(httpPort);
  const std::string fps = std::to_string(kFps);
  const std::string limit = std::to_string(viewers + kSpareViewers);
  const pid_t pid = fork();
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (httpPort > 0) {
      execl(program, program, "--quiet", "--listen", listen.c_str(),
            "--http", http.c_str(), "--fps", fps.c_str(), "--max-viewers",
            limit.c_str(), "--max-per-address", limit.c_str(),
            static_cast<char*>(nullptr));
      _exit(127);
    }
    if (!hostKey.empty()) {
      execl(program, program, "--quiet", "--listen", "127.0.0.1:0", "--ssh",
            listen.c_str(), "--host-key", hostKey.c_str(), "--fps",
            fps.c_str(), "--max-viewers", limit.c_str(), "--max-per-address",
            limit.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    execl(program, program, "--quiet", "--listen", listen.c_str(), "--fps",
          fps.c_str(), "--max-viewers", limit.c_str(), "--max-per-address",
          limit.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  if (pid < 0) return -1;
  const int last = httpPort > 0 ? httpPort : port;
  for (int32_t i = 0; i < kListenTries && !Ended(pid); ++i) {
    if (Listening(last)) return pid;
    PACESleepUntil(PACENow() + kPollNanoseconds, nullptr);
  }
  StopChild(pid);
  return -1;
}

// ---- Telnet viewers -------------------------------------------------------------------

void Read(Load* load, Viewer* viewer);
void ConnectMore(Load* load);
void AllReady(Load* load);

// Stops the run with the reason (the first one kept).
void Fail(Load* load, const std::string& why) {
  if (load->failure.empty()) load->failure = why;
  load->io.stop();
}

// The viewer's connection is gone: fatal before every viewer was ready,
// counted afterwards.
void Lose(Load* load, Viewer* viewer, const std::string& why) {
  if (viewer->closed) return;
  viewer->closed = true;
  ++load->lost;
  viewer->Close();
  if (!load->allReady) {
    Fail(load, "viewer " + std::to_string(viewer->number) + ": " + why);
  }
}

// Sends the viewer's answer at once (the socket has room: the viewer has
// sent nothing else).
void Send(Load* load, Viewer* viewer, const std::string& bytes) {
  const ssize_t sent =
      viewer->ssh != nullptr
          ? ssh_channel_write(viewer->channel, bytes.data(),
                              uint32_t(bytes.size()))
          : send(viewer->socket.native_handle(), bytes.data(), bytes.size(),
                 MSG_NOSIGNAL | MSG_DONTWAIT);
  if (sent != ssize_t(bytes.size())) {
    Lose(load, viewer, "its answer could not be sent");
  }
}

// The viewer is connected and receiving; the next one may connect.
void MarkReady(Load* load, Viewer* viewer) {
  viewer->ready = true;
  ++load->ready;
  --load->inFlight;
  if (load->ready == load->viewers.size()) {
    AllReady(load);
  } else {
    ConnectMore(load);
  }
}

// Counts the frame openings in data that follows what came before
// (*matched bytes of the sequence at its end). The sequence's first byte
// (ESC) occurs in it only there, so a partial match that fails can only
// start again at the failing byte, which the search then looks at.
int64_t CountOpenings(const char* data, size_t size, size_t* matched) {
  constexpr const char* kOpening = kTTYSyncModeBegin;
  const size_t length = std::strlen(kOpening);
  int64_t found = 0;
  size_t at = 0;
  if (*matched > 0) {
    while (*matched < length && at < size && data[at] == kOpening[*matched]) {
      ++*matched;
      ++at;
    }
    if (*matched == length) {
      ++found;
    } else if (at == size) {
      return found;
    }
    *matched = 0;
  }
  const char* from = data + at;
  const char* end = data + size;
  while (const void* hit = memmem(from, size_t(end - from), kOpening, length)) {
    ++found;
    from = static_cast<const char*>(hit) + length;
  }
  for (size_t tail = std::min(length - 1, size_t(end - from)); tail > 0;
       --tail) {
    if (std::memcmp(end - tail, kOpening, tail) == 0) {
      *matched = tail;
      break;
    }
  }
  return found;
}

// Terminal bytes for the viewer: the probe answered once it has come, then
// frames counted; ready when receiving (an idle viewer: once it answered).
void OnData(Load* load, Viewer* viewer, const char* data, size_t size) {
  std::string rest;
  if (!viewer->probed) {
    viewer->early.append(data, size);
    const size_t query = std::strlen(kTTYSyncQuery);
    const size_t at = viewer->early.find(kTTYSyncQuery);
    if (at == std::string::npos) {
      if (viewer->early.size() > kEarlyLimit) {
        viewer->early.erase(0, viewer->early.size() - query);
      }
      return;
    }
    Send(load, viewer, kProbeAnswer);
    if (viewer->closed) return;
    viewer->probed = true;
    rest = viewer->early.substr(at + query);
    std::string().swap(viewer->early);
    data = rest.data();
    size = rest.size();
  }
  viewer->frames += CountOpenings(data, size, &viewer->matched);
  const bool receiving =
      viewer->kind == Kind::kIdle ? viewer->probed : viewer->frames > 0;
  if (!viewer->ready && receiving) MarkReady(load, viewer);
}

// The length of a WebSocket frame's header once its second byte came.
size_t WsHeaderBytes(const Viewer& viewer) {
  const uint8_t length = viewer.header[1] & kWsLengthBits;
  if (length == kWsLength16) return kWsBaseHeader + 2;
  if (length == kWsLength64) return kWsBaseHeader + 8;
  return kWsBaseHeader;
}

// What a WebSocket viewer receives: the upgrade's answer, then frames,
// each binary one counted as a frame (their payloads skipped unread).
void OnWsBytes(Load* load, Viewer* viewer, const char* bytes, size_t size) {
  const char* at = bytes;
  const char* end = bytes + size;
  if (!viewer->upgraded) {
    viewer->early.append(bytes, size);
    const size_t head = viewer->early.find(kHeadEnd);
    if (head == std::string::npos) return;
    if (viewer->early.compare(0, std::strlen(kSwitching), kSwitching) != 0) {
      Lose(load, viewer, "not upgraded: " + viewer->early.substr(0, 40));
      return;
    }
    viewer->upgraded = true;
    const std::string rest =
        viewer->early.substr(head + std::strlen(kHeadEnd));
    std::string().swap(viewer->early);
    OnWsBytes(load, viewer, rest.data(), rest.size());
    return;
  }
  while (at < end) {
    if (viewer->inPayload) {
      const uint64_t take =
          std::min<uint64_t>(viewer->left, uint64_t(end - at));
      at += take;
      viewer->left -= take;
      if (viewer->left == 0) viewer->inPayload = false;
      continue;
    }
    viewer->header[viewer->headerHave++] = uint8_t(*at++);
    if (viewer->headerHave < kWsBaseHeader ||
        viewer->headerHave < WsHeaderBytes(*viewer)) {
      continue;
    }
    uint64_t length = viewer->header[1] & kWsLengthBits;
    if (length >= kWsLength16) {
      length = 0;
      for (size_t i = kWsBaseHeader; i < viewer->headerHave; ++i) {
        length = length << kByteBits | viewer->header[i];
      }
    }
    if ((viewer->header[0] & kWsOpcodeBits) == kWsBinary) ++viewer->frames;
    viewer->headerHave = 0;
    viewer->left = length;
    viewer->inPayload = length > 0;
  }
  if (!viewer->ready && viewer->frames > 0) MarkReady(load, viewer);
}

// Answers an option request as an 80 × 60 xterm-256color terminal: it
// takes the server's echo and go-ahead suppression, gives its window size
// and its type, and refuses everything else.
void AnswerOption(Load* load, Viewer* viewer, uint8_t command,
                  uint8_t option) {
  std::string answer;
  if (command == kWill) {
    const bool wanted = option == kEcho || option == kSuppressGoAhead;
    answer = {char(kIac), char(wanted ? kDo : kDont), char(option)};
  } else if (command == kDo && option == kWindowSize) {
    answer = {char(kIac),       char(kWill), char(kWindowSize),
              char(kIac),       char(kSb),   char(kWindowSize),
              char(kColumns >> kByteBits), char(kColumns & kByteMask),
              char(kRows >> kByteBits), char(kRows & kByteMask), char(kIac),
              char(kSe)};
  } else if (command == kDo && option == kTerminalType) {
    answer = {char(kIac), char(kWill), char(kTerminalType)};
  } else if (command == kDo) {
    answer = {char(kIac), char(kWont), char(option)};
  }
  if (!answer.empty()) Send(load, viewer, answer);
}

// A subnegotiation from the server: the terminal type asked for.
void AnswerSub(Load* load, Viewer* viewer) {
  const std::string& sub = viewer->sub;
  if (sub.size() < 2 || uint8_t(sub[0]) != kTerminalType ||
      uint8_t(sub[1]) != kTypeSend) {
    return;
  }
  std::string answer = {char(kIac), char(kSb), char(kTerminalType),
                        char(kTypeIs)};
  answer += kType;
  answer += {char(kIac), char(kSe)};
  Send(load, viewer, answer);
}

// One byte of a telnet command.
void OnCommandByte(Load* load, Viewer* viewer, uint8_t byte) {
  switch (viewer->telnet) {
    case Telnet::kCommand:
      viewer->telnet = Telnet::kData;
      if (byte == kIac) {
        const char data = char(kIac);
        OnData(load, viewer, &data, 1);
      } else if (byte >= kWill && byte <= kDont) {
        viewer->command = byte;
        viewer->telnet = Telnet::kOption;
      } else if (byte == kSb) {
        viewer->sub.clear();
        viewer->telnet = Telnet::kSub;
      }
      return;
    case Telnet::kOption:
      viewer->telnet = Telnet::kData;
      AnswerOption(load, viewer, viewer->command, byte);
      return;
    case Telnet::kSub:
      if (byte == kIac) {
        viewer->telnet = Telnet::kSubIac;
      } else if (viewer->sub.size() < kSubLimit) {
        viewer->sub += char(byte);
      }
      return;
    case Telnet::kSubIac:
      viewer->telnet = Telnet::kData;
      if (byte == kSe) {
        AnswerSub(load, viewer);
      } else if (byte == kIac) {
        viewer->sub += char(kIac);
        viewer->telnet = Telnet::kSub;
      }
      return;
    case Telnet::kData:
      return;
  }
}

// Bytes from the server: terminal data between the telnet commands, found
// by looking for IAC alone.
void OnBytes(Load* load, Viewer* viewer, const char* bytes, size_t size) {
  const char* at = bytes;
  const char* end = bytes + size;
  while (at < end && !viewer->closed) {
    if (viewer->telnet != Telnet::kData) {
      OnCommandByte(load, viewer, uint8_t(*at++));
      continue;
    }
    const void* iac = std::memchr(at, kIac, size_t(end - at));
    const char* stop = iac != nullptr ? static_cast<const char*>(iac) : end;
    if (stop > at) OnData(load, viewer, at, size_t(stop - at));
    if (iac == nullptr) return;
    viewer->telnet = Telnet::kCommand;
    at = stop + 1;
  }
}

// Reads what the server sent, as much as the buffer (or a slow viewer's
// bucket) takes, then again; an idle viewer stops once ready.
void Read(Load* load, Viewer* viewer) {
  if (!viewer->connected || viewer->closed || viewer->reading) return;
  size_t size = viewer->buffer.size();
  if (viewer->kind == Kind::kSlow) size = std::min(size, viewer->tokens);
  if (size == 0) return;
  viewer->reading = true;
  viewer->socket.async_read_some(
      asio::buffer(viewer->buffer.data(), size),
      [load, viewer](const ErrorCode& error, size_t got) {
        viewer->reading = false;
        if (viewer->closed) return;
        if (error) {
          Lose(load, viewer,
               error == asio::error::eof ? "closed by the other end"
                                         : error.message());
          return;
        }
        viewer->bytes += int64_t(got);
        if (viewer->kind == Kind::kSlow) viewer->tokens -= got;
        if (load->ws) {
          OnWsBytes(load, viewer, viewer->buffer.data(), got);
        } else {
          OnBytes(load, viewer, viewer->buffer.data(), got);
        }
        if (viewer->closed) return;
        if (viewer->kind == Kind::kIdle && viewer->probed) {
          std::vector<char>().swap(viewer->buffer);
          return;
        }
        Read(load, viewer);
      });
}

// Connects the viewer to the server, then reads.
void Connect(Load* load, Viewer* viewer) {
  ErrorCode error;
  viewer->socket.open(asio::ip::tcp::v4(), error);
  if (!error && viewer->kind == Kind::kIdle) {
    viewer->socket.set_option(
        asio::socket_base::receive_buffer_size(kIdleReceiveBuffer), error);
  }
  if (error) {
    Lose(load, viewer, "no socket: " + error.message());
    return;
  }
  viewer->socket.async_connect(
      load->server, [load, viewer](const ErrorCode& failed) {
        if (failed) {
          Lose(load, viewer, "cannot connect: " + failed.message());
          return;
        }
        ErrorCode ignored;
        viewer->socket.set_option(asio::ip::tcp::no_delay(true), ignored);
        viewer->connected = true;
        if (load->ws) Send(load, viewer, kUpgrade);
        if (!viewer->closed) Read(load, viewer);
      });
}

void ConnectSsh(Load* load, Viewer* viewer);

// Begins connections up to kConnectsInFlight at once (over ssh one after
// another, each its own turn of the loop).
void ConnectMore(Load* load) {
  const int32_t most = load->ws ? kWsConnectsInFlight : kConnectsInFlight;
  while (load->inFlight < most &&
         load->started < load->viewers.size()) {
    ++load->inFlight;
    Viewer* viewer = load->viewers[load->started++].get();
    if (load->ssh) {
      asio::post(load->io, [load, viewer] { ConnectSsh(load, viewer); });
    } else {
      Connect(load, viewer);
    }
  }
}

// Gives each slow viewer its next tenth of a second's bytes, every tenth
// of a second after the timer's last expiry (set before the first call).
void Refill(Load* load) {
  for (Viewer* viewer : load->slow) {
    viewer->tokens = kSlowBytesPerRefill;
    Read(load, viewer);
  }
  load->refill.expires_at(
      load->refill.expiry() +
      std::chrono::nanoseconds(int64_t(kNanoseconds) / kRefillsPerSecond));
  load->refill.async_wait([load](const ErrorCode& error) {
    if (!error) Refill(load);
  });
}

// ---- Ssh viewers ------------------------------------------------------------------------

// Whether the descriptor has bytes to read now.
bool Readable(int fd) {
  pollfd ready = {fd, POLLIN, 0};
  return poll(&ready, 1, 0) > 0;
}

// Reads what the viewer's channel has, until its socket is empty (Asio
// tells of new data only), a few reads at a time; window adjustments go
// out as libssh makes them. A stalled viewer never reads once ready.
void SshRead(Load* load, Viewer* viewer) {
  if (viewer->closed || (viewer->kind == Kind::kIdle && viewer->ready)) {
    return;
  }
  const int fd = ssh_get_fd(viewer->ssh);
  for (int32_t turn = 0; turn < kSshReadsPerTurn; ++turn) {
    const int got = ssh_channel_read_nonblocking(
        viewer->channel, viewer->buffer.data(),
        uint32_t(viewer->buffer.size()), 0);
    if (got == SSH_ERROR || ssh_channel_is_eof(viewer->channel) != 0 ||
        ssh_is_connected(viewer->ssh) == 0) {
      Lose(load, viewer, "ssh: closed by the other end");
      return;
    }
    if (got > 0) {
      viewer->bytes += got;
      OnData(load, viewer, viewer->buffer.data(), size_t(got));
      if (viewer->closed) return;
      continue;
    }
    if (!Readable(fd)) {
      viewer->socket.async_wait(
          asio::ip::tcp::socket::wait_read,
          [load, viewer](const ErrorCode& error) {
            if (!error) SshRead(load, viewer);
          });
      return;
    }
  }
  asio::post(load->io, [load, viewer] { SshRead(load, viewer); });
}

// Sets the ssh viewer up, waiting for each step (its connection, key
// exchange, login with "none", channel, terminal, shell, the probe
// answered); a stalled viewer's socket has a small receive buffer. Empty,
// or what failed.
std::string SetUpSsh(Load* load, Viewer* viewer) {
  ssh_session ssh = ssh_new();
  viewer->ssh = ssh;
  if (ssh == nullptr) return "no ssh session";
  const bool no = false;
  const int port = load->server.port();
  long timeout = kSshTimeoutSeconds;
  ssh_options_set(ssh, SSH_OPTIONS_PROCESS_CONFIG, &no);
  ssh_options_set(ssh, SSH_OPTIONS_HOST, "127.0.0.1");
  ssh_options_set(ssh, SSH_OPTIONS_PORT, &port);
  ssh_options_set(ssh, SSH_OPTIONS_USER, kSshUser);
  ssh_options_set(ssh, SSH_OPTIONS_TIMEOUT, &timeout);
  if (viewer->kind == Kind::kIdle) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in address = LoopbackAddress(port);
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &kIdleReceiveBuffer,
               sizeof kIdleReceiveBuffer);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address),
                sizeof address) != 0) {
      close(fd);
      return "cannot connect";
    }
    ssh_options_set(ssh, SSH_OPTIONS_FD, &fd);
  }
  if (ssh_connect(ssh) != SSH_OK) {
    return std::string("ssh connection: ") + ssh_get_error(ssh);
  }
  if (ssh_userauth_none(ssh, nullptr) != SSH_AUTH_SUCCESS) {
    return "ssh login refused";
  }
  viewer->channel = ssh_channel_new(ssh);
  if (viewer->channel == nullptr ||
      ssh_channel_open_session(viewer->channel) != SSH_OK ||
      ssh_channel_request_pty_size(viewer->channel, kType, kColumns, kRows) !=
          SSH_OK ||
      ssh_channel_request_shell(viewer->channel) != SSH_OK) {
    return "ssh channel, terminal or shell refused";
  }
  for (int32_t i = 0; i < kSshProbeWaits && !viewer->probed; ++i) {
    const int got = ssh_channel_read_timeout(
        viewer->channel, viewer->buffer.data(),
        uint32_t(viewer->buffer.size()), 0, kSshProbeWaitMs);
    if (got < 0) return "ssh: closed before the probe";
    viewer->bytes += got;
    OnData(load, viewer, viewer->buffer.data(), size_t(got));
    if (viewer->closed) return "its answer could not be sent";
  }
  if (!viewer->probed) return "ssh: no probe came";
  ssh_set_blocking(ssh, 0);
  ErrorCode error;
  viewer->socket.assign(asio::ip::tcp::v4(), ssh_get_fd(ssh), error);
  if (error) return "ssh socket: " + error.message();
  viewer->connected = true;
  return std::string();
}

// Sets the ssh viewer up, then reads it without waiting on the loop.
void ConnectSsh(Load* load, Viewer* viewer) {
  const std::string failed = SetUpSsh(load, viewer);
  if (!failed.empty()) {
    Lose(load, viewer, failed);
    return;
  }
  SshRead(load, viewer);
}

// Makes an Ed25519 host key for the server in a new folder; its path, or
// empty after one line.
std::string MakeHostKey() {
  char folder[] = "/tmp/serve_bench-XXXXXX";
  ssh_key key = nullptr;
  if (mkdtemp(folder) == nullptr ||
      ssh_pki_generate(SSH_KEYTYPE_ED25519, 0, &key) != SSH_OK) {
    std::fprintf(stderr, "serve_bench: cannot make a host key\n");
    return std::string();
  }
  const std::string path = std::string(folder) + kHostKeyName;
  const bool written = ssh_pki_export_privkey_file(key, nullptr, nullptr,
                                                   nullptr,
                                                   path.c_str()) == SSH_OK;
  ssh_key_free(key);
  if (!written || chmod(path.c_str(), S_IRUSR | S_IWUSR) != 0) {
    std::fprintf(stderr, "serve_bench: cannot write a host key\n");
    return std::string();
  }
  return path;
}

// Takes the host key and its folder away.
void RemoveHostKey(const std::string& path) {
  if (path.empty()) return;
  unlink(path.c_str());
  rmdir(path.substr(0, path.size() - std::strlen(kHostKeyName)).c_str());
}

// ---- Measuring -------------------------------------------------------------------------

// Whether the socket is still an established connection (the other end
// has not closed it), asked of the kernel without reading.
bool Established(Viewer* viewer) {
  tcp_info info = {};
  socklen_t size = sizeof info;
  return getsockopt(viewer->socket.native_handle(), IPPROTO_TCP, TCP_INFO,
                    &info, &size) == 0 &&
         info.tcpi_state == TCP_ESTABLISHED;
}

// The run's figures at this moment.
Sample TakeSample(const Load& load) {
  Sample sample;
  sample.time = PACENow();
  sample.cpu = ProcessCpu(load.watched);
  sample.rss = ProcessRss(load.watched);
  sample.self = SelfCpu();
  sample.waited = ProcessWaited(std::to_string(load.watched));
  sample.selfWaited = ProcessWaited("self");
  sample.busy = MachineBusy();
  for (const std::unique_ptr<Viewer>& viewer : load.viewers) {
    sample.frames.push_back(viewer->frames);
    sample.bytes.push_back(viewer->bytes);
  }
  return sample;
}

// One second of the window: the resident memory sampled; at its end the
// last sample, and the loop stops.
void Tick(Load* load) {
  load->phase.expires_at(
      asio::steady_timer::clock_type::time_point(std::chrono::nanoseconds(
          load->start.time + (load->ticks + 1) * int64_t(kNanoseconds))));
  load->phase.async_wait([load](const ErrorCode& error) {
    if (error) return;
    ++load->ticks;
    if (Ended(load->watched)) {
      Fail(load, "the measured process ended");
      return;
    }
    if (load->ticks < load->windowSeconds) {
      load->rss.push_back(ProcessRss(load->watched));
      Tick(load);
      return;
    }
    load->end = TakeSample(*load);
    load->tcpEnd = KernelTcpBytes();
    load->rss.push_back(load->end.rss);
    for (const std::unique_ptr<Viewer>& viewer : load->viewers) {
      if (viewer->kind == Kind::kIdle && !viewer->closed &&
          Established(viewer.get())) {
        ++load->idleConnected;
      }
    }
    load->io.stop();
  });
}

// Every viewer is connected and receiving: the settling, then the window.
void AllReady(Load* load) {
  load->allReady = true;
  load->connected = PACENow();
  load->phase.expires_after(std::chrono::seconds(kSettleSeconds));
  load->phase.async_wait([load](const ErrorCode& error) {
    if (error) return;
    load->start = TakeSample(*load);
    load->rss.push_back(load->start.rss);
    Tick(load);
  });
}

// Runs the load until the window's end or a failure; false with
// load->failure set when it failed.
bool RunLoad(Load* load) {
  load->begun = PACENow();
  load->rssBefore = ProcessRss(load->watched);
  load->tcpBefore = KernelTcpBytes();
  load->phase.expires_after(std::chrono::seconds(kConnectSeconds));
  load->phase.async_wait([load](const ErrorCode& error) {
    if (error) return;
    Fail(load, "only " + std::to_string(load->ready) + " of " +
                   std::to_string(load->viewers.size()) +
                   " viewers connected and receiving after " +
                   std::to_string(kConnectSeconds) + " s");
  });
  for (const std::unique_ptr<Viewer>& viewer : load->viewers) {
    if (viewer->kind == Kind::kSlow) load->slow.push_back(viewer.get());
  }
  if (!load->slow.empty()) {
    load->refill.expires_at(asio::steady_timer::clock_type::now());
    Refill(load);
  }
  ConnectMore(load);
  load->io.run();
  return load->failure.empty();
}

// ---- Figures -------------------------------------------------------------------------------

// The window's figures of some viewers.
struct Figures {
  int32_t count = 0;        // viewers
  double worst = 0;         // frames received / asked, lowest
  double median = 0;        // and median
  int64_t worstFrames = 0;  // frames of the worst
  double asked = 0;         // frames asked for in the window
  int64_t frames = 0;       // all of theirs
  int64_t bytes = 0;        // all of theirs, telnet included
};

// Seconds of the window.
double WindowSeconds(const Load& load) {
  return double(load.end.time - load.start.time) / kNanoseconds;
}

// Frames asked for in the window.
double FramesAsked(const Load& load) { return kFps * WindowSeconds(load); }

// The window's figures of the viewers of a kind.
Figures FiguresOf(const Load& load, Kind kind) {
  Figures figures;
  std::vector<int64_t> frames;
  for (size_t i = 0; i < load.viewers.size(); ++i) {
    if (load.viewers[i]->kind != kind) continue;
    frames.push_back(load.end.frames[i] - load.start.frames[i]);
    figures.frames += frames.back();
    figures.bytes += load.end.bytes[i] - load.start.bytes[i];
  }
  figures.count = int32_t(frames.size());
  figures.asked = FramesAsked(load);
  if (frames.empty()) return figures;
  std::sort(frames.begin(), frames.end());
  figures.worstFrames = frames.front();
  figures.worst = double(frames.front()) / FramesAsked(load);
  figures.median = double(frames[frames.size() / 2]) / FramesAsked(load);
  return figures;
}

// "PASS" or "MISSED".
const char* Verdict(bool met) { return met ? "PASS" : "MISSED"; }

// Prints the frames of some viewers against the target.
void PrintFrames(const Load& load, const char* who, const Figures& figures) {
  std::printf("  %-50s %8.3f  (%lld / %.0f; target >= %.2f)  %s\n",
              (std::string(who) + ": frames received / asked, worst").c_str(),
              figures.worst, static_cast<long long>(figures.worstFrames),
              FramesAsked(load), kRateTarget,
              Verdict(figures.worst >= kRateTarget));
  if (figures.count > 1) {
    std::printf("  %-50s %8.3f\n",
                (std::string(who) + ": frames received / asked, median")
                    .c_str(),
                figures.median);
  }
}

// Cores the load generator used on average in the window.
double GeneratorCores(const Load& load) {
  return double(load.end.self - load.start.self) / kNanoseconds /
         WindowSeconds(load);
}

// Share of the window the watched process waited for a CPU.
double WatchedWaits(const Load& load) {
  return double(load.end.waited - load.start.waited) / kNanoseconds /
         WindowSeconds(load);
}

// Share of the window the load generator waited for a CPU.
double GeneratorWaits(const Load& load) {
  return double(load.end.selfWaited - load.start.selfWaited) / kNanoseconds /
         WindowSeconds(load);
}

// Cores the whole machine used on average in the window.
double MachineCores(const Load& load) {
  return double(load.end.busy - load.start.busy) /
         double(TicksPerSecond()) / WindowSeconds(load);
}

// Prints the CPU the load generator and the whole machine used in the
// window.
void PrintLoad(const Load& load) {
  std::printf("  %-50s %8.2f cores\n", "load generator CPU",
              GeneratorCores(load));
  std::printf("  %-50s %8.1f%% / %.1f%% of the time\n",
              "waiting for a CPU: server / load generator",
              kPercent * WatchedWaits(load), kPercent * GeneratorWaits(load));
  std::printf("  %-50s %8.2f of %ld cores\n", "whole machine CPU",
              MachineCores(load), sysconf(_SC_NPROCESSORS_ONLN));
}

// The watched process's CPU nanoseconds in the window.
double WindowCpu(const Load& load) {
  return double(load.end.cpu - load.start.cpu);
}

// Prints the server's resident memory per viewer.
void PrintMemoryPerViewer(const Load& load, double target) {
  const double perViewer = double(load.end.rss - load.rssBefore) /
                           double(load.viewers.size()) / kKilobyte;
  std::printf("  %-50s %8.1f KB  (%.1f MB before connecting, %.1f MB at "
              "the end",
              "server resident memory per viewer", perViewer,
              double(load.rssBefore) / kMegabyte,
              double(load.end.rss) / kMegabyte);
  if (target > 0) {
    std::printf("; target <= %.0f KB)  %s\n", target / kKilobyte,
                Verdict(perViewer * kKilobyte <= target));
  } else {
    std::printf(")\n");
  }
}

// Prints the server's resident memory growth over the window against the
// flat target.
void PrintGrowth(const Load& load) {
  const int64_t highest = *std::max_element(load.rss.begin(), load.rss.end());
  const int64_t growth = highest - load.start.rss;
  const int64_t lateGrowth = load.end.rss - load.rss[load.rss.size() / 2];
  std::printf("  %-50s %+8.2f MB  (%.1f MB at the start, highest %.1f MB, "
              "%.1f MB at the end; target <= %+.0f MB)  %s\n",
              "server resident memory growth over the window",
              double(growth) / kMegabyte, double(load.start.rss) / kMegabyte,
              double(highest) / kMegabyte, double(load.end.rss) / kMegabyte,
              kFlatTarget / kMegabyte, Verdict(growth <= kFlatTarget));
  std::printf("  %-50s %+8.2f MB\n", "of it in the window's second half",
              double(lateGrowth) / kMegabyte);
}

// ---- Scenarios -------------------------------------------------------------------------------

// Sets up the load's viewers: the idle ones first, then the healthy ones
// with the slow ones spread among them.
void AddViewers(Load* load, const Mix& mix) {
  int32_t number = 0;
  for (int32_t i = 0; i < mix.idle; ++i) {
    load->viewers.push_back(
        std::make_unique<Viewer>(load->io, Kind::kIdle, number++));
  }
  const int32_t reading = mix.healthy + mix.slow;
  for (int32_t i = 0; i < reading; ++i) {
    // Slow when the share of slow viewers passes a whole number here.
    const bool slow = int64_t(i + 1) * mix.slow / reading !=
                      int64_t(i) * mix.slow / reading;
    load->viewers.push_back(std::make_unique<Viewer>(
        load->io, slow ? Kind::kSlow : Kind::kHealthy, number++));
  }
}

// Whether this process may open that many descriptors; says so when not.
bool DescriptorsFit(int64_t needed) {
  rlimit limit = {};
  getrlimit(RLIMIT_NOFILE, &limit);
  if (limit.rlim_cur >= rlim_t(needed)) return true;
  std::fprintf(stderr,
               "serve_bench: that needs about %lld descriptors, but the "
               "limit is %llu (the hard limit, ulimit -Hn)\n",
               static_cast<long long>(needed),
               static_cast<unsigned long long>(limit.rlim_cur));
  return false;
}

// Runs the mix against a fresh server for the window; false after one line
// when it could not be run.
bool RunServer(const char* program, const Mix& mix, int32_t seconds,
               bool ssh, Load* load) {
  const int32_t total = mix.healthy + mix.slow + mix.idle;
  if (!DescriptorsFit(int64_t(total) + kSpareDescriptors)) return false;
  const std::string hostKey = ssh ? MakeHostKey() : std::string();
  if (ssh && hostKey.empty()) return false;
  const int port = FreePort();
  const int httpPort = load->ws ? FreePort() : 0;
  const pid_t pid = port > 0 && (!load->ws || httpPort > 0)
                        ? StartServer(program, port, total, hostKey, httpPort)
                        : -1;
  if (pid < 0) {
    RemoveHostKey(hostKey);
    std::fprintf(stderr, "serve_bench: %s did not start listening\n",
                 program);
    return false;
  }
  load->ssh = ssh;
  load->watched = pid;
  load->windowSeconds = seconds;
  load->server = asio::ip::tcp::endpoint(
      asio::ip::address_v4::loopback(),
      uint16_t(load->ws ? httpPort : port));
  AddViewers(load, mix);
  const bool ok = RunLoad(load);
  for (const std::unique_ptr<Viewer>& viewer : load->viewers) {
    viewer->Close();
  }
  StopChild(pid);
  RemoveHostKey(hostKey);
  if (!ok) std::fprintf(stderr, "serve_bench: %s\n", load->failure.c_str());
  return ok;
}

// The plain write loop's process: writes frame to every descriptor with
// one write() each, kFps times a second, until it is stopped.
[[noreturn]] void WriteLoop(const std::vector<int>& writers,
                            const std::string& frame) {
  signal(SIGPIPE, SIG_IGN);
  PACEPacer pacer = {};
  PACEStart(&pacer, kFps, PACENow());
  for (;;) {
    PACEWait(&pacer, nullptr);
    for (const int fd : writers) {
      if (write(fd, frame.data(), frame.size()) < 0 && errno == EBADF) {
        _exit(1);
      }
    }
  }
}

// Makes count connected loopback pairs: the accepted ends (writers, with
// TCP_NODELAY as the server's, non-blocking) and the connecting ends
// (readers). False when the system refuses one.
bool MakePairs(int32_t count, std::vector<int>* writers,
               std::vector<int>* readers) {
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = LoopbackAddress(0);
  socklen_t size = sizeof address;
  bool ok = listener >= 0 &&
            bind(listener, reinterpret_cast<sockaddr*>(&address),
                 sizeof address) == 0 &&
            getsockname(listener, reinterpret_cast<sockaddr*>(&address),
                        &size) == 0 &&
            listen(listener, SOMAXCONN) == 0;
  for (int32_t i = 0; ok && i < count; ++i) {
    const int reader = socket(AF_INET, SOCK_STREAM, 0);
    ok = reader >= 0 && connect(reader, reinterpret_cast<sockaddr*>(&address),
                                sizeof address) == 0;
    const int writer = ok ? accept(listener, nullptr, nullptr) : -1;
    if (reader >= 0) readers->push_back(reader);
    if (writer >= 0) writers->push_back(writer);
    ok = ok && writer >= 0;
    const int on = 1;
    ok = ok &&
         setsockopt(writer, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) == 0 &&
         fcntl(writer, F_SETFL, fcntl(writer, F_GETFL) | O_NONBLOCK) == 0;
  }
  if (listener >= 0) close(listener);
  return ok;
}

// Runs the plain write loop to count sockets with bytes per frame for the
// window, read by the load generator; false after one line when it could
// not be run.
bool RunYardstick(int32_t count, size_t bytes, int32_t seconds, Load* load) {
  if (!DescriptorsFit(2 * int64_t(count) + kSpareDescriptors)) return false;
  std::vector<int> writers;
  std::vector<int> readers;
  std::string frame = kTTYSyncModeBegin;
  const std::string ending = kTTYSyncModeEnd;
  if (bytes > frame.size() + ending.size()) {
    frame.append(bytes - frame.size() - ending.size(), kTTYBlank);
  }
  frame += ending;
  pid_t pid = -1;
  if (MakePairs(count, &writers, &readers)) pid = fork();
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    for (const int fd : readers) close(fd);
    WriteLoop(writers, frame);
  }
  for (const int fd : writers) close(fd);
  if (pid < 0) {
    for (const int fd : readers) close(fd);
    std::fprintf(stderr, "serve_bench: no loopback pairs for the plain "
                         "write loop\n");
    return false;
  }
  load->watched = pid;
  load->windowSeconds = seconds;
  for (const int fd : readers) {
    load->viewers.push_back(std::make_unique<Viewer>(
        load->io, Kind::kHealthy, int32_t(load->viewers.size())));
    Viewer* viewer = load->viewers.back().get();
    viewer->probed = true;
    viewer->connected = true;
    ErrorCode error;
    viewer->socket.assign(asio::ip::tcp::v4(), fd, error);
    if (error) close(fd);
  }
  // Connected already: each is reading from the start.
  load->started = load->viewers.size();
  load->inFlight = int32_t(load->viewers.size());
  for (const std::unique_ptr<Viewer>& viewer : load->viewers) {
    Read(load, viewer.get());
  }
  const bool ok = RunLoad(load);
  StopChild(pid);
  if (!ok) std::fprintf(stderr, "serve_bench: %s\n", load->failure.c_str());
  return ok;
}

// One run of the steady scenario and of its yardstick.
struct SteadyRun {
  Figures frames;              // the server's viewers'
  Figures plainFrames;         // the plain loop's readers'
  double bytes;                // per viewer-frame from the server
  double server;               // server CPU ns per viewer-frame
  double plain;                // plain loop CPU ns per viewer-frame
  double connect;              // seconds until every viewer received
  int64_t rssBefore;           // server resident bytes before connecting
  int64_t rssEnd;              // and at the window's end
  double generator;            // load generator cores, server run
  double plainGenerator;       // and plain loop run
  double machine;              // whole machine cores, server run
  double plainMachine;         // and plain loop run
  double waits;                // share of the window the server waited
                               // for a CPU
  double plainWaits;           // and the plain loop
  double generatorWaits;       // and the load generator, server run
  double plainGeneratorWaits;  // and plain loop run
};

// Runs the server, then the plain loop with its bytes per viewer-frame;
// false when either could not run or the server sent no frame.
bool RunSteady(const char* program, int32_t viewers, int32_t seconds,
               bool ssh, bool ws, SteadyRun* run) {
  Load server;
  server.ws = ws;
  if (!RunServer(program, {viewers, 0, 0}, seconds, ssh, &server)) {
    return false;
  }
  run->frames = FiguresOf(server, Kind::kHealthy);
  if (run->frames.frames == 0) {
    std::fprintf(stderr, "serve_bench: no frames from the server\n");
    return false;
  }
  run->bytes = double(run->frames.bytes) / double(run->frames.frames);
  run->server = WindowCpu(server) / double(run->frames.frames);
  run->connect = double(server.connected - server.begun) / kNanoseconds;
  run->rssBefore = server.rssBefore;
  run->rssEnd = server.end.rss;
  run->generator = GeneratorCores(server);
  run->machine = MachineCores(server);
  run->waits = WatchedWaits(server);
  run->generatorWaits = GeneratorWaits(server);
  Load plain;
  if (!RunYardstick(viewers, size_t(run->bytes + 0.5), seconds, &plain)) {
    return false;
  }
  run->plainFrames = FiguresOf(plain, Kind::kHealthy);
  run->plain = WindowCpu(plain) /
               double(std::max<int64_t>(run->plainFrames.frames, 1));
  run->plainGenerator = GeneratorCores(plain);
  run->plainMachine = MachineCores(plain);
  run->plainWaits = WatchedWaits(plain);
  run->plainGeneratorWaits = GeneratorWaits(plain);
  return true;
}

// The steady scenario, runs times each followed by its yardstick: the
// frames of the worst viewer of all runs, the fastest run's CPU of each
// (over ssh against its own targets); false when a run could not be made.
bool Steady(const char* program, int32_t viewers, int32_t seconds,
            int32_t runs, bool ssh, bool ws) {
  const double cpuTarget = ssh ? kSshCpuTarget : kCpuTarget;
  const double cpuStretch = ssh ? kSshCpuStretch : kCpuStretch;
  std::printf("%d %sviewers reading at full speed, then the plain write "
              "loop (as many loopback sockets, the same bytes per frame, one "
              "write() each, %d per second); %d run%s:\n",
              viewers, ssh ? "ssh " : ws ? "WebSocket " : "", kFps,
               runs, runs == 1 ? "" : "s");
  std::fflush(stdout);
  std::vector<SteadyRun> all;
  for (int32_t i = 0; i < runs; ++i) {
    SteadyRun run = {};
    if (!RunSteady(program, viewers, seconds, ssh, ws, &run)) return false;
    std::printf("  run %d: frames received / asked %.3f worst, %.3f "
                "median (all receiving after %.1f s); %.0f bytes per "
                "viewer-frame\n",
                i + 1, run.frames.worst, run.frames.median, run.connect,
                run.bytes);
    std::printf("         CPU per viewer-frame %.2f us, plain loop %.2f us "
                "(%.2fx; its readers' frames %.3f worst)\n",
                run.server / kMicroseconds, run.plain / kMicroseconds,
                run.server / run.plain, run.plainFrames.worst);
    std::printf("         waiting for a CPU: server %.1f%%, plain loop "
                "%.1f%%, load generator %.1f%% / %.1f%% of the time; load "
                "generator %.2f / %.2f cores; whole machine %.2f / %.2f "
                "cores\n",
                kPercent * run.waits, kPercent * run.plainWaits,
                kPercent * run.generatorWaits,
                kPercent * run.plainGeneratorWaits, run.generator,
                run.plainGenerator, run.machine, run.plainMachine);
    std::fflush(stdout);
    all.push_back(run);
  }
  const auto byFrames = [](const SteadyRun& a, const SteadyRun& b) {
    return a.frames.worst < b.frames.worst;
  };
  const auto byServer = [](const SteadyRun& a, const SteadyRun& b) {
    return a.server < b.server;
  };
  const auto byPlain = [](const SteadyRun& a, const SteadyRun& b) {
    return a.plain < b.plain;
  };
  const SteadyRun& worst = *std::min_element(all.begin(), all.end(), byFrames);
  const SteadyRun& server = *std::min_element(all.begin(), all.end(), byServer);
  const SteadyRun& plain = *std::min_element(all.begin(), all.end(), byPlain);
  std::printf("  %-50s %8.3f  (%lld / %.0f; target >= %.2f)  %s\n",
              "frames received / asked, worst viewer of all runs",
              worst.frames.worst,
              static_cast<long long>(worst.frames.worstFrames),
              worst.frames.asked, kRateTarget,
              Verdict(worst.frames.worst >= kRateTarget));
  std::printf("  %-50s %8.2f us\n", "server CPU per viewer-frame, fastest run",
              server.server / kMicroseconds);
  std::printf("  %-50s %8.2f us\n",
              "plain loop CPU per viewer-frame, fastest run",
              plain.plain / kMicroseconds);
  const double ratio = server.server / plain.plain;
  std::printf("  %-50s %8.2fx (target <= %.1fx, stretch <= %.1fx)  %s, "
              "stretch %s\n",
              "server / plain loop, fastest runs", ratio, cpuTarget,
              cpuStretch, Verdict(ratio <= cpuTarget),
              Verdict(ratio <= cpuStretch));
  const SteadyRun& last = all.back();
  std::printf("  %-50s %8.1f KB  (%.1f MB before connecting, %.1f MB at "
              "the end)\n",
              "server resident memory per viewer, last run",
              double(last.rssEnd - last.rssBefore) / viewers / kKilobyte,
              double(last.rssBefore) / kMegabyte,
              double(last.rssEnd) / kMegabyte);
  return true;
}

// The scenario with slow viewers; false when it could not run.
bool Slow(const char* program, int32_t viewers, int32_t seconds) {
  const int32_t slow = viewers / kSlowShare;
  Load load;
  if (!RunServer(program, {viewers - slow, slow, 0}, seconds, false,
                 &load)) {
    return false;
  }
  const Figures healthy = FiguresOf(load, Kind::kHealthy);
  const Figures slowOnes = FiguresOf(load, Kind::kSlow);
  std::printf("%d viewers, %d of them reading %zu bytes per second "
              "(connected and receiving in %.1f s):\n",
              viewers, slow, kSlowBytesPerSecond,
              double(load.connected - load.begun) / kNanoseconds);
  PrintFrames(load, "the others", healthy);
  std::printf("  %-50s %8.3f  (%.0f bytes per second each on average)\n",
              "slow ones: frames received / asked, median", slowOnes.median,
              double(slowOnes.bytes) / std::max(slowOnes.count, 1) /
                  WindowSeconds(load));
  PrintGrowth(load);
  PrintMemoryPerViewer(load, 0);
  const int64_t frames = healthy.frames + slowOnes.frames;
  std::printf("  %-50s %8.2f us\n", "server CPU per viewer-frame",
              WindowCpu(load) / double(std::max<int64_t>(frames, 1)) /
                  kMicroseconds);
  if (load.lost > 0) {
    std::printf("  %-50s %8d\n", "viewers lost in the window", load.lost);
  }
  PrintLoad(load);
  return true;
}

// The scenario with stalled viewers; false when it could not run.
bool Idle(const char* program, int32_t idle, int32_t seconds) {
  Load load;
  if (!RunServer(program, {kIdleHealthy, 0, idle}, seconds, false,
                 &load)) {
    return false;
  }
  std::printf("%d viewers that stop reading once negotiated and %d reading "
              "(connected in %.1f s):\n",
              idle, kIdleHealthy,
              double(load.connected - load.begun) / kNanoseconds);
  PrintFrames(load, "the reading one", FiguresOf(load, Kind::kHealthy));
  PrintMemoryPerViewer(load, kMemoryTarget);
  std::printf("  %-50s %8d  (of %d; target all)  %s\n",
              "stalled viewers still connected", load.idleConnected, idle,
              Verdict(load.idleConnected == idle));
  std::printf("  %-50s %8.1f KB  (all TCP sockets of the machine, both "
              "ends)\n",
              "kernel's TCP memory per viewer, for comparison",
              double(load.tcpEnd - load.tcpBefore) /
                  double(load.viewers.size()) / kKilobyte);
  std::printf("  %-50s %8.1f us\n", "server CPU per frame",
              WindowCpu(load) / FramesAsked(load) / kMicroseconds);
  PrintLoad(load);
  return true;
}

// The scenario with stalled ssh viewers beside as many reading; false
// when it could not run.
bool SshStalled(const char* program, int32_t stalled, int32_t seconds) {
  Load load;
  if (!RunServer(program, {stalled, 0, stalled}, seconds, true, &load)) {
    return false;
  }
  std::printf("%d ssh viewers that never read once their show began and %d "
              "reading (connected in %.1f s):\n",
              stalled, stalled,
              double(load.connected - load.begun) / kNanoseconds);
  PrintFrames(load, "the reading ones", FiguresOf(load, Kind::kHealthy));
  PrintGrowth(load);
  PrintMemoryPerViewer(load, 0);
  std::printf("  %-50s %8d  (of %d)\n", "stalled viewers still connected",
              load.idleConnected, stalled);
  PrintLoad(load);
  return true;
}

// ---- Command line ----------------------------------------------------------------------------

// The options, in this order.
enum Option {
  kProgram,
  kSteady,
  kSlow,
  kIdle,
  kViewersOption,
  kIdleViewersOption,
  kSecondsOption,
  kRunsOption,
  kSshOption,
  kWs,
  kOptionCount
};
const CLIOption kOptions[kOptionCount] = {
    {"program", CLIArgument::kText, "PATH", 0, 0, nullptr,
     "measure this asciidemo-serve (default: this build's)"},
    {"steady", CLIArgument::kNone, nullptr, 0, 0, nullptr,
     "viewers reading at full speed, and the plain write loop"},
    {"slow", CLIArgument::kNone, nullptr, 0, 0, nullptr,
     "one viewer in ten reading 10,000 bytes per second"},
    {"idle", CLIArgument::kNone, nullptr, 0, 0, nullptr,
     "viewers that stop reading, and one reading"},
    {"viewers", CLIArgument::kNumber, "N", 1, kMaxViewers, nullptr,
     "viewers of the steady and slow runs (default 1000)"},
    {"idle-viewers", CLIArgument::kNumber, "N", 1, kMaxViewers, nullptr,
     "viewers that stop reading (default 10000)"},
    {"seconds", CLIArgument::kNumber, "N", 1, kMaxSeconds, nullptr,
     "seconds of reading measured (default 10)"},
    {"runs", CLIArgument::kNumber, "N", 1, kMaxRuns, nullptr,
     "runs of the steady scenario (default 3)"},
    {"ssh", CLIArgument::kNone, nullptr, 0, 0, nullptr,
     "ssh viewers instead: the steady runs (500 viewers unless\n"
     "--viewers) and --idle's stalled ones (100 beside 100\n"
     "reading, unless --idle-viewers)"},
    {"ws", CLIArgument::kNone, nullptr, 0, 0, nullptr,
     "the steady scenario's viewers over WebSocket (--http)"},
};
const CLIProgram kCommandLine = {
    "serve_bench",
    "[--program PATH] [--steady] [--slow] [--idle] [--viewers N]\n"
    "[--idle-viewers N] [--seconds N] [--runs N] [--ssh | --ws]",
    "Measures asciidemo-serve with many telnet viewers on 127.0.0.1: the\n"
    "frames each receives against the frames asked for, the server's CPU\n"
    "per viewer-frame against a plain write loop and its memory per viewer.\n"
    "Without --steady, --slow or --idle it runs all three (with --ssh, the\n"
    "steady and the idle ones over ssh); --ws alone runs the steady one\n"
    "with WebSocket viewers.",
    kOptions,
    kOptionCount,
    0,
    "Exit status: 0 when every run ran to its end (a missed target is\n"
    "printed, not a failure); 1 when one could not; 2 for a wrong command\n"
    "line.",
};

}  // namespace

int main(int argc, char** argv) {
  CLIArgs args = {};
  const int parsed = CLIParse(&kCommandLine, argc, argv, &args);
  if (parsed != kCLIRun) return parsed;
  const char* program =
      CLITextOr(args.values[kProgram], ASCIIDEMO_SERVE_PROGRAM);
  const bool ssh = args.values[kSshOption].given;
  const int32_t viewers = CLINumberOr(args.values[kViewersOption],
                                      ssh ? kSshViewers : kViewers);
  const int32_t idle = CLINumberOr(args.values[kIdleViewersOption],
                                   ssh ? kSshStalled : kIdleViewers);
  const int32_t seconds =
      CLINumberOr(args.values[kSecondsOption], kWindowSeconds);
  const int32_t runs = CLINumberOr(args.values[kRunsOption], kSteadyRuns);
  const bool ws = args.values[kWs].given;
  if (ssh && ws) {
    std::fprintf(stderr, "serve_bench: --ssh and --ws exclude each other\n");
    return kCLIExitUsage;
  }
  const bool some = args.values[kSteady].given || args.values[kSlow].given ||
                    args.values[kIdle].given || ws;
  signal(SIGPIPE, SIG_IGN);
  SERVERaiseDescriptorLimit();
  std::printf("%s: %sviewers at %d x %d (%s, synchronized output) on "
              "127.0.0.1, %d frames per second asked, %d s read after all "
              "are receiving and %d s settling; each run against a fresh "
              "server\n",
              program, ssh ? "ssh " : "", kColumns, kRows, kType, kFps,
              seconds, kSettleSeconds);
  std::fflush(stdout);
  bool ok = true;
  if (ssh) {
    if (!some || args.values[kSteady].given) {
      ok = Steady(program, viewers, seconds, runs, true, false) && ok;
      std::fflush(stdout);
    }
    if (!some || args.values[kIdle].given) {
      ok = SshStalled(program, idle, seconds) && ok;
    }
    return ok ? kCLIExitOk : kCLIExitFailure;
  }
  if (!some || args.values[kSteady].given || ws) {
    ok = Steady(program, viewers, seconds, runs, false, ws) && ok;
    std::fflush(stdout);
  }
  if (!some || args.values[kSlow].given) {
    ok = Slow(program, viewers, seconds) && ok;
    std::fflush(stdout);
  }
  if (!some || args.values[kIdle].given) {
    ok = Idle(program, idle, seconds) && ok;
  }
  return ok ? kCLIExitOk : kCLIExitFailure;
}
