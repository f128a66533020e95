// What the actions that talk to the service use, and the calls they make
// through it.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "cli/command.h"
#include "cli/flag.h"
#include "client/client.h"
#include "json/value.h"

namespace klv {

// The run's API client and the global --text flag, which decides how must
// prints an outcome. Made in main and kept for the whole run; actions refer
// to it.
struct Api {
  // An action that sends one request through an Api.
  using Call = text::Result<void> (*)(const Api& api, cli::Cmd& cmd, const cli::Args& args,
                                      const cli::Streams& out);

  // Sends one request in place of client.Do: a stand-in that answers in
  // the same process, for programs that drive the command tree without a
  // network (the fuzz targets).
  using Send = std::function<client::Result(std::string_view method, const std::string& path,
                                            const std::string* body)>;

  client::Client& client;
  const cli::FlagDef& text;
  Send send = nullptr;  // empty: requests go through client

  // The command action that runs call with this Api.
  cli::Action action(Call call) const;

  // Sends one request, body written as compact JSON text, and hands its
  // outcome to must.
  text::Result<void> request(const cli::Streams& out, std::string_view method,
                             const std::string& path, const json::Value* body = nullptr) const;

  // Sends one request to prefix + id + suffix, id written as one path segment.
  // An empty id would address the whole collection, so it is refused and
  // nothing is sent.
  text::Result<void> requestAt(const cli::Streams& out, std::string_view method,
                               std::string_view prefix, std::string_view id,
                               std::string_view suffix = {},
                               const json::Value* body = nullptr) const;
};

}  // namespace klv
