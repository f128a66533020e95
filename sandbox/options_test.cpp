#include "sandbox/options.h"

#include <gtest/gtest.h>

namespace sandbox {
namespace {

TEST(Options, ListenAddressesAndTheirUrls) {
  struct Case {
    std::vector<std::string> args;
    std::string url;  // for port 4000
    std::string listen;
  } cases[] = {
      {{}, "http://127.0.0.1:4000", "127.0.0.1:8077"},
      {{"--listen", "127.0.0.1:0"}, "http://127.0.0.1:4000", "127.0.0.1:0"},
      {{"--listen=[::1]:0"}, "http://[::1]:4000", "[::1]:0"},
      {{"--listen", ":0"}, "http://127.0.0.1:4000", "127.0.0.1:0"},  // no host: loopback
      {{"--listen=:9000"}, "http://127.0.0.1:4000", "127.0.0.1:9000"},
      {{"--listen", "[::]:0"}, "http://[::]:4000", "[::]:0"},
      {{"--listen", "localhost:8080", "--tls-cert", "c", "--tls-key", "k"},
       "https://localhost:4000",
       "localhost:8080"},
      {{"--listen", "127.0.0.1:1", "--listen", "127.0.0.1:2"},
       "http://127.0.0.1:4000",
       "127.0.0.1:2"},  // the later wins
  };
  for (const Case& c : cases) {
    auto options = parseOptions(c.args);
    ASSERT_TRUE(options.ok()) << options.failure().message;
    EXPECT_EQ(baseUrl(*options, 4000), c.url);
    EXPECT_EQ(listenAddress(*options), c.listen);
  }
}

TEST(Options, SwitchesAndValues) {
  auto options =
      parseOptions({"--db=f.sqlite", "--quiet", "--exit-on-stdin-eof", "-h", "--version"});
  ASSERT_TRUE(options.ok()) << options.failure().message;
  EXPECT_EQ(options->db, "f.sqlite");
  EXPECT_TRUE(options->quiet && options->exitOnStdinEof && options->help && options->version);
  EXPECT_EQ(parseOptions({})->db, ":memory:");
}

// Each error is one line that says what is wrong; a mistyped flag names
// the flag meant.
TEST(Options, BadCommandLinesAreExplainedInOneLine) {
  struct Case {
    std::vector<std::string> args;
    const char* error;
  } cases[] = {
      {{"--listen"}, "--listen needs a value (HOST:PORT)"},
      {{"--listen", "8080"}, "--listen needs HOST:PORT (or :PORT), got \"8080\""},
      {{"--listen", "127.0.0.1:65536"},
       "--listen needs a port from 0 to 65535, got \"127.0.0.1:65536\""},
      {{"--listen", "127.0.0.1:8x"}, "--listen needs a port from 0 to 65535, got \"127.0.0.1:8x\""},
      {{"--listen", "::1:80"},
       "--listen needs an IPv6 host in brackets, as [::1]:PORT, got \"::1:80\""},
      {{"--db", ""}, "--db needs a file name"},
      {{"--tls-cert", "c"}, "--tls-cert and --tls-key go together"},
      {{"--tls-key="}, "--tls-key needs a file name"},
      {{"--quiet=yes"}, "--quiet takes no value, got \"--quiet=yes\""},
      {{"--lisen", "1"}, "unknown flag \"--lisen\"; did you mean --listen?"},
      {{"--tls"}, "unknown flag \"--tls\"; did you mean --tls-cert?"},  // a beginning
      {{"-listen"}, "unknown flag \"-listen\"; did you mean --listen?"},
      {{"--qiuet"}, "unknown flag \"--qiuet\"; did you mean --quiet?"},
      {{"--port", "1"}, "unknown flag \"--port\""},
      {{"-x"}, "unknown flag \"-x\""},
      {{"--"}, "unknown flag \"--\""},
      {{"serve"}, "klv-sandbox takes no arguments, got \"serve\""},
      {{"--db", "f", "\x1b[2J"}, "klv-sandbox takes no arguments, got \"\\x1b[2J\""},
  };
  for (const Case& c : cases) {
    auto options = parseOptions(c.args);
    ASSERT_FALSE(options.ok()) << c.args[0];
    EXPECT_EQ(options.failure().message, c.error);
  }
}

// The help lists every flag of the table with its value and default, in
// lines of at most 80 columns.
TEST(Options, HelpWalksTheFlagTable) {
  std::string help = helpText();
  EXPECT_TRUE(help.starts_with("Usage: klv-sandbox [flags]\n\nA local stand-in")) << help;
  size_t at = help.find("\nFlags:\n");
  ASSERT_NE(at, std::string::npos);
  for (const Flag& flag : flags()) {
    std::string written = "--" + std::string(flag.name);
    if (!flag.value.empty()) written += " " + std::string(flag.value);
    EXPECT_NE(help.find(written, at), std::string::npos) << written;
    if (!flag.defaultText.empty()) {
      EXPECT_NE(help.find("(default " + std::string(flag.defaultText) + ")", at), std::string::npos)
          << flag.name;
    }
  }
  EXPECT_NE(help.find("  -h, --help "), std::string::npos);
  size_t start = 0;
  while (start < help.size()) {
    size_t end = help.find('\n', start);
    EXPECT_LE(end - start, 80u) << help.substr(start, end - start);
    start = end + 1;
  }
}

}  // namespace
}  // namespace sandbox
