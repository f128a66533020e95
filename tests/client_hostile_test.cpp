// klv against a hostile server (tests/servers/hostile.py, one handler per
// fault): cut, corrupt or oddly framed responses, bodies without end,
// compression bombs, malformed status lines. Every fault is one line on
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

using clienttest::HostileServer;
using testsupport::Env;
using testsupport::RunResult;
using testsupport::Server;
using testsupport::TempDir;
using Clock = std::chrono::steady_clock;

// How a run of klv ended, with its peak memory.
struct LimitedRun {
  int status = -1;
  std::string err;
  long peakKiB = 0;
  double seconds = 0;
};

// Runs klv with args and env, standard output thrown away, under an
// address-space limit of limitBytes (none when 0), as setrlimit in the child.
// A run that outlasts the time limit by far is ended with SIGALRM.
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
    alarm(45);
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
      {"truncated-gzip",
       {"environments"},
       1,
       "",
       "gzip body ended before its compressed stream did\n"},
      {"gzip-without-trailer",
       {"environments"},
       1,
       "",
       "gzip body ended before its compressed stream did\n"},
      {"gzip-then-garbage",
       {"environments"},
       1,
       "",
       "gzip body has data after its compressed stream\n"},
      {"two-member-gzip", {"environments"}, 0, "{\"first\":1,\"second\":2}\n", ""},
      {"two-member-gzip",
       {"environments", "--text"},
       0,
       "{\n  \"first\": 1,\n  \"second\": 2\n}\n",
       ""},
      // Other encodings are not asked for, so not decoded: they come as received.
      {"brotli-404", {"environments"}, 1, "", "HTTP 404: \x8b\x02\x80not-really-brotli\x03\n"},
      {"brotli-404",
       {"environments", "--text"},
       1,
       "",
       "HTTP 404: \x8b\x02\x80not-really-brotli\x03\n"},
      // Responses cut off before their header block ends.
      {"cut-in-headers", {"environments"}, 1, "", "Get \"URL\": " + cutHeaders + "\n"},
      {"status-line-only", {"environments"}, 1, "", "Get \"URL\": " + cutHeaders + "\n"},
      // Framing.
      {"conflicting-lengths",
       {"environments"},
       1,
       "",
       "Get \"URL\": conflicting Content-Length values \"5\" and \"10\"\n"},
      {"length-list", {"environments"}, 0, "0123456789\n", ""},
      {"unrepresentable-length",
       {"environments"},
       1,
       "",
       "Get \"URL\": Content-Length \"99999999999999999999999\" is too large\n"},
      {"chunked-and-length", {"environments"}, 0, "hello world\n", ""},
      {"gzip-transfer-coding",
       {"environments"},
       1,
       "",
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
        result.err ==
            "Get \"" + base + "/environments\": Unsolicited Transfer-Encoding (gzip) found\n") {
      err = result.err;
    }
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, err);
  }
}

// A redirect whose status and Location arrived whole is followed, however
// its body breaks off: the body is not used.
TEST(ClientHostile, RedirectWithABrokenBodyIsFollowed) {
  HostileServer server;
  for (const char* handler : {"redirect-bad-chunk", "redirect-cut-short"}) {
    SCOPED_TRACE(handler);
    RunResult result = testsupport::klv({"environments"}, {{"KLV_HOST", server.base(handler)}});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "{\"first\":1,\"second\":2}\n");
    EXPECT_EQ(result.err, "");
  }
}

// Each hop of a chain of same-server redirects finds the connection of the
// last answer dying: the server closes it a moment after answering, without
// saying so. The chain still ends at the tenth redirect.
TEST(ClientHostile, RedirectChainOfAServerThatClosesLateEndsAtTheTenth) {
  HostileServer server;
  RunResult result = testsupport::klv({"environments"}, {{"KLV_HOST", server.base("closes-late")}});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "Get \"/closes-late/11\": stopped after 10 redirects\n");
}

// A status line must be HTTP/x.y and three digits from 100 to 999. libcurl
// refuses some such lines itself, in its own words.
TEST(ClientHostile, MalformedStatusLinesFailTheRequest) {
  HostileServer server;
  struct Case {
    const char* handler;
    std::vector<std::string> causes;
  } cases[] = {
      {"two-digit-version", {"malformed status line \"HTTP/21 200\""}},
      {"status-000",
       {"malformed status line \"HTTP/1.1 000 Unknown\"",
        "Unsupported response code in HTTP response"}},
      {"status-1000",
       {"malformed status line \"HTTP/1.1 1000 Too Long\"",
        "Unsupported response code in HTTP response"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.handler);
    std::string base = server.base(c.handler);
    RunResult result = testsupport::klv({"environments"}, {{"KLV_HOST", base}});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    std::string prefix = "Get \"" + base + "/environments\": ";
    bool known = false;
    for (const std::string& cause : c.causes) known |= result.err == prefix + cause + "\n";
    EXPECT_TRUE(known) << result.err;
  }
}

TEST(ClientHostile, ChunkedGzipBodyIsDecodedWhole) {
  HostileServer server;
  RunResult result =
      testsupport::klv({"environments"}, {{"KLV_HOST", server.base("chunked-gzip")}});
  EXPECT_EQ(result.status, 0) << result.err;
  ASSERT_EQ(result.out.size(), 1010u);
  EXPECT_TRUE(result.out.starts_with("{\"items\":[{\"n\":000},{\"n\":001}"));
  EXPECT_TRUE(result.out.ends_with("\n\n"));
}

// Bodies that would fill any memory: out of memory is a read error like any
// other, never an abort, and it comes at once, whatever limit the address
// space has: near a limit the body does not creep on by the bytes of each
// read, which moved the whole body every time and outlasted the time limit.
TEST(ClientHostile, BodiesBeyondMemoryAreReadErrorsAtOnce) {
  if (underSanitizer()) GTEST_SKIP() << "the sanitizer's shadow memory needs more address space";
  HostileServer server;
  constexpr rlim_t kMiB = rlim_t{1} << 20;
  // 1088 MiB is just above what the body's doubling to 1 GiB needs.
  for (rlim_t limit : {1024 * kMiB, 1088 * kMiB, 1536 * kMiB, 2048 * kMiB}) {
    for (const char* handler : {"endless", "bomb"}) {
      SCOPED_TRACE(std::string(handler) + " under " + std::to_string(limit / kMiB) + " MiB");
      LimitedRun run = runLimited({"environments"}, {{"KLV_HOST", server.base(handler)}}, limit);
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.err, "out of memory while reading body\n");
      EXPECT_LT(run.seconds, 20);
      EXPECT_LT(run.peakKiB, static_cast<long>(limit >> 10));
    }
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

}  // namespace
