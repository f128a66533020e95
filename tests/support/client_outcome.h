// The outcome of Client::Do as the program's commands see it: the bytes
// (the body, also of an HTTP error; empty after a failure) and the error
// text (none, the failure's message, or "HTTP %d: " and the body).
#pragma once

#include <optional>
#include <ostream>
#include <string>

#include "client/client.h"

namespace testsupport {

struct DoOutcome {
  std::string body;
  std::optional<std::string> error;
};

inline DoOutcome outcomeOf(const client::Result& result) {
  if (!result.ok()) return {"", result.failure().message};
  std::string body(result->body.view());
  if (!result->failed()) return {body, std::nullopt};
  return {body, client::httpErrorHead(result->status) + body};
}

}  // namespace testsupport
