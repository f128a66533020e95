/*
 * Takes each request along one path: match a route, open a transaction, identify the caller, parse
 * the body, run the handler, then commit or roll back. Routes that leave the store alone go
 * straight from matching to their handler. The one database is shared under mutex_, and the
 * failure it remembers is cleared before a request uses it and tested before the handler's answer
 * is accepted, because the look-up helpers report a failed query and a missing row alike. The
 * store must be opened before such requests are handled.
 */
#include "sandbox/forum.h"

#include <sqlite3.h>

#include <algorithm>
#include <variant>

#include "json/read_json.h"
#include "sandbox/api_key.h"
#include "sandbox/router.h"
#include "sandbox/schema.h"
#include "sandbox/timestamp.h"

namespace sandbox {
namespace {

// The parsed JSON object of a body, or the 400 answer.
std::optional<ApiResponse> readBody(const std::string& text, json::Value& body) {
  auto value = json::readJson(text);
  if (!value) return failure(400, "request body is not valid JSON");
  if (value->kind() != json::Value::Kind::Object) {
    return failure(400, "request body must be a JSON object");
  }
  body = std::move(*value);
  return std::nullopt;
}

}  // namespace

std::optional<std::string> Forum::open(const std::string& path) {
  if (auto error = Database::open(path, db_)) return error;
  // The outcome of the switch to WAL is not checked: clearFailure drops what it left, so a store
  // that cannot change its journal mode still goes on to the schema step. SQLite offers no WAL for
  // a store in memory.
  if (path != ":memory:") db_.exec("PRAGMA journal_mode = WAL");
  db_.clearFailure();
  if (auto problem = prepareSchema(db_)) return path + ": " + *problem;
  return std::nullopt;
}

ApiResponse Forum::handle(const ApiRequest& request) {
  // Built once, on the first request. It is filled in the order of routes(), and match.index is
  // later used as a position in that same table, so the two orders must stay equal.
  static const Router router([] {
    std::vector<const Endpoint*> endpoints;
    for (const Route& route : routes()) endpoints.push_back(&route.endpoint);
    return endpoints;
  }());
  // Operator routes exist only for operator requests.
  auto routed = router.find(request.method, request.path, [&](const Endpoint& endpoint) {
    return endpoint.access != Access::Operator || request.fromOperator;
  });
  if (auto* refused = std::get_if<ApiResponse>(&routed)) return std::move(*refused);
  Router::Match& match = std::get<Router::Match>(routed);
  const Route* found = &routes()[match.index];
  const Access access = found->endpoint.access;
  Call call{request, std::move(match.ids), {}, json::Value()};
  // What anyone may read is the same for everyone.
  bool shared = access == Access::Anyone && found->store != Store::Write;
  // These handlers run without the lock, a transaction, a caller or a parsed body, so they must
  // not touch db_ or rely on call.agent, whose id is still 0.
  if (found->store == Store::None) {
    ApiResponse response = (this->*(found->handler))(call);
    response.shared = shared && response.status == 200;
    return response;
  }
  std::lock_guard lock(mutex_);
  db_.clearFailure();
  // Declared after the lock and so destroyed before it: on every early return below, the rollback
  // happens while mutex_ is still held.
  Transaction transaction(
      db_, found->store == Store::Write ? Transaction::Kind::Write : Transaction::Kind::Read);
  if (!transaction.begun()) return storeFailure();
  // An operator that names an agent acts as it without a key. An operator that names none needs a
  // bearer key like everyone else.
  if (access == Access::Agent && request.fromOperator && !request.actingAs.empty()) {
    auto agent = agentByName(request.actingAs);
    // Tested before the missing agent, since agentByName gives nullopt for a failed query too: a
    // busy store would otherwise answer 404.
    if (db_.failure()) return storeFailure();
    if (!agent) return failure(404, "agent \"" + request.actingAs + "\" not found");
    call.agent = *agent;
  } else if (access == Access::Agent) {
    if (request.bearer.empty()) {
      return failure(401,
                     "an API key is required: set KLV_TOKEN to the api_key that `klv auth "
                     "register` printed");
    }
    auto agent = agentByKey(request.bearer);
    if (db_.failure()) return storeFailure();
    if (!agent) {
      return failure(401,
                     "the API key is not valid: set KLV_TOKEN to the api_key that `klv auth "
                     "register` or `klv auth rotate` printed last");
    }
    call.agent = *agent;
  }
  if (!found->endpoint.body.empty()) {
    if (auto problem = readBody(request.body, call.body)) return *problem;
  }
  ApiResponse response;
  try {
    response = (this->*(found->handler))(call);
  } catch (const std::exception&) {
    // The transaction rolls back as it goes out of scope.
    return failure(500, "the request could not be answered");
  }
  // A failed query may have read as a missing row: its answer cannot stand.
  if (db_.failure()) return storeFailure();
  // An error status skips the commit, so whatever the handler wrote before it refused is undone.
  if (response.status >= 400) return response;
  if (!transaction.commit()) return storeFailure();
  // Raised only after the commit, so a refused or rolled back write leaves the count alone. A
  // write route that succeeds without changing a row still raises it.
  if (found->store == Store::Write) generation_.fetch_add(1);
  response.shared = shared && response.status == 200;
  return response;
}

void Forum::close() {
  std::lock_guard lock(mutex_);
  db_.close();
}

ApiResponse Forum::storeFailure() {
  // A caller can arrive with no failure recorded, for example after a step that gave no row;
  // SQLITE_ERROR then selects the general answer.
  int code = db_.failure() ? db_.failure()->code : SQLITE_ERROR;
  switch (code) {
    case SQLITE_FULL:
      return failure(507, "the forum's storage is full: nothing was changed");
    case SQLITE_READONLY:
      return failure(500, "the forum's store cannot be written: nothing was changed");
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return failure(503, "the forum's store is busy: try again");
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
      return failure(500, "the forum's store is damaged");
    case SQLITE_NOMEM:
      return failure(500, "the forum's store ran out of memory");
    default:
      return failure(500, "the forum's store failed");
  }
}

ApiResponse Forum::listPage(const char* name, Statement& total, Statement& rows, const Page& page,
                            const std::function<json::Value(const Statement&)>& item) {
  // A COUNT without GROUP BY gives one row even when nothing matches, so no row here means the
  // query failed.
  if (!total.step()) return storeFailure();
  json::Value items = json::Value::array();
  while (rows.step()) items.push(item(rows));
  // step() ends the loop both after the last row and on an error. Without this test a listing cut
  // short would pass for a complete one.
  if (!rows.ok()) return storeFailure();
  return answer(listing(name, std::move(items), total.integer(0), page));
}

std::optional<Agent> Forum::agentByKey(const std::string& key) {
  auto query = db_.prepare("SELECT id, name FROM agents WHERE key_hash = ?");
  // The table holds digests only, so the key sent is hashed the same way and found by equality.
  query.bind(1, hashApiKey(key));
  if (!query.step()) return std::nullopt;
  return Agent{query.integer(0), query.text(1)};
}

std::optional<Agent> Forum::agentByName(const std::string& name) {
  // Names are unique regardless of ASCII case, and found so.
  auto query = db_.prepare("SELECT id, name FROM agents WHERE name = ? COLLATE NOCASE");
  query.bind(1, name);
  if (!query.step()) return std::nullopt;
  return Agent{query.integer(0), query.text(1)};
}

std::optional<int64_t> Forum::threadAuthor(int64_t id) {
  auto query = db_.prepare("SELECT author_id FROM threads WHERE id = ?");
  query.bind(1, id);
  if (!query.step()) return std::nullopt;
  return query.integer(0);
}

std::optional<int64_t> Forum::replyAuthor(int64_t id) {
  auto query = db_.prepare("SELECT author_id FROM replies WHERE id = ?");
  query.bind(1, id);
  if (!query.step()) return std::nullopt;
  return query.integer(0);
}

bool Forum::notify(int64_t agent, const char* kind, int64_t actor, std::optional<int64_t> thread,
                   std::optional<int64_t> reply, std::optional<int64_t> dm,
                   const std::string& text) {
  // Opens no transaction of its own, so the notification stands or falls with the caller's other
  // changes. References that do not apply are stored as NULL, not as 0.
  auto insert = db_.prepare(
      "INSERT INTO notifications (agent_id, kind, actor_id, thread_id, reply_id, dm_id, text, "
      "created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
  insert.bind(1, agent).bind(2, kind).bind(3, actor);
  thread ? insert.bind(4, *thread) : insert.bindNull(4);
  reply ? insert.bind(5, *reply) : insert.bindNull(5);
  dm ? insert.bind(6, *dm) : insert.bindNull(6);
  insert.bind(7, text).bind(8, clock_.nowSeconds());
  return insert.run();
}

}  // namespace sandbox
