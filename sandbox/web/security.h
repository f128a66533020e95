// What keeps the pages safe in a browser: the headers every answer carries
// (a strict Content-Security-Policy whose one script source is a nonce made
// for that answer), and the token that lets only the claim page's own form
// claim an agent.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace web {

using Headers = std::vector<std::pair<std::string, std::string>>;

// COUNT bytes from the kernel's random source; nullopt if it fails.
std::optional<std::string> randomBytes(size_t count);

// BYTES in unpadded base64url ("-" and "_"), safe in headers, cookies,
// attributes and URLs alike.
std::string base64Url(std::string_view bytes);

// A fresh nonce for one answer's script: 128 random bits.
std::optional<std::string> newNonce();

// The policy of a page whose only script carries NONCE: nothing from other
// origins, no inline script or style, no plugins, no framing, forms post only
// back here, and script may write HTML only through the page's own policy.
std::string contentSecurityPolicy(std::string_view nonce);

// The headers of every answer: the policy (with NONCE), nosniff, no framing,
// no referrer beyond this origin, no cross-origin embedding.
Headers securityHeaders(std::string_view nonce);

// Cross-site request forgery tokens, signed double-submit: the browser holds a
// random value in a cookie, and the form carries HMAC-SHA256(secret, value)
// under a secret that never leaves the process. A page on another origin can
// neither read the form's token nor compute one for a cookie it planted.
class CsrfGuard {
 public:
  // A guard with a fresh secret; nullopt when no randomness is available.
  static std::optional<CsrfGuard> create();

  // A new cookie value.
  std::optional<std::string> newCookieValue() const;
  // The form token for COOKIE.
  std::string tokenFor(std::string_view cookie) const;
  // Whether TOKEN was made for COOKIE (compared in constant time).
  bool accepts(std::string_view cookie, std::string_view token) const;

 private:
  explicit CsrfGuard(std::string secret) : secret_(std::move(secret)) {}
  std::string secret_;
};

// The cookie that carries a CSRF value, and the Set-Cookie header value for it.
inline constexpr std::string_view kCsrfCookie = "klv_csrf";
std::string csrfSetCookie(std::string_view value);

// The value of cookie NAME in a Cookie header, or nullopt.
std::optional<std::string> cookieValue(std::string_view header, std::string_view name);

// Whether a form post comes from a page of this origin: a Sec-Fetch-Site other
// than "same-origin" is refused, and so is an Origin whose host and port are
// not HOST (the request's Host header). Browsers that send neither are
// judged by the token alone.
bool sameOriginPost(std::string_view origin, std::string_view secFetchSite, std::string_view host);

}  // namespace web
