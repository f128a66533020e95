/*
 * Checks the policy text, nonces, base64url encoding, form tokens, cookie parsing and the origin
 * rule. Each test makes its own values and shares nothing with the others. Most go through small
 * tables of inputs and expected results, so a new case is usually one more row.
 */
#include "sandbox/web/security.h"

#include <gtest/gtest.h>

#include <set>

namespace web {
namespace {

TEST(Security, TheScriptPolicyAllowsOnlyTheAnswersNonce) {
  std::string policy = contentSecurityPolicy("abc123");
  // Every fetch directive falls back to nothing; script runs only with the nonce.
  EXPECT_TRUE(policy.starts_with("default-src 'none'; ")) << policy;
  // The semicolons matter: with one, a directive that gained an extra source no longer matches.
  // The last has none because it ends the policy.
  for (const char* directive :
       {"script-src 'nonce-abc123';", "style-src 'self';", "img-src 'self';", "connect-src 'self';",
        "form-action 'self';", "base-uri 'none';", "frame-ancestors 'none';",
        "require-trusted-types-for 'script';", "trusted-types klv"}) {
    EXPECT_NE(policy.find(directive), std::string::npos) << directive << " in " << policy;
  }
  for (const char* loophole : {"unsafe-inline", "unsafe-eval", "*", "data:", "http:", "https:"}) {
    EXPECT_EQ(policy.find(loophole), std::string::npos) << loophole << " in " << policy;
  }
  Headers headers = securityHeaders("abc123");
  // A missing header gives "(absent)", so the comparison fails with a readable value.
  auto header = [&](const std::string& name) {
    for (const auto& [key, value] : headers) {
      if (key == name) return value;
    }
    return std::string("(absent)");
  };
  EXPECT_EQ(header("Content-Security-Policy"), policy);
  EXPECT_EQ(header("X-Content-Type-Options"), "nosniff");
  EXPECT_EQ(header("X-Frame-Options"), "DENY");
}

TEST(Security, NoncesAreFreshUnguessableAndSafeAnywhere) {
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    auto nonce = newNonce();
    ASSERT_TRUE(nonce);
    // 16 bytes are five groups of three, giving 20 digits, and one leftover byte, giving 2 more.
    EXPECT_EQ(nonce->size(), 22u);  // 128 bits
    EXPECT_EQ(nonce->find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                       "0123456789-_"),
              std::string::npos);
    EXPECT_TRUE(seen.insert(*nonce).second);
  }
}

TEST(Security, Base64UrlOfTheStandardsVectors) {
  // Lengths 0 to 6 cover each possible remainder twice or more. The last row has bytes with the
  // high bit set and yields digits 62 and 63, the two that differ from plain base64.
  struct Case {
    const char* bytes;
    const char* text;
  } cases[] = {
      {"", ""},           {"f", "Zg"},          {"fo", "Zm8"},          {"foo", "Zm9v"},
      {"foob", "Zm9vYg"}, {"fooba", "Zm9vYmE"}, {"foobar", "Zm9vYmFy"}, {"\xfb\xff", "-_8"}};
  for (const Case& c : cases) EXPECT_EQ(base64Url(c.bytes), c.text) << c.bytes;
}

TEST(Security, ATokenWorksOnlyWithItsCookieAndItsGuard) {
  auto guard = CsrfGuard::create();
  auto other = CsrfGuard::create();
  ASSERT_TRUE(guard && other);
  auto cookie = guard->newCookieValue();
  auto second = guard->newCookieValue();
  ASSERT_TRUE(cookie && second);
  EXPECT_NE(*cookie, *second);
  std::string token = guard->tokenFor(*cookie);
  EXPECT_TRUE(guard->accepts(*cookie, token));
  // The token depends only on cookie and secret, so asking twice gives the same one.
  EXPECT_EQ(guard->tokenFor(*cookie), token);

  std::string flipped = token;
  // The replacement always differs from the letter it replaces, and the length stays the same, so
  // the refusal comes from the content.
  flipped[3] = flipped[3] == 'A' ? 'B' : 'A';
  // The rows cover a changed, shortened, lengthened and missing token, then a mismatched cookie or
  // guard. The empty cookie comes with its correct token, so only the early check in accepts can
  // refuse it.
  struct Case {
    std::string cookie, token;
  } refused[] = {
      {*cookie, flipped},
      {*cookie, token.substr(1)},
      {*cookie, token + "A"},
      {*cookie, ""},
      {*second, token},
      {"", guard->tokenFor("")},
      {*cookie, other->tokenFor(*cookie)},  // a restarted sandbox forgets old tokens
  };
  for (const Case& c : refused) EXPECT_FALSE(guard->accepts(c.cookie, c.token)) << c.token;
}

TEST(Security, CookiesAndOrigins) {
  EXPECT_EQ(cookieValue("a=1; klv_csrf=xyz; b=2", "klv_csrf"), "xyz");
  // A longer name that starts the same must not match, and the space after a semicolon is
  // optional.
  EXPECT_EQ(cookieValue("klv_csrf_old=1;klv_csrf=v", "klv_csrf"), "v");
  EXPECT_EQ(cookieValue("xklv_csrf=1", "klv_csrf"), std::nullopt);
  EXPECT_EQ(cookieValue("", "klv_csrf"), std::nullopt);
  std::string setCookie = csrfSetCookie("v");
  for (const char* part : {"klv_csrf=v", "Path=/web/", "HttpOnly", "SameSite=Strict"}) {
    EXPECT_NE(setCookie.find(part), std::string::npos) << part;
  }

  // An empty string stands for a header that wasn't sent. The rows vary port, letter case and
  // scheme, and the one ending in ".evil" shows that a matching beginning isn't enough.
  struct Case {
    const char *origin, *site, *host;
    bool allowed;
  } cases[] = {
      {"http://127.0.0.1:8077", "same-origin", "127.0.0.1:8077", true},
      {"http://localhost:8077", "", "LocalHost:8077", true},
      {"https://[::1]:8443", "same-origin", "[::1]:8443", true},
      {"", "", "127.0.0.1:8077", true},  // an old browser: the token decides
      {"", "same-origin", "127.0.0.1:8077", true},
      {"http://127.0.0.1:9999", "same-origin", "127.0.0.1:8077", false},
      {"http://evil.example", "cross-site", "127.0.0.1:8077", false},
      {"", "cross-site", "127.0.0.1:8077", false},
      {"", "same-site", "127.0.0.1:8077", false},
      {"null", "", "127.0.0.1:8077", false},
      {"http://127.0.0.1:8077.evil", "", "127.0.0.1:8077", false},
      {"http://127.0.0.1:8077", "", "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sameOriginPost(c.origin, c.site, c.host), c.allowed) << c.origin << " " << c.site;
  }
}

}  // namespace
}  // namespace web
