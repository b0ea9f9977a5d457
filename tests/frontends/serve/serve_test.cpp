// asciidemo-serve's parts without a network.
#include <fcntl.h>         // open: descriptors used up
#include <gtest/gtest.h>
#include <sys/resource.h>  // setrlimit
#include <sys/socket.h>    // AF_INET, AF_INET6
#include <sys/wait.h>      // waitpid
#include <unistd.h>        // fork

#include <algorithm>  // equal
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "demo/demo_scene.h"
#include "frontends/serve/serve_frames.h"
#include "frontends/serve/serve_keys.h"
#include "frontends/serve/serve_options.h"
#include "frontends/serve/serve_session.h"
#include "frontends/serve/serve_support.h"
#include "frontends/serve/serve_telnet.h"
#include "frontends/serve/serve_terminal_types.h"
#include "frontends/tty/tty_caps.h"
#include "frontends/tty/tty_keys.h"
#include "frontends/tty/tty_picture.h"
#include "frontends/tty/tty_replies.h"
#include "frontends/tty/tty_view.h"
#include "support/term_model.h"

namespace {

// ---- Command line -----------------------------------------------------------

// Reads the words after the program's name.
int Parse(const std::vector<const char*>& words, SERVEOptions* options) {
  // The program's name is put first so SERVEParseOptions sees a full argv, as main would pass it;
  // its status comes back unchanged, and the tests below expect 0 for a good line and 2 for a bad
  // one.
  std::vector<const char*> argv = {"asciidemo-serve"};
  argv.insert(argv.end(), words.begin(), words.end());
  return SERVEParseOptions(int(argv.size()), argv.data(), options);
}

TEST(ServeOptionsTest, GoodLinesAndTheirDefaults) {
  // The last two fields have defaults, so only the rows for -h, -V and --ssh need to name an
  // action or SSH addresses.
  struct GoodLine {
    const char* description;
    std::vector<const char*> words;
    std::vector<std::string> listen;  // the addresses, as text
    int32_t fps, maxViewers, maxPerAddress, frames;
    bool quiet, proxyProtocol;
    CLIAction action = CLIAction::kRun;
    std::vector<std::string> ssh = {};  // its addresses, as text
  };
  const GoodLine cases[] = {
      {"defaults", {}, {"127.0.0.1:2323"}, 60, 1000, 16, 0, false, false},
      {"everything",
       {"--listen", "0.0.0.0:23", "--fps", "5", "--max-viewers", "3",
        "--max-per-address", "2", "--frames", "9", "--quiet",
        "--proxy-protocol"},
       {"0.0.0.0:23"}, 5, 3, 2, 9, true, true},
      {"several addresses, IPv6 among them",
       {"--listen", "[::1]:2323", "--listen=127.0.0.2:0", "--listen",
        "[::]:65535"},
       {"[::1]:2323", "127.0.0.2:0", "[::]:65535"}, 60, 1000, 16, 0, false,
       false},
      {"a port alone, every address, a host name",
       {"--listen", "2323", "--listen", ":2324", "--listen",
        "localhost:2325"},
       {"127.0.0.1:2323", ":2324", "localhost:2325"}, 60, 1000, 16, 0, false,
       false},
      {"every option by a prefix",
       {"--l", "0.0.0.0:23", "--fp", "5", "--max-v", "3", "--max-p=2",
        "--fr", "9", "--q", "--li", "[::1]:0", "--pr"},
       {"0.0.0.0:23", "[::1]:0"}, 5, 3, 2, 9, true, true},
      {"ssh in the forms --listen takes",
       {"--ssh", "2222", "--ssh", ":2223", "--ssh=localhost:2224", "--ssh",
        "[::1]:0", "--proxy-protocol"},
       {"127.0.0.1:2323"}, 60, 1000, 16, 0, false, true, CLIAction::kRun,
       {"127.0.0.1:2222", ":2223", "localhost:2224", "[::1]:0"}},
      {"-h", {"--quiet", "-h"}, {"127.0.0.1:2323"}, 60, 1000, 16, 0, true,
       false, CLIAction::kHelp},
      {"-V", {"-V", "--bogus"}, {"127.0.0.1:2323"}, 60, 1000, 16, 0, false,
       false, CLIAction::kVersion},
  };
  for (const GoodLine& c : cases) {
    SCOPED_TRACE(c.description);
    SERVEOptions options;
    // ASSERT leaves the whole test at the first row that fails to parse, so later rows only run
    // once earlier ones parse.
    ASSERT_EQ(Parse(c.words, &options), 0);
    EXPECT_EQ(options.action, c.action);
    std::vector<std::string> listen;
    // Only the first listenCount entries are filled. Each is turned back into text with
    // SERVEListenText so rows can state addresses as typed.
    for (int32_t i = 0; i < options.listenCount; ++i) {
      listen.push_back(SERVEListenText(options.listen[i]));
    }
    EXPECT_EQ(listen, c.listen);
    EXPECT_EQ(options.fps, c.fps);
    EXPECT_EQ(options.maxViewers, c.maxViewers);
    EXPECT_EQ(options.maxPerAddress, c.maxPerAddress);
    EXPECT_EQ(options.frames, c.frames);
    EXPECT_EQ(options.quiet, c.quiet);
    EXPECT_EQ(options.proxyProtocol, c.proxyProtocol);
    // Without --ssh, sshCount is 0, so an empty vector is expected for every row that leaves ssh
    // out.
    std::vector<std::string> ssh;
    for (int32_t i = 0; i < options.sshCount; ++i) {
      ssh.push_back(SERVEListenText(options.ssh[i]));
    }
    EXPECT_EQ(ssh, c.ssh);
  }
}

// Every rejected line must give status 2 and exactly one line on stderr: "asciidemo-serve: ", the
// message, then "; see 'asciidemo-serve --help'" and a newline.
TEST(ServeOptionsTest, BadLinesGiveOneLineAndStatusTwo) {
  struct BadLine {
    const char* description;
    std::vector<const char*> words;
    const char* message;
  };
  // The shared start of the message for a bad --listen value; each row supplies the rejected word
  // and the closing quote.
  const char* const kNotAnAddress =
      "option '--listen' takes a port, or a host name, an IPv4 address or "
      "an IPv6 address in brackets before a colon and a port, not '";
  // "bad one after a good one" shows that an earlier good address does not save the line, and the
  // message names only the bad word.
  const BadLine cases[] = {
      // a host name has no '/'
      {"not a host name", {"--listen", "local/host:2323"},
       "local/host:2323'"},
      // IPv6 needs its brackets
      {"bare IPv6", {"--listen", "::1:2323"}, "::1:2323'"},
      {"no port", {"--listen", "127.0.0.1"}, "127.0.0.1'"},
      {"port too large", {"--listen", "127.0.0.1:65536"}, "127.0.0.1:65536'"},
      {"signed port", {"--listen", "127.0.0.1:+23"}, "127.0.0.1:+23'"},
      {"bad one after a good one",
       {"--listen", "127.0.0.1:1", "--listen", "[::1:2"}, "[::1:2'"},
  };
  for (const BadLine& c : cases) {
    SCOPED_TRACE(c.description);
    SERVEOptions options;
    // Capture has to begin before Parse so its message is caught; GetCapturedStderr then ends the
    // capture for the next row.
    testing::internal::CaptureStderr();
    EXPECT_EQ(Parse(c.words, &options), 2);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              std::string("asciidemo-serve: ") + kNotAnAddress + c.message +
                  "; see 'asciidemo-serve --help'\n");
  }
  // The shared parser's own checks: names, prefixes and values.
  const BadLine parserCases[] = {
      // "--max" begins two names
      {"ambiguous prefix", {"--max", "3"},
       "option '--max' is ambiguous: --max-viewers or --max-per-address"},
      {"ambiguous prefix of a rate and a limit", {"--f=3"},
       "option '--f' is ambiguous: --fps or --frames"},
      {"value to a flag's prefix", {"--qu=1"},
       "option '--quiet' takes no value"},
      {"missing address", {"--listen"}, "option '--listen' needs a value"},
      {"unknown short option", {"-q"}, "unknown option '-q'"},
      // no operands, not even after "--"
      {"operand after '--'", {"--", "127.0.0.1:23"},
       "unexpected argument '127.0.0.1:23'"},
  };
  for (const BadLine& c : parserCases) {
    SCOPED_TRACE(c.description);
    SERVEOptions options;
    testing::internal::CaptureStderr();
    // These rows use the message as given, without kNotAnAddress, since the parser itself rejects
    // them before any address is read.
    EXPECT_EQ(Parse(c.words, &options), 2);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              std::string("asciidemo-serve: ") + c.message +
                  "; see 'asciidemo-serve --help'\n");
  }
  // Rates and limits in range.
  for (const char* words : {"--fps=0", "--fps=1001", "--max-viewers=0",
                            "--max-per-address=0", "--frames=-1"}) {
    // Each word is out of range on one side, e.g. fps 0 and 1001 on either side of what is
    // allowed. Only the phrase "whole number" is checked, not the full message.
    SCOPED_TRACE(words);
    SERVEOptions options;
    testing::internal::CaptureStderr();
    // Braces make a one-word vector, so Parse sees just this word after the program's name.
    EXPECT_EQ(Parse({words}, &options), 2);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("whole number"),
              std::string::npos);
  }
}

TEST(ServeOptionsTest, MetricsTakeAnAddressAsListenDoes) {
  struct Line {
    const char* description;
    std::vector<const char*> words;
    int status;
    const char* metrics;  // the address as text; "" when off
  };
  // The bad rows put the rejected address last, which the message check below reads through
  // c.words.back().
  const Line cases[] = {
      {"off by default", {}, 0, ""},
      {"IPv4 loopback", {"--metrics", "127.0.0.1:9323"}, 0, "127.0.0.1:9323"},
      {"IPv6, any free port", {"--metrics=[::1]:0"}, 0, "[::1]:0"},
      {"a port alone", {"--metrics", "9323"}, 0, "127.0.0.1:9323"},
      {"every address", {"--metrics", ":9323"}, 0, ":9323"},
      {"a host name", {"--metrics", "localhost:9323"}, 0, "localhost:9323"},
      {"the last one given", {"--metrics", "127.0.0.1:1", "--metrics",
                              "127.0.0.2:2"}, 0, "127.0.0.2:2"},
      // bad rows: an address without its port; IPv6 without brackets
      {"no port", {"--metrics", "127.0.0.1"}, 2, ""},
      {"bare IPv6", {"--metrics", "::1:9323"}, 2, ""},
  };
  for (const Line& c : cases) {
    SCOPED_TRACE(c.description);
    SERVEOptions options;
    testing::internal::CaptureStderr();
    // ASSERT here because the checks after it read options, which mean nothing once the status
    // differs.
    ASSERT_EQ(Parse(c.words, &options), c.status);
    const std::string err = testing::internal::GetCapturedStderr();
    if (c.status != 0) {
      EXPECT_EQ(err,
                std::string("asciidemo-serve: option '--metrics' takes a "
                            "port, or a host name, an IPv4 address or an IPv6 "
                            "address in brackets before a colon and a port, "
                            "not '") +
                    c.words.back() + "'; see 'asciidemo-serve --help'\n");
      // After a rejected line only the message is checked; options are not looked at.
      continue;
    }
    EXPECT_EQ(err, "");
    // metrics is a flag set only when an address was given, so an empty expected text stands for
    // "off".
    EXPECT_EQ(options.metrics, c.metrics[0] != '\0');
    if (options.metrics) {
      EXPECT_EQ(SERVEListenText(options.metricsAddress), c.metrics);
    }
  }
}

// --http takes an address like --listen, and --http-origin may repeat, each origin kept in the
// order given; with none, the count is 0, which the first row calls any origin.
TEST(ServeOptionsTest, HttpTakesAnAddressAndOrigins) {
  struct Line {
    const char* description;
    std::vector<const char*> words;
    int status;
    const char* http;  // the address as text; "" when off
    std::vector<std::string> origins;
  };
  const Line cases[] = {
      {"off by default, any origin", {}, 0, "", {}},
      {"IPv4 loopback", {"--http", "127.0.0.1:8023"}, 0, "127.0.0.1:8023", {}},
      {"IPv6, origins in order",
       {"--http=[::1]:0", "--http-origin", "http://a.test",
        "--http-origin=https://b.test"},
       0, "[::1]:0", {"http://a.test", "https://b.test"}},
      {"a port alone", {"--http", "8023"}, 0, "127.0.0.1:8023", {}},
      {"a host name", {"--http", "localhost:8023"}, 0, "localhost:8023", {}},
      {"no port", {"--http", "127.0.0.1"}, 2, "", {}},
      {"bare IPv6", {"--http", "::1:8023"}, 2, "", {}},
  };
  for (const Line& c : cases) {
    SCOPED_TRACE(c.description);
    SERVEOptions options;
    testing::internal::CaptureStderr();
    ASSERT_EQ(Parse(c.words, &options), c.status);
    const std::string err = testing::internal::GetCapturedStderr();
    if (c.status != 0) {
      EXPECT_EQ(err,
                std::string("asciidemo-serve: option '--http' takes a port, "
                            "or a host name, an IPv4 address or an IPv6 "
                            "address in brackets before a colon and a port, "
                            "not '") +
                    c.words.back() + "'; see 'asciidemo-serve --help'\n");
      continue;
    }
    EXPECT_EQ(err, "");
    EXPECT_EQ(options.http, c.http[0] != '\0');
    if (options.http) {
      EXPECT_EQ(SERVEListenText(options.httpAddress), c.http);
    }
    // The count is asserted first, so the loop below never indexes past the origins the parser
    // stored.
    ASSERT_EQ(options.httpOriginCount, int32_t(c.origins.size()));
    for (size_t i = 0; i < c.origins.size(); ++i) {
      EXPECT_EQ(options.httpOrigins[i], c.origins[i]);
    }
  }
}

// Reading an address and resolving it are separate steps: SERVEReadListenAddress checks the text,
// and SERVEResolve gives the addresses, with a reason in problem when it fails.
TEST(ServeOptionsTest, AddressesReadBackAsGiven) {
  SERVEListenAddress written = {};
  std::vector<SERVEAddress> addresses;
  std::string problem;
  // An IPv4-mapped IPv6 address stays AF_INET6 and prints back in brackets with its dotted tail,
  // not as plain IPv4.
  ASSERT_TRUE(SERVEReadListenAddress("[::ffff:1.2.3.4]:7", &written));
  ASSERT_TRUE(SERVEResolve(written, &addresses, &problem)) << problem;
  ASSERT_EQ(addresses.size(), 1u);
  EXPECT_EQ(addresses[0].family, AF_INET6);
  EXPECT_EQ(addresses[0].port, 7);
  EXPECT_EQ(SERVEAddressText(addresses[0]), "[::ffff:1.2.3.4]:7");
  ASSERT_TRUE(SERVEReadListenAddress("10.0.0.1:80", &written));
  ASSERT_TRUE(SERVEResolve(written, &addresses, &problem)) << problem;
  ASSERT_EQ(addresses.size(), 1u);
  EXPECT_EQ(addresses[0].family, AF_INET);
  EXPECT_EQ(addresses[0].bytes[0], 10);
  EXPECT_EQ(addresses[0].bytes[3], 1);
  // A copy is kept so the three failed reads below can be shown to leave written as it was.
  const SERVEListenAddress untouched = written;
  // Rejected: no colon after the bracket, an IPv4 address with three parts, and no text at all.
  EXPECT_FALSE(SERVEReadListenAddress("[::1]2323", &written));
  EXPECT_FALSE(SERVEReadListenAddress("1.2.3:4", &written));
  EXPECT_FALSE(SERVEReadListenAddress(nullptr, &written));
  EXPECT_EQ(SERVEListenText(written), SERVEListenText(untouched));
}

// ---- Keys -------------------------------------------------------------------

TEST(ServeKeysTest, QuitKeysEndASessionAndViewKeysAreKept) {
  // Each row feeds its bytes in one call, so a row also shows how several keys in one read are
  // handled.
  struct KeyCase {
    const char* description;
    std::string bytes;  // typed at once
    bool ends;
    std::vector<int> viewKeys;  // kept for the view, in order
  };
  // Function keys, letters, digits, Space and Enter are neither quit keys nor view keys; they are
  // read and dropped. A lone Escape and Alt with a key both end the session, while a q that closes
  // an escape sequence does not.
  const KeyCase cases[] = {
      {"q", "q", true, {}},
      {"Q", "Q", true, {}},
      {"Ctrl-C", "\003", true, {}},
      {"Ctrl-D", "\004", true, {}},
      {"Escape alone", "\033", true, {}},
      {"other letters and Enter", "abc xyz\r\n", false, {}},
      {"arrow keys", "\033[A\033[D", false, {kTTYKeyUp, kTTYKeyLeft}},
      {"arrows in application mode", "\033OB\033OC", false,
       {kTTYKeyDown, kTTYKeyRight}},
      {"Tab, Home, '.' and '?'", "\t\033[1~.?", false,
       {'\t', kTTYKeyHome, '.', '?'}},
      {"function key with modifiers", "\033[1;5P\033[15~", false, {}},
      {"a sequence's final q is not q", "\033[?1;2q", false, {}},
      {"arrow then q: the arrow is kept", "\033[Bq", true, {kTTYKeyDown}},
      {"Alt and a key: the Escape counts", "\033x", true, {}},
      {"Space, digits", " 123", false, {}},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.description);
    TTYKeyReader keys = kTTYKeyReaderStart;
    SERVEViewKeys viewKeys = {};
    // The short-circuit runs SERVEKeysIdle only when the bytes themselves did not end the session.
    // The idle call settles an Escape still held at the end, which is how "Escape alone" comes to
    // end.
    const bool ended =
        SERVEKeysFeed(&keys, c.bytes.data(), c.bytes.size(), &viewKeys) ||
        SERVEKeysIdle(&keys);
    EXPECT_EQ(ended, c.ends);
    // Only the first count codes are filled, so the comparison is over exactly the keys kept.
    EXPECT_EQ(std::vector<int>(viewKeys.codes,
                               viewKeys.codes + viewKeys.count),
              c.viewKeys);
  }
}

// Five tabs more than there is room for: the count stops at kSERVEMostViewKeys without error, and
// a q fed to the same full buffer still ends the session.
TEST(ServeKeysTest, ViewKeysBeyondTheRoomAreDropped) {
  TTYKeyReader keys = kTTYKeyReaderStart;
  SERVEViewKeys viewKeys = {};
  const std::string tabs(kSERVEMostViewKeys + 5, '\t');
  EXPECT_FALSE(SERVEKeysFeed(&keys, tabs.data(), tabs.size(), &viewKeys));
  EXPECT_EQ(viewKeys.count, kSERVEMostViewKeys);
  EXPECT_TRUE(SERVEKeysFeed(&keys, "q", 1, &viewKeys)) << "q still counts";
}

// The reader keeps its place between calls, so "\033", "[" and "1;2" form one sequence across
// three reads. The first Q closes it, and only the second Q ends the session.
TEST(ServeKeysTest, SequencesSplitAcrossReadsAreStillSkipped) {
  TTYKeyReader keys = kTTYKeyReaderStart;
  SERVEViewKeys viewKeys = {};
  EXPECT_FALSE(SERVEKeysFeed(&keys, "\033", 1, &viewKeys));
  EXPECT_FALSE(SERVEKeysFeed(&keys, "[", 1, &viewKeys));
  EXPECT_FALSE(SERVEKeysIdle(&keys)) << "inside a sequence, no Escape held";
  EXPECT_FALSE(SERVEKeysFeed(&keys, "1;2", 3, &viewKeys));
  EXPECT_FALSE(SERVEKeysFeed(&keys, "Q", 1, &viewKeys))
      << "Q is the sequence's end";
  EXPECT_TRUE(SERVEKeysFeed(&keys, "Q", 1, &viewKeys));
  // The skipped sequence left no view key behind.
  EXPECT_EQ(viewKeys.count, 0);
}

// ---- Telnet -----------------------------------------------------------------

// The protocol's bytes as strings, to be joined with +.
const std::string kIAC(1, serve_support::kIAC);
const std::string kWILL(1, serve_support::kWILL);
const std::string kWONT(1, serve_support::kWONT);
const std::string kDO(1, serve_support::kDO);
const std::string kSB(1, serve_support::kSB);
const std::string kSE(1, serve_support::kSE);
const std::string kNAWS(1, serve_support::kNAWS);
const std::string kTTYPE(1, serve_support::kTTYPE);
using serve_support::Naws;
using serve_support::TypeIs;

// A started telnet adapter and the session it feeds, freed when the object
// goes.
struct Telnet {
  // GiveUp ticks the session at times.rawWait, which is the moment this test calls giving up.
  SERVESessionTimes times = {1, 2, 1, 1, 1};  // give up at 1
  SERVESession session;
  // output collects what the adapter sends back to the client, starting with the requests
  // SERVETelnetStart writes.
  SERVETelnet telnet;
  std::string output;  // the protocol's bytes, sent by the adapter

  // The session is started before the adapter that feeds it. The first telnet test checks the
  // opening requests this start writes into output.
  Telnet() {
    SERVESessionStart(&session, &times, 0);
    EXPECT_TRUE(SERVETelnetStart(&telnet, &output));
  }
  // Only the adapter has a free call here; the session is left to its own destructor.
  ~Telnet() { SERVETelnetFree(&telnet); }
  // Bytes go in as if read from the network; the adapter updates the session and may append
  // answers to output.
  void Receive(const std::string& bytes) {
    SERVETelnetReceive(&telnet, bytes.data(), bytes.size(), &session,
                       &output);
  }
  // The client's time to answer the requests is over.
  void GiveUp() {
    std::string bytes;
    // The tick gets no input bytes, and whatever it writes is dropped; only its effect on the
    // session's settling is wanted.
    SERVESessionTick(&session, {times.rawWait, nullptr, 0}, &bytes);
  }
  // Why the input ends the session ("" while it does not).
  std::string Quit() const {
    // quit stays null while the session goes on; turning it into "" lets tests compare reasons as
    // strings.
    return session.quit != nullptr ? session.quit : "";
  }
};

// The server opens with WILL for options 1 and 3 and DO NAWS and DO TTYPE, and the client agrees
// to all four. A window size sent at once is taken, and because TTYPE was agreed to, the session
// stays unsettled even past the give-up time until the type arrives.
TEST(ServeTelnetTest, NegotiatesEchoGoAheadWindowAndType) {
  Telnet session;
  EXPECT_EQ(session.output, kIAC + kWILL + "\x01" + kIAC + kWILL + "\x03" +
                                kIAC + kDO + kNAWS + kIAC + kDO + kTTYPE);
  // Cleared so the next check sees only the answer to the client's bytes.
  session.output.clear();
  EXPECT_FALSE(SERVESessionSettled(session.session));
  session.Receive(kIAC + kDO + "\x01" + kIAC + kDO + "\x03" + kIAC + kWILL +
                  kNAWS + Naws(120, 40) + kIAC + kWILL + kTTYPE);
  // WILL TTYPE is answered with SEND; the type has not come yet.
  EXPECT_EQ(session.output, kIAC + kSB + kTTYPE + "\x01" + kIAC + kSE);
  EXPECT_TRUE(session.session.negotiates);
  EXPECT_FALSE(SERVESessionSettled(session.session));
  session.GiveUp();
  EXPECT_FALSE(SERVESessionSettled(session.session))
      << "a type agreed to is waited for";
  session.Receive(TypeIs("XTERM-256Color"));
  EXPECT_TRUE(SERVESessionSettled(session.session));
  // The type is kept lower-cased: "XTERM-256Color" becomes "xterm-256color".
  EXPECT_STREQ(session.session.type, "xterm-256color");
  int32_t columns = 0;
  int32_t rows = 0;
  SERVESessionWindowSize(session.session, &columns, &rows);
  EXPECT_EQ(columns, 120);
  EXPECT_EQ(rows, 40);
  EXPECT_EQ(session.Quit(), "");
}

// An unknown window side falls back to 80 columns or 24 rows, each on its own: NAWS 0 x 50 gives
// 80 x 50. Sides too large are clamped to kSERVEMaxColumns and kSERVEMaxRows. A type that cannot
// be a name is kept as "".
TEST(ServeTelnetTest, WindowSizesAndTypesFromTheNetwork) {
  struct WindowCase {
    const char* description;
    std::string bytes;
    int32_t columns, rows;  // drawn for
    const char* type;       // kept
  };
  // In "NAWS with IAC in a value", 255 columns reads back as 255. The rows value, 0xff00 + 40 =
  // 65320, is clamped to kSERVEMaxRows. The short NAWS of one byte is ignored, and the WONT after
  // it settles the size at 80 x 24.
  const WindowCase cases[] = {
      {"refused both", kIAC + kWONT + kNAWS + kIAC + kWONT + kTTYPE, 80, 24,
       ""},
      // RFC 1073: 0 is a side not known
      {"NAWS 0 x 0", Naws(0, 0) + TypeIs("vt100"), 80, 24, "vt100"},
      {"NAWS 0 x 50", Naws(0, 50) + TypeIs("vt100"), 80, 50, "vt100"},
      {"NAWS 65535 x 65535: clamped", Naws(65535, 65535) + TypeIs("ansi"),
       kSERVEMaxColumns, kSERVEMaxRows, "ansi"},
      {"NAWS with IAC in a value", Naws(255, 0xff00 + 40) + TypeIs("x"),
       255, kSERVEMaxRows, "x"},
      {"the latest NAWS counts", Naws(10, 10) + Naws(30, 20) + TypeIs("x"),
       30, 20, "x"},
      // a NAWS of another length is malformed and left out
      {"short NAWS", kIAC + kSB + kNAWS + "\x01" + kIAC + kSE +
                         kIAC + kWONT + kNAWS + TypeIs("x"),
       80, 24, "x"},
      // names that are never looked up are kept as none
      {"type with a slash", kIAC + kWONT + kNAWS + TypeIs("../../etc/x"), 80,
       24, ""},
      {"type beginning with a dot", kIAC + kWONT + kNAWS + TypeIs(".x"), 80,
       24, ""},
      {"empty type", kIAC + kWONT + kNAWS + TypeIs(""), 80, 24, ""},
      {"type too long", kIAC + kWONT + kNAWS + TypeIs(std::string(41, 'a')),
       80, 24, ""},
      {"type with control bytes", kIAC + kWONT + kNAWS + TypeIs("x\033[2J"),
       80, 24, ""},
      {"only the first type counts",
       kIAC + kWONT + kNAWS + TypeIs("vt100") + TypeIs("xterm"), 80, 24,
       "vt100"},
  };
  for (const WindowCase& c : cases) {
    SCOPED_TRACE(c.description);
    // A fresh adapter and session for each row, so no size or type carries over.
    Telnet session;
    session.Receive(c.bytes);
    // A refusal of a request is not reported by libtelnet: it counts once
    // the server gives up waiting.
    session.GiveUp();
    // Every row has either a refusal or a type for TTYPE, so giving up always settles here.
    EXPECT_TRUE(SERVESessionSettled(session.session));
    int32_t columns = 0;
    int32_t rows = 0;
    SERVESessionWindowSize(session.session, &columns, &rows);
    EXPECT_EQ(columns, c.columns);
    EXPECT_EQ(rows, c.rows);
    EXPECT_STREQ(session.session.type, c.type);
    EXPECT_EQ(session.Quit(), "");
  }
}

// Stray bytes, unknown commands and unknown options are tolerated. A subnegotiation that never
// ends, holds IAC with a stray byte, or is for an option never offered ends the session as
// "malformed telnet". Interrupt Process, End of File and a plain q end it with kSERVEEndKey.
TEST(ServeTelnetTest, HostileInputEndsOnlyThatSession) {
  struct HostileCase {
    const char* description;
    std::string bytes;
    std::string quit;  // why the session ends ("": it does not)
  };
  const HostileCase cases[] = {
      {"garbage without IAC", "\x01\x02\x80\x90zzz", ""},
      {"unknown commands and options",
       kIAC + "\xf1" + kIAC + "\xf6" + kIAC + kDO + "\x63" + kIAC + kWILL +
           "\x27",
       ""},
      {"IAC at the very end", "abc" + kIAC, ""},
      {"endless subnegotiation",
       kIAC + kSB + "\x63" + std::string(40000, 'a'), "malformed telnet"},
      {"IAC and a stray byte inside a subnegotiation",
       kIAC + kSB + kNAWS + kIAC + "\x01" + kIAC + kSE, "malformed telnet"},
      // the client tries to compress what it sends: never offered
      {"compression started", kIAC + kSB + "\x56" + kIAC + kSE + "zz",
       "malformed telnet"},
      {"Interrupt Process", kIAC + "\xf4", kSERVEEndKey},
      {"End of File", kIAC + "\xec", kSERVEEndKey},
      {"q among garbage", "\x01\x02q\x03", kSERVEEndKey},
  };
  for (const HostileCase& c : cases) {
    SCOPED_TRACE(c.description);
    // Each row gets its own session; no other session exists here, so the test shows the ending is
    // per session through quit alone.
    Telnet session;
    session.Receive(c.bytes);
    EXPECT_EQ(session.Quit(), c.quit);
  }
}

// In the probing phase input bytes are collected as terminal answers, not read as keys. The buffer
// stops at kSERVEMaxCollected, and bytes that arrive after that are lost.
TEST(ServeTelnetTest, ProbeAnswersAreCollectedWithinTheirBuffer) {
  Telnet session;
  session.session.phase = SERVEPhase::kProbing;
  // The answer "\033[?2026;2$y" is 11 bytes, so the buffer holds it and kSERVEMaxCollected minus
  // 11 q's.
  session.Receive("\033[?2026;2$y" + std::string(1000, 'q'));
  EXPECT_EQ(session.session.collected.size(), kSERVEMaxCollected);
  EXPECT_EQ(session.Quit(), "") << "answers are not keys";
  TTYReplies replies = {};
  // Dropped in full, which is why attributesSeen stays false below.
  session.Receive("\033[?62;c");  // dropped: the buffer is full
  TTYScanReplies(session.session.collected.data(),
                  session.session.collected.size(), true, &replies);
  EXPECT_TRUE(TTYSyncSupported(replies));
  EXPECT_FALSE(replies.attributesSeen);
  // The q's come back as keys, the 11 answer bytes having been taken as the mode 2026 reply.
  EXPECT_EQ(replies.keys, std::string(kSERVEMaxCollected - 11, 'q'));
}

// Data is written as telnet NVT text: a 0xff byte is doubled so it is not read as IAC, and a CR
// not followed by LF gets a NUL after it, even at the very end. CR LF and a lone LF pass through.
TEST(ServeTelnetTest, DataIsEscapedAsNvt) {
  struct EscapeCase {
    const char* description;
    std::string in, out;
  };
  const EscapeCase cases[] = {
      {"plain", "\033[1;1Hab", "\033[1;1Hab"},
      {"IAC doubled", "a\xff" "b\xff", "a\xff\xff" "b\xff\xff"},
      {"bare CR gets NUL", "a\rb", std::string("a\r\0b", 4)},
      {"CR at the end gets NUL", "a\r", std::string("a\r\0", 3)},
      {"CR LF stays", "a\r\nb", "a\r\nb"},
      {"LF alone stays", "a\nb", "a\nb"},
  };
  for (const EscapeCase& c : cases) {
    SCOPED_TRACE(c.description);
    // Starting from "x" shows that SERVEEscapeData appends to out rather than replacing it.
    std::string out = "x";
    SERVEEscapeData(c.in.data(), c.in.size(), &out);
    EXPECT_EQ(out, "x" + c.out);
  }
}

// ---- Terminal types ----------------------------------------------------------

// No verdict of SERVECapsOf's: it must set one.
constexpr SERVETypeVerdict kNoVerdict = static_cast<SERVETypeVerdict>(0xff);

// Type names may hold letters, digits, '.', '_', '+' and '-', but may not be empty or begin with a
// dot; slash, space, backslash, semicolon and non-ASCII bytes are refused. Lookups ignore case and
// return one shared record per type, the xterm record holding terminfo's cursor-addressing string.
TEST(ServeTerminalTypesTest, TypesAreCheckedLowerCasedAndKept) {
  for (const char* good : {"xterm", "xterm-256color", "vt100", "a.b_c+d-e"}) {
    EXPECT_TRUE(SERVETypeAcceptable(good)) << good;
  }
  for (const char* bad : {"", ".hidden", "x/y", "x y", "x\\y", "x\xc3\xa9",
                          "x;y"}) {
    EXPECT_FALSE(SERVETypeAcceptable(bad)) << bad;
  }
  const auto xterm = SERVECapsOf("xterm-256color");
  ASSERT_NE(xterm, nullptr);
  EXPECT_EQ(SERVECapsOf("XTERM-256COLOR"), xterm) << "one record per type";
  EXPECT_EQ(xterm->name, "xterm-256color");
  EXPECT_EQ(xterm->caps.moveTo, "\033[%i%p1%d;%p2%dH");
  struct VerdictCase {
    const char* description;
    const char* type;
    SERVETypeVerdict verdict;
  };
  // A name that is refused is never looked up and counts as kUnknown, like a type terminfo lacks.
  // "dumb" is found but has no cursor addressing, so it gets its own verdict.
  const VerdictCase verdicts[] = {
      {"known", "vt100", SERVETypeVerdict::kKnown},
      {"known, in capitals", "VT100", SERVETypeVerdict::kKnown},
      {"known, cached", "xterm-256color", SERVETypeVerdict::kKnown},
      {"not in terminfo", "no-such-terminal-type", SERVETypeVerdict::kUnknown},
      {"never looked up", "../xterm", SERVETypeVerdict::kUnknown},
      {"no cursor addressing", "dumb", SERVETypeVerdict::kNoCursor},
  };
  for (const VerdictCase& c : verdicts) {
    SCOPED_TRACE(c.description);
    // Starting from kNoVerdict makes a call that sets no verdict fail the check.
    SERVETypeVerdict verdict = kNoVerdict;
    const auto caps = SERVECapsOf(c.type, &verdict);
    EXPECT_EQ(verdict, c.verdict);
    // Only a known type comes with caps; every other verdict returns null.
    EXPECT_EQ(caps != nullptr, c.verdict == SERVETypeVerdict::kKnown);
  }
  // The ANSI set is built once and the same pointer is returned on every call.
  EXPECT_EQ(SERVEAnsiCaps(), SERVEAnsiCaps()) << "made once";
  EXPECT_EQ(SERVEAnsiCaps()->name, "ansi");
}

// With every descriptor in use, types are still looked up, through the
// one kept in reserve, and come to what they are; with none to be had at
// all, not even the reserved one once freed, a type is not known, but
// never taken for unknown. Each shortage in a child process.
TEST(ServeTerminalTypesTest, OutOfDescriptorsAKnownTypeNeverLooksUnknown) {
  // Under sanitizers the descriptor counts this test depends on do not hold, so it is skipped.
  if (serve_support::kSanitizerNeedsDescriptors) {
    GTEST_SKIP() << "the sanitizers need descriptors of their own";
  }
  struct ShortCase {
    const char* description;
    const char* type;  // looked up for the first time
    SERVETypeVerdict verdict;
  };
  struct Shortage {
    const char* description;
    // The soft limit the child sets on open files before using up every descriptor below it.
    rlim_t limit;  // on open files, then used up
    std::vector<ShortCase> cases;
  };
  const Shortage shortages[] = {
      {"every descriptor in use, one kept in reserve",
       64,
       {{"known", "vt52", SERVETypeVerdict::kKnown},
        {"known, the reserve kept again", "linux", SERVETypeVerdict::kKnown},
        {"not in terminfo", "no-such-terminal-type",
         SERVETypeVerdict::kUnknown},
        {"no cursor addressing", "dumb", SERVETypeVerdict::kNoCursor}}},
      // a limit below every descriptor open: the reserved one, once
      // closed for a lookup, cannot be had again
      {"none to be had",
       3,
       {{"looked up without a descriptor", "linux",
         SERVETypeVerdict::kNoDescriptor},
        {"no reserve kept since", "vt52", SERVETypeVerdict::kNoDescriptor},
        {"never looked up", "../vt52", SERVETypeVerdict::kUnknown}}},
  };
  for (const Shortage& shortage : shortages) {
    SCOPED_TRACE(shortage.description);
    const std::vector<ShortCase>& cases = shortage.cases;
    // Each shortage runs in a child so the lowered limit and the used-up descriptors never reach
    // the test process. The child reports through its exit status alone.
    const pid_t child = fork();
    if (child == 0) {
      // The reserve is taken while descriptors are still free; exit status 100 marks that this
      // failed.
      if (!SERVEReserveDescriptor()) _exit(100);
      rlimit limit = {};
      getrlimit(RLIMIT_NOFILE, &limit);
      limit.rlim_cur = shortage.limit;
      if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(101);
      // Opens /dev/null until open fails, leaving no free descriptor but the reserve. None are
      // closed, as the child only exits after the checks.
      while (open("/dev/null", O_RDONLY) >= 0) {
      }
      for (size_t i = 0; i < cases.size(); ++i) {
        SERVETypeVerdict verdict = kNoVerdict;
        SERVECapsOf(cases[i].type, &verdict);
        // The exit status is the failing row's index plus 1; 0 means every row gave its verdict.
        // _exit is used so the child runs none of the parent's exit handlers.
        if (verdict != cases[i].verdict) _exit(int(i) + 1);
      }
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    const size_t failed = size_t(WEXITSTATUS(status));
    // A status from 1 to the row count names the failing row; any other nonzero status, such as
    // 100 or 101, is reported as a set-up failure.
    EXPECT_EQ(failed, 0u) << (failed > 0 && failed <= cases.size()
                                  ? cases[failed - 1].description
                                  : "set-up failed");
  }
}

// SERVEEnterBytes is what a session sends first and SERVELeaveBytes what it sends last, given the
// screen's rows. Without an alternate screen, leaving moves to the first column of the last row,
// 24 here, and starts a new line.
TEST(ServeTerminalTypesTest, SessionsBeginAndEndWithTheTypesStrings) {
  // A terminal with one string of a pair only: the other is never sent.
  SERVECaps halfPairs = {TTYAnsiCaps(), "half"};
  halfPairs.caps.cursorShown.clear();
  halfPairs.caps.enterAlternate = "\033[?1049h";
  struct SessionCase {
    const char* description;
    std::shared_ptr<const SERVECaps> caps;
    std::string enter, leave;  // on a screen of 24 rows
  };
  const SessionCase cases[] = {
      {"xterm: alternate screen, cursor hidden",
       SERVECapsOf("xterm-256color"), "\033[?1049h\033[22;0;0t\033[?25l",
       "\033(B\033[m\033[?12l\033[?25h\033[?1049l\033[23;0;0t"},
      // terminfo's sgr0 holds a delay ("$<2>"), taken out; no civis, no
      // alternate screen: a new line below the last row
      {"vt100: padding taken out", SERVECapsOf("vt100"), "",
       "\033[m\017\033[24;1H\r\n"},
      {"the ANSI set", SERVEAnsiCaps(), "\033[?25l",
       "\033[0m\033[?25h\033[24;1H\r\n"},
      {"civis without cnorm, smcup without rmcup",
       std::make_shared<const SERVECaps>(halfPairs), "",
       "\033[0m\033[24;1H\r\n"},
  };
  for (const SessionCase& c : cases) {
    SCOPED_TRACE(c.description);
    ASSERT_NE(c.caps, nullptr);
    EXPECT_EQ(SERVEEnterBytes(*c.caps), c.enter);
    EXPECT_EQ(SERVELeaveBytes(*c.caps, 24), c.leave);
  }
}

// ---- Shared frames -------------------------------------------------------------

// The scene, entered, and the frames' groups over its canvas.
class ServeFramesTest : public testing::Test {
 protected:
  // SERVEFramesInit takes the canvas the scene set-up made, so the scene is set up and its loop
  // entered first.
  void SetUp() override {
    DEMOInitScene(kDEMOScrollTextWindowed);
    DEMOEnterLoop();
    SERVEFramesInit(&frames_, DEMOSceneState()->canvas);
  }

  // The next frame composed.
  void Step() {
    // The scene advances its canvas first; SERVEFrameComposed then marks a new frame for the
    // groups to encode.
    DEMONextFrame(nullptr);
    SERVEFrameComposed(&frames_);
  }

  // The groups of viewers, their encodings and the count of encodings made; every test here leaves
  // each group it joins.
  SERVEFrames frames_;
};

// The default view without the line of keys.
const SERVELook kPlain = {kTTYViewStart, false};

// Viewers with the same size, caps, flag and look share one group, and each frame is encoded once
// per group and starting shot. The "other" group differs only in the flag that, per the checks
// below, decides whether frames begin with mode 2026.
TEST_F(ServeFramesTest, ViewersAtTheSameFrameShareOneEncoding) {
  const auto xterm = SERVECapsOf("xterm-256color");
  ASSERT_NE(xterm, nullptr);
  SERVEGroup* a = SERVEJoin(&frames_, 80, 60, xterm, true, kPlain);
  SERVEGroup* b = SERVEJoin(&frames_, 80, 60, xterm, true, kPlain);
  SERVEGroup* other = SERVEJoin(&frames_, 80, 60, xterm, false, kPlain);
  SERVEGroup* smaller = SERVEJoin(&frames_, 40, 20, xterm, true, kPlain);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, other);
  EXPECT_NE(a, smaller);
  EXPECT_EQ(frames_.groups.size(), 3u);

  Step();
  // A null starting shot asks for a full drawing from a blank screen.
  const auto first = SERVEBytesFor(&frames_, a, nullptr);
  EXPECT_EQ(SERVEBytesFor(&frames_, b, nullptr), first) << "made once";
  // Only the probe's answers put frames in mode 2026.
  EXPECT_EQ(first->bytes.rfind(kTTYSyncModeBegin, 0), 0u);
  EXPECT_EQ(SERVEBytesFor(&frames_, other, nullptr)->bytes.find("\033[?2026"),
            std::string::npos);
  Step();
  // Two viewers that got the first frame, one that skipped it.
  const auto next = SERVEBytesFor(&frames_, a, first->target);
  EXPECT_EQ(SERVEBytesFor(&frames_, a, first->target), next);
  const auto redraw = SERVEBytesFor(&frames_, a, nullptr);
  EXPECT_NE(redraw, next);
  EXPECT_EQ(redraw->target, next->target) << "one picture per frame";
  EXPECT_LT(next->bytes.size(), redraw->bytes.size()) << "only changes";
  // A shot of another size counts as none: the full redraw.
  const auto fromSmall =
      SERVEBytesFor(&frames_, a, SERVEBytesFor(&frames_, smaller, nullptr)->target);
  EXPECT_EQ(fromSmall, redraw);
  // Five encodings, since the second call for "a from smaller's shot" reuses the redraw rather
  // than making another.
  EXPECT_EQ(frames_.encodings, 5)
      << "first, other's, next, redraw, smaller's own";

  // A group lives while any member is left; b's leaving empties the list.
  SERVELeave(&frames_, smaller);
  SERVELeave(&frames_, other);
  SERVELeave(&frames_, a);
  EXPECT_EQ(frames_.groups.size(), 1u) << "b's member keeps it";
  SERVELeave(&frames_, b);
  EXPECT_TRUE(frames_.groups.empty());
}

// The bytes are fed to a modelled terminal filled with '#' at first, so any cell a frame fails to
// draw shows up. After each frame the screen must match the picture the shot holds.
TEST_F(ServeFramesTest, BytesLeaveTheFittedPictureOnTheScreen) {
  struct SizeCase {
    const char* description;
    int columns, rows;
    const char* type;  // null: the ANSI set
  };
  const SizeCase cases[] = {
      {"80 x 60 xterm", 80, 60, "xterm-256color"},
      {"120 x 40 xterm", 120, 40, "xterm-256color"},
      {"40 x 20 ANSI", 40, 20, nullptr},
  };
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(c.description);
    const auto caps =
        c.type != nullptr ? SERVECapsOf(c.type) : SERVEAnsiCaps();
    ASSERT_NE(caps, nullptr);
    SERVEGroup* group =
        SERVEJoin(&frames_, c.columns, c.rows, caps, true, kPlain);
    TermModel screen(c.columns, c.rows, '#');
    // The shot the modelled screen now shows; null before the first frame, so that frame is a full
    // drawing.
    std::shared_ptr<const SERVEShot> shown;
    // Frames taken one after another, and one skipped.
    for (int k = 0; k < 4; ++k) {
      Step();
      // Frame 2 is composed but not sent, so frame 3 is encoded from frame 1's shot, two frames
      // behind.
      if (k == 2) continue;
      const auto bytes = SERVEBytesFor(&frames_, group, shown);
      screen.Feed(bytes->bytes);
      shown = bytes->target;
      const TTYPicture& picture = shown->picture;
      for (int r = 0; r < c.rows; ++r) {
        std::string expected(picture.cells.data() + r * c.columns,
                             size_t(c.columns));
        std::string seen = screen.lines[size_t(r)];
        // Without a way to keep the bottom-right cell from scrolling, the
        // ANSI set leaves it out (blank after the clear).
        if (c.type == nullptr && r + 1 == c.rows) {
          expected.pop_back();
          seen.pop_back();
        }
        EXPECT_EQ(seen, expected) << "frame " << k << " row " << r;
      }
    }
    // Three frames were sent, frames 0, 1 and 3, and each opened mode 2026 once.
    EXPECT_EQ(screen.syncBegins, 3);
    SERVELeave(&frames_, group);
  }
}

TEST_F(ServeFramesTest, LooksGroupViewersAndShowTheirPictures) {
  // 80 x 24 viewers: following ones share, whatever their keys did before
  // Home; a moved view, the whole canvas and the line of keys each make
  // their own picture; a moved view beyond the canvas counts as brought
  // within it.
  const auto xterm = SERVECapsOf("xterm-256color");
  ASSERT_NE(xterm, nullptr);
  // Views with the same settings grouped together: a following view shares with kPlain whatever
  // its offsets, a view beyond the canvas joins the one at 0,12, and a whole-canvas view ignores
  // its offsets and flag. The line of keys gives a fourth group.
  TTYView homed = {kTTYViewCells, true, 17, 3};
  TTYView moved = {kTTYViewCells, false, 0, 12};
  TTYView movedFar = {kTTYViewCells, false, 40, 12};
  TTYView whole = {kTTYViewWhole, false, 5, 5};
  TTYView wholeToo = {kTTYViewWhole, true, 0, 0};
  SERVEGroup* following = SERVEJoin(&frames_, 80, 24, xterm, true, kPlain);
  EXPECT_EQ(SERVEJoin(&frames_, 80, 24, xterm, true, {homed, false}),
            following);
  SERVEGroup* at12 = SERVEJoin(&frames_, 80, 24, xterm, true, {moved, false});
  EXPECT_NE(at12, following);
  EXPECT_EQ(SERVEJoin(&frames_, 80, 24, xterm, true, {movedFar, false}), at12);
  SERVEGroup* fitted =
      SERVEJoin(&frames_, 80, 24, xterm, true, {whole, false});
  EXPECT_EQ(SERVEJoin(&frames_, 80, 24, xterm, true, {wholeToo, false}),
            fitted);
  SERVEGroup* helped =
      SERVEJoin(&frames_, 80, 24, xterm, true, {kTTYViewStart, true});
  EXPECT_EQ(frames_.groups.size(), 4u);

  const SCR* canvas = DEMOSceneState()->canvas;
  // Seventy frames are composed; the expected pictures below use 69, the last of them counted from
  // 0.
  for (int k = 0; k < 70; ++k) Step();  // past the first lap
  struct PictureCase {
    const char* description;
    SERVEGroup* group;
    TTYView view;  // what the picture must show
    bool keysLine;
  };
  const PictureCase cases[] = {
      {"following", following, kTTYViewStart, false},
      {"moved", at12, moved, false},
      {"whole", fitted, whole, false},
      {"following with the line of keys", helped, kTTYViewStart, true},
  };
  for (const PictureCase& c : cases) {
    SCOPED_TRACE(c.description);
    TTYPicture expected = {};
    // The expected picture is what TTYViewShown and TTYPictureShown give for the same view on an
    // 80 x 24 screen.
    TTYPictureShown(canvas, TTYViewShown(c.view, canvas, 69, 80, 24),
                     &expected);
    const TTYPicture& picture =
        SERVEBytesFor(&frames_, c.group, nullptr)->target->picture;
    ASSERT_EQ(picture.cells.size(), expected.cells.size());
    // 23 x 80 = 1840 is where the last row starts, so every row above it is compared whole.
    const size_t bottom = 23 * 80;
    EXPECT_TRUE(std::equal(expected.cells.begin(),
                           expected.cells.begin() + bottom,
                           picture.cells.begin()));
    const std::string lastRow(picture.cells.begin() + bottom,
                              picture.cells.end());
    // The line of keys is padded with spaces to 80 columns and replaces the last row only for the
    // group that asked for it; the other groups show the picture's own last row.
    std::string keysLine = kSERVEKeysLine;
    keysLine.resize(80, ' ');
    EXPECT_EQ(lastRow, c.keysLine ? keysLine
                                  : std::string(expected.cells.begin() + bottom,
                                                expected.cells.end()));
  }
}

}  // namespace
