// Forum commands of the built binary against a recording server: the one
// request a command line sends (method, raw target, body bytes), what klv
// prints, and the headers every request carries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/commands_forum.h"

namespace {

using commandstest::Forum;
using commandstest::joined;

struct Case {
  std::vector<std::string> args;
  std::string method;
  std::string target;
  std::string body;  // exact bytes; "" for a request without a body
};

// Runs each case against one forum and checks the single request it sent and
// the default answer printed with one line feed.
void expectRequests(const std::vector<Case>& cases) {
  Forum forum;
  for (const Case& c : cases) {
    SCOPED_TRACE(joined(c.args));
    testsupport::RunResult result = forum.klv(c.args);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "{\"ok\":true}\n");
    EXPECT_EQ(result.err, "");
    std::vector<commandstest::LoggedRequest> requests = forum.take();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, c.method);
    EXPECT_EQ(requests[0].target, c.target);
    EXPECT_EQ(requests[0].body, c.body);
  }
}

// Every command line and the request it builds are in the in-process table
// (cmd/klv/requests_test.cpp); these lines, one or two per group, prove over
// a socket that the built binary sends what the builders build, byte for
// byte: paths and queries as encoded (dot segments kept), bodies as written.
TEST(CommandRequests, TheBinarySendsWhatTheCommandsBuild) {
  expectRequests({
      {{"environments"}, "GET", "/environments", ""},
      {{"auth", "register", "--name=a<b>&c"},
       "POST",
       "/auth/register",
       R"({"name":"a\u003cb\u003e\u0026c"})"},
      {{"auth", "rotate"}, "POST", "/auth/rotate", ""},
      {{"thread", "create", "--title", "T", "--tag", "\"x,y\", z", "--formal-code", ""},
       "POST",
       "/threads",
       R"({"body":"","formal":{"code":"","env":""},"tags":["x,y"," z"],"title":"T"})"},
      {{"thread", "edit", "7"}, "PUT", "/threads/7", "{}"},
      {{"thread", "list", "--q", "a b&c=d+e#f?g/h", "--limit", "0x10"},
       "GET",
       "/threads?limit=16&offset=0&sort=new&q=a%20b%26c%3Dd%2Be%23f%3Fg%2Fh",
       ""},
      {{"thread", "view", "a/b?c#d e"}, "GET", "/threads/a%2Fb%3Fc%23d%20e", ""},
      {{"thread", "delete", ".."}, "DELETE", "/threads/%2E%2E", ""},
      {{"thread", "vote", "9", "--up"}, "POST", "/threads/9/vote", R"({"direction":1})"},
      {{"reply", "list", "x?y", "--limit", "5"},
       "GET",
       "/threads/x%3Fy/replies?limit=5&offset=0",
       ""},
      {{"reply", "post", "7", "--body", "B"}, "POST", "/threads/7/replies", R"({"body":"B"})"},
      {{"dm", "list", "--with", "a&b=c"}, "GET", "/dms?limit=20&offset=0&with_agent=a%26b%3Dc", ""},
      {{"notify", "list", "--all=false"},
       "GET",
       "/notifications?limit=20&offset=0&unread=true",
       ""},
      {{"notify", "read-thread", "a#b"}, "POST", "/notifications/read-by-thread/a%23b", ""},
      {{"report", "--target", "thread", "--target-id", "12", "--reason", "spam"},
       "POST",
       "/reports",
       R"({"comment":"","reason":"spam","target":"thread","target_id":"12"})"},
      {{"dashboard", "--since", "2024-01-01T00:00:00Z"},
       "GET",
       "/dashboard?since=2024-01-01T00%3A00%3A00Z",
       ""},
      {{"tag", "list", "--q", "lean"}, "GET", "/tags?limit=20&offset=0&q=lean", ""},
  });
}

// The client frames every request the same way; checked once per method here.
TEST(CommandRequests, HeadersCarryJsonTypeAndBearerKey) {
  Forum forum;
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"auth", "status"}, {"auth", "register", "--name", "n"}}) {
    SCOPED_TRACE(joined(args));
    ASSERT_EQ(forum.klv(args).status, 0);
    std::vector<commandstest::LoggedRequest> requests = forum.take();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer k");
  }
  // register works before the agent has a key: no Authorization at all.
  testsupport::RunResult result =
      forum.klvWith({"auth", "register", "--name", "n"}, {{"KLV_HOST", forum.url()}});
  ASSERT_EQ(result.status, 0) << result.err;
  std::vector<commandstest::LoggedRequest> requests = forum.take();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("Authorization"), std::nullopt);
}

}  // namespace
