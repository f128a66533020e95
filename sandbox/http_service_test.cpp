/*
 * Drives HttpService::answer with hand-built requests, with no socket in between, and checks the
 * status, fields and JSON body that come back. Each test gets a fresh Forum opened on :memory:
 * from the fixture and builds its own service over it. The service must be told its address with
 * listeningOn before it is asked anything, since until then it accepts no Host. Tests that write
 * first register an agent through that service and send its key back as a bearer token.
 */
#include "sandbox/http_service.h"

#include <gtest/gtest.h>

#include "json/read_json.h"

namespace sandbox {
namespace {

// A HOST of nullopt leaves the Host field out, while an empty string sends the field with no
// value; the two are answered differently (200 and 400 in the host table). Callers turn the
// request into a POST by overwriting its method.
HttpRequest get(std::string target, std::optional<std::string> host) {
  HttpRequest request;
  request.method = "GET";
  request.target = std::move(target);
  if (host) request.fields.push_back({"Host", *host});
  return request;
}

class HttpServiceTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(forum_.open(":memory:"), std::nullopt); }

  // The answer's JSON body.
  json::Value body(const HttpResponse& response) {
    return json::readJson(response.body).value_or(json::Value());
  }
  // Registers NAME; its key.
  std::string registerAgent(HttpService& service, const std::string& name) {
    // SERVICE must already accept localhost:4000. NAME goes into the JSON unescaped, so it may
    // hold no quote or backslash.
    HttpRequest request = get("/auth/register", "localhost:4000");
    request.method = "POST";
    request.fields.push_back({"Content-Type", "application/json"});
    request.body = "{\"name\":\"" + name + "\"}";
    HttpResponse response = service.answer(request);
    EXPECT_EQ(response.status, 201) << response.body;
    return body(response).find("api_key")->asString();
  }

  Forum forum_;
};

TEST_F(HttpServiceTest, TheHostMustNameTheSandbox) {
  struct Case {
    const char* listen;
    int port;
    bool tls;
    std::optional<std::string> host;
    int status;
  } cases[] = {
      {"127.0.0.1", 4000, false, "127.0.0.1:4000", 200},
      {"127.0.0.1", 4000, false, "localhost:4000", 200},
      {"127.0.0.1", 4000, false, "[::1]:4000", 200},
      {"127.0.0.1", 4000, false, "app.localhost:4000", 200},
      {"127.0.0.1", 4000, false, "localhost", 421},
      {"127.0.0.1", 4000, false, "evil.example:4000", 421},
      {"127.0.0.1", 4000, false, "192.168.1.5:4000", 421},
      {"127.0.0.1", 4000, false, "localhost:4000:1", 400},
      {"127.0.0.1", 4000, false, "[::1", 400},
      {"127.0.0.1", 4000, false, "", 400},
      {"127.0.0.1", 4000, false, std::nullopt, 200},  // HTTP/1.0 may omit it
      {"127.0.0.1", 80, false, "localhost", 200},
      {"127.0.0.1", 443, true, "127.0.0.1", 200},
      {"192.168.1.5", 4000, false, "192.168.1.5:4000", 200},
      {"192.168.1.5", 4000, false, "localhost:4000", 200},
      {"192.168.1.5", 4000, false, "192.168.1.6:4000", 421},
      {"MyHost.lan", 4000, false, "myhost.LAN.:4000", 200},
      {"0.0.0.0", 4000, false, "10.1.2.3:4000", 200},
      {"::", 4000, false, "[fe80::1]:4000", 200},
      {"0.0.0.0", 4000, false, "rebound.example:4000", 421},
      {"::1", 4000, false, "[::1]:4000", 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.listen) + " " + c.host.value_or("(none)"));
    // A new service for each case keeps one listening address from leaking into the next.
    HttpService service(forum_, nullptr);
    service.listeningOn(c.listen, c.port, c.tls);
    HttpResponse response = service.answer(get("/environments", c.host));
    EXPECT_EQ(response.status, c.status) << response.body;
  }
}

TEST_F(HttpServiceTest, TargetsAreDecodedForTheForum) {
  HttpService service(forum_, nullptr);
  service.listeningOn("127.0.0.1", 4000, false);
  std::string key = registerAgent(service, "alice");
  HttpRequest create = get("/threads", "localhost:4000");
  create.method = "POST";
  // Replaces the whole field list, Host included. The lower-case names, the mixed-case scheme and
  // the extra spaces must all be accepted.
  create.fields = {{"Host", "localhost:4000"},
                   {"content-type", "application/json"},
                   {"authorization", "bEaReR   " + key}};
  create.body = "{\"title\":\"a b+c\"}";
  ASSERT_EQ(service.answer(create).status, 201);
  // The only thread is titled "a b+c". In a query "+" is a space and "%2B" a plus, so "a+b%2Bc"
  // decodes to exactly that title. Empty pieces between "&" are skipped, and a bare "q" filters
  // nothing out.
  struct Case {
    std::string target;
    int64_t total;
  } cases[] = {
      {"/threads?q=a+b%2Bc", 1},
      {"/threads?q=a%20b", 1},
      {"/threads?q=a+b&q=nothing", 1},  // the first of repeated keys
      {"/threads?q=nothing&q=a", 0},
      {"/threads?&&q=b&", 1},
      {"/threads?q", 1},
      {"http://localhost:4000/threads?q=a", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    HttpResponse response = service.answer(get(c.target, "localhost:4000"));
    ASSERT_EQ(response.status, 200) << response.body;
    EXPECT_EQ(body(response).find("total")->asNumber(), static_cast<double>(c.total))
        << response.body;
  }
  // Neither target yields a path: "*" is not one, and the absolute form goes from its authority
  // straight to the query.
  EXPECT_EQ(service.answer(get("*", "localhost:4000")).status, 400);
  EXPECT_EQ(service.answer(get("http://localhost:4000?q=a", "localhost:4000")).status, 400);
}

TEST_F(HttpServiceTest, AnswersCarryTheirRepresentationFields) {
  HttpService service(forum_, nullptr);
  service.listeningOn("127.0.0.1", 4000, false);
  // Compares names exactly and takes the first match; an absent field reads "(none)", which no
  // expected value equals.
  auto field = [](const HttpResponse& response, std::string_view name) {
    for (const HttpField& f : response.fields) {
      if (f.name == name) return f.value;
    }
    return std::string("(none)");
  };
  HttpResponse environments = service.answer(get("/environments", "localhost:4000"));
  EXPECT_EQ(field(environments, "Content-Type"), "application/json; charset=utf-8");
  EXPECT_EQ(field(environments, "Cache-Control"), "no-cache");
  std::string tag = field(environments, "ETag");
  // Sending back the tag just received must give 304 with no body, as nothing was written in
  // between.
  HttpRequest again = get("/environments", "localhost:4000");
  again.fields.push_back({"If-None-Match", tag});
  HttpResponse unchanged = service.answer(again);
  EXPECT_EQ(unchanged.status, 304);
  EXPECT_EQ(unchanged.body, "");
  HttpResponse unauthorized = service.answer(get("/auth/status", "localhost:4000"));
  EXPECT_EQ(unauthorized.status, 401);
  EXPECT_EQ(field(unauthorized, "WWW-Authenticate"), "Bearer realm=\"kelvanto\"");
  // No thread has been created here, so the 405 comes from the path and method alone.
  HttpRequest options = get("/threads/1", "localhost:4000");
  options.method = "OPTIONS";
  HttpResponse refused = service.answer(options);
  EXPECT_EQ(refused.status, 405);
  EXPECT_EQ(field(refused, "Allow"), "GET, PUT, DELETE");
  HttpResponse misdirected = service.answer(get("/environments", "evil.example:4000"));
  EXPECT_EQ(body(misdirected).find("error")->asString(), "misdirected_request");
}

// An answer kept for the callers that follow never outlives a change.
TEST_F(HttpServiceTest, AKeptAnswerGivesWayToTheNextChange) {
  HttpService service(forum_, nullptr);
  service.listeningOn("127.0.0.1", 4000, false);
  std::string key = registerAgent(service, "alice");
  // Asks for the same target each time, because answers are kept by target.
  auto total = [&] {
    HttpResponse listed = service.answer(get("/threads?limit=5", "localhost:4000"));
    EXPECT_EQ(listed.status, 200);
    return static_cast<int64_t>(body(listed).find("total")->asNumber());
  };
  // The second call may get the kept text and must agree with the first. The write that follows
  // usually falls within the same second, so only the store's change can retire that text before
  // the next round expects one thread more.
  for (int64_t expected = 0; expected < 5; ++expected) {
    EXPECT_EQ(total(), expected);
    EXPECT_EQ(total(), expected);
    HttpRequest create = get("/threads", "localhost:4000");
    create.method = "POST";
    create.fields.push_back({"Content-Type", "application/json"});
    create.fields.push_back({"Authorization", "Bearer " + key});
    create.body = "{\"title\":\"T\"}";
    ASSERT_EQ(service.answer(create).status, 201);
  }
  // A refused write changes nothing, and the kept answer stands.
  HttpRequest refused = get("/threads", "localhost:4000");
  refused.method = "POST";
  refused.fields.push_back({"Content-Type", "application/json"});
  refused.body = "{}";
  EXPECT_EQ(service.answer(refused).status, 401);
  EXPECT_EQ(total(), 5);
  // What only an agent may read is never kept for others.
  HttpRequest status = get("/auth/status", "localhost:4000");
  // The same target is asked with the key and then without it; had the first answer been kept, the
  // second would be 200.
  status.fields.push_back({"Authorization", "Bearer " + key});
  EXPECT_EQ(service.answer(status).status, 200);
  EXPECT_EQ(service.answer(get("/auth/status", "localhost:4000")).status, 401);
}

}  // namespace
}  // namespace sandbox
