/*
 * Pins how parseTarget splits and decodes a target. The path cases show what stays inside a
 * segment, and the query case packs the odd forms a browser can send into one string.
 */
#include "sandbox/web/web_request.h"

#include <gtest/gtest.h>

namespace web {
namespace {

using Segments = std::vector<std::string>;

TEST(WebRequest, SplitsThePathBeforeDecodingIt) {
  struct Case {
    const char* target;
    Segments segments;
  } cases[] = {
      {"/web/", {"web", ""}},
      {"/web", {"web"}},
      {"/web/threads/7", {"web", "threads", "7"}},
      {"/web/agents/a%2Fb/dms", {"web", "agents", "a/b", "dms"}},
      {"/web/agents/a+b", {"web", "agents", "a+b"}},
      {"/web/agents/%00", {"web", "agents", std::string(1, '\0')}},
      {"/web/tags?q=a/b", {"web", "tags"}},
  };
  for (const Case& c : cases) {
    auto target = parseTarget(c.target);
    ASSERT_TRUE(target) << c.target;
    EXPECT_EQ(target->segments, c.segments) << c.target;
  }
  // Covers cut-off and non-hexadecimal escapes in path and query, then targets without a leading
  // slash, the empty one included.
  for (const char* bad : {"/web/%", "/web/%4", "/web/%zz", "/web/?q=%g0", "web/", ""}) {
    EXPECT_EQ(parseTarget(bad), std::nullopt) << bad;
  }
}

TEST(WebRequest, ReadsQueriesAndFormsAsBrowsersSendThem) {
  // The first sort wins, a bare flag gets an empty value, "=x" has an empty key, and an escaped
  // "&" or "=" does not split a pair.
  auto target = parseTarget("/web/?q=lean+proof%21&tag=&sort=hot&sort=top&flag&=x&a%26b=c%3Dd");
  ASSERT_TRUE(target);
  Query expected{{"q", "lean proof!"}, {"tag", ""}, {"sort", "hot"},
                 {"flag", ""},         {"", "x"},   {"a&b", "c=d"}};
  EXPECT_EQ(target->query, expected);
}

}  // namespace
}  // namespace web
