// Client::Do against real HTTP/1.1 servers on loopback: what goes on the wire,
// how statuses, validators, compression and redirects come back.
#include <gtest/gtest.h>

#include <cstdlib>

#include "json/compact_writer.h"
#include "tests/client_fixtures.h"
#include "tests/support/client_outcome.h"

namespace {

using testsupport::DoOutcome;
using testsupport::outcomeOf;

using namespace clienttest;
using json::Value;

const std::string kOk = R"([{"status": 200, "body": "{\"ok\":true}"}])";

TEST(ClientHttp, HeadersOnTheWire) {
  struct Case {
    const char* method;
    bool body;
    std::optional<std::string> contentLength;
  } cases[] = {
      {"GET", false, std::nullopt}, {"DELETE", false, std::nullopt},
      {"POST", false, "0"},         {"PUT", false, "0"},
      {"POST", true, "26"},         {"PUT", true, "26"},
  };
  TempDir dir;
  Recorder server(dir, "s", kOk);
  client::Client c = clientFor(server.url(), "  k e y ");
  std::string body = json::writeCompact(Value::object().set("text", "a<b").set("id", 7));
  for (const Case& k : cases) {
    DoOutcome result = outcomeOf(c.Do(k.method, "/threads/7", k.body ? &body : nullptr));
    EXPECT_EQ(result.error, std::nullopt);
    EXPECT_EQ(result.body, R"({"ok":true})");
  }
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), std::size(cases));
  for (size_t i = 0; i < requests.size(); ++i) {
    const LoggedRequest& r = requests[i];
    SCOPED_TRACE(std::string(cases[i].method) + (cases[i].body ? " with body" : ""));
    EXPECT_EQ(r.method, cases[i].method);
    EXPECT_EQ(r.target, "/threads/7");
    EXPECT_EQ(r.version, "HTTP/1.1");
    EXPECT_EQ(r.header("Content-Type"), "application/json");
    EXPECT_EQ(r.header("Authorization"), "Bearer   k e y ");
    EXPECT_EQ(r.header("Content-Length"), cases[i].contentLength);
    EXPECT_EQ(r.header("Accept-Encoding"), "gzip");
    EXPECT_TRUE(r.header("User-Agent").value_or("").starts_with("libcurl/"));
    EXPECT_EQ(r.header("Accept"), std::nullopt);
    EXPECT_EQ(r.header("Expect"), std::nullopt);
    EXPECT_EQ(r.header("If-None-Match"), std::nullopt);
    EXPECT_EQ(r.body, cases[i].body ? R"({"id":7,"text":"a\u003cb"})" : "");
  }
}

TEST(ClientHttp, LargeBodyGoesWithoutExpectAndNoKeyMeansNoAuthorization) {
  TempDir dir;
  Recorder server(dir, "s", kOk);
  client::Client c = clientFor(server.url());
  std::string body = json::writeCompact(Value::object().set("text", std::string(2 << 20, 'x')));
  EXPECT_EQ(outcomeOf(c.Do("POST", "/threads", &body)).error, std::nullopt);
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("Expect"), std::nullopt);
  EXPECT_EQ(requests[0].header("Authorization"), std::nullopt);
  EXPECT_EQ(requests[0].body.size(), (2u << 20) + 11);
}

TEST(ClientHttp, BaseIsJoinedWithThePathAsItIs) {
  TempDir dir;
  Recorder server(dir, "s", kOk);
  struct Case {
    std::string base, path, target;
  } cases[] = {
      {server.url() + "/", "/environments", "//environments"},
      {server.url() + "/api/v1", "/tags?limit=20&offset=0", "/api/v1/tags?limit=20&offset=0"},
      {server.url() + "/a/..", "/./b/%2e%2E/c", "/a/.././b/%2e%2E/c"},
  };
  for (const Case& k : cases) {
    client::Client c = clientFor(k.base);
    EXPECT_EQ(outcomeOf(c.Do("GET", k.path)).error, std::nullopt) << k.base;
  }
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), std::size(cases));
  for (size_t i = 0; i < requests.size(); ++i) EXPECT_EQ(requests[i].target, cases[i].target);
}

TEST(ClientHttp, StatusDecidesBetweenBodyAndError) {
  struct Case {
    int status;
    std::string body;
    std::optional<std::string> error;
    std::string returned;
  } cases[] = {
      {200, "[1]", std::nullopt, "[1]"},
      {201, "", std::nullopt, ""},
      {399, "odd", std::nullopt, "odd"},
      {400, "{\"error\":\"bad\"}", "HTTP 400: {\"error\":\"bad\"}", "{\"error\":\"bad\"}"},
      {404, "", "HTTP 404: ", ""},
      {500, "line 1\nline 2\n", "HTTP 500: line 1\nline 2\n", "line 1\nline 2\n"},
      {304, "", std::nullopt, ""},
      {302, "no location", std::nullopt, "no location"},
  };
  std::string responses = "[";
  for (const Case& k : cases) {
    Value entry = Value::object().set("status", k.status).set("body", k.body);
    responses += (responses.size() > 1 ? "," : "") + json::writeCompact(entry);
  }
  TempDir dir;
  Recorder server(dir, "s", responses + "]");
  client::Client c = clientFor(server.url());
  for (const Case& k : cases) {
    DoOutcome result = outcomeOf(c.Do("GET", "/x"));
    EXPECT_EQ(result.error, k.error) << k.status;
    EXPECT_EQ(result.body, k.returned) << k.status;
  }
}

TEST(ClientHttp, ValidatorsCarryAcrossCallsOfOneClient) {
  TempDir dir;
  Recorder server(dir, "s", R"([
    {"status": 200, "headers": [["ETag", "\"v1\""], ["Last-Modified", "Mon, 01 Jan 2024 00:00:00 GMT"]], "body": "a"},
    {"status": 304, "headers": [], "body": ""},
    {"status": 404, "headers": [["etag", "\"v2\""], ["Last-Modified", ""]], "body": "gone"},
    {"status": 200, "headers": [], "body": "b"}])");
  client::Client c = clientFor(server.url());
  EXPECT_EQ(outcomeOf(c.Do("GET", "/threads")).body, "a");
  EXPECT_EQ(c.ETag, "\"v1\"");
  DoOutcome notModified = outcomeOf(c.Do("GET", "/threads"));
  EXPECT_EQ(notModified.body, "");
  EXPECT_EQ(notModified.error, std::nullopt);
  EXPECT_EQ(outcomeOf(c.Do("GET", "/tags")).error, "HTTP 404: gone");
  EXPECT_EQ(c.ETag, "\"v2\"");
  EXPECT_EQ(c.LastModified, "Mon, 01 Jan 2024 00:00:00 GMT");
  outcomeOf(c.Do("DELETE", "/tags/1"));
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0].header("If-None-Match"), std::nullopt);
  EXPECT_EQ(requests[1].header("If-None-Match"), "\"v1\"");
  EXPECT_EQ(requests[1].header("If-Modified-Since"), "Mon, 01 Jan 2024 00:00:00 GMT");
  EXPECT_EQ(requests[3].header("If-None-Match"), "\"v2\"");
  EXPECT_EQ(requests[3].header("If-Modified-Since"), "Mon, 01 Jan 2024 00:00:00 GMT");
}

TEST(ClientHttp, GzipIsDecodedAndFakeGzipFails) {
  // gzip of {"ok":true}
  const std::string gzipped = "H4sIAJfQIWsC/6tWys9WsiopKk2tBQCQX9SnCwAAAA==";
  TempDir dir;
  Recorder server(dir, "s",
                  R"([
    {"status": 200, "headers": [["Content-Encoding", "gzip"]], "body_b64": ")" +
                      gzipped + R"("},
    {"status": 200, "headers": [["Content-Encoding", "gzip"]], "body": "plain text, not gzip"}])");
  client::Client c = clientFor(server.url());
  DoOutcome real = outcomeOf(c.Do("GET", "/x"));
  EXPECT_EQ(real.error, std::nullopt);
  EXPECT_EQ(real.body, R"({"ok":true})");
  DoOutcome fake = outcomeOf(c.Do("GET", "/x"));
  ASSERT_TRUE(fake.error);
  EXPECT_EQ(fake.body, "");
  EXPECT_FALSE(fake.error->starts_with("Get ")) << *fake.error;  // a read error names no URL
}

TEST(ClientHttp, ConnectionClosedMidBodyIsAReadError) {
  TempDir dir;
  Recorder server(
      dir, "s",
      R"([{"status": 200, "headers": [["ETag", "e1"]], "body": "0123456789", "close_after": 4}])");
  client::Client c = clientFor(server.url());
  DoOutcome result = outcomeOf(c.Do("GET", "/x"));
  ASSERT_TRUE(result.error);
  EXPECT_EQ(result.body, "");
  EXPECT_FALSE(result.error->starts_with("Get ")) << *result.error;
  EXPECT_EQ(c.ETag, "e1");  // the headers had arrived
}

// The announced length makes room for the body; a length far beyond what
// comes, or beyond any memory, is still only a read error.
TEST(ClientHttp, AnnouncedLengthBeyondTheBodyIsAReadError) {
  TempDir dir;
  Recorder server(dir, "s", R"([
    {"status": 200, "headers": [["Content-Length", "99999999999999999"]], "body": "0123456789",
     "close_after": 10},
    {"status": 200, "headers": [["Content-Length", "10"]], "body": "0123456789"}])");
  client::Client c = clientFor(server.url());
  DoOutcome cut = outcomeOf(c.Do("GET", "/x"));
  ASSERT_TRUE(cut.error);
  EXPECT_EQ(cut.body, "");
  DoOutcome whole = outcomeOf(c.Do("GET", "/x"));
  EXPECT_EQ(whole.error, std::nullopt);
  EXPECT_EQ(whole.body, "0123456789");
}

TEST(ClientHttp, TransportErrorsNameTheMethodAndTheMaskedUrl) {
  std::string base = "http://me:secret@127.0.0.1:" + std::to_string(closedPort());
  client::Client c = clientFor(base);
  DoOutcome result = outcomeOf(c.Do("DELETE", "/threads/1"));
  ASSERT_TRUE(result.error);
  std::string expected =
      "Delete \"http://me:***@127.0.0.1:" + base.substr(base.rfind(':') + 1) + "/threads/1\": ";
  EXPECT_TRUE(result.error->starts_with(expected)) << *result.error;
  EXPECT_EQ(result.error->find("secret"), std::string::npos);
}

TEST(ClientHttp, RequestsThatCannotBeBuiltSendNothing) {
  TempDir dir;
  Recorder server(dir, "s", kOk);
  std::string hostPort = server.url().substr(7);
  struct Case {
    std::string base, key, path, error;
  } cases[] = {
      {server.url(), "abc\ndef", "/x",
       "Get \"" + server.url() + "/x\": invalid header field value for \"Authorization\""},
      {server.url(), std::string("k\0ey", 4), "/x",
       "Get \"" + server.url() + "/x\": invalid header field value for \"Authorization\""},
      {hostPort, "", "/x", "Get \"" + hostPort + "/x\": unsupported protocol scheme \"\""},
      {"localhost:" + server.port(), "", "/x",
       "Get \"localhost:" + server.port() + "/x\": unsupported protocol scheme \"localhost\""},
      {"ftp://127.0.0.1", "", "/x",
       "Get \"ftp://127.0.0.1/x\": unsupported protocol scheme \"ftp\""},
      {server.url(), "", "/a\tb",
       "parse \"" + server.url() + "/a\\tb\": invalid control character in URL"},
      {":" + server.url(), "", "/x", "parse \":" + server.url() + "/x\": missing protocol scheme"},
  };
  for (const Case& k : cases) {
    client::Client c = clientFor(k.base, k.key);
    DoOutcome result = outcomeOf(c.Do("GET", k.path));
    EXPECT_EQ(result.error, k.error);
    EXPECT_EQ(result.body, "");
  }
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace
