// The program's own time limits, end to end on the built klv: 30 seconds for
// a whole call and 10 for a TLS handshake. Each case waits that long; they
// carry the CTest label "slow" (`ctest -LE slow` leaves them out). The
// limits themselves are tested in process with short ones
// (client_timeout_test).
#include <gtest/gtest.h>

#include <chrono>

#include "tests/client_fixtures.h"

namespace {

using clienttest::HostileServer;
using testsupport::RunResult;
using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// A compression bomb that goes on for longer than the limit: reading and
// decoding are inside the 30 seconds.
TEST(ProgramTimeLimits, ThirtySecondsForTheWholeCall) {
  HostileServer server;
  auto start = Clock::now();
  RunResult result = testsupport::klv({"environments"}, {{"KLV_HOST", server.base("slow-bomb")}});
  double seconds = secondsSince(start);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "time limit of 30s exceeded while reading body\n");
  EXPECT_GE(seconds, 30);
  EXPECT_LT(seconds, 34);
}

// A server that accepts the connection and never answers the TLS hello.
TEST(ProgramTimeLimits, TenSecondsForTheTlsHandshake) {
  HostileServer server;
  std::string base = "https://127.0.0.1:" + server.port();
  auto start = Clock::now();
  RunResult result = testsupport::klv({"environments"}, {{"KLV_HOST", base}});
  double seconds = secondsSince(start);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "Get \"" + base + "/environments\": TLS handshake timed out after 10s\n");
  EXPECT_GE(seconds, 10);
  EXPECT_LT(seconds, 13);
}

}  // namespace
