/*
 * Makes random values, response headers and form tokens, and checks the posts that come back.
 * Bytes from getrandom pass through base64Url to become nonces and cookie values, and a failure
 * travels up as nullopt. A CsrfGuard keeps one secret for its lifetime and stores no tokens:
 * accepts works out the token again from the cookie. A cookie value therefore has to exist before
 * tokenFor is called for its form.
 */
#include "sandbox/web/security.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <sys/random.h>

#include <cerrno>

#include "text/ascii.h"

namespace web {

std::optional<std::string> randomBytes(size_t count) {
  std::string bytes(count, '\0');
  size_t filled = 0;
  // getrandom may deliver fewer bytes than asked, so the loop goes on from where it stopped. A
  // signal (EINTR) is no failure and just repeats the call.
  while (filled < count) {
    ssize_t got = getrandom(bytes.data() + filled, count - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    filled += static_cast<size_t>(got);
  }
  return bytes;
}

std::string base64Url(std::string_view bytes) {
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  out.reserve((bytes.size() * 4 + 2) / 3);
  size_t i = 0;
  // Written as i + 2 < size because size - 2 would wrap round for inputs under two bytes.
  for (; i + 2 < bytes.size(); i += 3) {
    // Without the casts, a signed char such as 0xfb would spread its sign bits over the whole
    // group.
    uint32_t group = static_cast<unsigned char>(bytes[i]) << 16 |
                     static_cast<unsigned char>(bytes[i + 1]) << 8 |
                     static_cast<unsigned char>(bytes[i + 2]);
    for (int shift = 18; shift >= 0; shift -= 6) out += kDigits[(group >> shift) & 63];
  }
  size_t rest = bytes.size() - i;
  // One leftover byte gives two digits, two give three. "f" is 0x66: its top six bits are 25, "Z",
  // and the last two, padded with zeros, make 32, "g".
  if (rest > 0) {
    uint32_t group = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2) group |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kDigits[(group >> 18) & 63];
    out += kDigits[(group >> 12) & 63];
    if (rest == 2) out += kDigits[(group >> 6) & 63];
  }
  return out;
}

std::optional<std::string> newNonce() {
  auto bytes = randomBytes(16);
  if (!bytes) return std::nullopt;
  return base64Url(*bytes);
}

std::string contentSecurityPolicy(std::string_view nonce) {
  std::string policy = "default-src 'none'; script-src 'nonce-";
  // The nonce goes in unchanged, so it must hold no quote or semicolon; the alphabet of base64Url
  // has neither.
  policy.append(nonce);
  policy +=
      "'; style-src 'self'; img-src 'self'; connect-src 'self'; form-action 'self'; "
      "base-uri 'none'; frame-ancestors 'none'; require-trusted-types-for 'script'; "
      "trusted-types klv";
  return policy;
}

Headers securityHeaders(std::string_view nonce) {
  return {
      {"Content-Security-Policy", contentSecurityPolicy(nonce)},
      {"X-Content-Type-Options", "nosniff"},
      {"X-Frame-Options", "DENY"},
      {"Referrer-Policy", "same-origin"},
      {"Cross-Origin-Resource-Policy", "same-origin"},
      {"Cross-Origin-Opener-Policy", "same-origin"},
  };
}

std::optional<CsrfGuard> CsrfGuard::create() {
  auto secret = randomBytes(32);
  if (!secret) return std::nullopt;
  return CsrfGuard(std::move(*secret));
}

std::optional<std::string> CsrfGuard::newCookieValue() const {
  auto bytes = randomBytes(24);
  if (!bytes) return std::nullopt;
  return base64Url(*bytes);
}

std::string CsrfGuard::tokenFor(std::string_view cookie) const {
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // The fixed prefix binds the result to this one use of the secret.
  std::string message = "claim-agent\n";
  message.append(cookie);
  HMAC(EVP_sha256(), secret_.data(), static_cast<int>(secret_.size()),
       reinterpret_cast<const unsigned char*>(message.data()), message.size(), mac, &length);
  return base64Url(std::string_view(reinterpret_cast<const char*>(mac), length));
}

bool CsrfGuard::accepts(std::string_view cookie, std::string_view token) const {
  // An empty cookie has a computable token too, so it is refused before any comparison.
  if (cookie.empty()) return false;
  std::string wanted = tokenFor(cookie);
  // The sizes are compared first because CRYPTO_memcmp reads the same number of bytes from both
  // sides.
  return token.size() == wanted.size() &&
         CRYPTO_memcmp(token.data(), wanted.data(), wanted.size()) == 0;
}

std::string csrfSetCookie(std::string_view value) {
  std::string header(kCsrfCookie);
  header += "=";
  header.append(value);
  header += "; Path=/web/; HttpOnly; SameSite=Strict";
  return header;
}

std::optional<std::string> cookieValue(std::string_view header, std::string_view name) {
  while (!header.empty()) {
    size_t end = header.find(';');
    std::string_view pair = header.substr(0, end);
    // Without the npos case, end + 1 would wrap to 0 and the loop would never end.
    header = end == std::string_view::npos ? std::string_view() : header.substr(end + 1);
    pair = text::trim(pair, " \t");
    size_t equals = pair.find('=');
    if (equals != std::string_view::npos && pair.substr(0, equals) == name) {
      return std::string(pair.substr(equals + 1));
    }
  }
  return std::nullopt;
}

bool sameOriginPost(std::string_view origin, std::string_view secFetchSite, std::string_view host) {
  if (!secFetchSite.empty() && secFetchSite != "same-origin") return false;
  if (origin.empty()) return true;
  for (std::string_view scheme : {"http://", "https://"}) {
    if (!origin.starts_with(scheme)) continue;
    return !host.empty() && text::equalsIgnoringAsciiCase(origin.substr(scheme.size()), host);
  }
  // An Origin of "null" has neither scheme and ends here.
  return false;
}

}  // namespace web
