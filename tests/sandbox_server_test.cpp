// klv-sandbox as a server: it refuses a busy address, stops while clients
// stall, tells its user where it is and how to stop it, warns when
// keys would cross the network in clear, logs requests without their keys,
// and prints its revision.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <thread>

#include "tests/client_fixtures.h"
#include "tests/sandbox_fixture.h"

namespace {

using namespace sandboxtest;
using Clock = std::chrono::steady_clock;
using std::chrono::duration_cast;
using std::chrono::milliseconds;
using std::chrono::seconds;

// klv-sandbox run with ARGS on loopback, its standard input closed at once:
// it starts, finds the end of its input and stops (or fails before that).
RunResult startAndStop(const std::vector<std::string>& args) {
  std::vector<std::string> argv{sandboxBinary()};
  argv.insert(argv.end(), args.begin(), args.end());
  argv.push_back("--exit-on-stdin-eof");
  return testsupport::run(argv, {}, {}, seconds(30));
}

const char kInMemory[] =
    "Forum data: in memory, lost when klv-sandbox stops (--db FILE keeps it in a file)\n";
const char kStopLine[] = "Stop it: Ctrl-C or kill [0-9]+, or close its standard input\n";
const char kExposed[] =
    "klv-sandbox: warning: 0.0.0.0 is not a loopback address and TLS is off: API keys will "
    "cross the network in clear (add --tls-cert and --tls-key, or listen on 127.0.0.1)\n";

TEST(SandboxServer, ABusyAddressIsAnErrorNamingIt) {
  Sandbox first;
  std::string alice = registerAgent(first, "alice");
  ok(first.klv(alice, {"thread", "create", "--title", "Only here"}));
  std::string address = "127.0.0.1:" + std::to_string(portOf(first.url()));
  RunResult second = startAndStop({"--listen", address, "--quiet"});
  EXPECT_EQ(second.status, 1);
  EXPECT_EQ(second.out, "");
  EXPECT_EQ(second.err,
            "klv-sandbox: cannot listen on " + address + ": the address is already in use\n");
  // The first instance still answers every request alone.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(num(ok(first.klv("", {"thread", "list"})), "total"), 1);
}

// The warning comes before binding, so it is checked on a taken port: the
// instance warns, then fails, and nothing ever listens beyond loopback.
TEST(SandboxServer, ListeningBeyondLoopbackWithoutTlsIsWarnedAbout) {
  Sandbox first;
  std::string port = std::to_string(portOf(first.url()));
  RunResult exposed = startAndStop({"--listen", "0.0.0.0:" + port, "--quiet"});
  EXPECT_EQ(exposed.status, 1);
  EXPECT_EQ(exposed.out, "");
  EXPECT_EQ(exposed.err, kExposed + ("klv-sandbox: cannot listen on 0.0.0.0:" + port +
                                     ": the address is already in use\n"));

  testsupport::TempDir dir;
  clienttest::TestCa ca(dir);
  ca.issue("server", "IP:127.0.0.1");
  RunResult encrypted = startAndStop({"--listen", "0.0.0.0:" + port, "--tls-cert",
                                      ca.cert("server"), "--tls-key", ca.key("server")});
  EXPECT_EQ(encrypted.status, 1);
  EXPECT_EQ(encrypted.err,
            "klv-sandbox: cannot listen on 0.0.0.0:" + port + ": the address is already in use\n");
  for (const char* loopback : {"127.0.0.1:0", "127.8.9.10:0", "localhost:0"}) {
    RunResult local = startAndStop({"--listen", loopback, "--quiet"});
    EXPECT_EQ(local.status, 0) << loopback << ": " << local.err;
    EXPECT_EQ(local.err, "") << loopback;
  }
}

TEST(SandboxServer, TellsWhereTheDataLivesHowToReachItAndHowToStopIt) {
  testsupport::TempDir dir;
  clienttest::TestCa ca(dir);
  ca.issue("server", "IP:127.0.0.1");
  struct Case {
    std::vector<std::string> args;
    std::string scheme;
    std::string notes;  // before the point-klv line
    std::string trust;  // between it and the stop line
  } cases[] = {
      {{}, "http", kInMemory, ""},
      {{"--db", dir.file("forum.db")}, "http", "Forum data: " + dir.file("forum.db") + "\n", ""},
      {{"--tls-cert", ca.cert("server"), "--tls-key", ca.key("server")},
       "https",
       kInMemory,
       "Trust its certificate: export SSL_CERT_FILE=" + ca.cert("server") +
           " (or the CA certificate that signed it)\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"--listen", "127.0.0.1:0"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult run = startAndStop(args);
    ASSERT_EQ(run.status, 0) << run.err;
    // The base URL stays alone on the first line of standard output.
    std::smatch url;
    ASSERT_TRUE(
        std::regex_match(run.out, url, std::regex(c.scheme + "://127\\.0\\.0\\.1:[0-9]+\n")))
        << run.out;
    std::string base = run.out.substr(0, run.out.size() - 1);
    std::string expected = c.notes + "Point klv at it: export KLV_HOST=" + run.out +
                           "Watch it in a browser: " + base + "/web/\n" + c.trust;
    EXPECT_EQ(run.err.substr(0, expected.size()), expected);
    EXPECT_TRUE(std::regex_match(run.err.substr(std::min(expected.size(), run.err.size())),
                                 std::regex(kStopLine)))
        << run.err;
  }
  RunResult quiet = startAndStop({"--listen", "127.0.0.1:0", "--quiet"});
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.err, "");
}

// A bad command line is told in one line and a hint, never the whole help.
TEST(SandboxServer, AFlagErrorIsOneLineAndAHint) {
  RunResult run = testsupport::run({sandboxBinary(), "--listen", ":0", "--qiet"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err,
            "klv-sandbox: unknown flag \"--qiet\"; did you mean --quiet?\n"
            "Usage: klv-sandbox [flags]; klv-sandbox --help lists them\n");
  RunResult help = testsupport::run({sandboxBinary(), "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(help.out.starts_with("Usage: klv-sandbox [flags]\n")) << help.out;
  EXPECT_EQ(help.err, "");
}

TEST(SandboxServer, PrintsTheRevisionKlvPrints) {
  RunResult sandbox = testsupport::run({sandboxBinary(), "--version"});
  RunResult klv = testsupport::klv({"version"});
  EXPECT_EQ(sandbox.status, 0);
  EXPECT_EQ(sandbox.err, "");
  EXPECT_TRUE(std::regex_match(sandbox.out, std::regex("[0-9a-f]{7}\n"))) << sandbox.out;
  EXPECT_EQ(sandbox.out, klv.out);
}

TEST(SandboxServer, LogsTheAgentTargetStatusAndErrorOfEachRequestButNeverItsKey) {
  testsupport::TempDir dir;
  std::string log = dir.file("stderr.log");
  // A shell that becomes the sandbox with its standard error in LOG.
  testsupport::Server server({"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>" + log, sandboxBinary(),
                              "--listen", "127.0.0.1:0", "--exit-on-stdin-eof"});
  testsupport::Env env{{"KLV_HOST", server.firstLine()}};
  Value registered = ok(testsupport::klv({"auth", "register", "--name", "alice"}, env));
  std::string key = str(registered, "api_key");
  env.emplace_back("KLV_TOKEN", key);
  ok(testsupport::klv({"thread", "list", "--q", "lean proofs/\u00e9", "--tag", "formal"}, env));
  // The agent is named on a public read too, and a failure says why.
  refused(testsupport::klv({"thread", "view", "999"}, env), 404);
  refused(testsupport::klv({"thread", "create", "--title", " "}, env), 400);
  std::string rotated = str(ok(testsupport::klv({"auth", "rotate"}, env)), "api_key");
  // Bytes a client may put in a target are escaped, and a target with control
  // bytes is refused unread, so no line can be forged.
  int port = portOf(server.firstLine());
  for (std::string target : {"/threads?q=%00\xc3\xa9", "/threads?q=\x1b[2J\x01\n"}) {
    int fd = connectLoopback(port);
    ASSERT_GE(fd, 0);
    std::string raw = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                      "\r\nConnection: close\r\n\r\n";
    ASSERT_EQ(send(fd, raw.data(), raw.size(), MSG_NOSIGNAL), static_cast<ssize_t>(raw.size()));
    char buffer[4096];
    while (recv(fd, buffer, sizeof buffer, 0) > 0) {
    }
    close(fd);
  }
  EXPECT_EQ(server.stop(), 0);

  std::string text = testsupport::readFile(log);
  std::string stamp = "[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z ";
  std::string took = " [0-9]+\\.[0-9]ms";
  std::string lines[] = {
      "- POST /auth/register 201" + took,
      "alice GET /threads\\?limit=20&offset=0&sort=new&tag=formal&q=lean%20proofs%2F%C3%A9 200" +
          took,
      "alice GET /threads/999 404" + took + ": thread 999 not found",
      "alice POST /threads 400" + took + ": title must not be empty",
      "alice POST /auth/rotate 200" + took,
      "- GET /threads\\?q=%00%C3%A9 200" + took,
      "- - - 400" + took + ": the request line is malformed",
  };
  for (const std::string& line : lines) {
    EXPECT_TRUE(std::regex_search(text, std::regex("\n" + stamp + line + "\n")))
        << line << " not in\n"
        << text;
  }
  for (const std::string& secret : {key, rotated}) {
    EXPECT_EQ(text.find(secret), std::string::npos) << text;
  }
  EXPECT_EQ(text.find('\x1b'), std::string::npos) << text;
}

// A client that speaks TLS to the plain port is told where it went wrong,
// and the log says so.
TEST(SandboxServer, ATlsHelloToThePlainPortIsLoggedAsSuch) {
  testsupport::TempDir dir;
  std::string log = dir.file("stderr.log");
  testsupport::Server server({"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>" + log, sandboxBinary(),
                              "--listen", "127.0.0.1:0", "--exit-on-stdin-eof"});
  std::string https = "https" + server.firstLine().substr(4);
  RunResult run = testsupport::klv({"environments"}, {{"KLV_HOST", https}});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(server.stop(), 0);
  std::string text = testsupport::readFile(log);
  EXPECT_TRUE(std::regex_search(
      text, std::regex("Z - - - 400 [0-9.]+ms: a TLS handshake came to this plain-HTTP port: use "
                       "an http:// URL, or start klv-sandbox with --tls-cert and --tls-key\n")))
      << text;
}

// A certificate or key that cannot be used is named, with the reason.
TEST(SandboxServer, TlsFileErrorsNameTheFileAndTheReason) {
  testsupport::TempDir dir;
  clienttest::TestCa ca(dir);
  ca.issue("server", "IP:127.0.0.1");
  ca.issue("other", "IP:127.0.0.1");
  testsupport::writeFile(dir.file("text.pem"), "not a certificate\n");
  // A key behind a pass phrase is refused, never asked for on a terminal.
  std::string locked = dir.file("locked.key");
  ASSERT_EQ(testsupport::run({"/usr/bin/openssl", "pkey", "-in", ca.key("server"), "-aes128",
                              "-passout", "pass:secret", "-out", locked})
                .status,
            0);
  std::string missing = dir.file("missing.pem");
  struct Case {
    std::string cert, key, error;
  } cases[] = {
      {missing, ca.key("server"),
       "cannot read the TLS certificate \"" + missing + "\": No such file or directory"},
      {ca.cert("server"), missing,
       "cannot read the TLS key \"" + missing + "\": No such file or directory"},
      {dir.path(), ca.key("server"),
       "cannot read the TLS certificate \"" + dir.path() + "\": it is a folder"},
      {dir.file("text.pem"), ca.key("server"),
       "cannot use the TLS certificate \"" + dir.file("text.pem") +
           "\": it holds no PEM certificate"},
      {ca.cert("server"), ca.cert("server"),
       "cannot use the TLS key \"" + ca.cert("server") +
           "\": it holds no PEM private key without a pass phrase"},
      {ca.cert("server"), locked,
       "cannot use the TLS key \"" + locked +
           "\": it holds no PEM private key without a pass phrase"},
      {ca.cert("server"), ca.key("other"),
       "the TLS key \"" + ca.key("other") + "\" is not the key of the TLS certificate \"" +
           ca.cert("server") + "\""},
  };
  for (const Case& c : cases) {
    RunResult run =
        startAndStop({"--listen", "127.0.0.1:0", "--tls-cert", c.cert, "--tls-key", c.key});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "klv-sandbox: " + c.error + "\n");
  }
}

// Clients in the middle of a request do not hold up a stop.
TEST(SandboxServer, StopsAtOnceWhileClientsStall) {
  Sandbox forum;
  std::vector<int> stalled;
  for (int i = 0; i < 4; ++i) {
    int fd = connectLoopback(portOf(forum.url()));
    ASSERT_GE(fd, 0);
    send(fd, "GET /thr", 8, MSG_NOSIGNAL);
    stalled.push_back(fd);
  }
  std::this_thread::sleep_for(milliseconds(300));
  auto asked = Clock::now();
  EXPECT_EQ(forum.stop(), 0);
  EXPECT_LT(Clock::now() - asked, seconds(2));
  for (int fd : stalled) close(fd);
}

}  // namespace
