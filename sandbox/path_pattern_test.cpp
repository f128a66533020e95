/*
 * Checks the matching of paths against star patterns and the validation of the patterns
 * themselves. The matching tests compare plain yes or no answers, one of them on input built to be
 * costly. The validation test asks only whether a problem is reported, so its wording can change
 * freely.
 */
#include "sandbox/path_pattern.h"

#include <gtest/gtest.h>

#include <string>

namespace sandbox {
namespace {

TEST(PathPattern, StarsStayInTheirSegmentUnlessDoubled) {
  struct Case {
    const char* pattern;
    const char* path;
    bool matches;
  } cases[] = {
      {"/threads", "/threads", true},
      {"/threads", "/threads/1", false},
      {"/threads", "/thread", false},
      {"/threads/*", "/threads/1", true},
      {"/threads/*", "/threads/", true},  // an empty segment is a segment
      {"/threads/*", "/threads/1/replies", false},
      {"/threads/*/replies", "/threads/12/replies", true},
      {"/threads/*/replies", "/threads/1/2/replies", false},
      {"/threads**", "/threads", true},
      {"/threads**", "/threads/1/replies", true},
      {"/threads/**", "/threads", false},
      {"/**", "/", true},
      {"/**", "/notifications/read-by-thread/3", true},
      {"/**/vote", "/replies/4/vote", true},
      {"/**/vote", "/replies/4/voter", false},
      {"/*s", "/dms", true},
      {"/*s", "/dashboard", false},
      {"/threads/1%2F2", "/threads/1%2F2", true},  // escapes compare as sent
      {"/threads/*", "/threads/1%2F2", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pathMatches(c.pattern, c.path), c.matches) << c.pattern << " " << c.path;
  }
}

TEST(PathPattern, ManyStarsCostLittle) {
  // Backtracking would take exponential time here; the set of reachable
  // positions does not.
  std::string pattern = "/";
  for (int i = 0; i < 30; ++i) pattern += "*a";
  std::string path = "/" + std::string(3000, 'a') + "b";
  // The pattern ends in a literal a, so the final b rules out a match. Without it, thirty a's meet
  // the literals and the stars share the other 2970.
  EXPECT_FALSE(pathMatches(pattern, path));
  EXPECT_TRUE(pathMatches(pattern, path.substr(0, path.size() - 1)));
}

TEST(PathPattern, ProblemsAreNamed) {
  EXPECT_EQ(pathPatternProblem("/threads/**"), std::nullopt);
  EXPECT_NE(pathPatternProblem("threads"), std::nullopt);
  EXPECT_NE(pathPatternProblem(""), std::nullopt);
  EXPECT_NE(pathPatternProblem("/a***"), std::nullopt);
  // With its slash this is 1001 characters, one over the limit.
  EXPECT_NE(pathPatternProblem("/" + std::string(1000, 'x')), std::nullopt);
}

}  // namespace
}  // namespace sandbox
