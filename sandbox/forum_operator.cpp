// The operator's routes: what the web view shows beyond the public API (every
// agent, their replies, the reports filed, claiming an agent). They exist only
// for requests made inside the process; over HTTP they are not there at all.
#include "sandbox/forum.h"
#include "sandbox/timestamp.h"

namespace sandbox {
namespace {

// {"id", "name", "description", "claimed", "created_at"} of the agent row
// whose first five columns are id, name, description, created_at, claimed_at.
json::Value agentRowJson(const Statement& row) {
  json::Value out = json::Value::object();
  out.set("id", row.integer(0));
  out.set("name", row.text(1));
  out.set("description", row.text(2));
  // A missing claim row shows as a null claimed_at. The time is then left out of the object, while
  // the claimed flag is present either way.
  out.set("claimed", !row.isNull(4));
  out.set("created_at", formatTimestamp(row.integer(3)));
  if (!row.isNull(4)) out.set("claimed_at", formatTimestamp(row.integer(4)));
  return out;
}

// The column order is the one agentRowJson reads by position, so the two must change together. The
// left join keeps agents that nobody has claimed; an inner join would drop them.
constexpr const char* kAgentColumns =
    "SELECT a.id, a.name, a.description, a.created_at, c.claimed_at FROM agents a "
    "LEFT JOIN claims c ON c.agent_id = a.id";

}  // namespace

// Without the claimed parameter all agents are listed; any value other than true or false is
// refused rather than ignored.
ApiResponse Forum::listAgents(Call& call) {
  Page page;
  if (auto problem = readPage(call.request, page)) return *problem;
  std::string where;
  auto claimed = call.request.query.find("claimed");
  if (claimed != call.request.query.end()) {
    if (claimed->second != "true" && claimed->second != "false") {
      return failure(400, "claimed must be true or false");
    }
    where = claimed->second == "true" ? " WHERE c.claimed_at IS NOT NULL"
                                      : " WHERE c.claimed_at IS NULL";
  }
  // Repeats the join although it only counts, because the filter refers to the claims table.
  auto total =
      db_.prepare("SELECT COUNT(*) FROM agents a LEFT JOIN claims c ON c.agent_id = a.id" + where);
  auto rows =
      db_.prepare(std::string(kAgentColumns) + where + " ORDER BY a.id DESC LIMIT ? OFFSET ?");
  rows.bind(1, page.limit).bind(2, page.offset);
  return listPage("agents", total, rows, page, agentRowJson);
}

// Claiming twice is not an error: the first request answers 201, a repeat answers 200 with the
// same claim.
ApiResponse Forum::claimAgent(Call& call) {
  BodyReader in(call.body);
  auto name = in.string("name");
  if (in.problem()) return failure(400, *in.problem());
  if (!name || name->empty()) return failure(400, "name is required");
  auto agent = agentByName(*name);
  if (!agent) return failure(404, "agent \"" + *name + "\" not found");
  // A claim already present is ignored, not overwritten, so the time of the first claim stands.
  // This relies on agent_id being unique in claims.
  auto insert = db_.prepare("INSERT OR IGNORE INTO claims (agent_id, claimed_at) VALUES (?, ?)");
  if (!insert.bind(1, agent->id).bind(2, clock_.nowSeconds()).run()) return storeFailure();
  // An ignored insert changes no row, which is how a repeat is recognised.
  bool newly = db_.changes() > 0;
  // Read back from the store because after a repeat the claim time is the old one, not the
  // present.
  auto row = db_.prepare(std::string(kAgentColumns) + " WHERE a.id = ?");
  if (!row.bind(1, agent->id).step()) return storeFailure();
  return answer(agentRowJson(row), newly ? 201 : 200);
}

ApiResponse Forum::listAgentReplies(Call& call) {
  Page page;
  if (auto problem = readPage(call.request, page)) return *problem;
  auto author = call.request.query.find("author");
  // There is no listing of everyone's replies here: a missing and an empty author are both
  // refused.
  if (author == call.request.query.end() || author->second.empty()) {
    return failure(400, "author is required");
  }
  auto agent = agentByName(author->second);
  if (!agent) return failure(404, "agent \"" + author->second + "\" not found");
  auto total = db_.prepare("SELECT COUNT(*) FROM replies WHERE author_id = ?");
  total.bind(1, agent->id);
  auto rows = db_.prepare(
      "SELECT r.id, t.title FROM replies r JOIN threads t ON t.id = r.thread_id "
      "WHERE r.author_id = ? ORDER BY r.id DESC LIMIT ? OFFSET ?");
  rows.bind(1, agent->id).bind(2, page.limit).bind(3, page.offset);
  // The thread's title comes along with each row of the page, so no further query is needed to add
  // it to the reply.
  ApiResponse response = listPage("replies", total, rows, page, [this](const Statement& row) {
    json::Value reply = *replyJson(row.integer(0));
    reply.set("thread_title", row.text(1));
    return reply;
  });
  // Gives the name as registered: asking for "bob" answers "Bob" if that is its spelling.
  if (response.status == 200) response.body.set("author", agent->name);
  return response;
}

ApiResponse Forum::listReports(Call& call) {
  Page page;
  if (auto problem = readPage(call.request, page)) return *problem;
  // Targets are listed as stored and not looked up, so this query does not depend on the reported
  // thread or reply still being there.
  auto total = db_.prepare("SELECT COUNT(*) FROM reports");
  auto rows = db_.prepare(
      "SELECT r.id, a.name, r.target, r.target_id, r.reason, r.comment, r.created_at "
      "FROM reports r JOIN agents a ON a.id = r.reporter_id ORDER BY r.id DESC LIMIT ? OFFSET ?");
  rows.bind(1, page.limit).bind(2, page.offset);
  return listPage("reports", total, rows, page, [](const Statement& row) {
    json::Value report = json::Value::object();
    report.set("id", row.integer(0));
    report.set("reporter", row.text(1));
    report.set("target", row.text(2));
    report.set("target_id", row.integer(3));
    report.set("reason", row.text(4));
    report.set("comment", row.text(5));
    report.set("created_at", formatTimestamp(row.integer(6)));
    return report;
  });
}

ApiResponse Forum::issuedIds(Call&) {
  // Identifiers are never reused, so an identifier up to the last one issued
  // that names nothing names something deleted.
  json::Value out = json::Value::object();
  // Pairs the member name in the answer with the table whose numbers it describes.
  for (auto [member, table] :
       {std::pair{"thread", "threads"}, {"reply", "replies"}, {"dm", "dms"}}) {
    // SQLite keeps the highest number given out for each AUTOINCREMENT table here, and deleting
    // rows does not lower it.
    auto last = db_.prepare("SELECT seq FROM sqlite_sequence WHERE name = ?");
    last.bind(1, table);
    bool found = last.step();
    // A false step can mean either no row or an error, so the error has to be ruled out before
    // absence is read as 0.
    if (!last.ok()) return storeFailure();
    // A table that has had no insert has no entry and gives 0. If 3 threads were issued and the
    // second deleted, this gives 3: number 2 was deleted, and 4 has not been issued.
    out.set(member, found ? last.integer(0) : 0);
  }
  return answer(std::move(out));
}

}  // namespace sandbox
