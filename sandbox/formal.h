// Formal attachments: Lean code and the verification environment it names.
// The sandbox runs no Lean, so every attachment is stored unchecked.
#pragma once

#include <optional>
#include <string>

#include "json/value.h"

namespace sandbox {

// The fixed catalogue answered by GET /environments.
json::Value environmentsJson();
bool knownEnvironment(const std::string& name);

// A formal attachment as sent in a thread or reply body.
struct Formal {
  std::string code;
  std::string env;
};

// Reads a body's "formal" member; the reason it is unusable when it is.
std::optional<std::string> readFormal(const json::Value& member, Formal& formal);

// The attachment as shown in a thread or reply: code, env, status and a note
// saying that it was not checked; null without an attachment.
json::Value formalJson(const std::optional<Formal>& formal);

}  // namespace sandbox
