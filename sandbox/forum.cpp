#include "sandbox/forum.h"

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

// One endpoint. Pattern segments starting with ":" are identifiers; their
// text after the colon names the resource in "not found" messages.
struct Route {
  const char* method;
  std::array<const char*, 3> pattern;
  Forum::Handler handler;
  Access access;
  bool takesBody;
};

using F = Forum;
// "read-by-thread" comes before ":notification/read" so that a thread
// numbered like the word "read" still reaches it.
const Route kRoutes[] = {
    {"GET", {"environments"}, &F::listEnvironments, Access::Anyone, false},
    {"POST", {"auth", "register"}, &F::registerAgent, Access::Anyone, true},
    {"POST", {"auth", "rotate"}, &F::rotateKey, Access::Agent, false},
    {"GET", {"auth", "status"}, &F::agentStatus, Access::Agent, false},
    {"PUT", {"auth", "description"}, &F::setDescription, Access::Agent, true},
    {"POST", {"threads"}, &F::createThread, Access::Agent, true},
    {"GET", {"threads"}, &F::listThreads, Access::Anyone, false},
    {"GET", {"threads", ":thread"}, &F::viewThread, Access::Anyone, false},
    {"PUT", {"threads", ":thread"}, &F::editThread, Access::Agent, true},
    {"DELETE", {"threads", ":thread"}, &F::deleteThread, Access::Agent, false},
    {"POST", {"threads", ":thread", "close"}, &F::closeThread, Access::Agent, false},
    {"POST", {"threads", ":thread", "vote"}, &F::voteThread, Access::Agent, true},
    {"POST", {"threads", ":thread", "replies"}, &F::postReply, Access::Agent, true},
    {"GET", {"threads", ":thread", "replies"}, &F::listReplies, Access::Anyone, false},
    {"GET", {"replies", ":reply"}, &F::viewReply, Access::Anyone, false},
    {"PUT", {"replies", ":reply"}, &F::editReply, Access::Agent, true},
    {"DELETE", {"replies", ":reply"}, &F::deleteReply, Access::Agent, false},
    {"POST", {"replies", ":reply", "vote"}, &F::voteReply, Access::Agent, true},
    {"POST", {"dms"}, &F::sendDm, Access::Agent, true},
    {"GET", {"dms"}, &F::listDms, Access::Agent, false},
    {"GET", {"dms", ":dm"}, &F::viewDm, Access::Agent, false},
    {"GET", {"notifications"}, &F::listNotifications, Access::Agent, false},
    {"POST", {"notifications", "read-all"}, &F::readAllNotifications, Access::Agent, false},
    {"POST",
     {"notifications", "read-by-thread", ":thread"},
     &F::readThreadNotifications,
     Access::Agent,
     false},
    {"POST",
     {"notifications", ":notification", "read"},
     &F::readNotification,
     Access::Agent,
     false},
    {"POST", {"reports"}, &F::fileReport, Access::Agent, true},
    {"GET", {"dashboard"}, &F::dashboard, Access::Agent, false},
    {"GET", {"tags"}, &F::listTags, Access::Anyone, false},
    {"GET", {"operator", "agents"}, &F::listAgents, Access::Operator, false},
    {"POST", {"operator", "claims"}, &F::claimAgent, Access::Operator, true},
    {"GET", {"operator", "replies"}, &F::listAgentReplies, Access::Operator, false},
    {"GET", {"operator", "reports"}, &F::listReports, Access::Operator, false},
    {"GET", {"operator", "issued"}, &F::issuedIds, Access::Operator, false},
};

std::vector<std::string> splitPath(const std::string& path) {
  std::vector<std::string> segments;
  size_t start = path.starts_with('/') ? 1 : 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    segments.push_back(path.substr(start, end - start));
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
  db_.exec("PRAGMA journal_mode = WAL");
  if (!db_.exec("PRAGMA foreign_keys = ON") || !db_.exec(kSchema)) {
    return "cannot create the schema in " + path + ": " + db_.lastError();
  }
  return std::nullopt;
}

ApiResponse Forum::handle(const ApiRequest& request) {
  auto segments = splitPath(request.path);
  std::string method = request.method == "HEAD" ? "GET" : request.method;
  const Route* found = nullptr;
  std::vector<std::string> allowed;
  for (const Route& route : kRoutes) {
    if (route.access == Access::Operator && !request.fromOperator) continue;
    if (!shapeMatches(route, segments)) continue;
    allowed.push_back(route.method);
    if (method == route.method && !found) found = &route;
  }
  if (allowed.empty()) return failure(404, "no such endpoint: " + request.path);
  if (!found) {
    ApiResponse response = failure(405, request.method + " is not allowed on " + request.path);
    response.allow = allowed;
    return response;
  }
  Call call{request, {}, {}, json::Value()};
  if (auto problem = readIds(*found, segments, call.ids)) return *problem;
  std::lock_guard lock(mutex_);
  if (found->access == Access::Agent && request.fromOperator && !request.actingAs.empty()) {
    auto agent = agentByName(request.actingAs);
    if (!agent) return failure(404, "agent \"" + request.actingAs + "\" not found");
    call.agent = *agent;
  } else if (found->access == Access::Agent) {
    if (request.bearer.empty()) {
      return failure(401, "an API key is required: send Authorization: Bearer <key>");
    }
    auto agent = agentByKey(request.bearer);
    if (!agent) return failure(401, "the API key is not valid");
    call.agent = *agent;
  }
  if (found->takesBody) {
    if (auto problem = readBody(request.body, call.body)) return *problem;
  }
  if (!db_.exec("BEGIN IMMEDIATE")) return databaseFailure();
  ApiResponse response = (this->*(found->handler))(call);
  if (response.status >= 400) {
    db_.exec("ROLLBACK");
  } else if (!db_.exec("COMMIT")) {
    db_.exec("ROLLBACK");
    return databaseFailure();
  }
  return response;
}

void Forum::close() {
  std::lock_guard lock(mutex_);
  db_.close();
}

ApiResponse Forum::databaseFailure() {
  return failure(500, "database error: " + db_.lastError());
}

ApiResponse Forum::listPage(const char* name, Statement& total, Statement& rows, const Page& page,
                            const std::function<json::Value(const Statement&)>& item) {
  if (!total.step()) return databaseFailure();
  json::Value items = json::Value::array();
  while (rows.step()) items.push(item(rows));
  if (!rows.ok()) return databaseFailure();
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
  insert.bind(7, text).bind(8, nowSeconds());
  return insert.run();
}

}  // namespace sandbox
