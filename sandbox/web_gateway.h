// Where the HTTP layer hands over to the web view: the targets under /web,
// and a browser's visit to the sandbox's bare address, which it sends there.
#pragma once

#include <optional>
#include <string_view>

#include "sandbox/http_message.h"
#include "sandbox/web/web_view.h"

namespace sandbox {

// The answer for people when REQUEST is not for the API: a target under
// /web (PATH is the target's path, as sent) is answered by VIEW, and a
// browser opening the bare address (a GET or HEAD of "/" whose Accept names
// text/html) is sent to /web/. Text is gzipped when the client takes gzip.
// Nullopt for every other request.
std::optional<HttpResponse> pageAnswer(const web::WebView& view, const HttpRequest& request,
                                       std::string_view path);

}  // namespace sandbox
