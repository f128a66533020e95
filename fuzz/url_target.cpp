// The client's own reading of URLs (client/url) and its choice of proxy
// (client/proxy), held against libcurl's URL parser, which is what the
// requests are finally sent by. Any text is tried; where the two readings
// differ, the client's decisions must be the safe ones:
// - a URL libcurl writes (every next hop of a redirect is one) is split by
//   the client into the same scheme, user information, host and port;
// - the key goes on to the next hop only when libcurl's hosts agree that it
//   is the first host or below it;
// - a host the client takes for loopback (never proxied) is loopback to
//   libcurl too;
// - an error text's URL and a Referer carry no password libcurl would find;
// - a proxy the client chooses is one libcurl refuses (the request then
//   fails) or reads as an HTTP, HTTPS or SOCKS5 proxy with a host, and a
//   target libcurl reads as loopback gets none.
//
// The first byte: bit 0 chooses proxies (1) or URLs (0). Then up to four
// texts separated by NUL bytes: for URLs, the first URL and the Location of
// a redirect from it; for proxies, HTTPS_PROXY, HTTP_PROXY, NO_PROXY and
// the request's URL.
#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <vector>

#include "client/curl_library.h"
#include "client/proxy.h"
#include "client/url.h"
#include "fuzz/check.h"
#include "fuzz/input.h"
#include "fuzz/targets.h"
#include "text/loopback.h"

namespace fuzz {
namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Percent-escapes decoded, as libcurl decodes a host name.
std::string decoded(std::string_view text) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
  };
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
      out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

bool webScheme(const client::LibraryUrl& url) {
  return url.scheme == "http" || url.scheme == "https";
}

// libcurl's host as the client writes hosts: lower case, IPv6 without its
// brackets, with its zone after a "%".
std::string libraryHost(const client::LibraryUrl& url) {
  std::string host = lower(url.host);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
    if (!url.zone.empty()) host += "%" + lower(decoded(url.zone));
  }
  return host;
}

bool libraryLoopback(const client::LibraryUrl& url) {
  std::string host = libraryHost(url);
  if (!url.zone.empty()) return false;
  return text::isLoopbackHost(host);
}

// The URL as libcurl writes it again is split by the client as libcurl
// split it.
void checkWrittenUrl(const client::LibraryUrl& url) {
  auto parts = client::splitUrl(url.url);
  expect(parts.has_value(), "a URL libcurl writes has an authority: " + shown(url.url));
  if (!parts) return;
  expect(parts->scheme == url.scheme,
         "the scheme of " + shown(url.url) + ": " + shown(parts->scheme));
  // libcurl writes the host escaped and gives it decoded.
  std::string host = lower(decoded(parts->host));
  expect(host == libraryHost(url),
         "the host of " + shown(url.url) + ": " + shown(host) + " not " + shown(libraryHost(url)));
  expect(parts->port == url.port,
         "the port of " + shown(url.url) + ": " + shown(parts->port) + " not " + shown(url.port));
  std::string userinfo = url.user.value_or("");
  if (url.password) userinfo += ":" + *url.password;
  expect(parts->userinfo == userinfo, "the user information of " + shown(url.url) + ": " +
                                          shown(parts->userinfo) + " not " + shown(userinfo));
}

// How often NEEDLE occurs in TEXT, overlaps counted.
size_t occurrences(std::string_view text, std::string_view needle) {
  size_t count = 0;
  for (size_t at = text.find(needle); at != std::string_view::npos; at = text.find(needle, at + 1))
    ++count;
  return count;
}

// The password libcurl finds in TEXT is gone from an error text's URL, and
// from the Referer of a URL that Do sends (one where the client finds a
// host): it occurs there fewer times than in TEXT. (The same characters may
// also stand elsewhere in the URL, an IPv6 zone for one, and stay there.)
void checkPasswordHidden(const std::string& text, const client::LibraryUrl& url) {
  if (!url.password || url.password->empty()) return;
  size_t inUrl = occurrences(text, *url.password);
  std::vector<std::string> shownUrls;
  // A password with a star might be found in the mask ("***") itself.
  if (url.password->find('*') == std::string::npos) shownUrls.push_back(client::maskPassword(text));
  auto ours = client::splitUrl(text);
  if (ours && !ours->host.empty()) shownUrls.push_back(client::refererFor(text));
  for (const std::string& shownUrl : shownUrls) {
    expect(occurrences(shownUrl, *url.password) < inUrl,
           "the password is left in " + shown(shownUrl) + " of " + shown(text));
  }
}

void checkUrls(Input& in) {
  std::string first(in.upTo('\0'));
  std::string location(in.upTo('\0'));
  auto firstUrl = client::readUrlAsLibrary(first);
  if (!firstUrl || !webScheme(*firstUrl)) return;
  checkWrittenUrl(*firstUrl);
  checkPasswordHidden(first, *firstUrl);
  // Do sends nothing to a URL in which the client finds no host.
  auto ours = client::splitUrl(first);
  if (!ours || ours->host.empty()) return;
  if (text::isLoopbackHost(client::connectedHost(ours->host))) {
    expect(libraryLoopback(*firstUrl), "loopback to the client only: " + shown(first));
  }

  // A redirect: the next URL is libcurl's; the key goes on when the client
  // judges its host the first one or below it.
  auto next = client::resolveAsLibrary(first, location);
  if (!next) return;
  auto nextUrl = client::readUrlAsLibrary(*next);
  if (!nextUrl || !webScheme(*nextUrl)) return;
  checkWrittenUrl(*nextUrl);
  auto oursNext = client::splitUrl(*next);
  if (oursNext && client::isDomainOrSubdomain(oursNext->host, ours->host)) {
    expect(client::isDomainOrSubdomain(libraryHost(*nextUrl), libraryHost(*firstUrl)),
           "the key would go from " + shown(first) + " to " + shown(*next));
  }
}

void checkProxies(Input& in) {
  std::string httpsProxy(in.upTo('\0'));
  std::string httpProxy(in.upTo('\0'));
  std::string noProxy(in.upTo('\0'));
  std::string target(in.upTo('\0'));
  auto settings = client::readProxySettings([&](const char* name) -> const char* {
    std::string_view n(name);
    if (n == "HTTPS_PROXY") return httpsProxy.c_str();
    if (n == "HTTP_PROXY") return httpProxy.c_str();
    if (n == "NO_PROXY") return noProxy.c_str();
    return nullptr;
  });
  text::Result<std::string> choice = client::chooseProxy(settings, target);
  if (!choice.ok()) {
    expect(choice.failure().message.find('\n') == std::string::npos, "an error is one line");
    return;
  }
  // Do sends nothing to a URL in which the client finds no host.
  auto ours = client::splitUrl(target);
  auto targetUrl = client::readUrlAsLibrary(target);
  if (ours && !ours->host.empty() && targetUrl && webScheme(*targetUrl) &&
      libraryLoopback(*targetUrl)) {
    expect(choice->empty(), "loopback is never proxied: " + shown(target));
  }
  if (choice->empty()) return;
  // A proxy libcurl cannot read fails the request in its words ("Unsupported
  // proxy syntax"); one it reads is of a kind the client meant.
  auto proxy = client::readUrlAsLibrary(*choice);
  if (!proxy) return;
  expect(proxy->scheme == "http" || proxy->scheme == "https" || proxy->scheme == "socks5h",
         "the proxy's scheme: " + shown(proxy->scheme));
  expect(!proxy->host.empty(), "the proxy has a host: " + shown(*choice));
}

}  // namespace

void fuzzUrl(const uint8_t* data, size_t size) {
  Input in(data, size);
  uint8_t choice = in.byte();
  if (choice & 1) return checkProxies(in);
  checkUrls(in);
}

}  // namespace fuzz
