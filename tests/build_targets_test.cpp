// What `make` builds: the default target of the build makes the two programs,
// the completion files, the manual pages and the changelog, and compiles no
// test and no benchmark, so that building and installing need neither.
#include <gtest/gtest.h>

#include <regex>

#include "tests/support/process.h"

namespace {

using testsupport::readFile;
using testsupport::run;
using testsupport::RunResult;

const std::string kBuild = KLV_BUILD_DIR;

TEST(BuildTargets, AllMakesTheProgramsCompletionFilesAndPagesButNoTestOrBenchmark) {
  if (readFile(kBuild + "/build.ninja").empty()) GTEST_SKIP() << "not a Ninja build";
  // Every command that building the default target may run.
  RunResult all = run({"/usr/bin/ninja", "-C", kBuild, "-t", "commands", "all"});
  ASSERT_EQ(all.status, 0) << all.err;
  for (const std::string& step : std::vector<std::string>{
           "-o klv ", "-o klv-sandbox ", "completion bash > ", "completion zsh > ",
           "completion fish > ", "-o cmd/klv/manual/klv-manual ", "cmake/man_page.cmake",
           "-o sandbox/manual/klv-sandbox-manual ", "klv-sandbox-manual completion bash ",
           "klv-sandbox-manual completion zsh ", "klv-sandbox-manual completion fish ",
           "changelog.cmake"}) {
    EXPECT_NE(all.out.find(step), std::string::npos) << step;
  }
  std::smatch extra;
  EXPECT_FALSE(std::regex_search(all.out, extra,
                                 std::regex(R"([^\n]*(_test|_bench|gtest|benchmark)[^\n]*)")))
      << extra[0];

  // The tests themselves are one target away.
  RunResult tests = run({"/usr/bin/ninja", "-C", kBuild, "-t", "commands", "build_tests"});
  ASSERT_EQ(tests.status, 0) << tests.err;
  EXPECT_NE(tests.out.find("-o tests/build_targets_test "), std::string::npos);
}

}  // namespace
