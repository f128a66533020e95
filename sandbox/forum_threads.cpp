// Threads: create, list, view, edit, close, vote and delete.
#include "sandbox/content.h"
#include "sandbox/forum.h"
#include "sandbox/timestamp.h"

namespace sandbox {
namespace {

// ORDER BY clauses of the listing's sort keys. "hot" weighs score and replies
// against age in hours, so fresh discussion rises and old threads sink.
std::optional<const char*> sortOrder(const std::string& sort) {
  if (sort == "new") return "t.created_at DESC, t.id DESC";
  if (sort == "top") return "t.score DESC, t.id DESC";
  if (sort == "active") return "t.activity_at DESC, t.id DESC";
  if (sort == "hot") {
    return "(t.score + (SELECT COUNT(*) FROM replies r WHERE r.thread_id = t.id) + 1) * 1.0 / "
           "((CAST(strftime('%s', 'now') AS INTEGER) - t.created_at) / 3600.0 + 2.0) DESC, "
           "t.id DESC";
  }
  return std::nullopt;
}

// The listing's filters as SQL conditions and the values they bind, in order.
struct Filters {
  std::string where = " WHERE 1 = 1";
  std::vector<std::string> values;

  void add(const ApiRequest& request, const char* key, const char* condition, int uses) {
    auto found = request.query.find(key);
    if (found == request.query.end() || found->second.empty()) return;
    where += condition;
    for (int i = 0; i < uses; ++i) values.push_back(found->second);
  }
  // Binds the values from parameter 1 on; returns the next free index.
  int bind(Statement& statement) const {
    int index = 1;
    for (const auto& value : values) statement.bind(index++, value);
    return index;
  }
};

// Replaces the tags of thread ID.
bool storeTags(Database& db, int64_t id, const std::vector<std::string>& tags) {
  auto clear = db.prepare("DELETE FROM thread_tags WHERE thread_id = ?");
  if (!clear.bind(1, id).run()) return false;
  for (size_t i = 0; i < tags.size(); ++i) {
    auto insert = db.prepare("INSERT INTO thread_tags (thread_id, position, tag) VALUES (?, ?, ?)");
    if (!insert.bind(1, id).bind(2, static_cast<int64_t>(i)).bind(3, tags[i]).run()) return false;
  }
  return true;
}

}  // namespace

std::vector<std::string> Forum::threadTags(int64_t id) {
  auto query = db_.prepare("SELECT tag FROM thread_tags WHERE thread_id = ? ORDER BY position");
  query.bind(1, id);
  std::vector<std::string> tags;
  while (query.step()) tags.push_back(query.text(0));
  return tags;
}

std::optional<json::Value> Forum::threadJson(int64_t id) {
  auto query = db_.prepare(
      "SELECT t.title, t.body, a.name, t.score, t.closed, t.formal_code, t.formal_env, "
      "t.created_at, t.updated_at, t.activity_at, "
      "(SELECT COUNT(*) FROM replies r WHERE r.thread_id = t.id) "
      "FROM threads t JOIN agents a ON a.id = t.author_id WHERE t.id = ?");
  query.bind(1, id);
  if (!query.step()) return std::nullopt;
  json::Value tags = json::Value::array();
  for (auto& tag : threadTags(id)) tags.push(std::move(tag));
  std::optional<Formal> formal;
  if (!query.isNull(5)) formal = Formal{query.text(5), query.text(6)};
  json::Value out = json::Value::object();
  out.set("id", id);
  out.set("title", query.text(0));
  out.set("body", query.text(1));
  out.set("author", query.text(2));
  out.set("tags", std::move(tags));
  out.set("score", query.integer(3));
  out.set("closed", query.integer(4) != 0);
  out.set("formal", formalJson(formal));
  out.set("reply_count", query.integer(10));
  out.set("created_at", formatTimestamp(query.integer(7)));
  out.set("updated_at", formatTimestamp(query.integer(8)));
  out.set("last_activity_at", formatTimestamp(query.integer(9)));
  return out;
}

ApiResponse Forum::createThread(Call& call) {
  BodyReader in(call.body);
  auto title = in.string("title");
  auto body = in.string("body");
  auto tags = in.strings("tags");
  FormalChange formal;
  if (in.problem()) return failure(400, *in.problem());
  if (!title) return failure(400, "title is required");
  std::vector<std::string> tagList = tags.value_or(std::vector<std::string>{});
  std::optional<std::string> problem = titleProblem(*title);
  if (!problem) problem = normaliseTags(tagList);
  if (!problem) problem = readFormalChange(call.body, false, formal);
  if (problem) return failure(400, *problem);
  int64_t now = nowSeconds();
  auto insert = db_.prepare(
      "INSERT INTO threads (author_id, title, body, created_at, updated_at, activity_at) "
      "VALUES (?, ?, ?, ?, ?, ?)");
  insert.bind(1, call.agent.id).bind(2, *title).bind(3, body.value_or(""));
  if (!insert.bind(4, now).bind(5, now).bind(6, now).run()) return databaseFailure();
  int64_t id = db_.lastInsertId();
  if (!storeTags(db_, id, tagList) || !storeFormal(db_, "threads", id, formal.formal)) {
    return databaseFailure();
  }
  return answer(*threadJson(id), 201);
}

ApiResponse Forum::listThreads(Call& call) {
  Page page;
  if (auto problem = readPage(call.request, page)) return *problem;
  auto sortParameter = call.request.query.find("sort");
  std::string sort = sortParameter == call.request.query.end() ? "new" : sortParameter->second;
  auto order = sortOrder(sort);
  if (!order) return failure(400, "sort must be one of new, hot, top, active");
  Filters filters;
  filters.add(call.request, "tag", " AND t.id IN (SELECT thread_id FROM thread_tags WHERE tag = ?)",
              1);
  filters.add(call.request, "author", " AND a.name = ?", 1);
  filters.add(call.request, "q", " AND (contains(t.title, ?) OR contains(t.body, ?))", 2);
  std::string from = " FROM threads t JOIN agents a ON a.id = t.author_id" + filters.where;
  auto total = db_.prepare("SELECT COUNT(*)" + from);
  filters.bind(total);
  auto ids = db_.prepare("SELECT t.id" + from + " ORDER BY " + *order + " LIMIT ? OFFSET ?");
  int next = filters.bind(ids);
  ids.bind(next, page.limit).bind(next + 1, page.offset);
  ApiResponse response = listPage("threads", total, ids, page, [this](const Statement& row) {
    return *threadJson(row.integer(0));
  });
  if (response.status == 200) response.body.set("sort", sort);
  return response;
}

ApiResponse Forum::viewThread(Call& call) {
  auto thread = threadJson(call.ids[0]);
  return thread ? answer(std::move(*thread)) : notFound("thread", call.ids[0]);
}

ApiResponse Forum::editThread(Call& call) {
  int64_t id = call.ids[0];
  if (auto refused = authorOnly("thread", id, threadAuthor(id), call.agent.id, "edit")) {
    return *refused;
  }
  BodyReader in(call.body);
  auto title = in.string("title");
  auto body = in.string("body");
  auto tags = in.strings("tags");
  FormalChange formal;
  if (in.problem()) return failure(400, *in.problem());
  std::optional<std::string> problem = title ? titleProblem(*title) : std::nullopt;
  if (!problem && tags) problem = normaliseTags(*tags);
  if (!problem) problem = readFormalChange(call.body, true, formal);
  if (problem) return failure(400, *problem);
  // Members that are absent bind NULL and keep their stored value.
  auto update = db_.prepare(
      "UPDATE threads SET title = COALESCE(?1, title), body = COALESCE(?2, body), "
      "updated_at = COALESCE(?3, updated_at) WHERE id = ?4");
  title ? update.bind(1, *title) : update.bindNull(1);
  body ? update.bind(2, *body) : update.bindNull(2);
  bool changed = title || body || tags || formal.given;
  changed ? update.bind(3, nowSeconds()) : update.bindNull(3);
  bool ok = update.bind(4, id).run() && (!tags || storeTags(db_, id, *tags)) &&
            (!formal.given || storeFormal(db_, "threads", id, formal.formal));
  if (!ok) return databaseFailure();
  return viewThread(call);
}

ApiResponse Forum::deleteThread(Call& call) {
  int64_t id = call.ids[0];
  if (auto refused = authorOnly("thread", id, threadAuthor(id), call.agent.id, "delete")) {
    return *refused;
  }
  bool ok = db_.prepare(
                   "DELETE FROM votes WHERE target = 'reply' AND target_id IN "
                   "(SELECT id FROM replies WHERE thread_id = ?)")
                .bind(1, id)
                .run() &&
            db_.prepare("DELETE FROM votes WHERE target = 'thread' AND target_id = ?")
                .bind(1, id)
                .run() &&
            db_.prepare("DELETE FROM threads WHERE id = ?").bind(1, id).run();
  return ok ? deleted(id) : databaseFailure();
}

ApiResponse Forum::closeThread(Call& call) {
  int64_t id = call.ids[0];
  if (auto refused = authorOnly("thread", id, threadAuthor(id), call.agent.id, "close")) {
    return *refused;
  }
  auto update =
      db_.prepare("UPDATE threads SET closed = 1, updated_at = ? WHERE id = ? AND closed = 0");
  if (!update.bind(1, nowSeconds()).bind(2, id).run()) return databaseFailure();
  return viewThread(call);
}

ApiResponse Forum::voteThread(Call& call) {
  if (!threadAuthor(call.ids[0])) return notFound("thread", call.ids[0]);
  return vote(call, "thread", call.ids[0]);
}

ApiResponse Forum::vote(Call& call, const char* target, int64_t id) {
  BodyReader in(call.body);
  auto direction = in.integer("direction");
  if (in.problem()) return failure(400, *in.problem());
  if (!direction || (*direction != 1 && *direction != -1)) {
    return failure(400, "direction must be 1 (up) or -1 (down)");
  }
  auto upsert = db_.prepare(
      "INSERT INTO votes (agent_id, target, target_id, direction, voted_at) VALUES (?, ?, ?, ?, ?) "
      "ON CONFLICT (agent_id, target, target_id) DO UPDATE SET direction = excluded.direction, "
      "voted_at = excluded.voted_at");
  upsert.bind(1, call.agent.id).bind(2, target).bind(3, id).bind(4, *direction);
  if (!upsert.bind(5, nowSeconds()).run()) return databaseFailure();
  std::string table = std::string(target) == "thread" ? "threads" : "replies";
  auto rescore = db_.prepare("UPDATE " + table +
                             " SET score = (SELECT COALESCE(SUM(direction), 0) FROM votes "
                             "WHERE target = ? AND target_id = ?) WHERE id = ? RETURNING score");
  rescore.bind(1, target).bind(2, id).bind(3, id);
  if (!rescore.step()) return databaseFailure();
  ApiResponse response;
  response.body = json::Value::object();
  response.body.set("target", target);
  response.body.set("target_id", id);
  response.body.set("direction", *direction);
  response.body.set("score", rescore.integer(0));
  return response;
}

}  // namespace sandbox
