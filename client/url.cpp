/*
 * Cuts URLs apart as plain text, without decoding them, to route requests, write error texts and
 * build the Referer. Splitting, masking, the referer and the bracket check share one finder of the
 * authority; its offsets count from the start of the URL, while later searches run inside the
 * authority, so the two are added when slicing. splitUrl does not look at "%" escapes: a caller
 * that wants them checked must call urlSyntaxProblem as well.
 */
#include "client/url.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>

#include "text/ascii.h"
#include "text/hex.h"
#include "text/quote.h"

namespace client {
namespace {

bool isSchemeChar(char c, bool first) {
  if (std::isalpha(static_cast<unsigned char>(c))) return true;
  return !first &&
         (std::isdigit(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.');
}

// Offsets of the authority in URL: after "://", up to the first '/', '?' or '#'.
std::optional<std::pair<size_t, size_t>> authorityRange(std::string_view url) {
  size_t marker = url.find("://");
  // A marker at offset 0 has no scheme before it, so "://h" has no authority either.
  if (marker == std::string_view::npos || marker == 0) return std::nullopt;
  size_t begin = marker + 3;
  size_t end = url.find_first_of("/?#", begin);
  if (end == std::string_view::npos) end = url.size();
  return std::pair{begin, end};
}

bool isIpAddress(std::string_view host) {
  // inet_pton needs a terminating zero, which a string_view does not promise; 16 bytes hold the
  // larger result, an IPv6 address.
  std::string text(host);
  unsigned char buffer[16];
  return inet_pton(AF_INET, text.c_str(), buffer) == 1 ||
         inet_pton(AF_INET6, text.c_str(), buffer) == 1;
}

}  // namespace

std::optional<std::string> urlScheme(std::string_view url) {
  for (size_t i = 0; i < url.size(); ++i) {
    if (url[i] == ':') {
      if (i == 0) return std::nullopt;
      return text::asciiLowerCase(url.substr(0, i));
    }
    if (!isSchemeChar(url[i], i == 0)) return std::string();
  }
  return std::string();
}

std::optional<std::string> urlSyntaxProblem(std::string_view url) {
  std::string_view beforeQuery = url.substr(0, url.find_first_of("?#"));
  for (size_t i = beforeQuery.find('%'); i != std::string_view::npos;
       i = beforeQuery.find('%', i + 1)) {
    if (i + 2 >= beforeQuery.size() || text::hexDigitValue(url[i + 1]) < 0 ||
        text::hexDigitValue(url[i + 2]) < 0) {
      return "invalid URL escape " + text::quote(beforeQuery.substr(i, 3));
    }
  }
  auto range = authorityRange(url);
  if (!range) return std::nullopt;
  std::string_view authority = url.substr(range->first, range->second - range->first);
  // Without an "@", rfind gives npos, and npos + 1 wraps to 0, so nothing is removed.
  authority.remove_prefix(std::min(authority.size(), authority.rfind('@') + 1));
  if (!authority.empty() && authority.front() == '[' &&
      authority.find(']') == std::string_view::npos) {
    return "missing ']' in host";
  }
  return std::nullopt;
}

std::optional<UrlParts> splitUrl(std::string_view url) {
  auto range = authorityRange(url);
  if (!range) return std::nullopt;
  UrlParts parts;
  parts.scheme = text::asciiLowerCase(url.substr(0, range->first - 3));
  std::string_view authority = url.substr(range->first, range->second - range->first);
  // The last "@" ends the user information: "u:p@q@h" gives "u:p@q" and host "h".
  if (size_t at = authority.rfind('@'); at != std::string_view::npos) {
    parts.userinfo = authority.substr(0, at);
    authority.remove_prefix(at + 1);
  }
  std::string_view host = authority;
  if (!authority.empty() && authority.front() == '[') {
    size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    // The brackets keep the colons of the address apart from the port's: in "[::1]:9" close is 4,
    // so the host is the 3 characters from 1 and the port starts at 6.
    host = authority.substr(1, close - 1);
    if (close + 1 < authority.size() && authority[close + 1] == ':') {
      parts.port = authority.substr(close + 2);
    }
  } else if (size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    parts.port = authority.substr(colon + 1);
  }
  parts.host = text::asciiLowerCase(host);
  return parts;
}

std::string effectivePort(const UrlParts& parts) {
  if (!parts.port.empty()) return parts.port;
  // Any scheme but "https" gets 80. The comparison is exact and relies on splitUrl having
  // lower-cased the scheme.
  return parts.scheme == "https" ? "443" : "80";
}

std::string maskPassword(std::string_view url) {
  auto range = authorityRange(url);
  if (!range) return std::string(url);
  std::string_view authority = url.substr(range->first, range->second - range->first);
  size_t at = authority.rfind('@');
  if (at == std::string_view::npos) return std::string(url);
  // The first colon ends the user name, so a password with colons of its own is masked whole.
  size_t colon = authority.substr(0, at).find(':');
  if (colon == std::string_view::npos) return std::string(url);
  std::string out(url.substr(0, range->first + colon + 1));
  out += "***";
  out += url.substr(range->first + at);
  return out;
}

std::string refererFor(std::string_view url) {
  url = url.substr(0, url.find('#'));
  auto range = authorityRange(url);
  if (!range) return std::string(url);
  std::string_view authority = url.substr(range->first, range->second - range->first);
  size_t at = authority.rfind('@');
  if (at == std::string_view::npos) return std::string(url);
  std::string out(url.substr(0, range->first));
  out += url.substr(range->first + at + 1);
  return out;
}

bool isDomainOrSubdomain(std::string_view host, std::string_view parent) {
  std::string sub = text::asciiLowerCase(host), top = text::asciiLowerCase(parent);
  if (sub == top) return true;
  if (isIpAddress(sub) || isIpAddress(top)) return false;
  // The size test comes first so that the index cannot wrap. "evilforum.test" ends with
  // "forum.test", but its character at 14 - 10 - 1 = 3 is "l", not a dot.
  return sub.size() > top.size() && sub.ends_with(top) && sub[sub.size() - top.size() - 1] == '.';
}

}  // namespace client
