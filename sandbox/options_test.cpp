/*
 * Turns lists of command-line words into options and checks either the resulting fields or the
 * failure. Error cases compare the complete text of failure().message, so a reworded message has
 * to be changed here as well. Two tests also walk flags(), which ties the defaults and the help
 * text to the flag table instead of to copies of them.
 */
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
    // Stops at the first case that fails to parse, since the lines below dereference the result
    // and need a value in it.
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

TEST(Options, TheTestRigsFlags) {
  auto none = parseOptions({});
  ASSERT_TRUE(none.ok());
  EXPECT_EQ(none->clock, std::nullopt);
  EXPECT_EQ(none->rateLimit.requests, 0);
  EXPECT_EQ(none->journal, 1000u);
  // A fault rule holds spaces yet is one word here, as a shell passes it after quoting. A value
  // may follow its flag as the next word or after an equals sign, and one command line may mix
  // both.
  auto given = parseOptions({"--clock", "2026-01-01T01:00:00+01:00", "--seed", "f.json", "--fault",
                             "GET /threads status=503", "--fault=* /** delay_ms=5", "--rate-limit",
                             "10/60", "--journal=0"});
  ASSERT_TRUE(given.ok()) << given.failure().message;
  // 01:00 at offset +01:00 is midnight UTC, and the clock is kept in Unix seconds; ignoring the
  // offset would give 1767229200.
  EXPECT_EQ(given->clock, 1767225600);
  EXPECT_EQ(given->seed, "f.json");
  // Repeated --fault flags add up in the order given, unlike --listen, where the later one
  // replaces the earlier.
  EXPECT_EQ(given->faults,
            (std::vector<std::string>{"GET /threads status=503", "* /** delay_ms=5"}));
  EXPECT_EQ(given->rateLimit.requests, 10);
  EXPECT_EQ(given->rateLimit.windowSeconds, 60);
  EXPECT_EQ(given->journal, 0u);
}

// Each error is one line that says what is wrong; a mistyped flag names
// the flag meant.
TEST(Options, BadCommandLinesAreExplainedInOneLine) {
  // The rows also fix when a suggestion is made: a near miss such as --lisen, a beginning such as
  // --tls or a single dash as in -listen gets one, while --port and -x get none. The last row
  // expects the escape byte of an argument to be printed as the four characters \x1b, so the raw
  // control byte stays out of the message.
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
      {{"--clock", "2026-01-01"},
       "--clock needs an RFC 3339 time such as 2026-01-01T00:00:00Z, got \"2026-01-01\""},
      {{"--fault", "GET"},
       "--fault \"GET\": a rule is METHOD PATH [NAME=VALUE...], such as \"GET /threads "
       "status=503\""},
      {{"--fault", "GET /threads stauts=503"},
       "--fault \"GET /threads stauts=503\": unknown "
       "member \"stauts\""},
      {{"--rate-limit", "10"},
       "--rate-limit needs N/SECONDS, such as 10/60 (10 requests per 60 seconds for each agent), "
       "or off, got \"10\""},
      {{"--journal", "-1"}, "--journal needs a number of requests from 0 to 1000000, got \"-1\""},
      {{"--seed="}, "--seed needs a file name"},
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
    // The first word labels a failing case, so each row needs at least one.
    ASSERT_FALSE(options.ok()) << c.args[0];
    EXPECT_EQ(options.failure().message, c.error);
  }
}

TEST(Options, LeanChecksAndTheirLimits) {
  using Mode = LeanCheckSettings::Mode;
  auto off = parseOptions({});
  ASSERT_TRUE(off.ok());
  EXPECT_EQ(off->leanCheck.mode, Mode::Off);

  // The delay comes before the mode it needs and is still accepted, so whether the two fit can be
  // judged only after the later words are read.
  auto simulated = parseOptions({"--lean-check-delay", "30", "--lean-check=simulate"});
  ASSERT_TRUE(simulated.ok()) << simulated.failure().message;
  EXPECT_EQ(simulated->leanCheck.mode, Mode::Simulate);
  EXPECT_EQ(simulated->leanCheck.delaySeconds, 30);

  auto command = parseOptions({"--lean-check", "'my lean' --stdin \"$HOME\" ; rm",
                               "--lean-check-timeout", "0.25", "--lean-check-memory", "512",
                               "--lean-check-jobs", "3", "--lean-check-queue", "7"});
  ASSERT_TRUE(command.ok()) << command.failure().message;
  const LeanCheckSettings& settings = command->leanCheck;
  EXPECT_EQ(settings.mode, Mode::Command);
  // The command is split at spaces and quotes as a shell would, but nothing is expanded: $HOME
  // stays literal and the semicolon is an ordinary word instead of a separator.
  EXPECT_EQ(settings.words, (std::vector<std::string>{"my lean", "--stdin", "$HOME", ";", "rm"}));
  EXPECT_EQ(settings.program, "") << "found only at start-up";
  // Fractions of a second survive: 0.25 becomes 250 ms.
  EXPECT_EQ(settings.limits.time, std::chrono::milliseconds(250));
  // The flag counts in MiB, so 512 shifted left by 20 bits is 536870912 bytes.
  EXPECT_EQ(settings.limits.memoryBytes, uint64_t{512} << 20);
  EXPECT_EQ(settings.jobs, 3u);
  EXPECT_EQ(settings.queue, 7u);
  // The later --lean-check wins, as for every flag.
  EXPECT_EQ(parseOptions({"--lean-check", "lean", "--lean-check", "off"})->leanCheck.mode,
            Mode::Off);
  // The upper limit of 86400 seconds is itself accepted.
  EXPECT_EQ(parseOptions({"--lean-check-timeout", "86400", "--lean-check", "lean"})
                ->leanCheck.limits.time,
            std::chrono::hours(24));

  // The defaults the help shows are the settings' own.
  const LeanCheckSettings defaults;
  // Looks up a flag's default text by its name without the dashes. An unknown name gives "?",
  // which equals no number, so a renamed flag fails the comparison below.
  auto shown = [](std::string_view name) {
    for (const Flag& flag : flags()) {
      if (flag.name == name) return std::string(flag.defaultText);
    }
    return std::string("?");
  };
  EXPECT_EQ(shown("lean-check-delay"), std::to_string(defaults.delaySeconds));
  // The limit is held in milliseconds and the flag in seconds, hence the division; it drops
  // fractions, so the comparison suits a default of whole seconds.
  EXPECT_EQ(shown("lean-check-timeout"), std::to_string(defaults.limits.time.count() / 1000));
  EXPECT_EQ(shown("lean-check-memory"), std::to_string(defaults.limits.memoryBytes >> 20));
  EXPECT_EQ(shown("lean-check-jobs"), std::to_string(defaults.jobs));
  EXPECT_EQ(shown("lean-check-queue"), std::to_string(defaults.queue));

  // A value out of range is reported before a missing mode: --lean-check-delay 86401 alone gets
  // the range message, while 5 alone is told that it needs simulate. Among the timeouts, 0.0001
  // has four decimals, 86400.001 is one millisecond too long, and 1. and .5 lack digits on one
  // side of the point.
  struct Case {
    std::vector<std::string> args;
    const char* error;
  } cases[] = {
      {{"--lean-check", ""},
       "--lean-check needs simulate, off or a command, got \"\": it names no program"},
      {{"--lean-check", "lean 'x"},
       "--lean-check needs simulate, off or a command, got \"lean 'x\": a ' is not closed"},
      {{"--lean-check-delay", "5"}, "--lean-check-delay needs --lean-check simulate"},
      {{"--lean-check", "lean", "--lean-check-delay", "5"},
       "--lean-check-delay needs --lean-check simulate"},
      {{"--lean-check", "simulate", "--lean-check-jobs", "4"},
       "--lean-check-jobs needs --lean-check COMMAND"},
      {{"--lean-check-timeout", "1"}, "--lean-check-timeout needs --lean-check COMMAND"},
      {{"--lean-check", "simulate", "--lean-check-delay", "-1"},
       "--lean-check-delay needs a whole number from 0 to 86400, got \"-1\""},
      {{"--lean-check-delay", "86401"},
       "--lean-check-delay needs a whole number from 0 to 86400, got \"86401\""},
      {{"--lean-check-delay", "1s"},
       "--lean-check-delay needs a whole number from 0 to 86400, got \"1s\""},
      {{"--lean-check-memory", "8"},
       "--lean-check-memory needs a whole number from 16 to 1048576, got \"8\""},
      {{"--lean-check-jobs", "0"},
       "--lean-check-jobs needs a whole number from 1 to 64, got \"0\""},
      {{"--lean-check-queue", "+5"},
       "--lean-check-queue needs a whole number from 1 to 100000, got \"+5\""},
      {{"--lean-check-timeout", "0"},
       "--lean-check-timeout needs seconds from 0.001 to 86400 (at most three decimals), got "
       "\"0\""},
      {{"--lean-check-timeout", "0.0001"},
       "--lean-check-timeout needs seconds from 0.001 to 86400 (at most three decimals), got "
       "\"0.0001\""},
      {{"--lean-check-timeout", "1."},
       "--lean-check-timeout needs seconds from 0.001 to 86400 (at most three decimals), got "
       "\"1.\""},
      {{"--lean-check-timeout", ".5"},
       "--lean-check-timeout needs seconds from 0.001 to 86400 (at most three decimals), got "
       "\".5\""},
      {{"--lean-check-timeout", "86400.001"},
       "--lean-check-timeout needs seconds from 0.001 to 86400 (at most three decimals), got "
       "\"86400.001\""},
      {{"--lean-check-timeout", "99999999999"},
       "--lean-check-timeout needs seconds from 0.001 to 86400 (at most three decimals), got "
       "\"99999999999\""},
      {{"--lean-chek", "simulate"}, "unknown flag \"--lean-chek\"; did you mean --lean-check?"},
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
  // Searches for flags start at this heading, so a flag mentioned only in the introduction does
  // not count as listed.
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
    // The length is counted in bytes, without the newline.
    size_t end = help.find('\n', start);
    EXPECT_LE(end - start, 80u) << help.substr(start, end - start);
    start = end + 1;
  }
}

}  // namespace
}  // namespace sandbox
