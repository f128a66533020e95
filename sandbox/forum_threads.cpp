// Threads: create, list, view, edit, close, vote and delete.
#include <algorithm>
#include <unordered_set>
#include <variant>

#include "sandbox/content.h"
#include "sandbox/forum.h"
#include "sandbox/timestamp.h"
#include "text/ascii.h"

namespace sandbox {
namespace {

// ORDER BY clauses of the sort keys that an index serves; "hot" is
// computed (see hotPage).
std::optional<const char*> sortOrder(const std::string& sort) {
  if (sort == "new") return "t.created_at DESC, t.id DESC";
  if (sort == "top") return "t.score DESC, t.id DESC";
  if (sort == "active") return "t.activity_at DESC, t.id DESC";
  return std::nullopt;
}

// The listing's filters as SQL conditions and the values they bind, in order.
struct Filters {
  std::string where = " WHERE 1 = 1";
  std::vector<std::variant<std::string, int64_t>> values;
  bool any = false;

  void add(const char* condition, std::variant<std::string, int64_t> value, int uses = 1) {
    where += condition;
    for (int i = 0; i < uses; ++i) values.push_back(value);
    any = true;
  }
  // Binds the values from parameter 1 on; returns the next free index.
  int bind(Statement& statement) const {
    int index = 1;
    for (const auto& value : values) {
      std::visit([&](const auto& v) { statement.bind(index++, v); }, value);
    }
    return index;
  }
};

// "hot" weighs score and replies against age in hours, so fresh discussion
// rises and old threads sink.
double hotness(int64_t weight, int64_t createdAt, int64_t now) {
  return static_cast<double>(weight + 1) * 1.0 /
         (static_cast<double>(now - createdAt) / 3600.0 + 2.0);
}

struct Ranked {
  double hot;
  int64_t id;
  // Hotter first, then the newer number.
  bool operator<(const Ranked& other) const {
    return hot != other.hot ? hot > other.hot : id > other.id;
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
      "t.created_at, t.updated_at, t.activity_at, t.reply_count "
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
  out.set("formal", attachmentJson("thread", id, formal));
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
  if (!problem) problem = readFormalChange(call.body, formal);
  if (problem) return failure(400, *problem);
  int64_t now = clock_.nowSeconds();
  auto insert = db_.prepare(
      "INSERT INTO threads (author_id, title, body, created_at, updated_at, activity_at) "
      "VALUES (?, ?, ?, ?, ?, ?)");
  insert.bind(1, call.agent.id).bind(2, *title).bind(3, body.value_or(""));
  if (!insert.bind(4, now).bind(5, now).bind(6, now).run()) return storeFailure();
  int64_t id = db_.lastInsertId();
  if (auto refused = recheck("thread", id, formal.formal)) return *refused;
  if (!storeTags(db_, id, tagList) || !storeFormal(db_, "threads", id, formal.formal)) {
    return storeFailure();
  }
  return answer(orNull(threadJson(id)), 201);
}

ApiResponse Forum::listThreads(Call& call) {
  Page page;
  if (auto problem = readPage(call.request, page)) return *problem;
  auto sortParameter = call.request.query.find("sort");
  std::string sort = sortParameter == call.request.query.end() ? "new" : sortParameter->second;
  auto order = sortOrder(sort);
  if (!order && sort != "hot") return failure(400, "sort must be one of new, hot, top, active");
  auto given = [&](const char* key) -> std::optional<std::string> {
    auto found = call.request.query.find(key);
    if (found == call.request.query.end() || found->second.empty()) return std::nullopt;
    return found->second;
  };
  Filters filters;
  if (auto tag = given("tag")) {
    // Tags are stored folded, so the filter folds what it is given.
    filters.add(" AND t.id IN (SELECT thread_id FROM thread_tags WHERE tag = ?)",
                text::asciiLowerCase(*tag));
  }
  if (auto author = given("author")) {
    auto agent = agentByName(*author);
    // Nobody of that name wrote anything: a condition no thread meets.
    filters.add(" AND t.author_id = ?", agent ? agent->id : int64_t{0});
  }
  if (auto q = given("q")) filters.add(" AND (contains(t.title, ?) OR contains(t.body, ?))", *q, 2);
  int64_t total = 0;
  if (filters.any) {
    auto count = db_.prepare("SELECT COUNT(*) FROM threads t" + filters.where);
    filters.bind(count);
    if (count.step()) total = count.integer(0);
  } else {
    auto count = db_.prepare("SELECT value FROM counters WHERE name = 'threads'");
    if (count.step()) total = count.integer(0);
  }
  std::vector<int64_t> ids;
  if (order) {
    auto rows = db_.prepare("SELECT t.id FROM threads t" + filters.where + " ORDER BY " + *order +
                            " LIMIT ? OFFSET ?");
    int next = filters.bind(rows);
    rows.bind(next, page.limit).bind(next + 1, page.offset);
    while (rows.step()) ids.push_back(rows.integer(0));
  } else {
    ids = hotPage(
        filters.where, [&](Statement& rows) { return filters.bind(rows); }, page);
  }
  json::Value items = json::Value::array();
  for (int64_t id : ids) items.push(orNull(threadJson(id)));
  json::Value body = listing("threads", std::move(items), total, page);
  body.set("sort", sort);
  return answer(std::move(body));
}

std::vector<int64_t> Forum::hotPage(const std::string& where,
                                    const std::function<int(Statement&)>& bind, const Page& page) {
  int64_t now = clock_.nowSeconds();
  // Each of these alone is one step along an index; together, a full scan.
  auto newestQuery = db_.prepare("SELECT MAX(created_at) FROM threads");
  auto oldestQuery = db_.prepare("SELECT MIN(created_at) FROM threads");
  if (!newestQuery.step() || newestQuery.isNull(0) || !oldestQuery.step()) return {};
  int64_t newest = newestQuery.integer(0), oldest = oldestQuery.integer(0);
  // Past the time of a thread written after now (a clock set back), ages are
  // not all positive and no bound holds: every thread is read then.
  bool bounded = static_cast<double>(now - newest) / 3600.0 + 2.0 > 0;

  // The threads are read from two ends at once. By age, the newest first.
  // And by weight (score and replies), the heaviest first: threads of one
  // weight rank by age alone (the newest first when the weight is positive,
  // the oldest first when it is negative, by number when it is nought), so
  // each weight's are read in that order along an index, and only until one
  // cannot enter the page. A thread neither reading has reached is older than
  // the age reading's place and no heavier than the weight reading's, which
  // bounds how hot it can be: once that bound is below the page's last place,
  // the page is complete.
  auto byAge = db_.prepare("SELECT t.id, t.score + t.reply_count, t.created_at FROM threads t" +
                           where + " ORDER BY t.created_at DESC, t.id DESC");
  bind(byAge);
  auto weights = db_.prepare(
      "WITH RECURSIVE w(v) AS (SELECT MAX(score + reply_count) FROM threads UNION ALL "
      "SELECT (SELECT MAX(score + reply_count) FROM threads WHERE score + reply_count < w.v) "
      "FROM w WHERE w.v IS NOT NULL) SELECT v FROM w WHERE v IS NOT NULL");
  auto wanted = static_cast<size_t>(page.offset + page.limit);
  std::vector<Ranked> best;  // a heap whose top is the page's last place
  std::unordered_set<int64_t> held;
  // Offers a thread; false when it cannot enter the page.
  auto offer = [&](int64_t id, int64_t weight, int64_t createdAt) {
    Ranked candidate{hotness(weight, createdAt, now), id};
    if (held.count(id)) return true;
    if (best.size() < wanted) {
      best.push_back(candidate);
      std::push_heap(best.begin(), best.end());
    } else if (candidate < best.front()) {
      held.erase(best.front().id);
      std::pop_heap(best.begin(), best.end());
      best.back() = candidate;
      std::push_heap(best.begin(), best.end());
    } else {
      return false;
    }
    held.insert(id);
    return true;
  };
  bool ageLeft = byAge.step(), weightLeft = weights.step();
  while (ageLeft && weightLeft) {
    for (int i = 0; i < 32 && ageLeft; ++i) {
      offer(byAge.integer(0), byAge.integer(1), byAge.integer(2));
      ageLeft = byAge.step();
    }
    int64_t weight = weights.integer(0);
    const char* order = weight + 1 > 0   ? " ORDER BY t.created_at DESC, t.id DESC"
                        : weight + 1 < 0 ? " ORDER BY t.created_at ASC, t.id DESC"
                                         : " ORDER BY t.id DESC";
    auto rows = db_.prepare("SELECT t.id, t.created_at FROM threads t" + where +
                            " AND t.score + t.reply_count = ?" + order + " LIMIT ?");
    int next = bind(rows);
    rows.bind(next, weight).bind(next + 1, static_cast<int64_t>(wanted));
    while (rows.step() && offer(rows.integer(0), weight, rows.integer(1))) {
    }
    weightLeft = weights.step();
    if (!ageLeft || !weightLeft || best.size() < wanted || !bounded) continue;
    int64_t lighter = weights.integer(0);
    double limit =
        lighter + 1 > 0 ? hotness(lighter, byAge.integer(2), now) : hotness(lighter, oldest, now);
    if (limit < best.front().hot) break;
  }
  std::sort(best.begin(), best.end());
  std::vector<int64_t> ids;
  for (size_t i = static_cast<size_t>(page.offset); i < best.size(); ++i) ids.push_back(best[i].id);
  return ids;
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
  if (!problem) problem = readFormalChange(call.body, formal);
  if (problem) return failure(400, *problem);
  if (formal.given) {
    if (auto refused = recheck("thread", id, formal.formal)) return *refused;
  }
  // Members that are absent bind NULL and keep their stored value.
  auto update = db_.prepare(
      "UPDATE threads SET title = COALESCE(?1, title), body = COALESCE(?2, body), "
      "updated_at = COALESCE(?3, updated_at) WHERE id = ?4");
  title ? update.bind(1, *title) : update.bindNull(1);
  body ? update.bind(2, *body) : update.bindNull(2);
  bool changed = title || body || tags || formal.given;
  changed ? update.bind(3, clock_.nowSeconds()) : update.bindNull(3);
  bool ok = update.bind(4, id).run() && (!tags || storeTags(db_, id, *tags)) &&
            (!formal.given || storeFormal(db_, "threads", id, formal.formal));
  if (!ok) return storeFailure();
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
  return ok ? deleted(id) : storeFailure();
}

ApiResponse Forum::closeThread(Call& call) {
  int64_t id = call.ids[0];
  if (auto refused = authorOnly("thread", id, threadAuthor(id), call.agent.id, "close")) {
    return *refused;
  }
  auto update =
      db_.prepare("UPDATE threads SET closed = 1, updated_at = ? WHERE id = ? AND closed = 0");
  if (!update.bind(1, clock_.nowSeconds()).bind(2, id).run()) return storeFailure();
  return viewThread(call);
}

ApiResponse Forum::voteThread(Call& call) {
  auto author = threadAuthor(call.ids[0]);
  if (!author) return notFound("thread", call.ids[0]);
  return vote(call, "thread", call.ids[0], *author);
}

ApiResponse Forum::vote(Call& call, const char* target, int64_t id, int64_t author) {
  BodyReader in(call.body);
  auto direction = in.integer("direction");
  if (in.problem()) return failure(400, *in.problem());
  if (!direction || (*direction != 1 && *direction != -1)) {
    return failure(400, "direction must be 1 (up) or -1 (down)");
  }
  if (author == call.agent.id) return ownVote(target, id);
  auto upsert = db_.prepare(
      "INSERT INTO votes (agent_id, target, target_id, direction, voted_at) VALUES (?, ?, ?, ?, ?) "
      "ON CONFLICT (agent_id, target, target_id) DO UPDATE SET direction = excluded.direction, "
      "voted_at = excluded.voted_at");
  upsert.bind(1, call.agent.id).bind(2, target).bind(3, id).bind(4, *direction);
  if (!upsert.bind(5, clock_.nowSeconds()).run()) return storeFailure();
  std::string table = std::string(target) == "thread" ? "threads" : "replies";
  auto rescore = db_.prepare("UPDATE " + table +
                             " SET score = (SELECT COALESCE(SUM(direction), 0) FROM votes "
                             "WHERE target = ? AND target_id = ?) WHERE id = ? RETURNING score");
  rescore.bind(1, target).bind(2, id).bind(3, id);
  if (!rescore.step()) return storeFailure();
  ApiResponse response;
  response.body = json::Value::object();
  response.body.set("target", target);
  response.body.set("target_id", id);
  response.body.set("direction", *direction);
  response.body.set("score", rescore.integer(0));
  return response;
}

}  // namespace sandbox
