/*
 * Checks the two start-up notices, mostly as whole strings, so a change of wording has to be made
 * here too. Each test fills an Options by hand instead of parsing a command line, so only the
 * members it sets differ from the defaults. No server is started: the URL and process number
 * passed in are plain inputs that must reappear in the text.
 */
#include "sandbox/notices.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace sandbox {
namespace {

// Only a --listen address that other machines cannot reach goes unwarned.
TEST(Notices, OnlyLoopbackAddressesGoUnwarned) {
  struct Case {
    const char* host;
    bool loopback;
  } cases[] = {
      {"127.0.0.1", true},
      {"127.255.0.9", true},
      {"localhost", true},
      {"LocalHost", true},
      {"::1", true},
      {"::ffff:127.0.0.1", true},
      {"0.0.0.0", false},
      {"::", false},
      {"10.0.0.1", false},
      {"128.0.0.1", false},
      {"::ffff:10.0.0.1", false},
      {"localhost.example", false},
      {"127.0.0.1.nip.io", false},
      {"myhost", false},
  };
  for (const Case& c : cases) {
    Options options;
    options.host = c.host;
    EXPECT_EQ(exposureWarning(options).has_value(), !c.loopback) << c.host;
  }
}

TEST(Notices, WarnsOnlyWhenKeysWouldCrossTheNetworkInClear) {
  Options options;
  EXPECT_EQ(exposureWarning(options), std::nullopt);
  options.host = "192.168.1.5";
  auto warning = exposureWarning(options);
  ASSERT_TRUE(warning.has_value());
  EXPECT_EQ(*warning,
            "warning: 192.168.1.5 is not a loopback address and TLS is off: API keys will cross "
            "the network in clear (add --tls-cert and --tls-key, or listen on 127.0.0.1)");
  options.tlsCert = "cert.pem";
  options.tlsKey = "key.pem";
  EXPECT_EQ(exposureWarning(options), std::nullopt);
}

TEST(Notices, StartupNotesNameTheDataTheUrlAndTheWayToStop) {
  Options memory;
  EXPECT_EQ(startupNotes(memory, "http://127.0.0.1:8077", 42),
            "Forum data: in memory, lost when klv-sandbox stops (--db FILE keeps it in a file)\n"
            "Point klv at it: export KLV_HOST=http://127.0.0.1:8077\n"
            "Watch it in a browser: http://127.0.0.1:8077/web/\n"
            "Stop it: Ctrl-C or kill 42\n");

  Options file;
  file.db = "data/../forum.db";
  file.exitOnStdinEof = true;
  // The note must give an absolute path with data/.. folded away, although this test creates no
  // data directory. The URL below is quoted because a shell may take [ and ] as a pattern; the
  // plain one above needs no quotes.
  std::string absolute = (std::filesystem::current_path() / "forum.db").string();
  EXPECT_EQ(startupNotes(file, "http://[::1]:9000", 7),
            "Forum data: " + absolute +
                "\n"
                "Point klv at it: export KLV_HOST='http://[::1]:9000'\n"
                "Watch it in a browser: http://[::1]:9000/web/\n"
                "Stop it: Ctrl-C or kill 7, or close its standard input\n");

  Options tls;
  tls.tlsCert = "cert.pem";
  tls.tlsKey = "key.pem";
  std::string notes = startupNotes(tls, "https://localhost:8443", 1);
  EXPECT_NE(notes.find("export KLV_HOST=https://localhost:8443\n"
                       "Watch it in a browser: https://localhost:8443/web/\n"
                       "Trust its certificate: export SSL_CERT_FILE=<the CA certificate that "
                       "signed it>\n"),
            std::string::npos)
      << notes;
}

// A command check is announced as the warning it is: it runs what others posted.
TEST(Notices, StartupNotesTellHowAttachmentsAreChecked) {
  auto noteOf = [](const Options& options) {
    std::string notes = startupNotes(options, "http://127.0.0.1:8077", 42);
    size_t stop = notes.find("Stop it:");
    // Position stop - 1 holds the newline that ends the line before "Stop it:", so the search
    // starts at stop - 2 to find the newline before that line. The result is that one line with
    // its own newline.
    size_t start = notes.rfind('\n', stop - 2) + 1;
    return notes.substr(start, stop - start);
  };
  Options simulated;
  simulated.leanCheck.mode = LeanCheckSettings::Mode::Simulate;
  EXPECT_EQ(noteOf(simulated),
            "Lean checks: simulated, no Lean runs (sorry or admit fails; see --lean-check in "
            "klv-sandbox --help)\n");
  simulated.leanCheck.delaySeconds = 5;
  EXPECT_EQ(noteOf(simulated),
            "Lean checks: simulated, no Lean runs (sorry or admit fails; see --lean-check in "
            "klv-sandbox --help); results show 5 s after each write, on the forum's clock\n");

  Options command;
  command.leanCheck.mode = LeanCheckSettings::Mode::Command;
  // The blank in the first word must bring quotes while --stdin stays bare. Only the time is set
  // here, 1500 ms shown as 1.5 s; the memory, job and queue figures expected below are the
  // defaults.
  command.leanCheck.words = {"/opt/my lean/bin/lean", "--stdin"};
  command.leanCheck.limits.time = std::chrono::milliseconds(1500);
  EXPECT_EQ(noteOf(command),
            "Warning: --lean-check runs code from whoever posts to this forum on this machine: "
            "every Lean attachment goes to '/opt/my lean/bin/lean' --stdin (at most 1.5 s and "
            "4096 MiB each, 2 at once, 64 waiting)\n");
  command.host = "0.0.0.0";
  EXPECT_NE(noteOf(command).find("runs code from anyone who can reach 0.0.0.0 and posts to this "
                                 "forum on this machine"),
            std::string::npos);
}

}  // namespace
}  // namespace sandbox
