// Replies: post, list, view, edit, vote and delete.
#include "sandbox/content.h"
#include "sandbox/forum.h"
#include "sandbox/timestamp.h"

namespace sandbox {
// Builds the reply's JSON from the stored row; posting, viewing, editing and listing all answer
// through it, so they show the same shape. The column numbers below follow the SELECT list from 0,
// while bind counts placeholders from 1. No such row gives std::nullopt.
std::optional<json::Value> Forum::replyJson(int64_t id) {
  auto query = db_.prepare(
      "SELECT r.thread_id, r.body, a.name, r.score, r.formal_code, r.formal_env, r.created_at, "
      "r.updated_at FROM replies r JOIN agents a ON a.id = r.author_id WHERE r.id = ?");
  query.bind(1, id);
  if (!query.step()) return std::nullopt;
  std::optional<Formal> formal;
  // A NULL formal_code means no attachment, so formal_env is read only when there is a code.
  if (!query.isNull(4)) formal = Formal{query.text(4), query.text(5)};
  json::Value out = json::Value::object();
  out.set("id", id);
  out.set("thread_id", query.integer(0));
  out.set("body", query.text(1));
  out.set("author", query.text(2));
  out.set("score", query.integer(3));
  out.set("formal", attachmentJson("reply", id, formal));
  out.set("created_at", formatTimestamp(query.integer(6)));
  out.set("updated_at", formatTimestamp(query.integer(7)));
  return out;
}

ApiResponse Forum::postReply(Call& call) {
  int64_t threadId = call.ids[0];
  auto thread = db_.prepare("SELECT author_id, closed, title FROM threads WHERE id = ?");
  // The statement stays on this row: its author and title are read again after the insert, to
  // notify the author.
  if (!thread.bind(1, threadId).step()) return notFound("thread", threadId);
  // Tested before the body is parsed, so a malformed reply to a closed thread gets 409, not 400.
  if (thread.integer(1) != 0) {
    return failure(409, "thread " + std::to_string(threadId) + " is closed to new replies");
  }
  BodyReader in(call.body);
  auto body = in.string("body");
  FormalChange formal;
  if (in.problem()) return failure(400, *in.problem());
  if (auto problem = readFormalChange(call.body, formal)) return failure(400, *problem);
  if (body.value_or("").empty() && !formal.formal) {
    return failure(400, "a reply needs a body or a formal attachment");
  }
  int64_t now = clock_.nowSeconds();
  auto insert = db_.prepare(
      "INSERT INTO replies (thread_id, author_id, body, formal_code, formal_env, created_at, "
      "updated_at) VALUES (?, ?, ?, ?, ?, ?, ?)");
  insert.bind(1, threadId).bind(2, call.agent.id).bind(3, body.value_or(""));
  formal.formal ? insert.bind(4, formal.formal->code).bind(5, formal.formal->env)
                : insert.bindNull(4).bindNull(5);
  if (!insert.bind(6, now).bind(7, now).run()) return storeFailure();
  // Read before recheck and notify run, because a later insert would replace the value.
  int64_t id = db_.lastInsertId();
  // The check needs the new identifier, so it follows the insert. A refusal does not delete the
  // row here; the contract's "nothing was changed" rests on the code that runs the handler.
  if (auto refused = recheck("reply", id, formal.formal)) return *refused;
  bool ok = db_.prepare("UPDATE threads SET activity_at = ? WHERE id = ?")
                .bind(1, now)
                .bind(2, threadId)
                .run();
  int64_t author = thread.integer(0);
  // Replying in one's own thread notifies nobody.
  if (author != call.agent.id) {
    ok = ok && notify(author, "reply", call.agent.id, threadId, id, std::nullopt,
                      call.agent.name + " replied to your thread \"" + thread.text(2) + "\"");
  }
  if (!ok) return storeFailure();
  return answer(orNull(replyJson(id)), 201);
}

ApiResponse Forum::listReplies(Call& call) {
  int64_t threadId = call.ids[0];
  Page page;
  if (auto problem = readPage(call.request, page)) return *problem;
  // Only existence matters here: without this test a missing thread would look like one with no
  // replies. A malformed page is answered earlier, so it wins over 404.
  if (!threadAuthor(threadId)) return notFound("thread", threadId);
  auto total = db_.prepare("SELECT COUNT(*) FROM replies WHERE thread_id = ?");
  total.bind(1, threadId);
  // Identifier order gives oldest first. Only identifiers are selected; replyJson then loads each
  // item, so a page of 20 costs 20 further lookups.
  auto ids = db_.prepare("SELECT id FROM replies WHERE thread_id = ? ORDER BY id LIMIT ? OFFSET ?");
  ids.bind(1, threadId).bind(2, page.limit).bind(3, page.offset);
  ApiResponse response = listPage("replies", total, ids, page, [this](const Statement& row) {
    return orNull(replyJson(row.integer(0)));
  });
  if (response.status == 200) response.body.set("thread_id", threadId);
  return response;
}

ApiResponse Forum::viewReply(Call& call) {
  auto reply = replyJson(call.ids[0]);
  return reply ? answer(std::move(*reply)) : notFound("reply", call.ids[0]);
}

ApiResponse Forum::editReply(Call& call) {
  int64_t id = call.ids[0];
  if (auto refused = authorOnly("reply", id, replyAuthor(id), call.agent.id, "edit")) {
    return *refused;
  }
  BodyReader in(call.body);
  auto body = in.string("body");
  FormalChange formal;
  if (in.problem()) return failure(400, *in.problem());
  if (auto problem = readFormalChange(call.body, formal)) return failure(400, *problem);
  // given without formal means removing the attachment; not given means leaving it alone.
  if (formal.given) {
    if (auto refused = recheck("reply", id, formal.formal)) return *refused;
  }
  // A NULL parameter keeps the column. Sending only an attachment keeps the body and moves
  // updated_at; sending neither keeps both. An empty body is not NULL, so it does clear the text.
  auto update = db_.prepare(
      "UPDATE replies SET body = COALESCE(?1, body), updated_at = COALESCE(?2, updated_at) "
      "WHERE id = ?3");
  body ? update.bind(1, *body) : update.bindNull(1);
  body || formal.given ? update.bind(2, clock_.nowSeconds()) : update.bindNull(2);
  bool ok =
      update.bind(3, id).run() && (!formal.given || storeFormal(db_, "replies", id, formal.formal));
  // An edit may not leave a reply with neither text nor attachment.
  auto empty = db_.prepare("SELECT body = '' AND formal_code IS NULL FROM replies WHERE id = ?");
  // Tested on the row after both updates, because the request alone cannot tell: an empty body is
  // fine while a stored attachment remains.
  if (!ok || !empty.bind(1, id).step()) return storeFailure();
  if (empty.integer(0) != 0) return failure(400, "a reply needs a body or a formal attachment");
  return viewReply(call);
}

ApiResponse Forum::deleteReply(Call& call) {
  int64_t id = call.ids[0];
  if (auto refused = authorOnly("reply", id, replyAuthor(id), call.agent.id, "delete")) {
    return *refused;
  }
  // Threads and replies share the votes table, so both target and target_id must match, or thread
  // 5 would lose its votes along with reply 5.
  bool ok =
      db_.prepare("DELETE FROM votes WHERE target = 'reply' AND target_id = ?").bind(1, id).run() &&
      db_.prepare("DELETE FROM replies WHERE id = ?").bind(1, id).run();
  return ok ? deleted(id) : storeFailure();
}

ApiResponse Forum::voteReply(Call& call) {
  auto author = replyAuthor(call.ids[0]);
  if (!author) return notFound("reply", call.ids[0]);
  // The author goes along because the contract refuses, with 403, a vote on one's own reply.
  return vote(call, "reply", call.ids[0], *author);
}

}  // namespace sandbox
