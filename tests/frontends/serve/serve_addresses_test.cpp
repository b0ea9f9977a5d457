// Listening addresses as written, and their resolution.
#include <gtest/gtest.h>
#include <sys/socket.h>  // AF_INET, AF_INET6

#include <string>
#include <vector>

#include "frontends/serve/serve_addresses.h"

namespace {

TEST(ServeAddressesTest, ReadsTheFormsPeopleWrite) {
  struct Good {
    const char* description;
    const char* text;
    const char* host;  // as kept: "" for every address
    int32_t port;
    const char* readBack;  // SERVEListenText
  };
  const Good cases[] = {
      {"a port alone: loopback", "2323", "127.0.0.1", 2323,
       "127.0.0.1:2323"},
      {"a colon and a port: every address", ":2323", "", 2323, ":2323"},
      {"a host name", "localhost:2323", "localhost", 2323, "localhost:2323"},
      {"a longer host name", "viewers-1.example_net.org:0",
       "viewers-1.example_net.org", 0, "viewers-1.example_net.org:0"},
      {"IPv6 loopback", "[::1]:2323", "::1", 2323, "[::1]:2323"},
      {"IPv6 mapped IPv4", "[::ffff:1.2.3.4]:7", "::ffff:1.2.3.4", 7,
       "[::ffff:1.2.3.4]:7"},
      {"IPv4 wildcard", "0.0.0.0:2323", "0.0.0.0", 2323, "0.0.0.0:2323"},
      {"IPv4 loopback, highest port", "127.0.0.1:65535", "127.0.0.1", 65535,
       "127.0.0.1:65535"},
      {"port 0 alone", "0", "127.0.0.1", 0, "127.0.0.1:0"},
  };
  for (const Good& c : cases) {
    SCOPED_TRACE(c.description);
    // The result is zeroed in each pass, so a field left unset cannot carry over from an earlier
    // case.
    SERVEListenAddress address = {};
    ASSERT_TRUE(SERVEReadListenAddress(c.text, &address));
    EXPECT_STREQ(address.host, c.host);
    EXPECT_EQ(address.port, c.port);
    // The text is rebuilt from host and port, with the brackets restored around IPv6 hosts.
    EXPECT_EQ(SERVEListenText(address), c.readBack);
  }
}

TEST(ServeAddressesTest, RefusesWhatIsNoAddressAndLeavesItsResultAlone) {
  struct Bad {
    const char* description;
    const char* text;
  };
  // A name of exactly kSERVEHostBytes characters is refused, so an accepted host must be shorter
  // than that.
  const std::string longName(kSERVEHostBytes, 'a');
  const std::string tooLong = longName + ":1";
  const Bad cases[] = {
      {"empty", ""},                      // nothing at all
      {"a colon alone", ":"},             // no port
      {"a name without a port", "localhost"},
      {"a name and a colon", "localhost:"},
      {"a port too large", "65536"},
      {"a port too large after a name", "localhost:65536"},
      {"a signed port", "127.0.0.1:+23"},
      {"a negative port alone", "-1"},
      {"letters for a port", "localhost:telnet"},
      {"bare IPv6", "::1:2323"},          // IPv6 needs its brackets
      {"IPv6 without a port", "[::1]"},
      {"IPv6 with no colon before the port", "[::1]2323"},
      {"an unclosed bracket", "[::1:2"},
      {"IPv4 in brackets", "[127.0.0.1]:1"},  // brackets are for IPv6
      {"a short dotted address", "1.2.3:4"},  // not a whole IPv4 address
      {"an IPv4 byte over 255", "127.0.0.256:1"},
      {"a space in the name", "local host:1"},
      {"a name beginning with a dot", ".local:1"},
      {"a name beginning with a dash", "-local:1"},
      {"a name too long", tooLong.c_str()},
      {"no text", nullptr},
  };
  for (const Bad& c : cases) {
    SCOPED_TRACE(c.description);
    // The sentinel values expose any partial write. Every refusal, including nullptr text, must
    // leave both host and port untouched.
    SERVEListenAddress address = {"sentinel", 42};
    EXPECT_FALSE(SERVEReadListenAddress(c.text, &address));
    EXPECT_STREQ(address.host, "sentinel");
    EXPECT_EQ(address.port, 42);
  }
}

// The addresses as text, in order.
std::vector<std::string> Texts(const std::vector<SERVEAddress>& addresses) {
  // The texts come out in the same order as the addresses.
  std::vector<std::string> texts;
  for (const SERVEAddress& address : addresses) {
    texts.push_back(SERVEAddressText(address));
  }
  return texts;
}

TEST(ServeAddressesTest, ResolvesLiteralsTheWildcardAndNames) {
  struct Resolved {
    const char* description;
    const char* text;
    std::vector<std::string> addresses;
    bool dualStack;  // of the first
  };
  // ":7" and "[::]:7" produce the same text, and dualStack is the only difference: true for the
  // every-address form, false for the explicit IPv6 wildcard. "23" resolves to IPv4 loopback only.
  const Resolved cases[] = {
      {"IPv4 literal", "10.0.0.1:80", {"10.0.0.1:80"}, false},
      {"IPv6 literal", "[::1]:7", {"[::1]:7"}, false},
      {"IPv6 wildcard: IPv6 only", "[::]:7", {"[::]:7"}, false},
      {"every address: one socket for both", ":7", {"[::]:7"}, true},
      {"a port alone", "23", {"127.0.0.1:23"}, false},
  };
  for (const Resolved& c : cases) {
    SCOPED_TRACE(c.description);
    SERVEListenAddress written = {};
    ASSERT_TRUE(SERVEReadListenAddress(c.text, &written));
    std::vector<SERVEAddress> addresses;
    std::string problem;
    ASSERT_TRUE(SERVEResolve(written, &addresses, &problem)) << problem;
    EXPECT_EQ(Texts(addresses), c.addresses);
    EXPECT_EQ(addresses[0].dualStack, c.dualStack);
  }
}

TEST(ServeAddressesTest, NamesResolveToTheirLoopbackAddressesOnce) {
  SERVEListenAddress written = {};
  ASSERT_TRUE(SERVEReadListenAddress("localhost:2323", &written));
  std::vector<SERVEAddress> addresses;
  std::string problem;
  ASSERT_TRUE(SERVEResolve(written, &addresses, &problem)) << problem;
  // The vector must be non-empty before texts are indexed below.
  ASSERT_FALSE(addresses.empty());
  const std::vector<std::string> texts = Texts(addresses);
  for (size_t i = 0; i < texts.size(); ++i) {
    SCOPED_TRACE(texts[i]);
    // IPv4 may be any 127.x address, but IPv6 must be exactly ::1.
    EXPECT_TRUE(texts[i].rfind("127.", 0) == 0 || texts[i] == "[::1]:2323")
        << "not a loopback address";
    // The text from the last colon on must be ":2323". Taking the last colon also works for
    // bracketed IPv6, where it sits just before the port.
    EXPECT_EQ(texts[i].substr(texts[i].rfind(':')), ":2323");
    EXPECT_FALSE(addresses[i].dualStack);
    // Each text is compared with every earlier one, so the same address must not appear twice.
    for (size_t j = 0; j < i; ++j) EXPECT_NE(texts[j], texts[i]);
  }
}

TEST(ServeAddressesTest, ANameThatDoesNotResolveSaysWhy) {
  // .invalid is reserved never to resolve.
  SERVEListenAddress written = {};
  ASSERT_TRUE(SERVEReadListenAddress("nosuch.invalid:2323", &written));
  // The vector starts with one element, showing that a failed resolve empties the output rather
  // than leaving old entries.
  std::vector<SERVEAddress> addresses(1);
  std::string problem;
  EXPECT_FALSE(SERVEResolve(written, &addresses, &problem));
  EXPECT_TRUE(addresses.empty());
  // The reason for the failure must be filled in.
  EXPECT_FALSE(problem.empty());
}

}  // namespace
