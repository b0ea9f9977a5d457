// asciidemo-serve's command line.
#include "frontends/serve/serve_options.h"

#include <cstdint>  // INT32_MAX

#include "frontends/cli/cli_message.h"

namespace {

// The top of --frames is INT32_MAX because SERVEOptions::frames is an int32_t; its floor,
// kSERVENoFrameLimit (0), is accepted and means the frames never end.
constexpr int32_t kMaxFrameLimit = INT32_MAX;  // highest --frames

// The options, in the order of SERVEOptions' fields.
enum Option {
  // Each enumerator indexes both kOptions and CLIArgs::values, so its position must match its
  // entry in kOptions; adding an option means adding it in both places at the same position.
  kListen,
  kFps,
  kMaxViewers,
  kMaxPerAddress,
  kFrames,
  kMetrics,
  kHttp,
  kHttpOrigin,
  kQuiet,
  kProxyProtocol,
  kSsh,
  kHostKey,
  kMessage,
  kOptionCount
};
// For kNumber options the two numbers after the placeholder are the lowest and highest value
// taken, as --fps's 1 and kSERVEMaxFps match its help text, 1 to 1000; kText, kTextList and kNone
// options leave them 0.
const CLIOption kOptions[kOptionCount] = {
    {"listen", CLIArgument::kTextList, "ADDRESS:PORT", 0, 0, nullptr,
     "listen there (default 127.0.0.1:2323): a port alone\n"
     "on 127.0.0.1, :PORT on every IPv4 and IPv6 address,\n"
     "a host name on every address it resolves to, an IPv6\n"
     "address in brackets, as [::1]:2323; port 0 takes any\n"
     "free port; give it again to listen in several places"},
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
     "answer GET /metrics there in the Prometheus text\n"
     "format (off by default); an address as --listen takes\n"
     "it, as 127.0.0.1:9323 for the local host alone"},
    {"http", CLIArgument::kText, "ADDRESS:PORT", 0, 0, nullptr,
     "serve the show to browsers there (off by default):\n"
     "the page at /, its frames over a WebSocket at /live;\n"
     "an address as --listen takes it"},
    {"http-origin", CLIArgument::kTextList, "ORIGIN", 0, 0, nullptr,
     "take browsers' WebSockets from this Origin only, as\n"
     "http://example.org (default: any); give it again for\n"
     "more"},
    {"quiet", CLIArgument::kNone, nullptr, 0, 0, nullptr,
     "no log lines on standard error (errors still are)"},
    {"proxy-protocol", CLIArgument::kNone, nullptr, 0, 0, nullptr,
     "every connection begins with a PROXY protocol header\n"
     "(version 1 or 2, as a load balancer sends it), whose\n"
     "address counts as the viewer's"},
    {"ssh", CLIArgument::kTextList, "ADDRESS:PORT", 0, 0, nullptr,
     "serve ssh viewers there too (none by default), an\n"
     "address as --listen takes it, repeatable; connect as\n"
     "'ssh -p PORT demo@HOST'"},
    {"host-key", CLIArgument::kText, "PATH", 0, 0, nullptr,
     "the ssh host key (an Ed25519 private key, mode 0600);\n"
     "by default one is made on first start and kept in\n"
     "$STATE_DIRECTORY or ~/.local/state/asciidemo"},
    kCLIMessageOption,
};

}  // namespace

// The synopsis, description and closing text are the program's usage text; the program name is
// also the prefix of every CLIUsageError line below.
const CLIProgram kSERVECommandLine = {
    "asciidemo-serve",
    "[--listen ADDRESS:PORT]... [--fps N] [--max-viewers N]\n"
    "[--max-per-address N] [--frames N] [--quiet]\n"
    "[--proxy-protocol] [--metrics ADDRESS:PORT]\n"
    "[--ssh ADDRESS:PORT]... [--host-key PATH]\n"
    "[--http ADDRESS:PORT] [--http-origin ORIGIN]...\n"
    "[--message TEXT]",
    "Streams the asciidemo animation live over telnet: the frames are\n"
    "composed once and every viewer gets them fitted to its window and\n"
    "encoded for its terminal. Connect with 'telnet 127.0.0.1 2323', or\n"
    "with 'ssh -p 2222 demo@127.0.0.1' given '--ssh 127.0.0.1:2222'.\n"
    "With --http 127.0.0.1:8023, open http://127.0.0.1:8023/ in a browser.",
    kOptions,
    kOptionCount,
    0,
    "Viewers' keys: q, Escape, Ctrl-C or Ctrl-D end that viewer's session.\n"
    "\n"
    "Exit status: 0 after the frame limit; 1 when an address cannot be\n"
    "resolved or listened on, or the host key cannot be used; 2 for a\n"
    "wrong command line. On SIGINT, SIGTERM, SIGHUP or SIGQUIT every\n"
    "session ends cleanly and the program ends by that same signal, or\n"
    "after SIGQUIT with status 131 and no core file.",
};

// ---- Options ----------------------------------------------------------------

int SERVEParseOptions(int argc, const char* const* argv,
                      SERVEOptions* options) {
  CLIArgs args;
  // Any status other than kCLIExitOk is returned unchanged before *options is written at all.
  const int status = CLIRead(&kSERVECommandLine, argc, argv, &args);
  if (status != kCLIExitOk) return status;
  *options = SERVEOptions{};
  options->action = args.action;
  // CLINumberOr gives the default when the option was not given, so --fps absent yields 60.
  options->fps = CLINumberOr(args.values[kFps], kSERVEDefaultFps);
  options->maxViewers =
      CLINumberOr(args.values[kMaxViewers], kSERVEDefaultMaxViewers);
  options->maxPerAddress =
      CLINumberOr(args.values[kMaxPerAddress], kSERVEDefaultMaxPerAddress);
  // Absent --frames falls back to kSERVENoFrameLimit, the same 0 an explicit --frames 0 gives.
  options->frames = CLINumberOr(args.values[kFrames], kSERVENoFrameLimit);
  options->quiet = args.values[kQuiet].given;
  options->proxyProtocol = args.values[kProxyProtocol].given;
  // Both texts point into argv and stay null when the option is absent, so argv must outlive the
  // options.
  options->message = CLITextOr(args.values[kMessage], nullptr);
  options->hostKey = CLITextOr(args.values[kHostKey], nullptr);
  const CLIValue& metrics = args.values[kMetrics];
  // The flag is set before the address is read, so a bad --metrics value leaves metrics true
  // alongside a usage error.
  options->metrics = metrics.given;
  if (metrics.given &&
      !SERVEReadListenAddress(metrics.text, &options->metricsAddress)) {
    // Returning here leaves the later fields at their zeroed defaults, which the header permits
    // since *options is then unspecified.
    return CLIUsageError(kSERVECommandLine.name,
                         "option '--metrics' takes a port, or a host name, "
                         "an IPv4 address or an IPv6 address in brackets "
                         "before a colon and a port, not '%s'",
                         metrics.text);
  }
  const CLIValue& http = args.values[kHttp];
  options->http = http.given;
  if (http.given && !SERVEReadListenAddress(http.text, &options->httpAddress)) {
    return CLIUsageError(kSERVECommandLine.name,
                         "option '--http' takes a port, or a host name, "
                         "an IPv4 address or an IPv6 address in brackets "
                         "before a colon and a port, not '%s'",
                         http.text);
  }
  const CLIValue& origins = args.values[kHttpOrigin];
  // The copy assumes origins.count never exceeds kCLIMaxListItems, the size of httpOrigins; a
  // count of 0 copies nothing and means any origin is taken.
  for (int32_t i = 0; i < origins.count; ++i) {
    options->httpOrigins[i] = origins.items[i];
  }
  options->httpOriginCount = origins.count;
  const CLIValue& ssh = args.values[kSsh];
  for (int32_t i = 0; i < ssh.count; ++i) {
    // The first unreadable --ssh address stops parsing; ssh[i] for earlier ones is already filled
    // but sshCount is not yet set.
    if (!SERVEReadListenAddress(ssh.items[i], &options->ssh[i])) {
      return CLIUsageError(kSERVECommandLine.name,
                           "option '--ssh' takes a port, or a host name, "
                           "an IPv4 address or an IPv6 address in brackets "
                           "before a colon and a port, not '%s'",
                           ssh.items[i]);
    }
  }
  // sshCount is stored only after every address has been read, so it is only written when every
  // --ssh address was read.
  options->sshCount = ssh.count;
  const CLIValue& listen = args.values[kListen];
  if (listen.count == 0) {
    SERVEReadListenAddress(kSERVEDefaultListen, &options->listen[0]);
    options->listenCount = 1;
    return kCLIExitOk;
  }
  for (int32_t i = 0; i < listen.count; ++i) {
    // Addresses are read in the order written, so listen[i] lines up with the i-th --listen on the
    // command line.
    if (!SERVEReadListenAddress(listen.items[i], &options->listen[i])) {
      return CLIUsageError(kSERVECommandLine.name,
                           "option '--listen' takes a port, or a host name, "
                           "an IPv4 address or an IPv6 address in brackets "
                           "before a colon and a port, not '%s'",
                           listen.items[i]);
    }
  }
  // The count is set only once every address has been read, matching the 1 .. kCLIMaxListItems
  // range the header gives listenCount.
  options->listenCount = listen.count;
  return kCLIExitOk;
}
