// asciidemo-serve's metrics text: the format's rules for any counters, the
// figures where they belong, label values escaped, the process's figures;
// and the server library (in a forked child, its waits shortened) counting
// its limits' refusals and time-outs by reason.
#include "frontends/serve/serve_metrics.h"

#include "frontends/serve/serve_support.h"
#include "support/program_run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A sample line read back: "name{label="value"} number" or "name number".
struct Sample {
  // Everything before the label's brace, or before the last space when there is no label.
  std::string name;
  std::string label;  // "transport=\"telnet\"", or empty
  std::string value;  // as written
};

// Reads a sample line; false when it is not one.
bool ReadSample(const std::string& line, Sample* sample) {
  // The value is whatever follows the last space, so a space inside a label value still leaves the
  // number as the final word; a line that ends in a space has no value and is rejected.
  const size_t space = line.rfind(' ');
  if (space == std::string::npos || space + 1 == line.size()) return false;
  std::string key = line.substr(0, space);
  sample->value = line.substr(space + 1);
  // A label sits between the first brace and a closing brace at the key's end:
  // `asciidemo_viewers{transport="telnet"}` gives the label `transport="telnet"` and the name
  // `asciidemo_viewers`. The length `size - brace - 2` drops both braces.
  const size_t brace = key.find('{');
  if (brace != std::string::npos) {
    if (key.back() != '}') return false;
    sample->label = key.substr(brace + 1, key.size() - brace - 2);
    key.resize(brace);
  } else {
    // Cleared so that a Sample reused across lines keeps no label from an earlier one.
    sample->label.clear();
  }
  sample->name = key;
  // A key that is only a label, such as `{a="b"} 1`, has an empty name and is not a sample.
  return !key.empty();
}

// The text's lines.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // getline drops each '\n', and a text ending in a newline gives no empty last element.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Every sample of the text by "name{labels}", its value as written.
std::map<std::string, std::string> Samples(const std::string& text) {
  std::map<std::string, std::string> samples;
  for (const std::string& line : Lines(text)) {
    Sample sample;
    // Skips HELP and TYPE lines, empty lines and anything ReadSample rejects. A key that appears
    // twice keeps its later value.
    if (line.empty() || line[0] == '#' || !ReadSample(line, &sample)) continue;
    // The key is rebuilt in the form the text has, so callers look rows up exactly as they are
    // written.
    const std::string key = sample.label.empty()
                                ? sample.name
                                : sample.name + "{" + sample.label + "}";
    samples[key] = sample.value;
  }
  return samples;
}

// Figures for the process that any reading of it could give.
constexpr SERVEProcessFigures kProcess = {1.25, 4096, 7, 1024, 1.5e9};

// Checks the text's structure, not its figures, for no counts, some counts, and process figures
// that were not read.
TEST(ServeMetricsTest, TextKeepsTheFormatsRules) {
  SERVECounters busy = {};
  busy.viewers[0] = 3;
  busy.accepted = 12;
  busy.refused[1] = 2;
  busy.ended[4] = 9;
  // 2^40 is far above 32 bits, so a counter narrowed on its way to the text would show here.
  busy.framesComposed = uint64_t(1) << 40;
  // -1 in every field marks a figure that was not read; ProcessFiguresAreShownWhenKnown shows such
  // figures leave the text.
  const SERVEProcessFigures unknown = {-1, -1, -1, -1, -1};
  struct Case {
    const char* description;
    SERVECounters counters;
    SERVEProcessFigures process;
  };
  const Case cases[] = {
      {"all zero", {}, kProcess},
      {"some counted", busy, kProcess},
      {"process figures unknown", busy, unknown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    const std::string text = SERVEMetricsText(c.counters, c.process);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n') << "the last line ends too";
    // These sets carry each family's state across its lines, so the order of HELP, then TYPE, then
    // samples is checked line by line.
    std::map<std::string, std::string> types;  // by name, once TYPE came
    std::set<std::string> helped;              // HELP came
    std::set<std::string> sampled;             // samples came
    std::string current;                       // the family being written
    for (const std::string& line : Lines(text)) {
      SCOPED_TRACE(line);
      ASSERT_FALSE(line.empty()) << "no empty line";
      std::istringstream words(line);
      std::string first, second, name, rest;
      if (line.rfind("# HELP ", 0) == 0) {
        // The words read are "#", "HELP" and the name. What is left begins with a space, so a size
        // above 1 means at least one character of help text.
        words >> first >> second >> name;
        EXPECT_EQ(helped.count(name), 0u) << "one HELP per metric";
        EXPECT_EQ(types.count(name), 0u) << "HELP before TYPE";
        EXPECT_EQ(sampled.count(name), 0u) << "HELP before the samples";
        std::getline(words, rest);
        EXPECT_GT(rest.size(), 1u) << "a help text";
        helped.insert(name);
        current = name;
        continue;
      }
      if (line.rfind("# TYPE ", 0) == 0) {
        std::string kind;
        words >> first >> second >> name >> kind;
        // `current` was set by the latest HELP, so a TYPE for any other name means the HELP and
        // TYPE pair was split.
        EXPECT_EQ(name, current) << "TYPE right after its HELP";
        EXPECT_TRUE(kind == "counter" || kind == "gauge") << kind;
        EXPECT_EQ(sampled.count(name), 0u) << "TYPE before the samples";
        types[name] = kind;
        continue;
      }
      ASSERT_NE(line[0], '#') << "no other comment";
      Sample sample;
      ASSERT_TRUE(ReadSample(line, &sample));
      // A sample must belong to the family whose HELP came last, so families are never
      // interleaved.
      EXPECT_EQ(sample.name, current) << "a family's samples together";
      ASSERT_EQ(types.count(sample.name), 1u) << "TYPE before the samples";
      // The size check stops a name that is just "_total" from counting as a counter.
      const bool total = sample.name.size() > 6 &&
                         sample.name.compare(sample.name.size() - 6, 6,
                                             "_total") == 0;
      EXPECT_EQ(total, types[sample.name] == "counter")
          << "counters and only they end in _total";
      EXPECT_TRUE(sample.name.rfind("asciidemo_", 0) == 0 ||
                  sample.name.rfind("process_", 0) == 0);
      char* end = nullptr;
      // strtod must stop at the string's end, so the whole value is a number; exponent forms such
      // as "1.5e9" would pass this check.
      const double value = std::strtod(sample.value.c_str(), &end);
      EXPECT_EQ(*end, '\0') << "a number";
      EXPECT_GE(value, 0);
      // A label has a name, '=', and a quoted value. A size above `equals + 2` allows an empty
      // value: in `a=""` the size is 4 and `equals` is 1.
      if (!sample.label.empty()) {
        const size_t equals = sample.label.find('=');
        ASSERT_NE(equals, std::string::npos);
        EXPECT_GT(sample.label.size(), equals + 2);
        EXPECT_EQ(sample.label[equals + 1], '"') << "quoted";
        EXPECT_EQ(sample.label.back(), '"') << "quoted";
      }
      sampled.insert(sample.name);
    }
    // This holds both ways: no HELP without samples, and no samples whose name had no HELP.
    EXPECT_EQ(helped, sampled) << "every metric described has samples";
    // Every label value has its row, counted or not.
    const std::map<std::string, std::string> samples = Samples(text);
    // Run for the all-zero case too, so every label value must have its row even when its count is
    // 0.
    for (const char* label : kSERVETransportLabels) {
      EXPECT_EQ(samples.count(std::string("asciidemo_viewers{transport=\"") +
                              label + "\"}"),
                1u)
          << label;
    }
    for (const char* label : kSERVERefusalLabels) {
      EXPECT_EQ(samples.count("asciidemo_connections_refused_total{reason=\"" +
                              std::string(label) + "\"}"),
                1u)
          << label;
    }
    for (const char* label : kSERVEEndLabels) {
      EXPECT_EQ(samples.count(
                    std::string("asciidemo_sessions_ended_total{reason=\"") +
                    label + "\"}"),
                1u)
          << label;
    }
  }
}

// Sets one field at a time and compares the whole text with the all-zero text, so a figure written
// under the wrong name, or into two rows, fails.
TEST(ServeMetricsTest, EachFigureIsWhereItsNameSays) {
  struct Case {
    const char* description;
    void (*set)(SERVECounters*);
    std::string sample;  // the sample that shows it
    std::string value;
  };
  // The frames case expects all the digits of 2^52 = 4503599627370496, so a value written in
  // exponent form or rounded fails the string compare.
  const Case cases[] = {
      {"telnet viewers",
       [](SERVECounters* c) {
         // The enum value, cast to size_t, is the index into the counter arrays.
         c->viewers[size_t(SERVETransport::kTelnet)] = 5;
       },
       "asciidemo_viewers{transport=\"telnet\"}", "5"},
      {"accepted", [](SERVECounters* c) { c->accepted = 17; },
       "asciidemo_connections_accepted_total", "17"},
      {"refused over the limit",
       [](SERVECounters* c) { c->refused[size_t(SERVERefusal::kLimit)] = 2; },
       "asciidemo_connections_refused_total{reason=\"limit\"}", "2"},
      {"refused for the address",
       [](SERVECounters* c) {
         c->refused[size_t(SERVERefusal::kPerAddress)] = 3;
       },
       "asciidemo_connections_refused_total{reason=\"per_address\"}", "3"},
      {"dropped while negotiating",
       [](SERVECounters* c) {
         c->refused[size_t(SERVERefusal::kNegotiationTimeout)] = 4;
       },
       "asciidemo_connections_refused_total{reason=\"negotiation_timeout\"}",
       "4"},
      {"dropped idle",
       [](SERVECounters* c) { c->refused[size_t(SERVERefusal::kIdle)] = 6; },
       "asciidemo_connections_refused_total{reason=\"idle\"}", "6"},
      {"closed for its PROXY header",
       [](SERVECounters* c) {
         c->refused[size_t(SERVERefusal::kProxyHeader)] = 7;
       },
       "asciidemo_connections_refused_total{reason=\"proxy_header\"}", "7"},
      {"ended by the quit key",
       [](SERVECounters* c) { c->ended[size_t(SERVEEnd::kQuitKey)] = 8; },
       "asciidemo_sessions_ended_total{reason=\"quit_key\"}", "8"},
      {"ended by the viewer",
       [](SERVECounters* c) {
         c->ended[size_t(SERVEEnd::kClosedByViewer)] = 9;
       },
       "asciidemo_sessions_ended_total{reason=\"closed_by_viewer\"}", "9"},
      {"ended stalled",
       [](SERVECounters* c) { c->ended[size_t(SERVEEnd::kStalled)] = 10; },
       "asciidemo_sessions_ended_total{reason=\"stalled\"}", "10"},
      {"ended by another reason",
       [](SERVECounters* c) { c->ended[size_t(SERVEEnd::kOther)] = 11; },
       "asciidemo_sessions_ended_total{reason=\"other\"}", "11"},
      {"frames composed, past a double's exact fraction digits",
       [](SERVECounters* c) { c->framesComposed = uint64_t(1) << 52; },
       "asciidemo_frames_composed_total", "4503599627370496"},
      {"viewer frames sent",
       [](SERVECounters* c) { c->viewerFramesSent = 1000; },
       "asciidemo_viewer_frames_sent_total", "1000"},
      {"viewer frames skipped",
       [](SERVECounters* c) { c->viewerFramesSkipped = 12; },
       "asciidemo_viewer_frames_skipped_total", "12"},
      {"bytes sent", [](SERVECounters* c) { c->bytesSent = 123456789; },
       "asciidemo_bytes_sent_total", "123456789"},
      {"shared encodings",
       [](SERVECounters* c) { c->sharedEncodings = 13; },
       "asciidemo_shared_encodings_total", "13"},
      {"log lines dropped",
       [](SERVECounters* c) { c->logLinesDropped = 14; },
       "asciidemo_log_lines_dropped_total", "14"},
  };
  const std::map<std::string, std::string> zero =
      Samples(SERVEMetricsText(SERVECounters{}, kProcess));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    SERVECounters counters = {};
    c.set(&counters);
    std::map<std::string, std::string> samples =
        Samples(SERVEMetricsText(counters, kProcess));
    ASSERT_EQ(samples.count(c.sample), 1u);
    EXPECT_EQ(samples[c.sample], c.value);
    // Puts back the zero text's value for the one expected row, so the map comparison only fails
    // if another row moved.
    samples[c.sample] = zero.at(c.sample);
    EXPECT_EQ(samples, zero) << "no other sample moved";
  }
}

TEST(ServeMetricsTest, ProcessFiguresAreShownWhenKnown) {
  const SERVEProcessFigures unknown = {-1, -1, -1, -1, -1};
  const std::map<std::string, std::string> known =
      Samples(SERVEMetricsText(SERVECounters{}, kProcess));
  // Each value is compared as written; 1.5e9 must appear as "1500000000", not in exponent form.
  EXPECT_EQ(known.at("process_cpu_seconds_total"), "1.25");
  EXPECT_EQ(known.at("process_resident_memory_bytes"), "4096");
  EXPECT_EQ(known.at("process_open_fds"), "7");
  EXPECT_EQ(known.at("process_max_fds"), "1024");
  EXPECT_EQ(known.at("process_start_time_seconds"), "1500000000");
  const std::string text = SERVEMetricsText(SERVECounters{}, unknown);
  // With all five figures at -1, no `process_` text appears at all.
  EXPECT_EQ(text.find("process_"), std::string::npos)
      << "a figure not read is left out, HELP and TYPE with it";
}

TEST(ServeMetricsTest, LabelValuesAreEscaped) {
  struct Case {
    const char* description;
    const char* text;
    const char* value;
  };
  // Only backslash, double quote and newline are escaped. A tab and UTF-8 bytes pass through
  // unchanged.
  const Case cases[] = {
      {"plain", "per_address", "per_address"},
      {"empty", "", ""},
      {"double quote", "a\"b", "a\\\"b"},
      {"backslash", "a\\b", "a\\\\b"},
      {"new line", "a\nb", "a\\nb"},
      {"all of them", "\\\"\n", "\\\\\\\"\\n"},
      {"other bytes as they are", "tab\there \xc3\xa9", "tab\there \xc3\xa9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(SERVEMetricsLabelValue(c.text), c.value);
  }
}

// Reads the figures of the running test process itself.
TEST(ServeMetricsTest, ProcessFiguresAreThisProcesssOwn) {
  const SERVEProcessFigures before = SERVEReadProcessFigures();
  // Three more descriptors: the count follows.
  const int fds[] = {open("/dev/null", O_RDONLY), open("/dev/null", O_RDONLY),
                     open("/dev/null", O_RDONLY)};
  const SERVEProcessFigures after = SERVEReadProcessFigures();
  for (int fd : fds) close(fd);
  // The count must rise by exactly 3, so the reading between the two opens leaves no descriptor of
  // its own open.
  EXPECT_EQ(after.openFds, before.openFds + 3);
  EXPECT_GE(before.openFds, 3) << "standard input, output and error";
  rlimit limit = {};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  // The maximum is the soft RLIMIT_NOFILE limit (rlim_cur), not the hard one.
  EXPECT_EQ(after.maxFds, double(limit.rlim_cur));
  EXPECT_GE(after.cpuSeconds, 0);
  EXPECT_GT(after.residentBytes, 0);
  // Started a little before now, in seconds since the epoch.
  const double now = double(std::time(nullptr));
  EXPECT_LE(after.startTime, now + 1);
  // The process's start time must fall within the last ten minutes, since the test process started
  // just before.
  EXPECT_GT(after.startTime, now - 600);
}

// The samples of the library server's metrics, scraped with curl from the
// port its log names (empty until it names one).
std::map<std::string, std::string> ScrapeServer(
    const serve_support::ServerProcess& server) {
  const std::string log = server.Log();
  const size_t at = log.find("metrics at ");
  if (at == std::string::npos) return {};
  const size_t url = log.find("http://", at);
  ProgramRun run;
  run.args = {"--silent", "--max-time", "5",
              log.substr(url, log.find('\n', url) - url)};
  run.limitSeconds = 10;
  // A failed curl gives no output, which parses to an empty map.
  return Samples(RunProgram("/usr/bin/curl", run).out);
}

TEST(ServeMetricsTest, LimitsAndTimeOutsAreCountedByReason) {
  using serve_support::ScriptedViewer;
  using serve_support::ViewerScript;
  // Allows three viewers in all and two per address.
  serve_support::ServerProcess server(serve_support::TestConfig(
      {"--listen", "127.0.0.1:0", "--metrics", "127.0.0.1:0", "--fps", "20",
       "--max-viewers", "3", "--max-per-address", "2"}));
  const int port = server.Port();
  ASSERT_GT(port, 0) << server.Log();
  // Raw viewers skip negotiation and send only what the test gives them.
  ViewerScript raw;
  raw.negotiate = false;
  const std::string iac = "\xff";
  // The healthy viewer plays first and takes one of the two slots for 127.0.0.1.
  ScriptedViewer healthy(port, ViewerScript());
  ASSERT_TRUE(healthy.PumpUntil([&] { return healthy.frames() > 0; }, 10));
  // Promises its terminal type and never sends it.
  ScriptedViewer promiser(port, raw);
  promiser.Send(iac + "\xfb\x18" + iac + "\xfc\x1f");
  // A third from 127.0.0.1: over --max-per-address.
  ScriptedViewer third(port, raw);
  // Tells its size and type unasked, then reads nothing.
  ViewerScript sleepy = raw;
  // The sleeper comes from another address, so the per-address limit leaves it alone. Its small
  // receive buffer fills quickly once it stops reading.
  sleepy.source = "127.0.0.2";
  sleepy.receiveBuffer = 4096;
  ScriptedViewer sleeper(port, sleepy);
  sleeper.Send(iac + "\xfb\x1f" + serve_support::Naws(80, 60) + iac +
               "\xfb\x18" + iac + "\xfa\x18" + std::string(1, '\0') +
               "xterm" + iac + "\xf0");
  ASSERT_TRUE(third.PumpUntil([&] { return third.closed(); }, 10));
  // A fourth viewer, from elsewhere: over --max-viewers.
  ViewerScript elsewhere = raw;
  // Healthy, promiser and sleeper already make three, which is --max-viewers, so the fourth is
  // refused even from a new address.
  elsewhere.source = "127.0.0.3";
  ScriptedViewer fourth(port, elsewhere);
  ASSERT_TRUE(fourth.PumpUntil([&] { return fourth.closed(); }, 10));
  // The shortened limits are 1.5 s; the healthy viewer reads meanwhile.
  std::map<std::string, std::string> samples;
  // operator[] gives "" for a missing row, so an absent row fails the comparison instead of
  // throwing.
  const auto refused = [&](const char* reason) {
    return samples["asciidemo_connections_refused_total{reason=\"" +
                   std::string(reason) + "\"}"];
  };
  const auto ended = [&](const char* reason) {
    return samples["asciidemo_sessions_ended_total{reason=\"" +
                   std::string(reason) + "\"}"];
  };
  // The healthy viewer keeps reading while the scrape is polled, so it is never stalled. The wait
  // ends when only it is left.
  ASSERT_TRUE(healthy.PumpUntil(
      [&] {
        samples = ScrapeServer(server);
        return samples["asciidemo_viewers{transport=\"telnet\"}"] == "1";
      },
      10))
      << server.Log();
  // Each refusal reason is counted once; the reason for each is not traced to one viewer here.
  EXPECT_EQ(refused("limit"), "1");
  EXPECT_EQ(refused("per_address"), "1");
  EXPECT_EQ(refused("negotiation_timeout"), "1");
  EXPECT_EQ(refused("idle"), "1");
  EXPECT_EQ(ended("negotiation_timeout"), "1");
  EXPECT_EQ(ended("stalled"), "1");
  // Accepted are healthy, promiser and sleeper: 3.
  EXPECT_EQ(samples["asciidemo_connections_accepted_total"], "3")
      << "those refused at once are never taken";
  EXPECT_GT(std::atof(samples["asciidemo_viewer_frames_skipped_total"].c_str()),
            0)
      << "the sleeper's";
  // The limits ended the other viewers but not the one that kept reading.
  EXPECT_FALSE(healthy.closed());
}

}  // namespace
