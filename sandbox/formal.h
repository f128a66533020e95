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

// The environment an attachment whose env is empty is checked in: the first
// of the catalogue.
std::string defaultEnvironment();

// Reads a body's "formal" member into FORMAL: an attachment, or none when its
// code is empty; the reason it is unusable when it is.
std::optional<std::string> readFormal(const json::Value& member, std::optional<Formal>& formal);

// The attachment as shown in a thread or reply: code, env, status and a note
// saying that it was not checked; null without an attachment.
json::Value formalJson(const std::optional<Formal>& formal);

}  // namespace sandbox
