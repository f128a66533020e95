// A forum command as a request: each command's action is a function that
// builds the one request its flags and positional words ask for, and one
// executor sends it and hands the outcome to must.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "cli/command.h"
#include "cli/flag.h"
#include "client/client.h"
#include "json/value.h"
#include "text/failure.h"

namespace klv {

// One request to the service.
struct Request {
  std::string method;               // "GET", "POST", "PUT" or "DELETE"
  std::string path;                 // appended to the API base URL: "/threads?limit=20&..."
  std::optional<json::Value> body;  // sent as compact JSON text; none for a request without body

  // The body as it goes on the wire.
  std::optional<std::string> bodyText() const;
};

// What a forum command does: the request for the command's flags (read from
// cmd) and positional words, or why there is none. It prints nothing and
// sends nothing; a failure is printed as a failed request is.
using BuildRequest = text::Result<Request> (*)(const cli::Cmd& cmd, const cli::Args& args);

// The request to prefix + id + suffix, id written as one path segment. An
// empty id would address the whole collection, so it is refused.
text::Result<Request> requestAt(std::string_view method, std::string_view prefix,
                                std::string_view id, std::string_view suffix = {},
                                std::optional<json::Value> body = std::nullopt);

// How the program's requests go out, and the flag that decides how their
// outcomes are printed. Made once per run and kept for the whole run; the
// actions refer to it.
struct Api {
  // Sends one request: through the client (sendThrough), or through a
  // stand-in that answers in the same process (tests and fuzz targets).
  using Send = std::function<client::Result(const Request& request)>;

  Send send;
  const cli::FlagDef& text;  // the global --text

  // The executor: the command action that builds the request with build,
  // sends it and hands the outcome to must.
  cli::Action action(BuildRequest build) const;
};

// Sends requests with client.Do.
Api::Send sendThrough(client::Client& client);

}  // namespace klv
