#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace client {

// The parts of an absolute URL that requests are routed and judged by.
struct UrlParts {
  std::string scheme;    // lower case
  std::string userinfo;  // "user" or "user:password", without the "@"
  std::string host;      // lower case, without IPv6 brackets
  std::string port;      // as written; empty when the URL gives none
};

// The scheme before the first ':' (lower case), or "" when the URL does not
// start with one; nullopt when the URL starts with ':' (a missing scheme).
std::optional<std::string> urlScheme(std::string_view url);

// Splits "scheme://authority/..."; nullopt when URL has no authority part.
std::optional<UrlParts> splitUrl(std::string_view url);

// Why URL cannot be parsed, or nullopt when it can: a "%" that does not start
// two hexadecimal digits before the query, or an IPv6 host without its "]".
std::optional<std::string> urlSyntaxProblem(std::string_view url);

// The port the URL's connection goes to: the given one, else the scheme's.
std::string effectivePort(const UrlParts& parts);

// URL with the password of its user information replaced by "***", so that
// error texts can show the URL.
std::string maskPassword(std::string_view url);

// URL as a Referer: without user information and without fragment.
std::string refererFor(std::string_view url);

// Whether HOST is PARENT or a name below it ("api.forum.test" under
// "forum.test"). IP addresses only match themselves.
bool isDomainOrSubdomain(std::string_view host, std::string_view parent);

}  // namespace client
