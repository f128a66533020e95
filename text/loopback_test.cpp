/*
 * Runs isLoopbackHost over a table of hosts and expected answers, with near misses beside the
 * accepted forms, and checks getEnv on a variable that is set and then removed.
 */
#include "text/loopback.h"

#include <gtest/gtest.h>

#include <string>

#include "text/environment.h"

namespace text {
namespace {

TEST(Loopback, NamesAndAddressesOfThisMachine) {
  const std::pair<std::string, bool> cases[] = {
      {"localhost", true},
      {"LocalHost", true},
      {"localhost.", true},
      {"api.localhost", true},
      {"api.localhost.", true},
      {"127.0.0.1", true},
      {"127.255.3.4", true},
      {"::1", true},
      {"0:0:0:0:0:0:0:1", true},
      {"::ffff:127.0.0.1", true},
      {"localhost.example", false},
      {"localhost.test", false},
      {"forum.test", false},
      {"10.0.0.1", false},
      {"notlocalhost", false},
      {"localhost..", false},
      {"128.0.0.1", false},
      {"126.255.255.255", false},
      {"127.0.0.1.", false},  // not an address, and no name under .localhost
      {"[::1]", false},       // brackets belong to URLs, not to hosts
      {"::2", false},
      {"::ffff:10.0.0.1", false},
      {"::127.0.0.1", false},  // IPv4-compatible, not mapped
      {"", false},
  };
  for (const auto& [host, loopback] : cases) EXPECT_EQ(isLoopbackHost(host), loopback) << host;
}

TEST(Environment, UnsetReadsAsEmpty) {
  // The last argument overwrites a value inherited from the environment.
  setenv("TEXT_TEST_VARIABLE", "a value", 1);
  EXPECT_EQ(getEnv("TEXT_TEST_VARIABLE"), "a value");
  unsetenv("TEXT_TEST_VARIABLE");
  EXPECT_EQ(getEnv("TEXT_TEST_VARIABLE"), "");
}

}  // namespace
}  // namespace text
