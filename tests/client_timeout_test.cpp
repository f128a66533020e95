// The time limits of a call of Client::Do, with limits of a second or less:
// the whole call, redirects included, and each TLS handshake, directly and
// through a proxy's tunnel. The program's own 30 and 10 seconds are checked
// once each on the built klv (client_slow_test).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "tests/client_fixtures.h"
#include "tests/support/client_outcome.h"

namespace {

using testsupport::DoOutcome;
using testsupport::outcomeOf;

using namespace clienttest;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct Timed {
  DoOutcome result;
  double seconds;
};

Timed timedGet(const std::string& base, const std::string& path, client::TimeLimits limits) {
  client::Client c = clientFor(base, "", limits);
  auto start = Clock::now();
  DoOutcome result = outcomeOf(c.Do("GET", path));
  return {std::move(result), std::chrono::duration<double>(Clock::now() - start).count()};
}

// Ends at the limit, give or take what a loaded machine adds (libcurl's own
// timer may fire a millisecond early).
void expectNear(double seconds, std::chrono::milliseconds limit) {
  double wanted = std::chrono::duration<double>(limit).count();
  EXPECT_GE(seconds, wanted - 0.005);
  EXPECT_LT(seconds, wanted + 1.5);
}

TEST(ClientTimeLimit, AServerThatNeverAnswers) {
  HostileServer server;
  Timed t = timedGet(server.base("silent"), "/x", {500ms, 500ms});
  EXPECT_EQ(t.result.error, "Get \"" + server.base("silent") +
                                "/x\": time limit of 500ms exceeded while awaiting "
                                "headers");
  EXPECT_EQ(t.result.body, "");
  expectNear(t.seconds, 500ms);
}

TEST(ClientTimeLimit, IsSharedAcrossRedirects) {
  TempDir dir;
  Recorder server(dir, "s", R"([{"status": 302, "headers": [["Location", "/slow"]], "delay": 0.4},
                                {"status": 200, "delay": 0.4}])");
  Timed t = timedGet(server.url(), "/start", {600ms, 600ms});
  ASSERT_TRUE(t.result.error);
  EXPECT_TRUE(t.result.error->starts_with("Get \"" + server.url() +
                                          "/slow\": time limit of "
                                          "600ms exceeded"))
      << *t.result.error;
  expectNear(t.seconds, 600ms);
}

// Reading the body is inside the limit, plain or decoded: an endless body
// and a bomb that decodes faster than any limit. The limit is short, for
// the body grows by a few hundred megabytes a second.
TEST(ClientTimeLimit, CoversReadingAndDecodingTheBody) {
  HostileServer server;
  for (const char* handler : {"endless", "bomb", "slow-bomb"}) {
    SCOPED_TRACE(handler);
    Timed t = timedGet(server.base(handler), "/x", {300ms, 300ms});
    EXPECT_EQ(t.result.error, "time limit of 300ms exceeded while reading body");
    EXPECT_EQ(t.result.body, "");
    expectNear(t.seconds, 300ms);
  }
}

class ClientHandshakeLimit : public ::testing::Test {
 protected:
  void expectHandshakeLimit(const std::string& base) {
    Timed t = timedGet(base, "/x", {3s, 300ms});
    EXPECT_EQ(t.result.error, "Get \"" + base + "/x\": TLS handshake timed out after 300ms");
    expectNear(t.seconds, 300ms);
  }
  HostileServer server_;
};

TEST_F(ClientHandshakeLimit, AStalledHandshake) {
  expectHandshakeLimit("https://127.0.0.1:" + server_.port());
}

// The proxy fixture takes every name for 127.0.0.1; a loopback address would
// not go through the proxy at all. The handshake's time starts when the
// tunnel is open.
TEST_F(ClientHandshakeLimit, AStalledHandshakeThroughATunnel) {
  Server proxy({KLV_PYTHON3, testsupport::serverScript("proxy.py")});
  setenv("HTTPS_PROXY", proxy.firstLine().c_str(), 1);
  expectHandshakeLimit("https://forum.test:" + server_.port());
  unsetenv("HTTPS_PROXY");
}

// The handshake's own limit never outlasts what is left of the whole call.
TEST_F(ClientHandshakeLimit, TheWholeCallsLimitComesFirst) {
  std::string base = "https://127.0.0.1:" + server_.port();
  Timed t = timedGet(base, "/x", {400ms, 2s});
  EXPECT_EQ(t.result.error,
            "Get \"" + base + "/x\": time limit of 400ms exceeded while awaiting headers");
  expectNear(t.seconds, 400ms);
}

}  // namespace
