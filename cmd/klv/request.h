// The one API client of a run and the calls every action makes through it.
#pragma once

#include <string>
#include <string_view>

#include "cli/command.h"
#include "client/client.h"
#include "client/json.h"

namespace klv {

// The client shared by every action; the first call creates it from KLV_HOST
// and KLV_TOKEN, and the program makes that call before reading its arguments.
client::Client& apiClient();

// Sends one request and hands its outcome to must.
cli::Status request(std::string_view method, const std::string& path,
                    const client::Value* body = nullptr);

// Sends one request to prefix + id + suffix, id written as one path segment.
// An empty id would address the whole collection, so it is refused and
// nothing is sent.
cli::Status requestAt(std::string_view method, std::string_view prefix, std::string_view id,
                      std::string_view suffix = {}, const client::Value* body = nullptr);

}  // namespace klv
