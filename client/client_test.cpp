// The redirect and credential rules of Client::Do, against a server in the
// test with one handler per case: what each hop sends (method, body, key,
// Referer), where the chain ends, and what an error may show.
#include "client/client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "client/test_server.h"

namespace client {
namespace {

using testing::answerWith;
using testing::redirectTo;
using testing::Request;
using testing::Response;
using testing::TestServer;
using namespace std::chrono_literals;

constexpr TimeLimits kLimits{5s, 2s};
const std::string kBody = R"({"text":"hi"})";

Client clientFor(const std::string& base, const std::string& key = "key") {
  return Client::New(base, key, kLimits);
}

// What Do yielded, as the program's commands see it: the body (also of an
// HTTP error), the status, and the error text.
struct Outcome {
  std::string body;
  int status = 0;
  std::optional<std::string> error;
};

Outcome outcome(const Result& result) {
  if (!result.ok()) return {"", 0, result.failure().message};
  std::string body(result->body.view());
  std::optional<std::string> error;
  if (result->failed()) error = httpErrorHead(result->status) + body;
  return {body, result->status, error};
}

// The requests the server got for PATH.
std::vector<Request> requestsFor(const TestServer& server, const std::string& path) {
  std::vector<Request> found;
  for (const Request& r : server.requests()) {
    if (r.path() == path) found.push_back(r);
  }
  return found;
}

TEST(ClientRedirects, MethodAndBodyOfTheNextRequestDependOnTheStatus) {
  TestServer server({
      {"/301", redirectTo(301, "/next?x=1")},
      {"/302", redirectTo(302, "/next?x=1")},
      {"/303", redirectTo(303, "/next?x=1")},
      {"/307", redirectTo(307, "/next?x=1")},
      {"/308", redirectTo(308, "/next?x=1")},
      {"/next", answerWith("done")},
  });
  struct Case {
    const char* path;
    const char* method;
    const char* nextMethod;
    bool bodyAgain;
  } cases[] = {
      {"/301", "POST", "GET", false},   {"/302", "POST", "GET", false},
      {"/303", "PUT", "GET", false},    {"/302", "GET", "GET", false},
      {"/303", "DELETE", "GET", false}, {"/307", "POST", "POST", true},
      {"/308", "PUT", "PUT", true},     {"/307", "DELETE", "DELETE", false},
      {"/301", "DELETE", "GET", false},
  };
  Client c = clientFor(server.url());
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.path) + " " + k.method);
    bool withBody = std::string_view(k.method) == "POST" || std::string_view(k.method) == "PUT";
    Outcome result = outcome(c.Do(k.method, k.path, withBody ? &kBody : nullptr));
    EXPECT_EQ(result.error, std::nullopt);
    EXPECT_EQ(result.body, "done");
    const Request next = server.requests().back();
    EXPECT_EQ(next.target, "/next?x=1");
    EXPECT_EQ(next.method, k.nextMethod);
    EXPECT_EQ(next.body, k.bodyAgain ? kBody : "");
    EXPECT_EQ(next.header("Content-Length").has_value(), k.bodyAgain);
    EXPECT_EQ(next.header("Content-Type"), "application/json");
    EXPECT_EQ(next.header("Authorization"), "Bearer key");
    EXPECT_EQ(next.header("Referer"), server.url() + k.path);
  }
}

// Host names are judged without the port: localhost, sub.localhost and
// 127.0.0.1 are three hosts, though one server answers them all.
TEST(ClientRedirects, KeyStaysWithTheFirstHostAndItsSubdomainsAndOnceDroppedStaysDropped) {
  TestServer server, otherPort;
  std::string p = std::to_string(server.port());
  server.handle("/start", redirectTo(307, otherPort.url("localhost") + "/port"));
  otherPort.handle("/port", redirectTo(308, "http://sub.localhost:" + p + "/sub"));
  server.handle("/sub", redirectTo(307, "http://127.0.0.1:" + p + "/other"));
  server.handle("/other", redirectTo(302, "http://localhost:" + p + "/back"));
  server.handle("/back", answerWith("end"));
  Client c = clientFor("http://me:pw@localhost:" + p);
  Outcome result = outcome(c.Do("POST", "/start", &kBody));
  EXPECT_EQ(result.error, std::nullopt);
  EXPECT_EQ(result.body, "end");

  auto only = [](const TestServer& s, const std::string& path) {
    auto found = requestsFor(s, path);
    EXPECT_EQ(found.size(), 1u) << path;
    return found.empty() ? Request{} : found[0];
  };
  EXPECT_EQ(only(server, "/start").header("Authorization"), "Bearer key");
  EXPECT_EQ(only(otherPort, "/port").header("Authorization"), "Bearer key");
  EXPECT_EQ(only(server, "/sub").header("Authorization"), "Bearer key");
  EXPECT_EQ(only(server, "/other").header("Authorization"), std::nullopt);
  EXPECT_EQ(only(server, "/back").header("Authorization"), std::nullopt);
  // The Referer names the previous URL, without its user information.
  EXPECT_EQ(only(otherPort, "/port").header("Referer"), "http://localhost:" + p + "/start");
  EXPECT_EQ(only(server, "/back").header("Referer"), "http://127.0.0.1:" + p + "/other");
  // 307 and 308 keep the method and body; the 302 after them makes a GET.
  EXPECT_EQ(only(server, "/other").method, "POST");
  EXPECT_EQ(only(server, "/other").body, kBody);
  EXPECT_EQ(only(server, "/back").method, "GET");
}

TEST(ClientRedirects, TenAreFollowedAndTheEleventhStopsTheChainNamingItsLocation) {
  TestServer server;
  for (int i = 0; i <= 11; ++i) {
    server.handle("/r" + std::to_string(i), redirectTo(302, "/r" + std::to_string(i + 1)));
  }
  server.handle("/r12", answerWith("never"));
  Client c = clientFor(server.url());
  Outcome tooMany = outcome(c.Do("POST", "/r0", &kBody));
  EXPECT_EQ(tooMany.error, "Post \"/r11\": stopped after 10 redirects");
  EXPECT_EQ(tooMany.body, "");
  EXPECT_EQ(server.requests().size(), 11u);

  server.handle("/r11", answerWith("ten"));
  Outcome ten = outcome(c.Do("GET", "/r1"));
  EXPECT_EQ(ten.error, std::nullopt);
  EXPECT_EQ(ten.body, "ten");
}

// A server that closes each connection a moment after its answer, without
// saying so: the next hop may go out on the dying connection and be sent
// again on a fresh one, which must not use up the chain.
TEST(ClientRedirects, AServerThatClosesLateAfterEveryAnswerStillEndsAtTheTenthRedirect) {
  TestServer server;
  auto closesLate = [](int status, std::string location) {
    return [status, location](const Request&) {
      return Response{status, {{"Location", location}}, "", 20ms};
    };
  };
  for (int i = 0; i <= 11; ++i) {
    server.handle("/c" + std::to_string(i), closesLate(302, "/c" + std::to_string(i + 1)));
  }
  Client c = clientFor(server.url());
  EXPECT_EQ(outcome(c.Do("GET", "/c0")).error, "Get \"/c11\": stopped after 10 redirects");
  server.handle("/c10", [](const Request&) { return Response{200, {}, "ten", 20ms}; });
  for (int round = 0; round < 3; ++round) {  // the count of retries is per request, too
    Outcome ten = outcome(c.Do("GET", "/c0"));
    EXPECT_EQ(ten.error, std::nullopt);
    EXPECT_EQ(ten.body, "ten");
  }
}

TEST(ClientRedirects, ARedirectWithNowhereToGoIsTheAnswer) {
  TestServer server({
      {"/none",
       [](const Request&) {
         return Response{301, {}, "moved, but where?", {}};
       }},
      {"/empty",
       [](const Request&) {
         return Response{302, {{"Location", ""}}, "stay", std::nullopt};
       }},
      {"/other-3xx",
       [](const Request&) {
         return Response{300, {{"Location", "/never"}}, "choices", std::nullopt};
       }},
  });
  Client c = clientFor(server.url());
  for (auto [path, status, body] :
       {std::tuple{"/none", 301, "moved, but where?"}, std::tuple{"/empty", 302, "stay"},
        std::tuple{"/other-3xx", 300, "choices"}}) {
    SCOPED_TRACE(path);
    Outcome result = outcome(c.Do("GET", path));
    EXPECT_EQ(result.error, std::nullopt);
    EXPECT_EQ(result.status, status);
    EXPECT_EQ(result.body, body);
  }
  EXPECT_EQ(server.requests().size(), 3u);
}

TEST(ClientRedirects, ALocationThatCannotBeFollowedIsATransportErrorOfThatUrl) {
  TestServer server({{"/ftp", redirectTo(302, "ftp://127.0.0.1/file")},
                     {"/no-host", redirectTo(302, "http:///x")}});
  Client c = clientFor(server.url());
  EXPECT_EQ(outcome(c.Do("GET", "/ftp")).error,
            "Get \"ftp://127.0.0.1/file\": unsupported protocol scheme \"ftp\"");
  std::optional<std::string> noHost = outcome(c.Do("DELETE", "/no-host")).error;
  ASSERT_TRUE(noHost);
  EXPECT_TRUE(noHost->starts_with("Delete ")) << *noHost;
  EXPECT_EQ(server.requests().size(), 2u);
}

TEST(ClientCredentials, TheKeyGoesAsItIsOrNotAtAll) {
  TestServer server({{"/x", answerWith("ok")}});
  EXPECT_EQ(outcome(clientFor(server.url(), "  k e y ").Do("GET", "/x")).error, std::nullopt);
  EXPECT_EQ(outcome(clientFor(server.url(), "").Do("GET", "/x")).error, std::nullopt);
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer   k e y ");
  EXPECT_EQ(requests[1].header("Authorization"), std::nullopt);
}

// A key that cannot go in a header sends nothing, and the error names the
// header but never the key.
TEST(ClientCredentials, AKeyThatCannotBeSentSendsNothingAndIsNeverShown) {
  TestServer server({{"/x", answerWith("ok")}});
  for (std::string key :
       {std::string("sec\nret"), std::string("sec\0ret", 7), std::string("sec\rret")}) {
    Outcome result = outcome(clientFor(server.url(), key).Do("GET", "/x"));
    EXPECT_EQ(result.error,
              "Get \"" + server.url() + "/x\": invalid header field value for \"Authorization\"");
  }
  EXPECT_TRUE(server.requests().empty());
}

TEST(ClientCredentials, APasswordInTheUrlIsMaskedInErrorsAndLeftOutOfTheReferer) {
  TestServer server({{"/from", redirectTo(302, "/to")}, {"/to", answerWith("ok")}});
  std::string base = "http://me:secret@127.0.0.1:" + std::to_string(server.port());
  Client c = clientFor(base);
  EXPECT_EQ(outcome(c.Do("GET", "/from#frag")).error, std::nullopt);
  EXPECT_EQ(requestsFor(server, "/to").at(0).header("Referer"), server.url() + "/from");

  int closedPort = TestServer().port();  // nothing listens there any more
  Outcome refused = outcome(
      clientFor("http://me:secret@127.0.0.1:" + std::to_string(closedPort)).Do("GET", "/y"));
  ASSERT_TRUE(refused.error);
  EXPECT_EQ(refused.error->find("secret"), std::string::npos) << *refused.error;
  EXPECT_NE(refused.error->find("me:***@"), std::string::npos) << *refused.error;
}

}  // namespace
}  // namespace client
