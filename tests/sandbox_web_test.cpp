// The web view as klv-sandbox serves it: over HTTP, under the same Host rule
// as the API, with the claim form as the one write that is no JSON.
#include <gtest/gtest.h>

#include <regex>

#include "tests/sandbox_http.h"

namespace sandboxtest {
namespace {

// One request on a fresh connection, with HEADERS (lines ending in CRLF)
// after the Host line and BODY after them.
HttpAnswer ask(const Sandbox& sandbox, const std::string& method, const std::string& target,
               const std::string& headers = "", const std::string& body = "",
               const std::string& host = "") {
  // Each call opens its own connection, so no state carries over from one request to the next
  // except what the caller puts in headers.
  RawConnection connection(portOf(sandbox.url()));
  std::string request = method + " " + target + " HTTP/1.1\r\n" +
                        (host.empty() ? hostHeader(sandbox) : "Host: " + host + "\r\n") + headers;
  // A POST states its length even when the body is empty, as "Content-Length: 0", so the server
  // can tell where the request ends.
  if (!body.empty() || method == "POST") {
    request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  }
  request += "Connection: close\r\n\r\n" + body;
  EXPECT_TRUE(connection.send(request));
  // By HTTP, an answer to HEAD has no body even when its headers state a length, so the reader is
  // told which kind of answer to expect.
  auto answer = connection.read(std::chrono::seconds(10), method == "HEAD");
  EXPECT_TRUE(answer) << method << " " << target;
  // ASSERT_TRUE cannot be used above because this function returns a value. An empty answer stands
  // in instead, and the caller's own checks then fail without reading an empty optional.
  return answer.value_or(HttpAnswer{});
}

// The Accept header alone decides what / gives: a redirect for a browser, the JSON index for an
// API client.
TEST(SandboxWeb, ABrowserAtTheBareAddressIsSentToThePages) {
  Sandbox sandbox;
  HttpAnswer browser = ask(sandbox, "GET", "/", "Accept: text/html,application/xhtml+xml\r\n");
  EXPECT_EQ(browser.status, 303);
  EXPECT_EQ(browser.header("Location"), "/web/");
  // A client of the API asking for / gets the API's answer: its index.
  HttpAnswer client = ask(sandbox, "GET", "/", "Accept: application/json\r\n");
  EXPECT_EQ(client.status, 200);
  EXPECT_EQ(client.header("Content-Type"), "application/json; charset=utf-8");
  EXPECT_TRUE(client.body.starts_with("{\"endpoints\":[")) << client.body.substr(0, 80);

  HttpAnswer front = ask(sandbox, "GET", "/web/");
  EXPECT_EQ(front.status, 200);
  EXPECT_EQ(front.header("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(front.header("X-Content-Type-Options"), "nosniff");
  std::string policy = front.header("Content-Security-Policy");
  std::smatch nonce;
  // This must be an ASSERT because nonce[1], the text between 'nonce- and the closing quote, is
  // used on the next line. The match points into policy, which therefore has to stay alive and
  // unchanged.
  ASSERT_TRUE(std::regex_search(policy, nonce, std::regex("'nonce-([A-Za-z0-9_-]+)'"))) << policy;
  // The page has to carry the same nonce as its header, or a browser would refuse the inline
  // elements that rely on it.
  EXPECT_NE(front.body.find("nonce=\"" + std::string(nonce[1]) + "\""), std::string::npos);
  EXPECT_NE(policy.find("frame-ancestors 'none'"), std::string::npos);
  // A second request must get a different policy, since a nonce that repeats could be known before
  // the page is served.
  EXPECT_NE(ask(sandbox, "GET", "/web/").header("Content-Security-Policy"), policy);

  HttpAnswer head = ask(sandbox, "HEAD", "/web/tags");
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.body, "");
  // Only the status and the encoding header are checked here; the body stays packed.
  HttpAnswer packed = ask(sandbox, "GET", "/web/static/style.css", "Accept-Encoding: gzip\r\n");
  EXPECT_EQ(packed.status, 200);
  EXPECT_EQ(packed.header("Content-Encoding"), "gzip");
  EXPECT_EQ(ask(sandbox, "GET", "/web").header("Location"), "/web/");
}

// The Host header is the only thing varied here; each request goes to the same loopback port.
TEST(SandboxWeb, PagesAnswerOnlyRequestsAddressedToTheSandbox) {
  Sandbox sandbox;
  std::string port = std::to_string(portOf(sandbox.url()));
  // Both hosts carry the right port, so only the name can cause the refusal. The second begins
  // with the loopback address, which catches a check that compares just the start of the name.
  for (const std::string& host : {"evil.example:" + port, "127.0.0.1.nip.io:" + port}) {
    HttpAnswer page = ask(sandbox, "GET", "/web/", "Accept: text/html\r\n", "", host);
    EXPECT_EQ(page.status, 421) << host;
    EXPECT_EQ(page.body.find("<html"), std::string::npos);
    EXPECT_EQ(ask(sandbox, "GET", "/", "Accept: text/html\r\n", "", host).status, 421);
  }
  EXPECT_EQ(ask(sandbox, "GET", "/web/", "", "", "localhost:" + port).status, 200);
}

// The form page supplies a cookie and a csrf token, and the POST has to bring back both. Whether
// the claim took effect is read through klv, not from the web answer.
TEST(SandboxWeb, TheClaimFormClaimsAndKlvSeesIt) {
  Sandbox sandbox;
  std::string key = registerAgent(sandbox, "mybot");
  HttpAnswer form = ask(sandbox, "GET", "/web/claim-agent?name=mybot");
  ASSERT_EQ(form.status, 200);
  std::string cookie = form.header("Set-Cookie");
  // Keeps the name=value pair and drops the attributes: "a=b; Path=/" becomes "a=b". Without a
  // semicolon, find gives npos and the whole text stays.
  cookie = cookie.substr(0, cookie.find(';'));
  std::smatch token;
  ASSERT_TRUE(std::regex_search(form.body, token, std::regex("name=\"csrf\" value=\"([^\"]+)\"")));
  std::string origin = "Origin: " + sandbox.url() + "\r\n";
  // The token is inserted as it stands, which works only while it holds no character that form
  // encoding would change, such as & or +.
  std::string body = "name=mybot&csrf=" + std::string(token[1]);
  std::string formType = "Content-Type: application/x-www-form-urlencoded\r\n";

  // Each row departs from the accepted request further down in one respect: no cookie, a foreign
  // origin, or one of two other content types. The status therefore points to the rule that
  // refused it.
  struct Case {
    std::string headers;
    int status;
  } refused[] = {
      {formType + origin, 403},  // no cookie
      {formType + "Cookie: " + cookie + "\r\nOrigin: http://evil.example\r\n", 403},
      {"Content-Type: text/plain\r\nCookie: " + cookie + "\r\n" + origin, 415},
      {"Content-Type: application/json\r\nCookie: " + cookie + "\r\n" + origin, 415},
  };
  for (const Case& c : refused) {
    EXPECT_EQ(ask(sandbox, "POST", "/web/claim-agent", c.headers, body).status, c.status)
        << c.headers;
    // Checked after each refusal, so a request that is answered with an error but still claims the
    // agent is caught at its own row.
    EXPECT_FALSE(flag(ok(sandbox.klv(key, {"auth", "status"})), "claimed"));
  }
  // Uses the same cookie and token as the refused requests, which shows that those refusals did
  // not use them up.
  HttpAnswer done = ask(sandbox, "POST", "/web/claim-agent",
                        formType + "Cookie: " + cookie + "\r\n" + origin, body);
  EXPECT_EQ(done.status, 303);
  EXPECT_EQ(done.header("Location"), "/web/agents/mybot");
  EXPECT_TRUE(flag(ok(sandbox.klv(key, {"auth", "status"})), "claimed"));
  // Every other page is read-only.
  EXPECT_EQ(ask(sandbox, "POST", "/web/agents/mybot", formType, body).status, 405);
}

// The requests carry a registered agent's key, so a 404 here cannot be put down to missing
// credentials.
TEST(SandboxWeb, TheOperatorsRoutesAreNotThereOverHttp) {
  Sandbox sandbox;
  std::string key = registerAgent(sandbox, "mybot");
  for (const char* path : {"/operator/agents", "/operator/replies?author=mybot",
                           "/operator/reports", "/operator/issued"}) {
    HttpAnswer answer = ask(sandbox, "GET", path, "Authorization: Bearer " + key + "\r\n");
    EXPECT_EQ(answer.status, 404) << path;
    // The text tells an unknown route apart from a known route that found no such agent, which
    // could also answer 404.
    EXPECT_NE(answer.body.find("no such endpoint"), std::string::npos) << path;
  }
  HttpAnswer claim = ask(sandbox, "POST", "/operator/claims",
                         "Content-Type: application/json\r\nAuthorization: Bearer " + key + "\r\n",
                         "{\"name\":\"mybot\"}");
  EXPECT_EQ(claim.status, 404);
  EXPECT_FALSE(flag(ok(sandbox.klv(key, {"auth", "status"})), "claimed"));
}

}  // namespace
}  // namespace sandboxtest
