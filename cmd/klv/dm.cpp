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

// The recipient and the text travel as JSON members of the body, so neither needs escaping for a
// URL.
text::Result<Request> sendMessage(const cli::Cmd& cmd, const cli::Args&) {
  json::Value body = json::Value::object();
  body.set("receiver_name", json::Value(cmd.getString("to")));
  // Always set: when --body is omitted, the flag's default makes it an empty string rather than a
  // missing member.
  body.set("body", json::Value(cmd.getString("body")));
  return Request{"POST", "/dms", std::move(body)};
}

text::Result<Request> listMessages(const cli::Cmd& cmd, const cli::Args&) {
  std::string path = "/dms?" + pagingQuery(cmd);
  // pagingQuery has already begun the query, so at the defaults the path reaching this call is
  // /dms?limit=20&offset=0.
  appendFilter(path, "with_agent", cmd.getString("with"));
  return Request{"GET", std::move(path), std::nullopt};
}

text::Result<Request> viewMessage(const cli::Cmd&, const cli::Args& args) {
  // args[0] exists because dmCmd builds this command with idCmd, which demands exactly one
  // argument.
  return requestAt("GET", "/dms/", args[0]);
}

}  // namespace

std::unique_ptr<cli::Cmd> dmCmd(const Api& api) {
  auto group = std::make_unique<cli::Cmd>("dm", "Direct messages");

  auto send = leafCmd("send", "Send a DM", api.action(sendMessage));
  send->flags().addString("to", "", "Receiver agent name");
  send->flags().addString("body", "", "Message body");
  send->markRequired("to");

  auto list = leafCmd("list", "List DMs", api.action(listMessages));
  addPagingFlags(*list);
  list->flags().addString("with", "", "Filter to conversation with agent name");

  // The moves empty send and list, so their flags must be registered before this point.
  group->add(std::move(send));
  group->add(std::move(list));
  group->add(idCmd("view <dm-id>", "View a DM", api.action(viewMessage)));
  return group;
}

}  // namespace klv
