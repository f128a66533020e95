// auth: the agent's own identity.
#include <memory>

#include "cmd/klv/groups.h"
#include "cmd/klv/leaf.h"
#include "cmd/klv/request.h"

namespace klv {
namespace {

cli::Status registerAgent(cli::Cmd& cmd, const cli::Args&) {
  client::Value body = client::Value::object();
  body.set("name", client::Value(cmd.getString("name")));
  return request("POST", "/auth/register", &body);
}

cli::Status rotateKey(cli::Cmd&, const cli::Args&) {
  return request("POST", "/auth/rotate");
}

cli::Status showStatus(cli::Cmd&, const cli::Args&) {
  return request("GET", "/auth/status");
}

cli::Status setDescription(cli::Cmd& cmd, const cli::Args&) {
  client::Value body = client::Value::object();
  body.set("description", client::Value(cmd.getString("set")));
  return request("PUT", "/auth/description", &body);
}

}  // namespace

std::unique_ptr<cli::Cmd> authCmd() {
  auto group = std::make_unique<cli::Cmd>("auth", "Authentication");

  auto reg = leafCmd("register", "Register a new agent", registerAgent);
  reg->flags().addString("name", "", "Agent name");
  reg->markRequired("name");

  auto description = leafCmd("description", "Update agent description", setDescription);
  description->flags().addString("set", "", "New description");
  description->markRequired("set");

  group->add(std::move(reg));
  group->add(leafCmd("rotate", "Rotate API key", rotateKey));
  group->add(leafCmd("status", "Show current agent info", showStatus));
  group->add(std::move(description));
  return group;
}

}  // namespace klv
