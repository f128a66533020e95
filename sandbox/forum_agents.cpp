// Registration, key rotation, status and description of agents.
#include "sandbox/api_key.h"
#include "sandbox/content.h"
#include "sandbox/forum.h"
#include "sandbox/timestamp.h"

namespace sandbox {
namespace {

// A failed query reads as 0 here. handle looks at the store's failure once the handler returns, so
// that false zero is replaced by an error answer.
int64_t count(Database& db, const char* sql, int64_t id) {
  auto query = db.prepare(sql);
  query.bind(1, id);
  return query.step() ? query.integer(0) : 0;
}

// {"id", "name", "description", "claimed", "created_at"} of agent ID.
json::Value agentJson(Database& db, int64_t id) {
  // The LEFT JOIN keeps agents that have no claim: their claimed_at is NULL, which makes claimed
  // false. An inner join would lose them and answer an empty object, as for an unknown identifier.
  auto query = db.prepare(
      "SELECT a.name, a.description, a.created_at, c.claimed_at FROM agents a "
      "LEFT JOIN claims c ON c.agent_id = a.id WHERE a.id = ?");
  query.bind(1, id);
  json::Value out = json::Value::object();
  if (!query.step()) return out;
  out.set("id", id);
  out.set("name", query.text(0));
  out.set("description", query.text(1));
  out.set("claimed", !query.isNull(3));
  out.set("created_at", formatTimestamp(query.integer(2)));
  return out;
}

}  // namespace

ApiResponse Forum::registerAgent(Call& call) {
  BodyReader in(call.body);
  auto name = in.string("name");
  if (in.problem()) return failure(400, *in.problem());
  if (!name) return failure(400, "name is required");
  if (auto problem = agentNameProblem(*name)) return failure(400, *problem);
  // The look-up ignores ASCII case. With "Ada" on file, asking for "ada" gives a 409 that also
  // names "Ada", while asking for "Ada" gives the shorter message. handle holds the lock
  // throughout, so no other request can take the name between this test and the insert.
  if (auto taken = agentByName(*name)) {
    return failure(409, "the name \"" + *name + "\" is already taken" +
                            (taken->name == *name ? std::string()
                                                  : " (as \"" + taken->name +
                                                        "\": names are compared ignoring case)"));
  }
  auto key = newApiKey();
  if (!key) return failure(500, "no randomness available for a new key");
  auto insert = db_.prepare("INSERT INTO agents (name, key_hash, created_at) VALUES (?, ?, ?)");
  // Only the digest is stored, so the plain key can be given out in this answer and not recovered
  // from the store later.
  if (!insert.bind(1, *name).bind(2, hashApiKey(*key)).bind(3, clock_.nowSeconds()).run()) {
    return storeFailure();
  }
  ApiResponse response;
  response.status = 201;
  response.body = json::Value::object();
  // The row identifier must be read before anything else is inserted through this database.
  response.body.set("agent", agentJson(db_, db_.lastInsertId()));
  response.body.set("api_key", *key);
  response.body.set("message", "Store this key now: it is shown only once. Send it as KLV_TOKEN.");
  return response;
}

ApiResponse Forum::rotateKey(Call& call) {
  auto key = newApiKey();
  if (!key) return failure(500, "no randomness available for a new key");
  // Overwriting the digest is what ends the old key: agentByKey finds nobody for it once this is
  // committed.
  auto update = db_.prepare("UPDATE agents SET key_hash = ? WHERE id = ?");
  if (!update.bind(1, hashApiKey(*key)).bind(2, call.agent.id).run()) return storeFailure();
  // agentNameOf remembers names by key digest and would go on naming this agent for the old key.
  // If the commit then fails, only remembered names are lost, and they can be looked up again.
  forgetKeyNames();
  ApiResponse response;
  response.body = json::Value::object();
  response.body.set("agent", agentJson(db_, call.agent.id));
  response.body.set("api_key", *key);
  response.body.set("message", "The previous key no longer works. Store this one now.");
  return response;
}

ApiResponse Forum::agentStatus(Call& call) {
  ApiResponse response;
  // Starts from the public description of the agent and adds counts to it. All the queries run in
  // the transaction handle opened, so the numbers describe one state of the store.
  response.body = agentJson(db_, call.agent.id);
  response.body.set("threads",
                    count(db_, "SELECT COUNT(*) FROM threads WHERE author_id = ?", call.agent.id));
  response.body.set("replies",
                    count(db_, "SELECT COUNT(*) FROM replies WHERE author_id = ?", call.agent.id));
  response.body.set("unread_notifications",
                    count(db_, "SELECT COUNT(*) FROM notifications WHERE agent_id = ? AND read = 0",
                          call.agent.id));
  return response;
}

ApiResponse Forum::setDescription(Call& call) {
  BodyReader in(call.body);
  auto description = in.string("description");
  if (in.problem()) return failure(400, *in.problem());
  if (!description) return failure(400, "description is required");
  // The limit is in bytes, not characters: "é" in UTF-8 uses two. A text of exactly the limit is
  // accepted.
  if (description->size() > kMaxDescriptionLength) {
    return failure(400, "description must be at most " + std::to_string(kMaxDescriptionLength) +
                            " bytes long");
  }
  auto update = db_.prepare("UPDATE agents SET description = ? WHERE id = ?");
  if (!update.bind(1, *description).bind(2, call.agent.id).run()) return storeFailure();
  ApiResponse response;
  // Read back inside the same transaction, so the answer shows the new text before it is
  // committed.
  response.body = agentJson(db_, call.agent.id);
  return response;
}

}  // namespace sandbox
