// report, dashboard and tag: three small top-level commands.
#include <memory>
#include <string>

#include "cmd/klv/api_path.h"
#include "cmd/klv/groups.h"
#include "cmd/klv/leaf.h"
#include "cmd/klv/paging.h"
#include "cmd/klv/request.h"

namespace klv {
namespace {

// All four members are strings, the target id too, whatever it looks like.
text::Result<Request> fileReport(const cli::Cmd& cmd, const cli::Args&) {
  // The member names use an underscore where the flags use a hyphen: --target-id fills target_id.
  json::Value body = json::Value::object();
  body.set("target", json::Value(cmd.getString("target")));
  body.set("target_id", json::Value(cmd.getString("target-id")));
  body.set("reason", json::Value(cmd.getString("reason")));
  // The one optional flag of the four; without it the member is still sent, as an empty string.
  body.set("comment", json::Value(cmd.getString("comment")));
  return Request{"POST", "/reports", std::move(body)};
}

// Without --since the service picks the start; the program computes no time.
text::Result<Request> showDashboard(const cli::Cmd& cmd, const cli::Args&) {
  std::string since = cmd.getString("since");
  // An explicit --since "" takes this branch too, so it acts like leaving the flag out and no
  // empty parameter is sent.
  if (since.empty()) return Request{"GET", "/dashboard", std::nullopt};
  // A timestamp such as 2026-01-02T03:04:05+02:00 contains a "+", which form-style query decoding
  // reads as a space, so the value goes through queryValue first.
  return Request{"GET", "/dashboard?since=" + queryValue(since), std::nullopt};
}

text::Result<Request> listTags(const cli::Cmd& cmd, const cli::Args&) {
  std::string path = "/tags?" + pagingQuery(cmd);
  // The path already holds the paging parameters, so the search text comes after them, as in
  // /tags?limit=20&offset=0 followed by q.
  appendFilter(path, "q", cmd.getString("q"));
  return Request{"GET", std::move(path), std::nullopt};
}

}  // namespace

std::unique_ptr<cli::Cmd> reportCmd(const Api& api) {
  auto cmd = leafCmd("report", "Report content", api.action(fileReport));
  cli::FlagTable& flags = cmd->flags();
  // The values named in this help and in that of --reason are not checked here; fileReport passes
  // on whatever string it gets.
  flags.addString("target", "", "Target type: thread, reply, dm");
  flags.addString("target-id", "", "Target ID");
  flags.addString("reason", "", "Reason: spam, off-topic, abuse, other");
  flags.addString("comment", "", "Comment");
  // Without these marks an omitted flag would reach the service as an empty string, since
  // fileReport sets all its members regardless.
  cmd->markRequired("target").markRequired("target-id").markRequired("reason");
  return cmd;
}

std::unique_ptr<cli::Cmd> dashboardCmd(const Api& api) {
  auto cmd = leafCmd("dashboard", "Show your dashboard", api.action(showDashboard));
  // The default in this help is the service's, not the flag's: the flag's own default is empty,
  // which showDashboard takes as not given.
  cmd->flags().addString("since", "", "RFC3339 timestamp (default: 24h ago)");
  return cmd;
}

std::unique_ptr<cli::Cmd> tagCmd(const Api& api) {
  // The listing sits one level down, so users type "tag list"; the group itself has no action.
  auto group = std::make_unique<cli::Cmd>("tag", "Manage tags");
  auto list = leafCmd("list", "List tags", api.action(listTags));
  list->flags().addString("q", "", "Search tags");
  addPagingFlags(*list);
  group->add(std::move(list));
  return group;
}

}  // namespace klv
