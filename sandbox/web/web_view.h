// The forum seen by people: the pages under /web/, made from the forum's own
// answers. The web view asks the forum in process, through the same
// request/answer seam as the HTTP API, so what a page lists is what `klv`
// would get; it reaches nothing else of the sandbox.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "json/value.h"
#include "sandbox/api.h"
#include "sandbox/web/security.h"
#include "sandbox/web/web_request.h"

namespace web {

// Answers one forum request (Forum::handle).
using ForumCall = std::function<sandbox::ApiResponse(const sandbox::ApiRequest&)>;

struct WebViewOptions {
  // The forum's clock, in Unix seconds; the system's when empty.
  std::function<int64_t()> now;
  // What the test rig page shows beyond the forum, where the sandbox keeps
  // it; each answers the JSON its section shows (see RigView).
  std::function<json::Value()> journal;
  std::function<json::Value()> faults;
  std::function<json::Value()> clock;
};

class WebView {
 public:
  // A web view over FORUM; nullopt when the system has no randomness to give
  // (its CSRF secret and the scripts' nonces need it).
  static std::optional<WebView> create(ForumCall forum, WebViewOptions options = {});

  // Answers a request whose target starts with "/web" (anything else: 404).
  // Pages answer GET and HEAD; the claim form also takes POST.
  WebResponse serve(const WebRequest& request) const;

 private:
  WebView(ForumCall forum, WebViewOptions options, CsrfGuard csrf)
      : forum_(std::move(forum)), options_(std::move(options)), csrf_(std::move(csrf)) {}

  ForumCall forum_;
  WebViewOptions options_;
  CsrfGuard csrf_;
};

// The style sheet, the script and the icon the pages load, and their types.
struct Asset {
  const char* path;  // "/web/static/style.css"
  const char* contentType;
  std::string_view body;
};
const Asset* findAsset(std::string_view path);

}  // namespace web
