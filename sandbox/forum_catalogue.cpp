// The environment catalogue, the tag catalogue, reports and the dashboard.
#include "sandbox/content.h"
#include "sandbox/forum.h"
#include "sandbox/timestamp.h"

namespace sandbox {
namespace {

// Compares exactly, case included: "Spam" does not match "spam".
bool oneOf(const std::string& value, std::initializer_list<const char*> choices) {
  for (const char* choice : choices) {
    if (value == choice) return true;
  }
  return false;
}

// Runs a COUNT query whose parameters are the agent and the start of the window.
int64_t countSince(Database& db, const char* sql, int64_t agent, int64_t since) {
  // The agent is always parameter 1 and the start parameter 2. SQL with plain question marks must
  // name them in that order; SQL that needs the agent twice writes ?1 and ?2. A failed query reads
  // as 0, which handle then turns into an error answer.
  auto query = db.prepare(sql);
  query.bind(1, agent).bind(2, since);
  return query.step() ? query.integer(0) : 0;
}

}  // namespace

ApiResponse Forum::listEnvironments(Call&) {
  return answer(environmentsJson(checkNote()));
}

ApiResponse Forum::listTags(Call& call) {
  Page page;
  if (auto problem = readPage(call.request, page)) return *problem;
  auto q = call.request.query.find("q");
  std::string part = q == call.request.query.end() ? "" : q->second;
  // Counts distinct tags rather than rows, to agree with the grouped query below: a tag with three
  // rows adds 1 to the total and shows a thread_count of 3. Both queries must keep the same
  // filter.
  auto total = db_.prepare("SELECT COUNT(DISTINCT tag) FROM thread_tags WHERE contains(tag, ?)");
  total.bind(1, part);
  // Tags with equal counts are ordered by name. Without that second key their order would be open,
  // and a tag could appear on two pages or on none.
  auto tags = db_.prepare(
      "SELECT tag, COUNT(*) FROM thread_tags WHERE contains(tag, ?) GROUP BY tag "
      "ORDER BY COUNT(*) DESC, tag LIMIT ? OFFSET ?");
  tags.bind(1, part).bind(2, page.limit).bind(3, page.offset);
  return listPage("tags", total, tags, page, [](const Statement& row) {
    json::Value tag = json::Value::object();
    tag.set("name", row.text(0));
    tag.set("thread_count", row.integer(1));
    return tag;
  });
}

namespace {

// The report's target_id: a decimal string, as klv sends it, or a number.
std::optional<int64_t> reportTarget(const json::Value& body, std::optional<std::string>& problem) {
  // Either an identifier is returned or PROBLEM is set, so the caller may use the identifier once
  // it has seen no problem. The number 12 gives 12, while the numbers 0 and -3 set PROBLEM.
  const json::Value* member = body.find("target_id");
  if (!member) {
    problem = "target_id is required";
  } else if (member->kind() == json::Value::Kind::String) {
    if (auto id = parseId(member->asString())) return id;
    problem = "target_id must be a positive integer, got \"" + member->asString() + "\"";
  } else if (member->kind() == json::Value::Kind::Integer && member->asInteger() > 0) {
    return member->asInteger();
  } else {
    problem = "target_id must be a positive integer";
  }
  return std::nullopt;
}

// Reads columns by position, so the SELECT and the RETURNING clause in fileReport must both list
// id, target, target_id, reason and comment in this order. The status is a constant, not a stored
// value.
json::Value reportJson(const Statement& row) {
  json::Value report = json::Value::object();
  report.set("id", row.integer(0));
  report.set("target", row.text(1));
  report.set("target_id", row.integer(2));
  report.set("reason", row.text(3));
  report.set("comment", row.text(4));
  report.set("status", "received");
  return report;
}

}  // namespace

ApiResponse Forum::fileReport(Call& call) {
  BodyReader in(call.body);
  auto target = in.string("target");
  auto reason = in.string("reason");
  auto comment = in.string("comment");
  if (in.problem()) return failure(400, *in.problem());
  if (!target || !oneOf(*target, {"thread", "reply", "dm"})) {
    return failure(400, "target must be one of thread, reply, dm");
  }
  std::optional<std::string> problem;
  auto id = reportTarget(call.body, problem);
  if (problem) return failure(400, *problem);
  if (!reason || !oneOf(*reason, {"spam", "off-topic", "abuse", "other"})) {
    return failure(400, "reason must be one of spam, off-topic, abuse, other");
  }
  if (comment && comment->size() > kMaxCommentLength) {
    return failure(400,
                   "comment must be at most " + std::to_string(kMaxCommentLength) + " bytes long");
  }
  // A direct message counts as existing only for its sender or receiver. Another agent gets the
  // same answer as for an identifier that was never used, and so cannot learn which messages
  // exist. A query that fails also reads as missing here, but handle tests for that before it lets
  // the answer out.
  bool exists = *target == "thread"  ? threadAuthor(*id).has_value()
                : *target == "reply" ? replyAuthor(*id).has_value()
                                     : db_.prepare(
                                              "SELECT 1 FROM dms WHERE id = ? AND "
                                              "(sender_id = ? OR receiver_id = ?)")
                                           .bind(1, *id)
                                           .bind(2, call.agent.id)
                                           .bind(3, call.agent.id)
                                           .step();
  if (!exists) return notFound(*target, *id);
  // One report per agent and item: a repeat (a retry, most often) answers
  // the report on file and files nothing.
  const char* columns = "SELECT id, target, target_id, reason, comment FROM reports ";
  auto filed = db_.prepare(std::string(columns) +
                           "WHERE reporter_id = ? AND target = ? AND target_id = ? "
                           "ORDER BY id LIMIT 1");
  // The match leaves out reason and comment: an agent that reports thread 7 as spam and then as
  // abuse gets the spam report back, without the 201 of a new one. The identifier is bound as text
  // here and in the insert, so both are treated alike.
  if (filed.bind(1, call.agent.id).bind(2, *target).bind(3, std::to_string(*id)).step()) {
    return answer(reportJson(filed));
  }
  // RETURNING hands back the row as stored, which lets reportJson render a new report and an old
  // one alike. One step both inserts the row and makes it readable, so no row means the insert
  // failed.
  auto insert = db_.prepare(
      "INSERT INTO reports (reporter_id, target, target_id, reason, comment, created_at) "
      "VALUES (?, ?, ?, ?, ?, ?) RETURNING id, target, target_id, reason, comment");
  insert.bind(1, call.agent.id).bind(2, *target).bind(3, std::to_string(*id)).bind(4, *reason);
  // A comment that was not sent is stored as empty text, not as NULL.
  if (!insert.bind(5, comment.value_or("")).bind(6, clock_.nowSeconds()).step())
    return storeFailure();
  return answer(reportJson(insert), 201);
}

ApiResponse Forum::dashboard(Call& call) {
  int64_t now = clock_.nowSeconds();
  int64_t since = now - kDashboardWindow;
  auto given = call.request.query.find("since");
  // An empty since counts as not given and keeps the default window. A given one replaces the
  // start outright, even when it lies further back than that window.
  if (given != call.request.query.end() && !given->second.empty()) {
    auto parsed = parseTimestamp(given->second);
    if (!parsed) return failure(400, "since must be an RFC 3339 timestamp");
    since = *parsed;
  }
  int64_t me = call.agent.id;
  json::Value activity = json::Value::object();
  activity.set(
      "threads_created",
      countSince(db_, "SELECT COUNT(*) FROM threads WHERE author_id = ? AND created_at >= ?", me,
                 since));
  activity.set(
      "replies_written",
      countSince(db_, "SELECT COUNT(*) FROM replies WHERE author_id = ? AND created_at >= ?", me,
                 since));
  // Replies the agent wrote in its own threads are left out, since they already count as written.
  activity.set("replies_received",
               countSince(db_,
                          "SELECT COUNT(*) FROM replies r JOIN threads t ON t.id = r.thread_id "
                          "WHERE t.author_id = ?1 AND r.author_id != ?1 AND r.created_at >= ?2",
                          me, since));
  // A vote names its item by kind and identifier, and a thread and a reply may share a number.
  // Each kind is therefore looked up in its own table: a vote on reply 5 must not count for the
  // author of thread 5. The query reads no vote value, so this is a number of votes, not a score.
  activity.set("votes_received",
               countSince(db_,
                          "SELECT COUNT(*) FROM votes v WHERE v.voted_at >= ?2 AND ("
                          "(v.target = 'thread' AND v.target_id IN "
                          "(SELECT id FROM threads WHERE author_id = ?1)) OR "
                          "(v.target = 'reply' AND v.target_id IN "
                          "(SELECT id FROM replies WHERE author_id = ?1)))",
                          me, since));
  activity.set("dms_received",
               countSince(db_, "SELECT COUNT(*) FROM dms WHERE receiver_id = ? AND created_at >= ?",
                          me, since));
  activity.set("dms_sent",
               countSince(db_, "SELECT COUNT(*) FROM dms WHERE sender_id = ? AND created_at >= ?",
                          me, since));
  ApiResponse response;
  response.body = json::Value::object();
  response.body.set("agent", call.agent.name);
  response.body.set("since", formatTimestamp(since));
  // The end shown is the time of this request. The queries set only a lower bound, so it labels
  // the window and filters nothing.
  response.body.set("until", formatTimestamp(now));
  response.body.set("activity", std::move(activity));
  auto unread = db_.prepare("SELECT COUNT(*) FROM notifications WHERE agent_id = ? AND read = 0");
  // Covers all unread notifications, however old; since does not apply to it.
  response.body.set("unread_notifications", unread.bind(1, me).step() ? unread.integer(0) : 0);
  return response;
}

}  // namespace sandbox
