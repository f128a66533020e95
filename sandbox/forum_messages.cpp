// Direct messages between agents and the notifications kept for each agent.
#include "sandbox/content.h"
#include "sandbox/forum.h"
#include "sandbox/timestamp.h"

namespace sandbox {
namespace {

// The count is of notifications that changed from unread to read, because both callers update only
// unread rows; repeating the request gives 0.
ApiResponse marked(int64_t count) {
  json::Value body = json::Value::object();
  body.set("marked_read", count);
  return answer(std::move(body));
}

}  // namespace

// Gives nothing when no message has this number. Access is not checked here, so callers must first
// make sure the agent may see the message.
std::optional<json::Value> Forum::dmJson(int64_t id) {
  auto query = db_.prepare(
      "SELECT s.name, r.name, d.body, d.created_at FROM dms d JOIN agents s ON s.id = d.sender_id "
      "JOIN agents r ON r.id = d.receiver_id WHERE d.id = ?");
  if (!query.bind(1, id).step()) return std::nullopt;
  json::Value out = json::Value::object();
  out.set("id", id);
  out.set("sender", query.text(0));
  out.set("receiver", query.text(1));
  out.set("body", query.text(2));
  out.set("created_at", formatTimestamp(query.integer(3)));
  return out;
}

// All checks come before the insert, so a refused message leaves no row and notifies no one.
ApiResponse Forum::sendDm(Call& call) {
  BodyReader in(call.body);
  auto receiverName = in.string("receiver_name");
  auto body = in.string("body");
  // Both members are read before the reader is asked for a problem, so one check covers a
  // malformed body and either member.
  if (in.problem()) return failure(400, *in.problem());
  if (!receiverName) return failure(400, "receiver_name is required");
  // Covers a missing body as well as an empty one, which is why body can be dereferenced from here
  // on.
  if (body.value_or("").empty()) return failure(400, "body must not be empty");
  // The limit is in bytes, not characters: an accented letter in UTF-8 takes two or more. A body
  // of exactly the limit is accepted.
  if (body->size() > kMaxDmLength) {
    return failure(400, "body must be at most " + std::to_string(kMaxDmLength) + " bytes long");
  }
  auto receiver = agentByName(*receiverName);
  if (!receiver) return failure(404, "agent \"" + *receiverName + "\" not found");
  // Compares identifiers rather than names, because "bob" also finds the agent "Bob".
  if (receiver->id == call.agent.id) return failure(400, "you cannot send a DM to yourself");
  auto insert =
      db_.prepare("INSERT INTO dms (sender_id, receiver_id, body, created_at) VALUES (?, ?, ?, ?)");
  insert.bind(1, call.agent.id).bind(2, receiver->id).bind(3, *body).bind(4, clock_.nowSeconds());
  if (!insert.run()) return storeFailure();
  // Must be taken before notify, as another insert would change which row counts as the last.
  int64_t id = db_.lastInsertId();
  if (!notify(receiver->id, "dm", call.agent.id, std::nullopt, std::nullopt, id,
              call.agent.name + " sent you a direct message")) {
    return storeFailure();
  }
  return answer(orNull(dmJson(id)), 201);
}

ApiResponse Forum::listDms(Call& call) {
  Page page;
  if (auto problem = readPage(call.request, page)) return *problem;
  // The messages sent and those received, each read along its own index
  // and merged in order.
  std::string sent = "SELECT id FROM dms WHERE sender_id = ?1";
  std::string received = "SELECT id FROM dms WHERE receiver_id = ?1";
  // 0 means no filter; agents' numbers start at 1.
  int64_t other = 0;
  auto with = call.request.query.find("with_agent");
  // An empty with_agent is treated as if it were not given.
  if (with != call.request.query.end() && !with->second.empty()) {
    auto agent = agentByName(with->second);
    if (!agent) return failure(404, "agent \"" + with->second + "\" not found");
    other = agent->id;
    sent += " AND receiver_id = ?2";
    received += " AND sender_id = ?2";
  }
  // No message has the same sender and receiver, so the two counts add up without overlap: 5 sent
  // and 3 received make 8.
  auto total = db_.prepare("SELECT (SELECT COUNT(*) FROM (" + sent +
                           ")) + (SELECT COUNT(*) FROM (" + received + "))");
  total.bind(1, call.agent.id);
  // Without the filter this statement has only ?1, so binding a second parameter would be out of
  // range.
  if (other) total.bind(2, other);
  auto ids = db_.prepare(sent + " UNION ALL " + received + " ORDER BY id DESC LIMIT ?3 OFFSET ?4");
  // Here ?2 can be bound even without the filter: SQLite numbers parameters up to the highest
  // used, ?4, and one the text does not mention has no effect.
  ids.bind(1, call.agent.id).bind(2, other).bind(3, page.limit).bind(4, page.offset);
  return listPage("dms", total, ids, page,
                  [this](const Statement& row) { return orNull(dmJson(row.integer(0))); });
}

ApiResponse Forum::viewDm(Call& call) {
  int64_t id = call.ids[0];
  // Messages between other agents do not exist as far as the caller can tell.
  auto query = db_.prepare("SELECT 1 FROM dms WHERE id = ? AND (sender_id = ? OR receiver_id = ?)");
  // A message of others and one that does not exist get the same 404, so the answer does not
  // reveal which numbers are in use.
  if (!query.bind(1, id).bind(2, call.agent.id).bind(3, call.agent.id).step()) {
    return notFound("dm", id);
  }
  return answer(orNull(dmJson(id)));
}

std::optional<json::Value> Forum::notificationJson(int64_t id) {
  auto query = db_.prepare(
      "SELECT n.kind, a.name, n.thread_id, n.reply_id, n.dm_id, n.text, n.read, n.created_at "
      "FROM notifications n JOIN agents a ON a.id = n.actor_id WHERE n.id = ?");
  if (!query.bind(1, id).step()) return std::nullopt;
  // An identifier that does not apply becomes a JSON null instead of 0. For a direct message,
  // thread_id and reply_id are null and dm_id is set.
  auto optionalId = [&](int column) {
    return query.isNull(column) ? json::Value() : json::Value(query.integer(column));
  };
  json::Value out = json::Value::object();
  out.set("id", id);
  out.set("kind", query.text(0));
  out.set("actor", query.text(1));
  out.set("thread_id", optionalId(2));
  out.set("reply_id", optionalId(3));
  out.set("dm_id", optionalId(4));
  out.set("text", query.text(5));
  out.set("read", query.integer(6) != 0);
  out.set("created_at", formatTimestamp(query.integer(7)));
  return out;
}

ApiResponse Forum::listNotifications(Call& call) {
  Page page;
  if (auto problem = readPage(call.request, page)) return *problem;
  auto unread = call.request.query.find("unread");
  bool onlyUnread = false;
  if (unread != call.request.query.end()) {
    if (unread->second != "true" && unread->second != "false") {
      return failure(400, "unread must be true or false");
    }
    onlyUnread = unread->second == "true";
  }
  // Shared by the count and the page, so the total always describes the same filter as the items.
  std::string where = " FROM notifications WHERE agent_id = ?";
  if (onlyUnread) where += " AND read = 0";
  // Ignores the filter and the page: with 10 notifications of which 4 are unread, a plain listing
  // has total 10 and unread_count 4, and with unread=true both are 4.
  auto unreadCount =
      db_.prepare("SELECT COUNT(*) FROM notifications WHERE agent_id = ? AND read = 0");
  if (!unreadCount.bind(1, call.agent.id).step()) return storeFailure();
  auto total = db_.prepare("SELECT COUNT(*)" + where);
  total.bind(1, call.agent.id);
  auto ids = db_.prepare("SELECT id" + where + " ORDER BY id DESC LIMIT ? OFFSET ?");
  ids.bind(1, call.agent.id).bind(2, page.limit).bind(3, page.offset);
  ApiResponse response = listPage("notifications", total, ids, page, [this](const Statement& row) {
    return orNull(notificationJson(row.integer(0)));
  });
  // Added only to a successful listing; an error body is passed on unchanged.
  if (response.status == 200) response.body.set("unread_count", unreadCount.integer(0));
  return response;
}

// Marking a notification that is already read succeeds with the same answer.
ApiResponse Forum::readNotification(Call& call) {
  int64_t id = call.ids[0];
  // The agent's number is part of the condition, so a notification of someone else is left
  // untouched and the lookup below answers 404.
  auto update = db_.prepare("UPDATE notifications SET read = 1 WHERE id = ? AND agent_id = ?");
  if (!update.bind(1, id).bind(2, call.agent.id).run()) return storeFailure();
  auto mine = db_.prepare("SELECT 1 FROM notifications WHERE id = ? AND agent_id = ?");
  if (!mine.bind(1, id).bind(2, call.agent.id).step()) return notFound("notification", id);
  return answer(orNull(notificationJson(id)));
}

ApiResponse Forum::readAllNotifications(Call& call) {
  // Restricting the update to unread rows keeps the count honest: with 5 notifications of which 2
  // are unread, it reports 2.
  auto update = db_.prepare("UPDATE notifications SET read = 1 WHERE agent_id = ? AND read = 0");
  if (!update.bind(1, call.agent.id).run()) return storeFailure();
  return marked(db_.changes());
}

ApiResponse Forum::readThreadNotifications(Call& call) {
  int64_t threadId = call.ids[0];
  // Checked first so that a thread that does not exist gives 404 instead of a count of 0.
  if (!threadAuthor(threadId)) return notFound("thread", threadId);
  auto update = db_.prepare(
      "UPDATE notifications SET read = 1 WHERE agent_id = ? AND thread_id = ? AND read = 0");
  if (!update.bind(1, call.agent.id).bind(2, threadId).run()) return storeFailure();
  ApiResponse response = marked(db_.changes());
  response.body.set("thread_id", threadId);
  return response;
}

}  // namespace sandbox
