// What the web view is asked and what it answers, independent of the HTTP
// library: the HTTP layer fills a WebRequest for every /web/ target and sends
// the WebResponse back as it stands.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sandbox/web/security.h"

namespace web {

struct WebRequest {
  std::string method;  // "GET", "HEAD", "POST", ...
  std::string target;  // as sent: the path and the query, still percent-encoded
  // The headers the web view reads, empty when absent.
  std::string host;
  std::string cookie;
  std::string origin;
  std::string secFetchSite;
  std::string contentType;
  std::string ifNoneMatch;
  std::string body;
};

struct WebResponse {
  int status = 200;
  Headers headers;   // Content-Type and the security headers among them
  std::string body;  // sent for HEAD too: the HTTP layer drops it there
};

// The query of a target, as a form submits it: "+" is a blank, %XX a byte,
// the first of repeated keys wins.
using Query = std::map<std::string, std::string>;
// The value of KEY in QUERY, empty when absent.
std::string queryValue(const Query& query, const std::string& key);

// A target split into its path segments, each decoded after splitting (so an
// encoded "/" stays inside its segment), and its query; nullopt when a
// segment or a query key or value has a malformed escape.
struct Target {
  std::vector<std::string> segments;  // "/web/threads/7" -> web, threads, 7
  Query query;
};
std::optional<Target> parseTarget(std::string_view target);

}  // namespace web
