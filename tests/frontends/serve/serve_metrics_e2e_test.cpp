// asciidemo-serve --metrics: scraped with curl while telnet viewers come and
// go, its text read by Prometheus' own parser, its errors, and clients of
// the metrics port that hold the frames up in no way.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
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

using serve_support::ScriptedViewer;
using serve_support::ServerProcess;
using serve_support::ViewerScript;
using serve_support::WaitUntil;

constexpr double kWait = 10;  // longest wait for anything expected
constexpr const char* kCurl = "/usr/bin/curl";
constexpr const char* kPython = "/usr/bin/python3";
constexpr const char* kMetricsLine = "metrics at http://127.0.0.1:";

// The metrics port the server's log names, waiting for it; 0 when none
// came.
int MetricsPort(const ServerProcess& server) {
  int port = 0;
  WaitUntil(
      [&] {
        const std::string log = server.Log();
        const size_t at = log.find(kMetricsLine);
        if (at == std::string::npos) return false;
        port = std::atoi(log.c_str() + at + std::string(kMetricsLine).size());
        return port > 0;
      },
      kWait);
  return port;
}

// curl with these arguments (after its own quiet ones) against the port's
// path.
ProgramResult Curl(int port, const std::string& path,
                   const std::vector<std::string>& args = {}) {
  ProgramRun run;
  run.args = {"--silent", "--show-error", "--max-time", "10"};
  run.args.insert(run.args.end(), args.begin(), args.end());
  run.args.push_back("http://127.0.0.1:" + std::to_string(port) + path);
  run.limitSeconds = 20;
  return RunProgram(kCurl, run);
}

// Samples of a text by "name{labels}", after strict checks of every line:
// a # HELP or # TYPE line, or name, optional labels and a number.
std::map<std::string, double> Samples(const std::string& text) {
  std::map<std::string, double> samples;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    SCOPED_TRACE(line);
    if (line.rfind("# HELP ", 0) == 0 || line.rfind("# TYPE ", 0) == 0) {
      continue;
    }
    const size_t space = line.rfind(' ');
    EXPECT_NE(space, std::string::npos);
    if (space == std::string::npos) continue;
    char* end = nullptr;
    const double value = std::strtod(line.c_str() + space + 1, &end);
    EXPECT_EQ(*end, '\0') << "a number ends the line";
    samples[line.substr(0, space)] = value;
  }
  return samples;
}

// Scrapes the metrics: the samples, after the status and type were
// checked.
std::map<std::string, double> Scrape(int port, std::string* text = nullptr) {
  const ProgramResult result =
      Curl(port, "/metrics", {"--write-out", "\n%{http_code} %{content_type}"});
  EXPECT_EQ(result.status, 0) << result.err;
  const size_t last = result.out.rfind('\n');
  EXPECT_NE(last, std::string::npos);
  if (last == std::string::npos) return {};
  EXPECT_EQ(result.out.substr(last + 1),
            "200 text/plain; version=0.0.4; charset=utf-8");
  const std::string body = result.out.substr(0, last);
  if (text != nullptr) *text = body;
  return Samples(body);
}

// Each sample that Prometheus' parser reads in the text, "name{labels}"
// with the labels in their order, and each family's type, "TYPE name
// type"; or the parser's error.
ProgramResult ParseWithPrometheus(const std::string& text) {
  TempDir folder;
  const std::string path = folder.File("metrics.txt");
  std::ofstream(path) << text;
  constexpr const char* kScript =
      "import sys\n"
      "from prometheus_client.parser import text_string_to_metric_families\n"
      "text = open(sys.argv[1]).read()\n"
      "for family in text_string_to_metric_families(text):\n"
      "    print('TYPE', family.name, family.type)\n"
      "    for s in family.samples:\n"
      "        pairs = s.labels.items()\n"
      "        labels = ','.join('%s=\"%s\"' % pair for pair in pairs)\n"
      "        braced = '{' + labels + '}' if labels else ''\n"
      "        print(s.name + braced, s.value)\n";
  ProgramRun run;
  run.args = {"-c", kScript, path};
  run.limitSeconds = 30;
  return RunProgram(kPython, run);
}

// The sum of every row of a labelled counter.
double Sum(const std::map<std::string, double>& samples,
           const std::string& name) {
  double sum = 0;
  for (const auto& [key, value] : samples) {
    if (key.rfind(name + "{", 0) == 0) sum += value;
  }
  return sum;
}

constexpr const char* kTelnetViewers =
    "asciidemo_viewers{transport=\"telnet\"}";
constexpr const char* kAccepted = "asciidemo_connections_accepted_total";
constexpr const char* kComposed = "asciidemo_frames_composed_total";
constexpr const char* kSent = "asciidemo_viewer_frames_sent_total";
constexpr const char* kBytes = "asciidemo_bytes_sent_total";
constexpr const char* kShared = "asciidemo_shared_encodings_total";
constexpr const char* kEnded = "asciidemo_sessions_ended_total";

TEST(ServeMetricsE2eTest, AMetricsAddressInUseEndsTheStartWithOneLine) {
  const serve_support::TakenPort taken;
  ASSERT_GT(taken.port(), 0);
  const std::string where = "127.0.0.1:" + std::to_string(taken.port());
  ProgramRun run;
  run.args = {"--listen", "127.0.0.1:0", "--metrics", where};
  run.limitSeconds = 10;
  const ProgramResult result = RunProgram(ASCIIDEMO_SERVE_PROGRAM, run);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "asciidemo-serve: cannot listen on " + where +
                            " for metrics: Address already in use\n");
}

TEST(ServeMetricsE2eTest, AConnectionWithoutAProxyHeaderIsCounted) {
  ServerProcess server(ASCIIDEMO_SERVE_PROGRAM,
                       {"--listen", "127.0.0.1:0", "--metrics", "127.0.0.1:0",
                        "--proxy-protocol"});
  const int port = server.Port();
  ASSERT_GT(port, 0) << server.Log();
  const int metrics = MetricsPort(server);
  ASSERT_GT(metrics, 0) << server.Log();
  ViewerScript raw;
  raw.negotiate = false;
  ScriptedViewer typist(port, raw);
  typist.Send("hello, no header here\r\n");
  ASSERT_TRUE(typist.PumpUntil([&] { return typist.closed(); }, kWait));
  std::map<std::string, double> samples;
  const std::string row =
      "asciidemo_connections_refused_total{reason=\"proxy_header\"}";
  EXPECT_TRUE(WaitUntil(
      [&] {
        samples = Scrape(metrics);
        return samples[row] == 1;
      },
      kWait));
  EXPECT_EQ(samples.at(kAccepted), 0) << "never a viewer";
  server.Signal(SIGTERM);
  EXPECT_EQ(server.Wait(kWait), 128 + SIGTERM);
}

TEST(ServeMetricsE2eTest, FiguresFollowViewersComingAndGoing) {
  ServerProcess server(ASCIIDEMO_SERVE_PROGRAM,
                       {"--listen", "127.0.0.1:0", "--metrics", "127.0.0.1:0",
                        "--fps", "20", "--max-viewers", "2"});
  const int port = server.Port();
  ASSERT_GT(port, 0) << server.Log();
  const int metrics = MetricsPort(server);
  ASSERT_GT(metrics, 0) << server.Log();

  std::map<std::string, double> before = Scrape(metrics);
  EXPECT_EQ(before.at(kTelnetViewers), 0);
  EXPECT_EQ(before.at(kAccepted), 0);
  EXPECT_EQ(before.at(kComposed), 0) << "no frame without a viewer";
  // The process's figures, as any scrape of a running server shows them.
  const double now = double(std::time(nullptr));
  EXPECT_GE(before.at("process_cpu_seconds_total"), 0);
  EXPECT_GT(before.at("process_resident_memory_bytes"), 1 << 20);
  EXPECT_GE(before.at("process_open_fds"), 3);
  EXPECT_LE(before.at("process_open_fds"), before.at("process_max_fds"));
  EXPECT_LE(before.at("process_start_time_seconds"), now + 1);
  EXPECT_GT(before.at("process_start_time_seconds"), now - 120);

  // Two viewers of one size and terminal: one group, its bytes shared.
  ScriptedViewer first(port, ViewerScript());
  ScriptedViewer second(port, ViewerScript());
  ASSERT_TRUE(first.PumpUntil([&] { return first.frames() > 2; }, kWait));
  ASSERT_TRUE(second.PumpUntil([&] { return second.frames() > 2; }, kWait));
  std::string text;
  const std::map<std::string, double> playing = Scrape(metrics, &text);
  EXPECT_EQ(playing.at(kTelnetViewers), 2);
  EXPECT_EQ(playing.at(kAccepted), 2);
  EXPECT_GT(playing.at(kComposed), 0);
  EXPECT_GE(playing.at(kSent), 4) << "each viewer's frames";
  EXPECT_GT(playing.at(kBytes), 0);
  EXPECT_GT(playing.at(kShared), 0);
  EXPECT_EQ(Sum(playing, kEnded), 0);

  // The text as Prometheus' own parser reads it: every sample, every
  // family with the type its TYPE line gave.
  const ProgramResult parsed = ParseWithPrometheus(text);
  ASSERT_EQ(parsed.status, 0) << parsed.err;
  std::map<std::string, double> read;
  std::istringstream lines(parsed.out);
  int families = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("TYPE ", 0) == 0) {
      ++families;
      const std::string type = line.substr(line.rfind(' ') + 1);
      EXPECT_TRUE(type == "counter" || type == "gauge") << line;
      continue;
    }
    const size_t space = line.rfind(' ');
    read[line.substr(0, space)] =
        std::strtod(line.c_str() + space + 1, nullptr);
  }
  EXPECT_EQ(families, serve_support::CountLines(text, "# TYPE "));
  EXPECT_EQ(read, Samples(text));

  // Over --max-viewers: turned away and counted.
  ScriptedViewer third(port, ViewerScript());
  ASSERT_TRUE(third.PumpUntil([&] { return third.closed(); }, kWait));
  const std::map<std::string, double> full = Scrape(metrics);
  EXPECT_EQ(
      full.at("asciidemo_connections_refused_total{reason=\"limit\"}"), 1);
  EXPECT_EQ(full.at(kAccepted), 2);
  first.Pump(0.3);
  second.Pump(0.3);
  EXPECT_GT(Scrape(metrics).at(kComposed), playing.at(kComposed))
      << "frames composed grow";

  // One leaves with its quit key, the other closes its end (reading on:
  // a close with frames unread would be a reset, a connection lost).
  first.Send("q");
  ASSERT_TRUE(first.PumpUntil([&] { return first.closed(); }, kWait));
  second.HalfClose();
  ASSERT_TRUE(second.PumpUntil([&] { return second.closed(); }, kWait));
  std::map<std::string, double> after;
  ASSERT_TRUE(WaitUntil(
      [&] {
        after = Scrape(metrics);
        return after.at(kTelnetViewers) == 0;
      },
      kWait));
  EXPECT_EQ(after.at(std::string(kEnded) + "{reason=\"quit_key\"}"), 1);
  EXPECT_EQ(after.at(std::string(kEnded) + "{reason=\"closed_by_viewer\"}"), 1);
  EXPECT_EQ(Sum(after, kEnded), after.at(kAccepted))
      << "every viewer taken has ended once";
  EXPECT_GE(after.at(kBytes), playing.at(kBytes))
      << "closed viewers' bytes stay counted";
  EXPECT_GE(after.at(kComposed), full.at(kComposed));
  server.Signal(SIGTERM);
  EXPECT_EQ(server.Wait(kWait), 128 + SIGTERM);
}

TEST(ServeMetricsE2eTest, ErrorsAndHostileClientsLeaveTheFramesGoing) {
  ServerProcess server(ASCIIDEMO_SERVE_PROGRAM,
                       {"--listen", "127.0.0.1:0", "--metrics", "127.0.0.1:0",
                        "--fps", "20"});
  const int port = server.Port();
  ASSERT_GT(port, 0) << server.Log();
  const int metrics = MetricsPort(server);
  ASSERT_GT(metrics, 0) << server.Log();
  struct Case {
    const char* description;
    std::string path;
    std::vector<std::string> args;
    std::string status;  // as curl reports it
    std::string header;  // a header line the answer has, or ""
  };
  const std::vector<std::string> headers = {"--dump-header", "-", "--output",
                                            "/dev/null"};
  auto with = [&](std::vector<std::string> args) {
    args.insert(args.end(), headers.begin(), headers.end());
    return args;
  };
  const Case cases[] = {
      {"HEAD of the metrics", "/metrics", with({"--head"}), "200",
       "Content-Type: text/plain; version=0.0.4; charset=utf-8"},
      // bad rows: what the client did wrong in each description
      {"another path", "/", with({}), "404", ""},
      {"POST", "/metrics", with({"--data", "x"}), "405", "Allow: GET, HEAD"},
      {"a header over 8 KB", "/metrics",
       with({"--header", "X-Big: " + std::string(9000, 'b')}), "431", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--write-out", "%{http_code}"});
    const ProgramResult result = Curl(metrics, c.path, args);
    EXPECT_EQ(result.status, 0) << result.err;
    ASSERT_GE(result.out.size(), 3u);
    EXPECT_EQ(result.out.substr(result.out.size() - 3), c.status);
    if (!c.header.empty()) {
      EXPECT_NE(result.out.find(c.header + "\r\n"), std::string::npos)
          << result.out;
    }
  }

  // A viewer playing and one that soon reads nothing (its frames skipped),
  // then one client of the metrics port that says nothing and one that
  // asks again and again and never reads.
  ScriptedViewer viewer(port, ViewerScript());
  ASSERT_TRUE(viewer.PumpUntil([&] { return viewer.frames() > 0; }, kWait));
  ViewerScript sleepy;
  sleepy.receiveBuffer = 4096;
  ScriptedViewer sleeper(port, sleepy);
  ASSERT_TRUE(
      sleeper.PumpUntil([&] { return sleeper.frames() > 0; }, kWait));
  auto connectTo = [&](int to) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(to));
    inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    EXPECT_EQ(
        connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    return fd;
  };
  const int silent = connectTo(metrics);
  const int greedy = connectTo(metrics);
  const int small = 4096;
  setsockopt(greedy, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  fcntl(greedy, F_SETFL, O_NONBLOCK);
  std::string requests;
  for (int i = 0; i < 1000; ++i) {
    requests += "GET /metrics HTTP/1.1\r\nHost: h\r\n\r\n";
  }
  // As much as the socket takes without waiting.
  EXPECT_GT(send(greedy, requests.data(), requests.size(), MSG_NOSIGNAL), 0);
  const int framesBefore = viewer.frames();
  viewer.Pump(2);
  // 20 frames a second: about 40 in two seconds, a quarter of them at
  // least however loaded the machine.
  EXPECT_GE(viewer.frames() - framesBefore, 10);
  const std::map<std::string, double> samples = Scrape(metrics);
  EXPECT_EQ(samples.at(kTelnetViewers), 2) << "others still answered";
  EXPECT_GT(samples.at("asciidemo_viewer_frames_skipped_total"), 0)
      << "the sleeper's";
  close(silent);
  close(greedy);
  server.Signal(SIGTERM);
  EXPECT_EQ(server.Wait(kWait), 128 + SIGTERM);
}

}  // namespace
