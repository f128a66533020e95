/*
 * Keeps the fixed list of verification environments and uses it both to answer the catalogue
 * listing and to vet attachments sent in bodies. readFormal turns a JSON member into an optional
 * Formal, filling an empty env from the first list entry and refusing names the list lacks.
 * formalJson later renders such an attachment beside the state of its check. Nothing here touches
 * the store or keeps mutable state.
 */
#include "sandbox/formal.h"

#include <array>

#include "sandbox/timestamp.h"

namespace sandbox {
namespace {

struct Environment {
  const char* name;
  const char* lean;
  bool mathlib;
};

// Order matters: the front entry is the default, both in the listing and for an attachment sent
// without an env.
constexpr std::array kEnvironments{
    Environment{"lean-4.28.0-mathlib", "4.28.0", true},
    Environment{"lean-4.28.0", "4.28.0", false},
    Environment{"lean-4.27.0-mathlib", "4.27.0", true},
    Environment{"lean-4.27.0", "4.27.0", false},
};

}  // namespace

json::Value environmentsJson(const std::string& note) {
  json::Value list = json::Value::array();
  for (const auto& environment : kEnvironments) {
    json::Value item = json::Value::object();
    item.set("name", environment.name);
    item.set("lean_version", environment.lean);
    item.set("mathlib", environment.mathlib);
    // Comparing addresses works because the loop variable is a reference into the array; a copy
    // would never equal the front entry.
    item.set("default", &environment == &kEnvironments.front());
    list.push(std::move(item));
  }
  json::Value out = json::Value::object();
  out.set("environments", std::move(list));
  out.set("note", note);
  return out;
}

bool knownEnvironment(const std::string& name) {
  for (const auto& environment : kEnvironments) {
    if (name == environment.name) return true;
  }
  return false;
}

std::string defaultEnvironment() {
  return kEnvironments.front().name;
}

// The returned text is the error, so nullopt means success. On an error FORMAL keeps what it held,
// because it is changed only on the two paths that succeed.
std::optional<std::string> readFormal(const json::Value& member, std::optional<Formal>& formal) {
  if (member.kind() != json::Value::Kind::Object) return "formal must be an object";
  const json::Value* code = member.find("code");
  const json::Value* env = member.find("env");
  if (!code || code->kind() != json::Value::Kind::String) return "formal.code must be a string";
  if (env && env->kind() != json::Value::Kind::String) return "formal.env must be a string";
  // No code is no attachment, whatever the env says: klv sends an empty
  // code for --formal-code '', on a new item and on an edit alike.
  if (code->asString().empty()) {
    formal.reset();
    return std::nullopt;
  }
  // An empty env is what klv sends without --formal-env: the default.
  std::string name = env && !env->asString().empty() ? env->asString() : defaultEnvironment();
  if (!knownEnvironment(name)) {
    return "formal.env \"" + name + "\" is not a verification environment (see `klv environments`)";
  }
  formal = Formal{code->asString(), std::move(name)};
  return std::nullopt;
}

json::Value formalJson(const std::optional<Formal>& formal, const FormalCheck& check) {
  if (!formal) return json::Value();
  json::Value out = json::Value::object();
  out.set("code", formal->code);
  out.set("env", formal->env);
  out.set("status", check.status);
  out.set("output", check.output);
  out.set("checked_at",
          check.checkedAt ? json::Value(formatTimestamp(*check.checkedAt)) : json::Value());
  out.set("note", check.note);
  return out;
}

}  // namespace sandbox
