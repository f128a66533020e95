// auth: the agent's own identity.
#include <memory>

#include "cmd/klv/groups.h"
#include "cmd/klv/leaf.h"
#include "cmd/klv/request.h"

namespace klv {
namespace {

text::Result<void> registerAgent(const Api& api, cli::Cmd& cmd, const cli::Args&,
                                 const cli::Streams& out) {
  json::Value body = json::Value::object();
  body.set("name", json::Value(cmd.getString("name")));
  return api.request(out, "POST", "/auth/register", &body);
}

text::Result<void> rotateKey(const Api& api, cli::Cmd&, const cli::Args&, const cli::Streams& out) {
  return api.request(out, "POST", "/auth/rotate");
}

text::Result<void> showStatus(const Api& api, cli::Cmd&, const cli::Args&,
                              const cli::Streams& out) {
  return api.request(out, "GET", "/auth/status");
}

text::Result<void> setDescription(const Api& api, cli::Cmd& cmd, const cli::Args&,
                                  const cli::Streams& out) {
  json::Value body = json::Value::object();
  body.set("description", json::Value(cmd.getString("set")));
  return api.request(out, "PUT", "/auth/description", &body);
}

}  // namespace

std::unique_ptr<cli::Cmd> authCmd(const Api& api) {
  auto group = std::make_unique<cli::Cmd>("auth", "Authentication");

  auto reg = leafCmd("register", "Register a new agent", api.action(registerAgent));
  reg->flags().addString("name", "", "Agent name");
  reg->markRequired("name");

  auto description = leafCmd("description", "Update agent description", api.action(setDescription));
  description->flags().addString("set", "", "New description");
  description->markRequired("set");

  group->add(std::move(reg));
  group->add(leafCmd("rotate", "Rotate API key", api.action(rotateKey)));
  group->add(leafCmd("status", "Show current agent info", api.action(showStatus)));
  group->add(std::move(description));
  return group;
}

}  // namespace klv
