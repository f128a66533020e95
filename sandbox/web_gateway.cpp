/*
 * Connects the sandbox's HTTP server to the web pages. A path under /web is translated into the
 * view's request type, served, and translated back, with compression added on the way. The bare
 * root redirects a browser to the pages, and for other paths the empty result tells the caller
 * that no page answers here.
 */
#include "sandbox/web_gateway.h"

#include "sandbox/representation.h"
#include "text/ascii.h"

namespace sandbox {
namespace {

std::string field(const HttpRequest& request, std::string_view name) {
  return std::string(request.field(name).value_or(""));
}

HttpResponse fromWebView(const web::WebView& view, const HttpRequest& request) {
  web::WebRequest asked;
  asked.method = request.method;
  asked.target = request.target;
  asked.host = field(request, "Host");
  asked.cookie = field(request, "Cookie");
  asked.origin = field(request, "Origin");
  asked.secFetchSite = field(request, "Sec-Fetch-Site");
  asked.contentType = field(request, "Content-Type");
  asked.ifNoneMatch = field(request, "If-None-Match");
  asked.body = request.body;
  web::WebResponse answer = view.serve(asked);

  HttpResponse response;
  response.status = answer.status;
  bool text = false;
  for (auto& [name, value] : answer.headers) {
    if (name == "Content-Type") {
      // Read before the value is moved into the response on the line after.
      text = value.starts_with("text/") || value.starts_with("image/svg+xml");
    }
    response.set(std::move(name), std::move(value));
  }
  // Small bodies and types other than text or SVG go out as they are. If gzip fails, the plain
  // body is sent.
  if (text && answer.body.size() >= kMinGzipSize &&
      acceptsGzip(request.field("Accept-Encoding").value_or(""))) {
    if (auto packed = gzip(answer.body)) {
      response.set("Content-Encoding", "gzip");
      answer.body = std::move(*packed);
    }
  }
  // Set even on an uncompressed answer, so that a cache does not hand one client's encoding to
  // another.
  if (text) response.set("Vary", "Accept-Encoding");
  response.body = std::move(answer.body);
  return response;
}

// The way to /web/ for a browser that opens the bare address.
std::optional<HttpResponse> toWebView(const HttpRequest& request, std::string_view path) {
  if (path != "/" || (request.method != "GET" && request.method != "HEAD")) return std::nullopt;
  std::string accept = text::asciiLowerCase(request.field("Accept").value_or(""));
  // A client that does not ask for HTML gets no redirect.
  if (accept.find("text/html") == std::string::npos) return std::nullopt;
  HttpResponse response;
  response.status = 303;
  response.set("Location", "/web/");
  response.set("Content-Type", "text/plain; charset=utf-8");
  response.set("Cache-Control", "no-cache");
  response.set("Vary", "Accept");
  response.body = "The forum's pages are at /web/.\n";
  return response;
}

}  // namespace

std::optional<HttpResponse> pageAnswer(const web::WebView& view, const HttpRequest& request,
                                       std::string_view path) {
  if (path == "/web" || path.starts_with("/web/")) return fromWebView(view, request);
  return toWebView(request, path);
}

}  // namespace sandbox
