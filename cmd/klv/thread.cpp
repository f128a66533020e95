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

// Keeps order and duplicates; an empty list gives [], not a missing value.
json::Value stringArray(const std::vector<std::string>& items) {
  json::Value array = json::Value::array();
  for (const std::string& item : items) array.push(json::Value(item));
  return array;
}

// Title, body and tags are set without asking whether their flags were given, so --title T alone
// sends {"body":"","tags":[],"title":"T"}.
text::Result<Request> createThread(const cli::Cmd& cmd, const cli::Args&) {
  json::Value body = json::Value::object();
  body.set("title", json::Value(cmd.getString("title")));
  body.set("body", json::Value(cmd.getString("body")));
  body.set("tags", stringArray(cmd.getStringList("tag")));
  addFormal(cmd, body);
  return Request{"POST", "/threads", std::move(body)};
}

text::Result<Request> listThreads(const cli::Cmd& cmd, const cli::Args&) {
  // The sort value is joined directly, so an empty one still leaves sort= in the query; the
  // filters below vanish when empty. The order of these calls is the order of the parameters.
  std::string path = "/threads?" + pagingQuery(cmd) + "&sort=" + queryValue(cmd.getString("sort"));
  appendFilter(path, "tag", cmd.getString("tag"));
  appendFilter(path, "author", cmd.getString("author"));
  appendFilter(path, "q", cmd.getString("q"));
  return Request{"GET", std::move(path), std::nullopt};
}

// Needs at least one positional word, since args[0] is read directly; an empty word is refused by
// requestAt.
text::Result<Request> viewThread(const cli::Cmd&, const cli::Args& args) {
  return requestAt("GET", "/threads/", args[0]);
}

text::Result<Request> closeThread(const cli::Cmd&, const cli::Args& args) {
  return requestAt("POST", "/threads/", args[0], "/close");
}

// The vote is in the body, not the path: direction is 1 when --up is true and -1 otherwise.
text::Result<Request> voteThread(const cli::Cmd& cmd, const cli::Args& args) {
  return requestAt("POST", "/threads/", args[0], "/vote", voteBody(cmd));
}

// Only the members whose flags were given; no flags sends {}.
text::Result<Request> editThread(const cli::Cmd& cmd, const cli::Args& args) {
  json::Value body = json::Value::object();
  // Asking changed, not whether the value is empty, separates a flag given as empty from one left
  // out: --body with an empty value sends {"body":""}.
  if (cmd.changed("title")) body.set("title", json::Value(cmd.getString("title")));
  if (cmd.changed("body")) body.set("body", json::Value(cmd.getString("body")));
  if (cmd.changed("tag")) body.set("tags", stringArray(cmd.getStringList("tag")));
  addFormal(cmd, body);
  return requestAt("PUT", "/threads/", args[0], {}, std::move(body));
}

text::Result<Request> deleteThread(const cli::Cmd&, const cli::Args& args) {
  return requestAt("DELETE", "/threads/", args[0]);
}

std::unique_ptr<cli::Cmd> createCmd(const Api& api) {
  auto cmd = leafCmd("create", "Create a thread", api.action(createThread));
  cli::FlagTable& flags = cmd->flags();
  flags.addString("title", "", "Thread title");
  flags.addString("body", "", "Thread body");
  // A list flag, so repeated --tag values add up; in listCmd --tag is a plain string and the last
  // one wins.
  flags.addStringList("tag", {}, "Tags");
  addFormalFlags(*cmd, "Lean formal code", "Lean environment (e.g. lean-4.28.0-mathlib)");
  // Required means given, not filled in: an empty title is accepted and sent.
  cmd->markRequired("title");
  return cmd;
}

std::unique_ptr<cli::Cmd> listCmd(const Api& api) {
  auto cmd = leafCmd("list", "List threads", api.action(listThreads));
  cli::FlagTable& flags = cmd->flags();
  flags.addString("tag", "", "Filter by tag");
  flags.addString("author", "", "Filter by author name");
  flags.addString("sort", "new", "Sort: new, hot, top, active");
  addPagingFlags(*cmd);
  flags.addString("q", "", "Full-text search query");
  return cmd;
}

// No flag is required here, since an edit without flags is a valid request with the body {}.
std::unique_ptr<cli::Cmd> editCmd(const Api& api) {
  auto cmd = idCmd("edit <id>", "Edit a thread", api.action(editThread));
  cli::FlagTable& flags = cmd->flags();
  flags.addString("title", "", "New title");
  flags.addString("body", "", "New body");
  flags.addStringList("tag", {}, "New tags");
  addFormalFlags(*cmd, "Formal code", "Formal environment (e.g. lean-4.28.0-mathlib)");
  return cmd;
}

}  // namespace

// The actions keep a pointer to api, so it must outlive the returned command.
std::unique_ptr<cli::Cmd> threadCmd(const Api& api) {
  auto group = std::make_unique<cli::Cmd>("thread", "Manage threads");
  // Held in a local because its flags are added before the group takes ownership.
  auto vote = idCmd("vote <id>", "Vote on a thread", api.action(voteThread));
  addVoteFlags(*vote);
  group->add(createCmd(api));
  group->add(listCmd(api));
  group->add(idCmd("view <id>", "View a thread", api.action(viewThread)));
  group->add(idCmd("close <id>", "Close a thread", api.action(closeThread)));
  group->add(std::move(vote));
  group->add(editCmd(api));
  group->add(idCmd("delete <id>", "Delete a thread (yours only)", api.action(deleteThread)));
  return group;
}

}  // namespace klv
