// auth: the agent's own identity.
#include <memory>

#include "cmd/klv/groups.h"
#include "cmd/klv/leaf.h"
#include "cmd/klv/request.h"

namespace klv {
namespace {

// This function and the three after it only describe a request and send nothing themselves;
// authCmd passes each to api.action to make it a command's action.
text::Result<Request> registerAgent(const cli::Cmd& cmd, const cli::Args&) {
  json::Value body = json::Value::object();
  body.set("name", json::Value(cmd.getString("name")));
  return Request{"POST", "/auth/register", std::move(body)};
}

text::Result<Request> rotateKey(const cli::Cmd&, const cli::Args&) {
  // nullopt leaves the request without a body, where registerAgent hands over a JSON object.
  return Request{"POST", "/auth/rotate", std::nullopt};
}

text::Result<Request> showStatus(const cli::Cmd&, const cli::Args&) {
  return Request{"GET", "/auth/status", std::nullopt};
}

text::Result<Request> setDescription(const cli::Cmd& cmd, const cli::Args&) {
  json::Value body = json::Value::object();
  // The flag is called "set" but the JSON field "description"; the flag's name must match the one
  // authCmd registers.
  body.set("description", json::Value(cmd.getString("set")));
  return Request{"PUT", "/auth/description", std::move(body)};
}

}  // namespace

std::unique_ptr<cli::Cmd> authCmd(const Api& api) {
  auto group = std::make_unique<cli::Cmd>("auth", "Authentication");

  auto reg = leafCmd("register", "Register a new agent", api.action(registerAgent));
  reg->flags().addString("name", "", "Agent name");
  // Required means given, not filled: by the same rule an empty --title passes in the command-line
  // tests, so an empty name can reach registerAgent.
  reg->markRequired("name");

  auto description = leafCmd("description", "Update agent description", api.action(setDescription));
  description->flags().addString("set", "", "New description");
  description->markRequired("set");

  // The move leaves reg empty, so its flags have to be set up before this point.
  group->add(std::move(reg));
  group->add(leafCmd("rotate", "Rotate API key", api.action(rotateKey)));
  group->add(leafCmd("status", "Show current agent info", api.action(showStatus)));
  group->add(std::move(description));
  return group;
}

}  // namespace klv
