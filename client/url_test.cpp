/*
 * Checks the URL functions with literal URLs and no network. Many inputs repeat a separator
 * outside its own part, such as "@" or ":" in a path or query, so a search over too wide a range
 * fails here.
 */
#include "client/url.h"

#include <gtest/gtest.h>

namespace client {
namespace {

TEST(Url, SchemeIsTheLeadingWordBeforeAColon) {
  EXPECT_EQ(urlScheme("HTTPS://h/x"), "https");
  EXPECT_EQ(urlScheme("localhost:8080/x"), "localhost");
  // A digit cannot start a scheme. The result is an empty string, distinct from the nullopt of a
  // leading colon.
  EXPECT_EQ(urlScheme("127.0.0.1:8080/x"), "");
  EXPECT_EQ(urlScheme("/environments"), "");
  EXPECT_EQ(urlScheme(":80/x"), std::nullopt);
}

TEST(Url, SplitFindsUserHostAndPort) {
  auto parts = splitUrl("https://me:pw@Forum.Test:8443/a@b?q=c:d#f");
  ASSERT_TRUE(parts);
  EXPECT_EQ(parts->scheme, "https");
  EXPECT_EQ(parts->userinfo, "me:pw");
  EXPECT_EQ(parts->host, "forum.test");
  EXPECT_EQ(parts->port, "8443");

  auto v6 = splitUrl("http://[::1]:9/x");
  ASSERT_TRUE(v6);
  EXPECT_EQ(v6->host, "::1");
  EXPECT_EQ(v6->port, "9");
  EXPECT_EQ(effectivePort(*splitUrl("https://h/")), "443");
  EXPECT_EQ(effectivePort(*splitUrl("http://h")), "80");
  // There is no "://" and so no authority, although urlScheme reads "localhost" as a scheme.
  EXPECT_FALSE(splitUrl("localhost:8080/x"));
}

TEST(Url, SyntaxProblemsAreFoundBeforeSending) {
  const std::pair<const char*, const char*> cases[] = {
      {"http://h/a%20b", ""},
      {"http://h/a?q=%zz", ""},  // the query is sent as it stands
      {"http://u:p%41@[::1]:8/x", ""},
      {"http://h/%zz/x", "invalid URL escape \"%zz\""},
      {"http://h/a%2", "invalid URL escape \"%2\""},
      {"http://x%zz/", "invalid URL escape \"%zz\""},
      {"http://[::1/auth", "missing ']' in host"},
      {"http://user@[::1", "missing ']' in host"},
  };
  // An empty want stands for nullopt, which value_or turns into "".
  for (auto [url, want] : cases) EXPECT_EQ(urlSyntaxProblem(url).value_or(""), want) << url;
}

TEST(Url, PasswordsNeverShow) {
  EXPECT_EQ(maskPassword("https://me:secret@h/p?x=a:b@c"), "https://me:***@h/p?x=a:b@c");
  EXPECT_EQ(maskPassword("https://me@h/p"), "https://me@h/p");
  EXPECT_EQ(maskPassword("https://h/p:q@r"), "https://h/p:q@r");
  EXPECT_EQ(refererFor("https://me:secret@h/p?q#frag"), "https://h/p?q");
  EXPECT_EQ(refererFor("http://h/p"), "http://h/p");
}

TEST(Url, SubdomainsAreNamesBelowTheParent) {
  EXPECT_TRUE(isDomainOrSubdomain("forum.test", "forum.test"));
  EXPECT_TRUE(isDomainOrSubdomain("API.forum.test", "forum.TEST"));
  EXPECT_FALSE(isDomainOrSubdomain("evilforum.test", "forum.test"));
  EXPECT_FALSE(isDomainOrSubdomain("forum.test", "api.forum.test"));
  // The suffix and the dot before it both match here; only the address check refuses the pair.
  EXPECT_FALSE(isDomainOrSubdomain("1.127.0.0.1", "127.0.0.1"));
  EXPECT_FALSE(isDomainOrSubdomain("127.0.0.2", "127.0.0.1"));
}

}  // namespace
}  // namespace client
