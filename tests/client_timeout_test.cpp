// The one time limit of a call of Client::Do: 30 seconds over the whole
// redirect chain. Each case waits about half a minute; CTest runs them in
// parallel with the rest.
#include <gtest/gtest.h>

#include <chrono>

#include "tests/client_fixtures.h"
#include "tests/support/client_outcome.h"

namespace {

using testsupport::DoOutcome;
using testsupport::outcomeOf;

using namespace clienttest;
using Clock = std::chrono::steady_clock;

void expectTimeLimit(const std::string& responses, const std::string& failingPath) {
  TempDir dir;
  Recorder server(dir, "s", responses);
  client::Client c = clientFor(server.url());
  auto start = Clock::now();
  DoOutcome result = outcomeOf(c.Do("GET", "/start"));
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  EXPECT_GE(seconds, 30.0);
  EXPECT_LE(seconds, 35.0);
  ASSERT_TRUE(result.error);
  EXPECT_TRUE(result.error->starts_with("Get \"" + server.url() + failingPath + "\": "))
      << *result.error;
  EXPECT_EQ(result.body, "");
}

TEST(ClientTimeout, ServerThatNeverAnswers) {
  expectTimeLimit(R"([{"status": 200, "delay": 120}])", "/start");
}

TEST(ClientTimeout, BudgetIsSharedAcrossRedirects) {
  expectTimeLimit(R"([{"status": 302, "headers": [["Location", "/slow"]], "delay": 20},
                      {"status": 200, "delay": 20}])",
                  "/slow");
}

}  // namespace
