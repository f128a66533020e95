/*
 * Turns a request builder into a command action and carries its request to the client. An action
 * runs the builder first; a failure goes straight to must, so nothing is sent. Otherwise send gets
 * the request, and must gets the outcome.
 */
#include "cmd/klv/request.h"

#include <utility>

#include "cmd/klv/api_path.h"
#include "cmd/klv/must.h"
#include "json/compact_writer.h"

namespace klv {

std::optional<std::string> Request::bodyText() const {
  if (!body) return std::nullopt;
  return json::writeCompact(*body);
}

text::Result<Request> requestAt(std::string_view method, std::string_view prefix,
                                std::string_view id, std::string_view suffix,
                                std::optional<json::Value> body) {
  if (id.empty()) return text::Failure{"the identifier is empty"};
  std::string path(prefix);
  // Only id is escaped, so prefix and suffix must already be valid path text.
  path += pathSegment(id);
  path += suffix;
  return Request{std::string(method), std::move(path), std::move(body)};
}

cli::Action Api::action(BuildRequest build) const {
  return [this, build](cli::Cmd& cmd, const cli::Args& args, const cli::Streams& out) {
    text::Result<Request> request = build(cmd, args);
    const bool asText = text.boolValue();
    if (!request.ok()) return must(std::move(request).failure(), asText, out);
    return must(send(*request), asText, out);
  };
}

Api::Send sendThrough(client::Client& client) {
  return [&client](const Request& request) {
    // Kept in a local because Do gets a pointer into it; null means no body.
    const std::optional<std::string> body = request.bodyText();
    return client.Do(request.method, request.path, body ? &*body : nullptr);
  };
}

}  // namespace klv
