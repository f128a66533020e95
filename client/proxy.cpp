/*
 * Decides for one request URL whether to connect directly, which proxy to use, or why the
 * configured one is refused. readProxySettings copies the environment into plain strings, and
 * chooseProxy works from that copy alone, so later changes to the environment do not reach it. The
 * target URL is split first; loopback hosts and NO_PROXY matches then end in a direct connection
 * before the proxy value is parsed, so a bad value causes no failure for requests that bypass it.
 */
#include "client/proxy.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <vector>

#include "client/url.h"
#include "text/ascii.h"
#include "text/loopback.h"

namespace client {
namespace {

std::string firstSet(const GetEnv& getenv, const char* upper, const char* lower) {
  for (const char* name : {upper, lower}) {
    const char* value = getenv(name);
    // An empty value counts as unset, so HTTP_PROXY="" still lets http_proxy apply.
    if (value && *value) return value;
  }
  return "";
}

// An address as 16 bytes (IPv4 mapped into IPv6), or nullopt.
std::optional<std::array<unsigned char, 16>> parseIp(std::string_view text) {
  std::string s(text);
  std::array<unsigned char, 16> bytes{};
  if (inet_pton(AF_INET6, s.c_str(), bytes.data()) == 1) return bytes;
  unsigned char v4[4];
  if (inet_pton(AF_INET, s.c_str(), v4) != 1) return std::nullopt;
  bytes[10] = bytes[11] = 0xFF;
  std::copy(v4, v4 + 4, bytes.begin() + 12);
  return bytes;
}

bool inNetwork(const std::array<unsigned char, 16>& ip, const std::array<unsigned char, 16>& net,
               int bits) {
  for (int i = 0; i < 16 && bits > 0; ++i, bits -= 8) {
    // Whole bytes compare in full and a last partial one by its top bits: with 4 bits left, 0xFF
    // << 4 cut to a byte is 0xF0.
    unsigned char mask = bits >= 8 ? 0xFF : static_cast<unsigned char>(0xFF << (8 - bits));
    if ((ip[i] & mask) != (net[i] & mask)) return false;
  }
  return true;
}

// Whether the CIDR entry ("10.0.0.0/8", "fd00::/8") holds IP.
bool matchesCidr(std::string_view entry, const std::optional<std::array<unsigned char, 16>>& ip) {
  size_t slash = entry.find('/');
  auto net = parseIp(entry.substr(0, slash));
  if (!ip || !net) return false;
  int bits = std::atoi(std::string(entry.substr(slash + 1)).c_str());
  if (entry.substr(0, slash).find(':') == std::string_view::npos) bits += 96;  // IPv4 in IPv6
  return inNetwork(*ip, *net, bits);
}

// Splits "host:port" and "[v6]:port"; a bare IPv6 address has no port.
std::pair<std::string_view, std::string_view> splitHostPort(std::string_view entry) {
  if (entry.starts_with('[')) {
    size_t close = entry.find(']');
    if (close == std::string_view::npos) return {entry, {}};
    std::string_view rest = entry.substr(close + 1);
    return {entry.substr(1, close - 1), rest.starts_with(':') ? rest.substr(1) : rest};
  }
  size_t colon = entry.rfind(':');
  if (colon == std::string_view::npos || entry.find(':') != colon) return {entry, {}};
  return {entry.substr(0, colon), entry.substr(colon + 1)};
}

// One NO_PROXY entry against the request's host and port: an IP address, a
// network, a name that also covers its subdomains, or ".name" / "*.name" that
// covers only the subdomains; an entry's port, when given, must match too.
bool entryMatches(std::string_view entry, const UrlParts& target) {
  if (entry == "*") return true;
  auto ip = parseIp(target.host);
  if (entry.find('/') != std::string_view::npos) return matchesCidr(entry, ip);
  auto [host, port] = splitHostPort(entry);
  if (!port.empty() && port != effectivePort(target)) return false;
  // An address entry is settled here and never falls through to the suffix rules for names.
  if (auto entryIp = parseIp(host)) return ip && *ip == *entryIp;
  // Only the star goes; the dot that stays makes "*.name" take the same path as ".name".
  if (host.starts_with("*.")) host.remove_prefix(1);
  if (host.empty()) return false;
  if (host.front() == '.') return target.host.ends_with(host);
  // The size test keeps the index from wrapping below zero. For "forum.test", "api.forum.test" has
  // a dot at 14 - 10 - 1 = 3 and matches; "myforum.test" has 'y' at 1 and does not.
  return target.host == host || (target.host.size() > host.size() && target.host.ends_with(host) &&
                                 target.host[target.host.size() - host.size() - 1] == '.');
}

bool excluded(std::string_view noProxy, const UrlParts& target) {
  // The entries are views into this string, so it must outlive the loop. Lower case is needed
  // because entryMatches compares names byte by byte.
  std::string list = text::asciiLowerCase(noProxy);
  std::string_view rest = list;
  while (!rest.empty()) {
    size_t comma = rest.find(',');
    std::string_view entry = text::trim(rest.substr(0, comma));
    if (!entry.empty() && entryMatches(entry, target)) return true;
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
  }
  return false;
}

// A proxy variable's value as a URL the HTTP library understands: a bare
// "host:port" means an HTTP proxy; SOCKS5 proxies resolve names themselves.
ProxyChoice proxyUrl(const std::string& value) {
  std::string url = value;
  auto parts = splitUrl(url);
  if (!parts || parts->scheme.empty() || parts->host.empty()) {
    url = "http://" + value;
    parts = splitUrl(url);
  }
  if (!parts || parts->host.empty()) return {"", "invalid proxy address \"" + value + "\""};
  const std::string& scheme = parts->scheme;
  if (scheme == "socks5") return {"socks5h" + url.substr(scheme.size()), std::nullopt};
  if (scheme == "http" || scheme == "https" || scheme == "socks5h") return {url, std::nullopt};
  return {"", "unsupported proxy scheme \"" + scheme + "\""};
}

}  // namespace

ProxySettings readProxySettings(const GetEnv& getenv) {
  GetEnv get = getenv ? getenv : [](const char* name) { return std::getenv(name); };
  ProxySettings settings;
  settings.httpsProxy = firstSet(get, "HTTPS_PROXY", "https_proxy");
  settings.httpProxy = firstSet(get, "HTTP_PROXY", "http_proxy");
  settings.noProxy = firstSet(get, "NO_PROXY", "no_proxy");
  const char* method = get("REQUEST_METHOD");
  settings.cgi = method && *method;
  return settings;
}

ProxyChoice chooseProxy(const ProxySettings& settings, std::string_view url) {
  auto target = splitUrl(url);
  if (!target || text::isLoopbackHost(target->host)) return {};
  // The empty string in the last branch makes the whole expression a temporary copy, which the
  // reference keeps alive to the end of the function. Any other scheme gets an empty value and so
  // a direct connection.
  const std::string& value = target->scheme == "https"  ? settings.httpsProxy
                             : target->scheme == "http" ? settings.httpProxy
                                                        : std::string();
  if (value.empty() || excluded(settings.noProxy, *target)) return {};
  // Checked after the exclusions, so under CGI a loopback or excluded http host still connects
  // directly, and https is unaffected.
  if (target->scheme == "http" && settings.cgi) {
    return {"", "refusing to use HTTP_PROXY value in CGI environment"};
  }
  return proxyUrl(value);
}

}  // namespace client
