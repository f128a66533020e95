// Formal attachments: Lean code and the verification environment it names.
// The sandbox ships no Lean: an attachment stays unchecked unless the
// sandbox was told how to check it (see lean_check.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "json/value.h"

namespace sandbox {

// The fixed catalogue answered by GET /environments, with NOTE saying how
// the sandbox checks attachments.
json::Value environmentsJson(const std::string& note);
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

// Where an attachment's check stands, as shown.
struct FormalCheck {
  std::string status = "unchecked";  // or pending, passed, failed
  std::string output;                // what the check printed; empty until it ends
  std::optional<int64_t> checkedAt;  // when it ended
  std::string note =
      "the sandbox does not run Lean unless started with --lean-check: this attachment was "
      "stored unchecked";
};

// The attachment as shown in a thread or reply: code, env, status, output,
// checked_at and a note saying how the sandbox checked it; null without an
// attachment.
json::Value formalJson(const std::optional<Formal>& formal, const FormalCheck& check);

}  // namespace sandbox
