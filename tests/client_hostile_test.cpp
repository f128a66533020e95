// klv against a hostile server (tests/servers/hostile.py, one handler per
// fault): cut, corrupt or oddly framed responses, bodies without end,
// compression bombs and stalled TLS handshakes. Every fault is one line on
// standard error and status 1; nothing passes as success.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/client_fixtures.h"

namespace {

using testsupport::Env;
using testsupport::RunResult;
using testsupport::Server;
using testsupport::TempDir;
using Clock = std::chrono::steady_clock;

class HostileServer {
 public:
  HostileServer() : server_({KLV_PYTHON3, testsupport::serverScript("hostile.py")}) {}
  const std::string& url() const { return server_.firstLine(); }
  std::string port() const { return url().substr(url().rfind(':') + 1); }
  // The base URL whose requests the handler named so answers.
  std::string base(const std::string& handler) const { return url() + "/" + handler; }

 private:
  Server server_;
};

// How a run of klv ended, with its peak memory.
struct LimitedRun {
  int status = -1;
  std::string err;
  long peakKiB = 0;
  double seconds = 0;
};

// Runs klv with args and env, standard output thrown away, under an
// address-space limit of limitBytes (none when 0), as setrlimit in the child.
LimitedRun runLimited(const std::vector<std::string>& args, const Env& env, rlim_t limitBytes) {
  TempDir dir;
  std::string errFile = dir.file("err");
  std::vector<std::string> argv{KLV_BIN};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> envStrings;
  for (const auto& [name, value] : testsupport::baseEnv()) envStrings.push_back(name + "=" + value);
  for (const auto& [name, value] : env) envStrings.push_back(name + "=" + value);
  std::vector<char*> argp, envp;
  for (auto& a : argv) argp.push_back(a.data());
  for (auto& e : envStrings) envp.push_back(e.data());
  argp.push_back(nullptr);
  envp.push_back(nullptr);

  auto start = Clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    int out = open("/dev/null", O_WRONLY);
    int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(out, 1);
    dup2(err, 2);
    if (limitBytes > 0) {
      rlimit limit{limitBytes, limitBytes};
      setrlimit(RLIMIT_AS, &limit);
    }
    execve(argp[0], argp.data(), envp.data());
    _exit(127);
  }
  LimitedRun run;
  int raw = 0;
  rusage usage{};
  wait4(pid, &raw, 0, &usage);
  run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  run.peakKiB = usage.ru_maxrss;
  run.err = testsupport::readFile(errFile);
  return run;
}

// The sanitizer build's klv, like this test, is built with AddressSanitizer.
bool underSanitizer() {
#ifdef __SANITIZE_ADDRESS__
  return true;
#else
  return false;
#endif
}

struct FaultCase {
  std::string handler;
  std::vector<std::string> args;
  int status;
  std::string out;
  std::string err;  // with URL standing for the request's URL
};

TEST(ClientHostile, EveryFaultIsOneLineAndStatusOne) {
  HostileServer server;
  const std::string cutHeaders = "connection closed before the response headers were complete";
  const std::vector<FaultCase> cases = {
      // Compressed bodies: decoded whole, or a read error.
      {"truncated-gzip", {"environments"}, 1, "",
       "gzip body ended before its compressed stream did\n"},
      {"gzip-without-trailer", {"environments"}, 1, "",
       "gzip body ended before its compressed stream did\n"},
      {"gzip-then-garbage", {"environments"}, 1, "",
       "gzip body has data after its compressed stream\n"},
      {"two-member-gzip", {"environments"}, 0, "{\"first\":1,\"second\":2}\n", ""},
      {"two-member-gzip", {"environments", "--text"}, 0, "{\n  \"first\": 1,\n  \"second\": 2\n}\n",
       ""},
      // Other encodings are not asked for, so not decoded: they come as received.
      {"brotli-404", {"environments"}, 1, "", "HTTP 404: \x8b\x02\x80not-really-brotli\x03\n"},
      {"brotli-404", {"environments", "--text"}, 1, "",
       "HTTP 404: \x8b\x02\x80not-really-brotli\x03\n"},
      // Responses cut off before their header block ends.
      {"cut-in-headers", {"environments"}, 1, "", "Get \"URL\": " + cutHeaders + "\n"},
      {"status-line-only", {"environments"}, 1, "", "Get \"URL\": " + cutHeaders + "\n"},
      // Framing.
      {"conflicting-lengths", {"environments"}, 1, "",
       "Get \"URL\": conflicting Content-Length values \"5\" and \"10\"\n"},
      {"length-list", {"environments"}, 0, "0123456789\n", ""},
      {"unrepresentable-length", {"environments"}, 1, "",
       "Get \"URL\": Content-Length \"99999999999999999999999\" is too large\n"},
      {"chunked-and-length", {"environments"}, 0, "hello world\n", ""},
      {"gzip-transfer-coding", {"environments"}, 1, "",
       "Get \"URL\": unsupported transfer encoding \"gzip\"\n"},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.handler);
    std::string base = server.base(c.handler);
    RunResult result = testsupport::klv(c.args, {{"KLV_HOST", base}});
    std::string err = c.err;
    if (size_t at = err.find("URL"); at != std::string::npos) {
      err.replace(at, 3, base + "/environments");
    }
    // libcurl 8 refuses a transfer coding that was not asked for before klv
    // sees the header, and says so in its own words.
    if (c.handler == "gzip-transfer-coding" &&
        result.err == "Get \"" + base + "/environments\": Unsolicited Transfer-Encoding (gzip) found\n") {
      err = result.err;
    }
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, err);
  }
}

// A redirect whose body breaks off fails with what broke, as a transport
// error of the request that got it; its Location is not blamed.
TEST(ClientHostile, RedirectWithABrokenBodyFailsWithItsCause) {
  HostileServer server;
  for (const char* handler : {"redirect-bad-chunk", "redirect-cut-short"}) {
    SCOPED_TRACE(handler);
    std::string base = server.base(handler);
    RunResult result = testsupport::klv({"environments"}, {{"KLV_HOST", base}});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    std::string prefix = "Get \"" + base + "/environments\": ";
    EXPECT_TRUE(result.err.starts_with(prefix)) << result.err;
    EXPECT_EQ(result.err.find("Location"), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
  }
}

TEST(ClientHostile, ChunkedGzipBodyIsDecodedWhole) {
  HostileServer server;
  RunResult result = testsupport::klv({"environments"}, {{"KLV_HOST", server.base("chunked-gzip")}});
  EXPECT_EQ(result.status, 0) << result.err;
  ASSERT_EQ(result.out.size(), 1010u);
  EXPECT_TRUE(result.out.starts_with("{\"items\":[{\"n\":000},{\"n\":001}"));
  EXPECT_TRUE(result.out.ends_with("\n\n"));
}

// Bodies that would fill any memory: out of memory is a read error like any
// other, never an abort.
TEST(ClientHostile, BodiesBeyondMemoryAreReadErrors) {
  if (underSanitizer()) GTEST_SKIP() << "the sanitizer's shadow memory needs more address space";
  HostileServer server;
  constexpr rlim_t kLimit = rlim_t{1} << 30;
  for (const char* handler : {"endless", "bomb"}) {
    SCOPED_TRACE(handler);
    LimitedRun run = runLimited({"environments"}, {{"KLV_HOST", server.base(handler)}}, kLimit);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "out of memory while reading body\n");
    EXPECT_LT(run.seconds, 30);
    EXPECT_LT(run.peakKiB, static_cast<long>(kLimit >> 10));
  }
}

// A body that grows to 256 MiB as it is decoded is held once: growing it
// never keeps an old copy beside the new one.
TEST(ClientHostile, DecodedBodyIsHeldOnce) {
  if (underSanitizer()) GTEST_SKIP() << "the sanitizer adds memory of its own";
  HostileServer server;
  LimitedRun run = runLimited({"environments"}, {{"KLV_HOST", server.base("bomb-256")}}, 0);
  EXPECT_EQ(run.status, 0) << run.err;
  constexpr long kBodyKiB = 256 << 10;
  EXPECT_GE(run.peakKiB, kBodyKiB);
  EXPECT_LT(run.peakKiB, kBodyKiB + (40 << 10));
}

// The one 30-second limit covers reading and decoding: a bomb that goes on
// longer than that ends the run at the limit.
TEST(ClientHostile, BombThatOutlastsTheTimeLimit) {
  HostileServer server;
  LimitedRun run = runLimited({"environments"}, {{"KLV_HOST", server.base("slow-bomb")}}, 0);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "time limit of 30s exceeded while reading body\n");
  EXPECT_GE(run.seconds, 30);
  EXPECT_LT(run.seconds, 34);
}

// The TLS handshake has 10 seconds of its own within the 30, directly and
// through a proxy's tunnel.
class ClientHandshake : public ::testing::Test {
 protected:
  void expectHandshakeTimeout(const std::string& base, const Env& env) {
    Env all = env;
    all.emplace_back("KLV_HOST", base);
    auto start = Clock::now();
    RunResult result = testsupport::klv({"environments"}, all);
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "Get \"" + base + "/environments\": TLS handshake timed out after 10s\n");
    EXPECT_GE(seconds, 10);
    EXPECT_LT(seconds, 13);
  }
  HostileServer server_;
};

TEST_F(ClientHandshake, StalledHandshakeEndsAfterTenSeconds) {
  expectHandshakeTimeout("https://127.0.0.1:" + server_.port(), {});
}

// The proxy fixture takes every name for 127.0.0.1; a loopback address would
// not go through the proxy at all.
TEST_F(ClientHandshake, StalledHandshakeThroughATunnelEndsAfterTenSeconds) {
  Server proxy({KLV_PYTHON3, testsupport::serverScript("proxy.py")});
  expectHandshakeTimeout("https://forum.test:" + server_.port(),
                         {{"HTTPS_PROXY", proxy.firstLine()}});
}

}  // namespace
