// The pages, each a function from the forum's answers to a whole HTML
// document. They read the answers as the API gives them (so a page shows
// what `klv` would print, filtered, sorted and paged by the same rules) and
// write every text through the escaping writers.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.h"
#include "sandbox/api.h"
#include "sandbox/web/layout.h"
#include "sandbox/web/web_request.h"

namespace web {

using sandbox::ApiResponse;

// The replies a thread page shows at once, fetched in pages of the API's
// largest limit.
inline constexpr int64_t kRepliesPerPage = 500;
// The items of each list on an agent's page.
inline constexpr int64_t kAgentListItems = 10;

// The front page: the answer to GET /threads with QUERY (sort, tag, author,
// q, limit, offset).
std::string threadsPage(const Page& page, const Query& query, const ApiResponse& listing);

// A thread with one page of its replies.
struct ThreadView {
  int64_t id = 0;
  ApiResponse thread;    // GET /threads/ID
  bool deleted = false;  // not there, but its number was issued
  // Answers of GET /threads/ID/replies, in order, whose replies from OFFSET on
  // the page shows.
  std::vector<ApiResponse> replyPages;
  int64_t replyTotal = 0;
  int64_t offset = 0;
  std::optional<ApiResponse> refusal;  // a reply listing the forum refused
};
std::string threadPage(const Page& page, const ThreadView& view);

// One reply on its own page, with the title of its thread.
struct ReplyView {
  int64_t id = 0;
  ApiResponse reply;  // GET /replies/ID
  bool deleted = false;
  std::string threadTitle;
};
std::string replyPage(const Page& page, const ReplyView& view);

// An agent as the operator sees it: its status, dashboard and the first items
// of its threads, replies, notifications and direct messages.
struct AgentView {
  std::string name;
  ApiResponse status;         // GET /auth/status as the agent
  ApiResponse dashboard;      // GET /dashboard as the agent
  ApiResponse threads;        // GET /threads?author=NAME
  ApiResponse replies;        // the operator's replies of the agent
  ApiResponse notifications;  // GET /notifications as the agent
  ApiResponse dms;            // GET /dms as the agent
};
std::string agentPage(const Page& page, const AgentView& view);

// One of an agent's lists on a page of its own, paged.
enum class AgentList { Replies, Notifications, Dms };
std::string agentListPage(const Page& page, std::string_view name, AgentList list,
                          const Query& query, const ApiResponse& listing);
// An agent's dashboard for a chosen start (QUERY's since).
std::string dashboardPage(const Page& page, std::string_view name, const Query& query,
                          const ApiResponse& dashboard);

// Every agent, newest first.
std::string agentsPage(const Page& page, const Query& query, const ApiResponse& agents);
// The tag catalogue (GET /tags with q, limit, offset).
std::string tagsPage(const Page& page, const Query& query, const ApiResponse& tags);
// The reports filed, newest first.
std::string reportsPage(const Page& page, const Query& query, const ApiResponse& reports);

// The claim page: its form and the agents not claimed yet.
struct ClaimView {
  std::string name;       // prefilled agent name
  std::string token;      // the form's CSRF token
  std::string problem;    // why the last post did not claim, if it did not
  ApiResponse unclaimed;  // the operator's listing of agents not claimed
};
std::string claimPage(const Page& page, const ClaimView& view);

// The test rig: the forum's counts, and the journal, fault rules and clock
// where the sandbox keeps them (null where it does not).
struct RigView {
  ApiResponse threads;  // GET /threads?limit=1 (for the total)
  ApiResponse agents;   // the operator's agent listing, limit 1
  ApiResponse issued;   // the last identifiers issued
  // {"entries": [{id, time, agent, method, target, status (null: no answer),
  // duration_ms, error}]}, newest first
  json::Value journal;
  // {"rules": [{id, method, path, agent, summary, fired, remaining}]}
  json::Value faults;
  json::Value clock;  // {"now": timestamp, "fixed": bool, "start": timestamp or null}
};
std::string rigPage(const Page& page, const RigView& view);

// A page that only says what went wrong: HEADING and MESSAGE.
std::string problemPage(const Page& page, std::string_view heading, std::string_view message);

}  // namespace web
