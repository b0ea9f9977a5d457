// asciidemo-serve's command line and listening addresses.
#include "frontends/serve/serve_options.h"

#include <arpa/inet.h>   // inet_pton, inet_ntop
#include <sys/socket.h>  // AF_INET, AF_INET6

#include <cstdint>  // INT32_MAX
#include <cstring>  // memcpy, strchr, strrchr

#include "frontends/cli/cli_message.h"

namespace {

constexpr int32_t kMaxPort = 65535;
constexpr int32_t kMaxFrameLimit = INT32_MAX;  // highest --frames
// Longest address text inet_pton reads, with its terminating zero.
constexpr size_t kAddressTextSize = 64;

// The options, in the order of SERVEOptions' fields.
enum Option {
  kListen,
  kFps,
  kMaxViewers,
  kMaxPerAddress,
  kFrames,
  kMetrics,
  kHttp,
  kHttpOrigin,
  kQuiet,
  kMessage,
  kOptionCount
};
const CLIOption kOptions[kOptionCount] = {
    {"listen", CLIArgument::kTextList, "ADDRESS:PORT", 0, 0, nullptr,
     "listen there (default 127.0.0.1:2323); an IPv6 address\n"
     "in brackets, as [::1]:2323; port 0 takes any free port;\n"
     "give it again to listen in several places"},
    {"fps", CLIArgument::kNumber, "N", 1, kSERVEMaxFps, nullptr,
     "frames per second, 1 to 1000 (default 60)"},
    {"max-viewers", CLIArgument::kNumber, "N", 1, kSERVEMaxViewersLimit,
     nullptr, "viewers at once (default 1000)"},
    {"max-per-address", CLIArgument::kNumber, "N", 1, kSERVEMaxViewersLimit,
     nullptr, "viewers at once from one address (default 16)"},
    {"frames", CLIArgument::kNumber, "N", kSERVENoFrameLimit, kMaxFrameLimit,
     nullptr,
     "end every session and exit after N frames (default 0:\n"
     "no limit)"},
    {"metrics", CLIArgument::kText, "ADDRESS:PORT", 0, 0, nullptr,
     "answer GET /metrics there in the Prometheus text format\n"
     "(off by default), as 127.0.0.1:9323 for the local host"},
    {"http", CLIArgument::kText, "ADDRESS:PORT", 0, 0, nullptr,
     "serve the show to browsers there (off by default): the\n"
     "page at /, its frames over a WebSocket at /live"},
    {"http-origin", CLIArgument::kTextList, "ORIGIN", 0, 0, nullptr,
     "take browsers' WebSockets from this Origin only, as\n"
     "http://example.org (default: any); give it again for more"},
    {"quiet", CLIArgument::kNone, nullptr, 0, 0, nullptr,
     "no log lines on standard error (errors still are)"},
    kCLIMessageOption,
};

// The text from begin up to end as a zero-terminated copy in out; false
// when it does not fit.
bool copyText(const char* begin, const char* end, char* out, size_t size) {
  const size_t length = size_t(end - begin);
  if (length + 1 > size) return false;
  std::memcpy(out, begin, length);
  out[length] = '\0';
  return true;
}

}  // namespace

const CLIProgram kSERVECommandLine = {
    "asciidemo-serve",
    "[--listen ADDRESS:PORT]... [--fps N] [--max-viewers N]\n"
    "[--max-per-address N] [--frames N]\n"
    "[--metrics ADDRESS:PORT] [--http ADDRESS:PORT]\n"
    "[--http-origin ORIGIN]... [--quiet] [--message TEXT]",
    "Streams the asciidemo animation live over telnet: the frames are\n"
    "composed once and every viewer gets them fitted to its window and\n"
    "encoded for its terminal. Connect with 'telnet 127.0.0.1 2323'.\n"
    "With --http 127.0.0.1:8023, open http://127.0.0.1:8023/ in a browser.",
    kOptions,
    kOptionCount,
    0,
    "Viewers' keys: q, Escape, Ctrl-C or Ctrl-D end that viewer's session.\n"
    "\n"
    "Exit status: 0 after the frame limit; 1 when an address cannot be\n"
    "listened on; 2 for a wrong command line. On SIGINT, SIGTERM, SIGHUP or\n"
    "SIGQUIT every session ends cleanly and the program ends by that same\n"
    "signal, or after SIGQUIT with status 131 and no core file.",
};

// ---- Options ----------------------------------------------------------------

int SERVEParseOptions(int argc, const char* const* argv,
                      SERVEOptions* options) {
  CLIArgs args;
  const int status = CLIRead(&kSERVECommandLine, argc, argv, &args);
  if (status != kCLIExitOk) return status;
  *options = SERVEOptions{};
  options->action = args.action;
  options->fps = CLINumberOr(args.values[kFps], kSERVEDefaultFps);
  options->maxViewers =
      CLINumberOr(args.values[kMaxViewers], kSERVEDefaultMaxViewers);
  options->maxPerAddress =
      CLINumberOr(args.values[kMaxPerAddress], kSERVEDefaultMaxPerAddress);
  options->frames = CLINumberOr(args.values[kFrames], kSERVENoFrameLimit);
  options->quiet = args.values[kQuiet].given;
  options->message = CLITextOr(args.values[kMessage], nullptr);
  const CLIValue& metrics = args.values[kMetrics];
  options->metrics = metrics.given;
  if (metrics.given &&
      !SERVEParseAddress(metrics.text, &options->metricsAddress)) {
    return CLIUsageError(kSERVECommandLine.name,
                         "option '--metrics' takes an IPv4 address or an "
                         "IPv6 address in brackets, a colon and a port, not "
                         "'%s'",
                         metrics.text);
  }
  const CLIValue& http = args.values[kHttp];
  options->http = http.given;
  if (http.given && !SERVEParseAddress(http.text, &options->httpAddress)) {
    return CLIUsageError(kSERVECommandLine.name,
                         "option '--http' takes an IPv4 address or an IPv6 "
                         "address in brackets, a colon and a port, not '%s'",
                         http.text);
  }
  const CLIValue& origins = args.values[kHttpOrigin];
  for (int32_t i = 0; i < origins.count; ++i) {
    options->httpOrigins[i] = origins.items[i];
  }
  options->httpOriginCount = origins.count;
  const CLIValue& listen = args.values[kListen];
  if (listen.count == 0) {
    SERVEParseAddress(kSERVEDefaultListen, &options->listen[0]);
    options->listenCount = 1;
    return kCLIExitOk;
  }
  for (int32_t i = 0; i < listen.count; ++i) {
    if (!SERVEParseAddress(listen.items[i], &options->listen[i])) {
      return CLIUsageError(kSERVECommandLine.name,
                           "option '--listen' takes an IPv4 address or an "
                           "IPv6 address in brackets, a colon and a port, "
                           "not '%s'",
                           listen.items[i]);
    }
  }
  options->listenCount = listen.count;
  return kCLIExitOk;
}

// ---- Addresses ----------------------------------------------------------------

bool SERVEParseAddress(const char* text, SERVEAddress* address) {
  if (text == nullptr) return false;
  const char* colon = std::strrchr(text, ':');
  if (colon == nullptr) return false;
  int32_t port = 0;
  if (!CLIParseNumber(colon + 1, 0, kMaxPort, &port)) return false;
  if (colon[1] == '+' || colon[1] == '-') return false;
  char host[kAddressTextSize];
  SERVEAddress read = {};
  read.port = port;
  if (text[0] == '[') {
    if (colon == text || colon[-1] != ']') return false;
    if (!copyText(text + 1, colon - 1, host, sizeof host)) return false;
    read.family = AF_INET6;
  } else {
    if (!copyText(text, colon, host, sizeof host)) return false;
    read.family = AF_INET;
  }
  if (inet_pton(read.family, host, read.bytes) != 1) return false;
  *address = read;
  return true;
}

std::string SERVEAddressText(const SERVEAddress& address) {
  char host[kAddressTextSize] = "";
  inet_ntop(address.family, address.bytes, host, sizeof host);
  const std::string port = std::to_string(address.port);
  if (address.family == AF_INET6) return "[" + std::string(host) + "]:" + port;
  return std::string(host) + ":" + port;
}
