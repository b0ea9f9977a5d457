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
  kQuiet,
  kSsh,
  kHostKey,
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
    {"quiet", CLIArgument::kNone, nullptr, 0, 0, nullptr,
     "no log lines on standard error (errors still are)"},
    {"ssh", CLIArgument::kTextList, "ADDRESS:PORT", 0, 0, nullptr,
     "serve ssh viewers there too (none by default), as\n"
     "'ssh -p PORT demo@HOST'; repeatable like --listen"},
    {"host-key", CLIArgument::kText, "PATH", 0, 0, nullptr,
     "the ssh host key (an Ed25519 private key, mode 0600);\n"
     "by default one is made on first start and kept in\n"
     "$STATE_DIRECTORY or ~/.local/state/asciidemo"},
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
    "[--max-per-address N] [--frames N] [--quiet]\n"
    "[--ssh ADDRESS:PORT]... [--host-key PATH] [--message TEXT]",
    "Streams the asciidemo animation live over telnet: the frames are\n"
    "composed once and every viewer gets them fitted to its window and\n"
    "encoded for its terminal. Connect with 'telnet 127.0.0.1 2323', or\n"
    "with 'ssh -p 2222 demo@127.0.0.1' given '--ssh 127.0.0.1:2222'.",
    kOptions,
    kOptionCount,
    0,
    "Viewers' keys: q, Escape, Ctrl-C or Ctrl-D end that viewer's session.\n"
    "\n"
    "Exit status: 0 after the frame limit; 1 when an address cannot be\n"
    "listened on or the host key cannot be used; 2 for a wrong command\n"
    "line. On SIGINT, SIGTERM, SIGHUP or SIGQUIT every session ends\n"
    "cleanly and the program ends by that same signal, or after SIGQUIT\n"
    "with status 131 and no core file.",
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
  options->hostKey = CLITextOr(args.values[kHostKey], nullptr);
  const CLIValue& ssh = args.values[kSsh];
  for (int32_t i = 0; i < ssh.count; ++i) {
    if (!SERVEParseAddress(ssh.items[i], &options->ssh[i])) {
      return CLIUsageError(kSERVECommandLine.name,
                           "option '--ssh' takes an IPv4 address or an IPv6 "
                           "address in brackets, a colon and a port, not "
                           "'%s'",
                           ssh.items[i]);
    }
  }
  options->sshCount = ssh.count;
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
