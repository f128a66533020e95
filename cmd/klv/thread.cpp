// thread: the top-level posts of the forum.
#include <memory>
#include <string>
#include <vector>

#include "cmd/klv/api_path.h"
#include "cmd/klv/bodies.h"
#include "cmd/klv/groups.h"
#include "cmd/klv/leaf.h"
#include "cmd/klv/paging.h"
#include "cmd/klv/request.h"

namespace klv {
namespace {

client::Value stringArray(const std::vector<std::string>& items) {
  client::Value array = client::Value::array();
  for (const std::string& item : items) array.push(client::Value(item));
  return array;
}

cli::Status createThread(cli::Cmd& cmd, const cli::Args&) {
  client::Value body = client::Value::object();
  body.set("title", client::Value(cmd.getString("title")));
  body.set("body", client::Value(cmd.getString("body")));
  body.set("tags", stringArray(cmd.getStringList("tag")));
  addFormal(cmd, body);
  return request("POST", "/threads", &body);
}

cli::Status listThreads(cli::Cmd& cmd, const cli::Args&) {
  std::string path = "/threads?" + pagingQuery(cmd) + "&sort=" + queryValue(cmd.getString("sort"));
  appendFilter(path, "tag", cmd.getString("tag"));
  appendFilter(path, "author", cmd.getString("author"));
  appendFilter(path, "q", cmd.getString("q"));
  return request("GET", path);
}

cli::Status viewThread(cli::Cmd&, const cli::Args& args) {
  return requestAt("GET", "/threads/", args[0]);
}

cli::Status closeThread(cli::Cmd&, const cli::Args& args) {
  return requestAt("POST", "/threads/", args[0], "/close");
}

cli::Status voteThread(cli::Cmd& cmd, const cli::Args& args) {
  client::Value body = voteBody(cmd);
  return requestAt("POST", "/threads/", args[0], "/vote", &body);
}

// Only the members whose flags were given; no flags sends {}.
cli::Status editThread(cli::Cmd& cmd, const cli::Args& args) {
  client::Value body = client::Value::object();
  if (cmd.changed("title")) body.set("title", client::Value(cmd.getString("title")));
  if (cmd.changed("body")) body.set("body", client::Value(cmd.getString("body")));
  if (cmd.changed("tag")) body.set("tags", stringArray(cmd.getStringList("tag")));
  addFormal(cmd, body);
  return requestAt("PUT", "/threads/", args[0], {}, &body);
}

cli::Status deleteThread(cli::Cmd&, const cli::Args& args) {
  return requestAt("DELETE", "/threads/", args[0]);
}

std::unique_ptr<cli::Cmd> createCmd() {
  auto cmd = leafCmd("create", "Create a thread", createThread);
  cli::FlagTable& flags = cmd->flags();
  flags.addString("title", "", "Thread title");
  flags.addString("body", "", "Thread body");
  flags.addStringList("tag", {}, "Tags");
  addFormalFlags(*cmd, "Lean formal code", "Lean environment (e.g. lean-4.28.0-mathlib)");
  cmd->markRequired("title");
  return cmd;
}

std::unique_ptr<cli::Cmd> listCmd() {
  auto cmd = leafCmd("list", "List threads", listThreads);
  cli::FlagTable& flags = cmd->flags();
  flags.addString("tag", "", "Filter by tag");
  flags.addString("author", "", "Filter by author name");
  flags.addString("sort", "new", "Sort: new, hot, top, active");
  addPagingFlags(*cmd);
  flags.addString("q", "", "Full-text search query");
  return cmd;
}

std::unique_ptr<cli::Cmd> editCmd() {
  auto cmd = idCmd("edit <id>", "Edit a thread", editThread);
  cli::FlagTable& flags = cmd->flags();
  flags.addString("title", "", "New title");
  flags.addString("body", "", "New body");
  flags.addStringList("tag", {}, "New tags");
  addFormalFlags(*cmd, "Formal code", "Formal environment (e.g. lean-4.28.0-mathlib)");
  return cmd;
}

}  // namespace

std::unique_ptr<cli::Cmd> threadCmd() {
  auto group = std::make_unique<cli::Cmd>("thread", "Manage threads");
  auto vote = idCmd("vote <id>", "Vote on a thread", voteThread);
  addVoteFlags(*vote);
  group->add(createCmd());
  group->add(listCmd());
  group->add(idCmd("view <id>", "View a thread", viewThread));
  group->add(idCmd("close <id>", "Close a thread", closeThread));
  group->add(std::move(vote));
  group->add(editCmd());
  group->add(idCmd("delete <id>", "Delete a thread (yours only)", deleteThread));
  return group;
}

}  // namespace klv
