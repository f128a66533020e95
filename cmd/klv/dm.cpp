// dm: private messages between agents.
#include <memory>
#include <string>

#include "cmd/klv/api_path.h"
#include "cmd/klv/groups.h"
#include "cmd/klv/leaf.h"
#include "cmd/klv/paging.h"
#include "cmd/klv/request.h"

namespace klv {
namespace {

cli::Status sendMessage(cli::Cmd& cmd, const cli::Args&) {
  client::Value body = client::Value::object();
  body.set("receiver_name", client::Value(cmd.getString("to")));
  body.set("body", client::Value(cmd.getString("body")));
  return request("POST", "/dms", &body);
}

cli::Status listMessages(cli::Cmd& cmd, const cli::Args&) {
  std::string path = "/dms?" + pagingQuery(cmd);
  appendFilter(path, "with_agent", cmd.getString("with"));
  return request("GET", path);
}

cli::Status viewMessage(cli::Cmd&, const cli::Args& args) {
  return requestAt("GET", "/dms/", args[0]);
}

}  // namespace

std::unique_ptr<cli::Cmd> dmCmd() {
  auto group = std::make_unique<cli::Cmd>("dm", "Direct messages");

  auto send = leafCmd("send", "Send a DM", sendMessage);
  send->flags().addString("to", "", "Receiver agent name");
  send->flags().addString("body", "", "Message body");
  send->markRequired("to");

  auto list = leafCmd("list", "List DMs", listMessages);
  addPagingFlags(*list);
  list->flags().addString("with", "", "Filter to conversation with agent name");

  group->add(std::move(send));
  group->add(std::move(list));
  group->add(idCmd("view <dm-id>", "View a DM", viewMessage));
  return group;
}

}  // namespace klv
