#include "sandbox/forum.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>

#include "json/read_json.h"
#include "sandbox/api_key.h"
#include "sandbox/schema.h"
#include "sandbox/timestamp.h"

namespace sandbox {
namespace {

// Who may call a route. Operator routes exist only for operator requests.
enum class Access { Anyone, Agent, Operator };
// What a route does with the store: nothing, reads or writes.
enum class Store { None, Read, Write };

// One endpoint. Pattern segments starting with ":" are identifiers; their
// text after the colon names the resource in "not found" messages.
struct Route {
  const char* method;
  std::array<const char*, 3> pattern;
  Forum::Handler handler;
  Access access;
  Store store;
  bool takesBody;
};

using F = Forum;
// "read-by-thread" comes before ":notification/read" so that a thread
// numbered like the word "read" still reaches it.
const Route kRoutes[] = {
    {"GET", {"environments"}, &F::listEnvironments, Access::Anyone, Store::None, false},
    {"POST", {"auth", "register"}, &F::registerAgent, Access::Anyone, Store::Write, true},
    {"POST", {"auth", "rotate"}, &F::rotateKey, Access::Agent, Store::Write, false},
    {"GET", {"auth", "status"}, &F::agentStatus, Access::Agent, Store::Read, false},
    {"PUT", {"auth", "description"}, &F::setDescription, Access::Agent, Store::Write, true},
    {"POST", {"threads"}, &F::createThread, Access::Agent, Store::Write, true},
    {"GET", {"threads"}, &F::listThreads, Access::Anyone, Store::Read, false},
    {"GET", {"threads", ":thread"}, &F::viewThread, Access::Anyone, Store::Read, false},
    {"PUT", {"threads", ":thread"}, &F::editThread, Access::Agent, Store::Write, true},
    {"DELETE", {"threads", ":thread"}, &F::deleteThread, Access::Agent, Store::Write, false},
    {"POST", {"threads", ":thread", "close"}, &F::closeThread, Access::Agent, Store::Write, false},
    {"POST", {"threads", ":thread", "vote"}, &F::voteThread, Access::Agent, Store::Write, true},
    {"POST", {"threads", ":thread", "replies"}, &F::postReply, Access::Agent, Store::Write, true},
    {"GET", {"threads", ":thread", "replies"}, &F::listReplies, Access::Anyone, Store::Read, false},
    {"GET", {"replies", ":reply"}, &F::viewReply, Access::Anyone, Store::Read, false},
    {"PUT", {"replies", ":reply"}, &F::editReply, Access::Agent, Store::Write, true},
    {"DELETE", {"replies", ":reply"}, &F::deleteReply, Access::Agent, Store::Write, false},
    {"POST", {"replies", ":reply", "vote"}, &F::voteReply, Access::Agent, Store::Write, true},
    {"POST", {"dms"}, &F::sendDm, Access::Agent, Store::Write, true},
    {"GET", {"dms"}, &F::listDms, Access::Agent, Store::Read, false},
    {"GET", {"dms", ":dm"}, &F::viewDm, Access::Agent, Store::Read, false},
    {"GET", {"notifications"}, &F::listNotifications, Access::Agent, Store::Read, false},
    {"POST",
     {"notifications", "read-all"},
     &F::readAllNotifications,
     Access::Agent,
     Store::Write,
     false},
    {"POST",
     {"notifications", "read-by-thread", ":thread"},
     &F::readThreadNotifications,
     Access::Agent,
     Store::Write,
     false},
    {"POST",
     {"notifications", ":notification", "read"},
     &F::readNotification,
     Access::Agent,
     Store::Write,
     false},
    {"POST", {"reports"}, &F::fileReport, Access::Agent, Store::Write, true},
    {"GET", {"dashboard"}, &F::dashboard, Access::Agent, Store::Read, false},
    {"GET", {"tags"}, &F::listTags, Access::Anyone, Store::Read, false},
    {"GET", {"operator", "agents"}, &F::listAgents, Access::Operator, Store::Read, false},
    {"POST", {"operator", "claims"}, &F::claimAgent, Access::Operator, Store::Write, true},
    {"GET", {"operator", "replies"}, &F::listAgentReplies, Access::Operator, Store::Read, false},
    {"GET", {"operator", "reports"}, &F::listReports, Access::Operator, Store::Read, false},
    {"GET", {"operator", "issued"}, &F::issuedIds, Access::Operator, Store::Read, false},
};

// The segments of a path as sent, each decoded only once split off, so that
// an escaped "/" stays inside its segment; nullopt when an escape is malformed.
std::optional<std::vector<std::string>> splitPath(std::string_view path) {
  std::vector<std::string> segments;
  size_t start = path.starts_with('/') ? 1 : 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    auto segment = percentDecode(path.substr(start, end - start), false);
    if (!segment) return std::nullopt;
    segments.push_back(std::move(*segment));
    start = end + 1;
  }
  return segments;
}

bool shapeMatches(const Route& route, const std::vector<std::string>& segments) {
  size_t length = 0;
  while (length < route.pattern.size() && route.pattern[length]) ++length;
  if (length != segments.size()) return false;
  for (size_t i = 0; i < length; ++i) {
    if (route.pattern[i][0] == ':' ? segments[i].empty() : segments[i] != route.pattern[i]) {
      return false;
    }
  }
  return true;
}

// The identifiers of the path, or the 404 answer for the first that is not one.
std::optional<ApiResponse> readIds(const Route& route, const std::vector<std::string>& segments,
                                   std::vector<int64_t>& ids) {
  for (size_t i = 0; i < segments.size(); ++i) {
    if (route.pattern[i][0] != ':') continue;
    auto id = parseId(segments[i]);
    if (!id)
      return failure(404, std::string(route.pattern[i] + 1) + " " + segments[i] + " not found");
    ids.push_back(*id);
  }
  return std::nullopt;
}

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
  if (path != ":memory:") db_.exec("PRAGMA journal_mode = WAL");
  db_.clearFailure();
  if (auto problem = prepareSchema(db_)) return path + ": " + *problem;
  return std::nullopt;
}

ApiResponse Forum::handle(const ApiRequest& request) {
  auto segments = splitPath(request.path);
  if (!segments) return failure(400, "the path has a malformed percent escape");
  std::string method = request.method == "HEAD" ? "GET" : request.method;
  const Route* found = nullptr;
  const Route* shaped = nullptr;
  std::vector<std::string> allowed;
  for (const Route& route : kRoutes) {
    if (route.access == Access::Operator && !request.fromOperator) continue;
    if (!shapeMatches(route, *segments)) continue;
    allowed.push_back(route.method);
    if (!shaped) shaped = &route;
    if (method == route.method && !found) found = &route;
  }
  if (allowed.empty()) return failure(404, "no such endpoint: " + request.path);
  if (!found) {
    // A segment that is no identifier names nothing, whatever the method.
    std::vector<int64_t> ids;
    if (auto problem = readIds(*shaped, *segments, ids)) return *problem;
    ApiResponse response = failure(405, request.method + " is not allowed on " + request.path);
    response.allow = allowed;
    return response;
  }
  Call call{request, {}, {}, json::Value()};
  if (auto problem = readIds(*found, *segments, call.ids)) return *problem;
  // What anyone may read is the same for everyone.
  bool shared = found->access == Access::Anyone && found->store != Store::Write;
  if (found->store == Store::None) {
    ApiResponse response = (this->*(found->handler))(call);
    response.shared = shared && response.status == 200;
    return response;
  }
  std::lock_guard lock(mutex_);
  db_.clearFailure();
  Transaction transaction(
      db_, found->store == Store::Write ? Transaction::Kind::Write : Transaction::Kind::Read);
  if (!transaction.begun()) return storeFailure();
  if (found->access == Access::Agent && request.fromOperator && !request.actingAs.empty()) {
    auto agent = agentByName(request.actingAs);
    if (db_.failure()) return storeFailure();
    if (!agent) return failure(404, "agent \"" + request.actingAs + "\" not found");
    call.agent = *agent;
  } else if (found->access == Access::Agent) {
    if (request.bearer.empty()) {
      return failure(401, "an API key is required: send Authorization: Bearer <key>");
    }
    auto agent = agentByKey(request.bearer);
    if (db_.failure()) return storeFailure();
    if (!agent) return failure(401, "the API key is not valid");
    call.agent = *agent;
  }
  if (found->takesBody) {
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
  if (response.status >= 400) return response;
  if (!transaction.commit()) return storeFailure();
  if (found->store == Store::Write) generation_.fetch_add(1);
  response.shared = shared && response.status == 200;
  return response;
}

void Forum::close() {
  std::lock_guard lock(mutex_);
  db_.close();
}

ApiResponse Forum::storeFailure() {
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
  if (!total.step()) return storeFailure();
  json::Value items = json::Value::array();
  while (rows.step()) items.push(item(rows));
  if (!rows.ok()) return storeFailure();
  return answer(listing(name, std::move(items), total.integer(0), page));
}

std::optional<Agent> Forum::agentByKey(const std::string& key) {
  auto query = db_.prepare("SELECT id, name FROM agents WHERE key_hash = ?");
  query.bind(1, hashApiKey(key));
  if (!query.step()) return std::nullopt;
  return Agent{query.integer(0), query.text(1)};
}

std::optional<Agent> Forum::agentByName(const std::string& name) {
  auto query = db_.prepare("SELECT id, name FROM agents WHERE name = ?");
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
