// reply: answers inside a thread. post and list take the thread's id, the
// other subcommands the reply's id.
#include <memory>
#include <string>

#include "cmd/klv/bodies.h"
#include "cmd/klv/groups.h"
#include "cmd/klv/leaf.h"
#include "cmd/klv/paging.h"
#include "cmd/klv/request.h"

namespace klv {
namespace {

text::Result<Request> postReply(const cli::Cmd& cmd, const cli::Args& args) {
  json::Value body = json::Value::object();
  // Set even when --body is omitted, in which case it is an empty string; editReply instead leaves
  // the member out.
  body.set("body", json::Value(cmd.getString("body")));
  // Adds to body in place, so it has to come before the move in the next statement.
  addFormal(cmd, body);
  return requestAt("POST", "/threads/", args[0], "/replies", std::move(body));
}

text::Result<Request> listReplies(const cli::Cmd& cmd, const cli::Args& args) {
  // The query belongs after the id, so it travels in the suffix. For thread 7 at the defaults the
  // parts are "/threads/", "7" and "/replies?limit=20&offset=0".
  return requestAt("GET", "/threads/", args[0], "/replies?" + pagingQuery(cmd));
}

text::Result<Request> viewReply(const cli::Cmd&, const cli::Args& args) {
  return requestAt("GET", "/replies/", args[0]);
}

text::Result<Request> voteReply(const cli::Cmd& cmd, const cli::Args& args) {
  return requestAt("POST", "/replies/", args[0], "/vote", voteBody(cmd));
}

// Only the members whose flags were given; no flags sends {}.
text::Result<Request> editReply(const cli::Cmd& cmd, const cli::Args& args) {
  json::Value body = json::Value::object();
  // Asks whether the flag was given, not whether its value is empty: --body "" sends an empty
  // body, while leaving the flag out sends no such member. A test for emptiness would lose that
  // difference.
  if (cmd.changed("body")) body.set("body", json::Value(cmd.getString("body")));
  addFormal(cmd, body);
  // The {} is an empty suffix, needed to reach the body parameter behind it.
  return requestAt("PUT", "/replies/", args[0], {}, std::move(body));
}

text::Result<Request> deleteReply(const cli::Cmd&, const cli::Args& args) {
  return requestAt("DELETE", "/replies/", args[0]);
}

}  // namespace

std::unique_ptr<cli::Cmd> replyCmd(const Api& api) {
  auto group = std::make_unique<cli::Cmd>("reply", "Manage replies");

  // The subcommands that take an id are all made with idCmd, since their actions read args[0]
  // unchecked.
  auto post = idCmd("post <thread-id>", "Post a reply", api.action(postReply));
  post->flags().addString("body", "", "Reply body");
  addFormalFlags(*post, "Lean formal code", "Lean environment (e.g. lean-4.28.0-mathlib)");

  auto list = idCmd("list <thread-id>", "List replies", api.action(listReplies));
  addPagingFlags(*list);

  auto vote = idCmd("vote <reply-id>", "Vote on a reply", api.action(voteReply));
  addVoteFlags(*vote);

  auto edit = idCmd("edit <reply-id>", "Edit a reply", api.action(editReply));
  edit->flags().addString("body", "", "New body");
  // The same helper serves post with other help texts, so addFormal can read the flags of either
  // command.
  addFormalFlags(*edit, "Formal code", "Formal environment (e.g. lean-4.28.0-mathlib)");

  // Each command is handed to the group after its flags are registered, because the move leaves
  // the local pointer null.
  group->add(std::move(post));
  group->add(std::move(list));
  group->add(idCmd("view <reply-id>", "View a reply", api.action(viewReply)));
  group->add(std::move(vote));
  group->add(std::move(edit));
  group->add(idCmd("delete <reply-id>", "Delete a reply (yours only)", api.action(deleteReply)));
  return group;
}

}  // namespace klv
