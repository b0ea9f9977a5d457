// serve metrics — the process's figures read, and every figure as text.
#include "frontends/serve/serve_metrics.h"

#include <dirent.h>        // opendir: the open descriptors
#include <sys/resource.h>  // getrlimit
#include <unistd.h>        // sysconf

#include <charconv>  // to_chars: the shortest text that reads back the same
#include <cmath>     // floor
#include <cstdlib>   // strtoll, strtod
#include <cstring>   // strlen
#include <fstream>
#include <sstream>
#include <vector>

namespace {

constexpr int kStatFirstField = 3;   // the field after the command's ')'
constexpr int kStatUserTime = 14;    // utime, in clock ticks
constexpr int kStatSystemTime = 15;  // stime, in clock ticks
constexpr int kStatStartTime = 22;   // starttime, in ticks after boot
constexpr int kStatResident = 24;    // rss, in pages
constexpr double kUnknown = -1;
constexpr int kDecimal = 10;  // the base of /proc's numbers
constexpr const char* kBootField = "btime ";  // /proc/stat's boot time
constexpr size_t kNumberChars = 32;  // a double's shortest text, and more
constexpr double kWholeBelow = 9.2e18;  // written as a whole number below
                                        // this, within int64_t

// A metric's kind, as its # TYPE line says it.
enum class Kind : uint8_t { kCounter, kGauge };

// One row of a labelled metric: its label value and its figure.
struct Row {
  const char* label;
  double value;
};

// A number as the format writes it: whole numbers without a fraction, any
// other as the shortest text that reads back the same.
std::string numberText(double value) {
  char text[kNumberChars];
  const bool whole = value == std::floor(value) && value < kWholeBelow;
  const std::to_chars_result end =
      whole ? std::to_chars(text, text + sizeof text, int64_t(value))
            : std::to_chars(text, text + sizeof text, value);
  return std::string(text, end.ptr);
}

// The # HELP and # TYPE lines of a metric.
void head(std::string* out, const char* name, const char* help, Kind kind) {
  *out += "# HELP ";
  *out += name;
  *out += ' ';
  *out += help;
  *out += "\n# TYPE ";
  *out += name;
  *out += kind == Kind::kCounter ? " counter\n" : " gauge\n";
}

// A metric with one sample and no label.
void single(std::string* out, const char* name, const char* help, Kind kind,
            double value) {
  head(out, name, help, kind);
  *out += name;
  *out += ' ';
  *out += numberText(value);
  *out += '\n';
}

// A metric with a sample for each value of one label.
void labelled(std::string* out, const char* name, const char* help,
              Kind kind, const char* label, const std::vector<Row>& rows) {
  head(out, name, help, kind);
  for (const Row& row : rows) {
    *out += name;
    *out += '{';
    *out += label;
    *out += "=\"";
    *out += SERVEMetricsLabelValue(row.label);
    *out += "\"} ";
    *out += numberText(row.value);
    *out += '\n';
  }
}

// Rows of counts by an enumeration's label texts.
template <typename Count, size_t kSize>
std::vector<Row> rowsOf(const char* const (&labels)[kSize],
                        const Count (&counts)[kSize]) {
  std::vector<Row> rows;
  for (size_t i = 0; i < kSize; ++i) {
    rows.push_back({labels[i], double(counts[i])});
  }
  return rows;
}

// The text of a whole file, or empty.
std::string fileText(const char* path) {
  std::ifstream file(path);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// The system's boot time in seconds since the epoch (/proc/stat's btime);
// negative when unknown.
double bootTime() {
  std::istringstream lines(fileText("/proc/stat"));
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(kBootField, 0) == 0) {
      return std::strtod(line.c_str() + std::strlen(kBootField), nullptr);
    }
  }
  return kUnknown;
}

// Descriptors open in the process, the one listing them left out;
// negative when they cannot be listed.
double openDescriptors() {
  DIR* folder = opendir("/proc/self/fd");
  if (folder == nullptr) return kUnknown;
  const int own = dirfd(folder);
  double count = 0;
  for (dirent* entry = readdir(folder); entry != nullptr;
       entry = readdir(folder)) {
    if (entry->d_name[0] == '.') continue;
    if (std::strtoll(entry->d_name, nullptr, kDecimal) == own) continue;
    ++count;
  }
  closedir(folder);
  return count;
}

}  // namespace

// ---- Process ---------------------------------------------------------------

SERVEProcessFigures SERVEReadProcessFigures() {
  SERVEProcessFigures figures = {kUnknown, kUnknown, kUnknown, kUnknown,
                                 kUnknown};
  // The command's name may hold spaces and parentheses: the fields are
  // counted from the last ')'.
  const std::string stat = fileText("/proc/self/stat");
  const size_t close = stat.rfind(')');
  const double ticks = double(sysconf(_SC_CLK_TCK));
  const double page = double(sysconf(_SC_PAGESIZE));
  if (close != std::string::npos && ticks > 0 && page > 0) {
    std::istringstream fields(stat.substr(close + 1));
    std::vector<std::string> field(kStatFirstField);  // field[n]: the n-th
    for (std::string word; fields >> word;) field.push_back(word);
    if (field.size() > size_t(kStatResident)) {
      const auto number = [&](int n) {
        return double(
            std::strtoll(field[size_t(n)].c_str(), nullptr, kDecimal));
      };
      figures.cpuSeconds =
          (number(kStatUserTime) + number(kStatSystemTime)) / ticks;
      figures.residentBytes = number(kStatResident) * page;
      const double boot = bootTime();
      if (boot >= 0) figures.startTime = boot + number(kStatStartTime) / ticks;
    }
  }
  figures.openFds = openDescriptors();
  rlimit limit = {};
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0) {
    figures.maxFds = double(limit.rlim_cur);
  }
  return figures;
}

// ---- Text ------------------------------------------------------------------

std::string SERVEMetricsLabelValue(const char* text) {
  std::string value;
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c == '\\') {
      value += "\\\\";
    } else if (*c == '"') {
      value += "\\\"";
    } else if (*c == '\n') {
      value += "\\n";
    } else {
      value += *c;
    }
  }
  return value;
}

std::string SERVEMetricsText(const SERVECounters& counters,
                             const SERVEProcessFigures& process) {
  std::string out;
  labelled(&out, "asciidemo_viewers", "Viewers connected now, by transport.",
           Kind::kGauge, "transport",
           rowsOf(kSERVETransportLabels, counters.viewers));
  single(&out, "asciidemo_connections_accepted_total",
         "Connections taken as viewers.", Kind::kCounter,
         double(counters.accepted));
  labelled(&out, "asciidemo_connections_refused_total",
           "Connections turned away by a limit (limit, per_address), "
           "dropped by a time-out (negotiation_timeout; idle: took nothing "
           "for the stall limit) or for their PROXY header (proxy_header).",
           Kind::kCounter, "reason",
           rowsOf(kSERVERefusalLabels, counters.refused));
  labelled(&out, "asciidemo_sessions_ended_total",
           "Viewers' connections closed, by reason.", Kind::kCounter,
           "reason", rowsOf(kSERVEEndLabels, counters.ended));
  single(&out, "asciidemo_frames_composed_total",
         "Frames the scene composed.", Kind::kCounter,
         double(counters.framesComposed));
  single(&out, "asciidemo_viewer_frames_sent_total",
         "Frames given to a viewer.", Kind::kCounter,
         double(counters.viewerFramesSent));
  single(&out, "asciidemo_viewer_frames_skipped_total",
         "Frames a viewer skipped while its bytes still waited.",
         Kind::kCounter, double(counters.viewerFramesSkipped));
  single(&out, "asciidemo_bytes_sent_total",
         "Bytes the viewers' sockets took.", Kind::kCounter,
         double(counters.bytesSent));
  single(&out, "asciidemo_shared_encodings_total",
         "Viewers served bytes their group had already encoded.",
         Kind::kCounter, double(counters.sharedEncodings));
  single(&out, "asciidemo_log_lines_dropped_total",
         "Log lines standard error could not take.", Kind::kCounter,
         double(counters.logLinesDropped));
  struct ProcessFigure {
    const char* name;
    const char* help;
    Kind kind;
    double value;
  };
  const ProcessFigure figures[] = {
      {"process_cpu_seconds_total",
       "Total user and system CPU time spent in seconds.", Kind::kCounter,
       process.cpuSeconds},
      {"process_resident_memory_bytes", "Resident memory size in bytes.",
       Kind::kGauge, process.residentBytes},
      {"process_open_fds", "Number of open file descriptors.", Kind::kGauge,
       process.openFds},
      {"process_max_fds", "Maximum number of open file descriptors.",
       Kind::kGauge, process.maxFds},
      {"process_start_time_seconds",
       "Start time of the process since unix epoch in seconds.",
       Kind::kGauge, process.startTime},
  };
  for (const ProcessFigure& figure : figures) {
    if (figure.value < 0) continue;
    single(&out, figure.name, figure.help, figure.kind, figure.value);
  }
  return out;
}
