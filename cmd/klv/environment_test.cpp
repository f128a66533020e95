/*
 * Checks both outcomes of the base URL choice in one test, which changes the process's environment
 * and does not restore it.
 */
#include "cmd/klv/environment.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace klv {
namespace {

TEST(Environment, ClientIsMadeFromTheEnvironment) {
  // The final 1 makes setenv overwrite a value inherited from the calling shell.
  setenv("KLV_HOST", "", 1);
  setenv("KLV_TOKEN", "secret", 1);
  client::Client fallback = clientFromEnvironment();
  EXPECT_EQ(fallback.Base, KLV_DEFAULT_BASE_URL);
  EXPECT_EQ(fallback.Token, "secret");
  setenv("KLV_HOST", "http://127.0.0.1:9/", 1);
  unsetenv("KLV_TOKEN");
  client::Client given = clientFromEnvironment();
  EXPECT_EQ(given.Base, "http://127.0.0.1:9/");
  EXPECT_EQ(given.Token, "");
  EXPECT_EQ(given.ETag, "");
}

}  // namespace
}  // namespace klv
