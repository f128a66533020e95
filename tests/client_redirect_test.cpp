// Client::Do following redirects: methods and bodies per status, the
// Authorization header across hosts, Referer, and the limit of ten.
#include <gtest/gtest.h>

#include "json/compact_writer.h"
#include "tests/client_fixtures.h"
#include "tests/support/client_outcome.h"

namespace {

using testsupport::DoOutcome;
using testsupport::outcomeOf;

using namespace clienttest;
using json::Value;

// Plays scripted redirect answers to the client and checks both what the caller gets back and what
// reached the servers. A test builds a JSON array of responses, a Recorder serves them in order of
// arrival, and Client::Do walks the chain before the outcome and the recorded requests are
// compared. This helper formats one array entry: status 302 with "/r1" gives {"status": 302,
// "headers": [["Location", "/r1"]]}. The location is pasted in unescaped, so it must hold no quote
// or backslash.
std::string redirectTo(int status, const std::string& location) {
  return R"({"status": )" + std::to_string(status) + R"(, "headers": [["Location", ")" + location +
         R"("]]})";
}

TEST(ClientRedirect, MethodAndBodyDependOnTheStatus) {
  struct Case {
    int status;
    const char* method;
    const char* nextMethod;
    // Also decides whether Content-Length is expected on the second request. It is false for 307
    // DELETE because that call sends no body to begin with, not because 307 drops one.
    bool bodyAgain;
  } cases[] = {
      {301, "POST", "GET", false}, {302, "POST", "GET", false},      {303, "PUT", "GET", false},
      {302, "GET", "GET", false},  {303, "DELETE", "GET", false},    {307, "POST", "POST", true},
      {308, "PUT", "PUT", true},   {307, "DELETE", "DELETE", false},
  };
  std::string body = json::writeCompact(Value::object().set("text", "hi"));
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.status) + " " + k.method);
    TempDir dir;
    Recorder server(
        dir, "s",
        "[" + redirectTo(k.status, "/next?x=1") + R"(, {"status": 200, "body": "done"}])");
    client::Client c = clientFor(server.url(), "key");
    // Both sides go through std::string because comparing the const char* values directly would
    // compare addresses, not text.
    bool withBody = std::string(k.method) != "GET" && std::string(k.method) != "DELETE";
    DoOutcome result = outcomeOf(c.Do(k.method, "/first", withBody ? &body : nullptr));
    EXPECT_EQ(result.error, std::nullopt);
    EXPECT_EQ(result.body, "done");
    auto requests = server.requests();
    // Indexing requests[1] is only valid with two entries; a failure here leaves the test and
    // skips the remaining cases.
    ASSERT_EQ(requests.size(), 2u);
    const LoggedRequest& next = requests[1];
    EXPECT_EQ(next.method, k.nextMethod);
    EXPECT_EQ(next.target, "/next?x=1");
    EXPECT_EQ(next.body, k.bodyAgain ? R"({"text":"hi"})" : "");
    EXPECT_EQ(next.header("Content-Length").has_value(), k.bodyAgain);
    EXPECT_EQ(next.header("Content-Type"), "application/json");
    EXPECT_EQ(next.header("Authorization"), "Bearer key");
    EXPECT_EQ(next.header("Referer"), server.url() + "/first");
  }
}

// A redirect status whose Location is empty names nowhere to go: it is the
// answer, as one without Location is.
TEST(ClientRedirect, EmptyLocationIsTheAnswer) {
  TempDir dir;
  Recorder server(dir, "s",
                  R"([{"status": 301, "headers": [["Location", ""]], "body": "stay"},
                      {"status": 200, "body": "never"}])");
  client::Client c = clientFor(server.url());
  // The raw result is kept instead of a DoOutcome because the status is checked too: an unfollowed
  // 301 counts as success.
  client::Result result = c.Do("GET", "/first");
  ASSERT_TRUE(result.ok()) << result;
  EXPECT_EQ(result->status, 301);
  EXPECT_EQ(result->body, "stay");
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST(ClientRedirect, StopsAfterTenRedirectsNamingTheLastLocation) {
  std::string responses = "[";
  // Every entry ends in a comma, which is valid only because a final response is appended after
  // the loop. The answer to /r0 points to /r1, and the eleventh, for /r10, points to /r11.
  for (int i = 1; i <= 11; ++i) responses += redirectTo(302, "/r" + std::to_string(i)) + ",";
  responses += R"({"status": 200, "body": "never"}])";
  TempDir dir;
  Recorder server(dir, "s", responses);
  client::Client c = clientFor(server.url());
  DoOutcome result = outcomeOf(c.Do("POST", "/r0"));
  // The message keeps the method of the original call, although a 302 has turned the POST into GET
  // by then, and quotes the last Location as the server sent it.
  EXPECT_EQ(result.error, "Post \"/r11\": stopped after 10 redirects");
  EXPECT_EQ(result.body, "");
  // The first request plus ten followed redirects; /r11 is never asked for.
  EXPECT_EQ(server.requests().size(), 11u);
}

// The other side of the limit: /r0 to /r9 redirect, and /r10, reached by the tenth hop, must still
// deliver its body.
TEST(ClientRedirect, TenRedirectsAreFollowed) {
  std::string responses = "[";
  for (int i = 1; i <= 10; ++i) responses += redirectTo(307, "/r" + std::to_string(i)) + ",";
  responses += R"({"status": 200, "body": "ten"}])";
  TempDir dir;
  Recorder server(dir, "s", responses);
  client::Client c = clientFor(server.url());
  EXPECT_EQ(outcomeOf(c.Do("GET", "/r0")).body, "ten");
}

// The key follows the chain within the first host and its subdomains, and
// once left behind it stays behind, even back on the first host. No Referer
// carries the password of a URL.
TEST(ClientRedirect, AuthorizationStaysWithTheFirstHostAndItsSubdomains) {
  TempDir dir;
  Recorder back(dir, "back", R"([{"status": 200, "body": "end"}])");
  Recorder other(dir, "other",
                 "[" + redirectTo(302, "http://localhost:" + back.port() + "/back") + "]");
  Recorder sub(dir, "sub",
               "[" + redirectTo(307, "http://127.0.0.1:" + other.port() + "/other") + "]");
  Recorder first(dir, "first",
                 "[" + redirectTo(302, "http://sub.localhost:" + sub.port() + "/sub") + "]");
  client::Client c = clientFor("http://me:pw@localhost:" + first.port(), "key");
  EXPECT_EQ(outcomeOf(c.Do("GET", "/start")).body, "end");

  // EXPECT is used since ASSERT cannot return from a lambda that yields a value. The empty request
  // avoids indexing an empty vector; the size check has already failed the test by then.
  auto only = [](const Recorder& server) {
    auto requests = server.requests();
    EXPECT_EQ(requests.size(), 1u);
    return requests.empty() ? LoggedRequest{} : requests[0];
  };
  EXPECT_EQ(only(first).header("Authorization"), "Bearer key");
  EXPECT_EQ(only(sub).header("Authorization"), "Bearer key");
  EXPECT_EQ(only(sub).header("Referer"), "http://localhost:" + first.port() + "/start");
  EXPECT_EQ(only(other).header("Authorization"), std::nullopt);
  EXPECT_EQ(only(back).header("Authorization"), std::nullopt);
  EXPECT_EQ(only(back).header("Referer"), "http://127.0.0.1:" + other.port() + "/other");
}

TEST(ClientRedirect, RedirectWithoutLocationOrToAnotherSchemeIsNotFollowed) {
  TempDir dir;
  // One script serves both calls: /a takes the first response and /b the second.
  Recorder server(dir, "s", R"([{"status": 301, "body": "moved, but where?"},
                                 {"status": 302, "headers": [["Location", "ftp://127.0.0.1/file"]]}])");
  client::Client c = clientFor(server.url());
  DoOutcome noLocation = outcomeOf(c.Do("GET", "/a"));
  EXPECT_EQ(noLocation.error, std::nullopt);
  EXPECT_EQ(noLocation.body, "moved, but where?");
  DoOutcome ftp = outcomeOf(c.Do("GET", "/b"));
  EXPECT_EQ(ftp.error, "Get \"ftp://127.0.0.1/file\": unsupported protocol scheme \"ftp\"");
  EXPECT_EQ(server.requests().size(), 2u);
}

}  // namespace
