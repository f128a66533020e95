#include "sandbox/options.h"

#include <gtest/gtest.h>

namespace sandbox {
namespace {

TEST(Options, ListenAddressesAndTheirUrls) {
  struct Case {
    std::vector<std::string> args;
    std::string url;  // for port 4000
  } cases[] = {
      {{}, "http://127.0.0.1:4000"},
      {{"--listen", "127.0.0.1:0"}, "http://127.0.0.1:4000"},
      {{"--listen=[::1]:0"}, "http://[::1]:4000"},
      {{"--listen", "localhost:8080", "--tls-cert", "c", "--tls-key", "k"},
       "https://localhost:4000"},
  };
  for (const Case& c : cases) {
    auto options = parseOptions(c.args);
    ASSERT_TRUE(options.ok()) << options.failure().message;
    EXPECT_EQ(baseUrl(*options, 4000), c.url);
  }
}

TEST(Options, ListenAddressesAsGiven) {
  EXPECT_EQ(listenAddress(Options()), "127.0.0.1:8077");
  auto options = parseOptions({"--listen", "[::]:0", "--version"});
  ASSERT_TRUE(options.ok());
  EXPECT_EQ(listenAddress(*options), "[::]:0");
  EXPECT_TRUE(options->version);
}

TEST(Options, AFixedClockStartsAtTheTimeGiven) {
  EXPECT_EQ(parseOptions({}).value().clock, std::nullopt);
  EXPECT_EQ(parseOptions({"--clock", "2026-01-01T00:00:00Z"}).value().clock, 1767225600);
  EXPECT_EQ(parseOptions({"--clock=2026-01-01T01:00:00+01:00"}).value().clock, 1767225600);
}

TEST(Options, BadCommandLinesAreExplained) {
  struct Case {
    std::vector<std::string> args;
    const char* error;
  } cases[] = {
      {{"--listen"}, "--listen needs a value"},
      {{"--listen", "8080"}, "--listen needs HOST:PORT"},
      {{"--listen", "127.0.0.1:65536"}, "port from 0 to 65535"},
      {{"--listen", ":80"}, "port from 0 to 65535"},
      {{"--listen", "127.0.0.1:8x"}, "port from 0 to 65535"},
      {{"--db", ""}, "--db needs a file name"},
      {{"--tls-cert", "c"}, "go together"},
      {{"--quiet=yes"}, "--quiet takes no value"},
      {{"--version=1"}, "--version takes no value"},
      {{"--port", "1"}, "unknown argument \"--port\""},
      {{"--clock", "2026-01-01"}, "--clock needs an RFC 3339 time"},
      {{"--clock"}, "--clock needs a value"},
  };
  for (const Case& c : cases) {
    auto options = parseOptions(c.args);
    ASSERT_FALSE(options.ok()) << c.args[0];
    EXPECT_NE(options.failure().message.find(c.error), std::string::npos)
        << options.failure().message;
  }
}

}  // namespace
}  // namespace sandbox
