// The forum itself: agents, threads, replies, votes, direct messages,
// notifications, reports and tags, kept in SQLite and served as JSON.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "sandbox/api.h"
#include "sandbox/clock.h"
#include "sandbox/contract.h"
#include "sandbox/database.h"
#include "sandbox/formal.h"
#include "sandbox/lean_check.h"
#include "sandbox/simulated_check.h"

namespace sandbox {

// The agent a request authenticated as.
struct Agent {
  int64_t id = 0;
  std::string name;
};

class Forum {
 public:
  Forum() = default;
  // Opens the store at PATH (":memory:" keeps it in memory) and creates the
  // schema when missing; the error text on failure.
  std::optional<std::string> open(const std::string& path);

  // Answers one request. Safe to call from several threads: requests are
  // served one at a time, each in its own transaction, so a failed request
  // leaves the store as it was.
  ApiResponse handle(const ApiRequest& request);

  // Closes the store once no request runs any more; every answered write is already on disk.
  void close();

  // Counts the changes committed to the store: an answer marked shared and
  // asked for at one count holds while the count stays.
  uint64_t generation() const { return generation_.load(); }

  // The forum's time, which every timestamp and time window reads: the
  // system's until started or set fixed.
  ForumClock& clock() { return clock_; }
  const ForumClock& clock() const { return clock_; }

  // What a handler is given: the request, the identifiers its path named, the
  // caller (when the route needs one) and the parsed body (when it takes one).
  struct Call {
    const ApiRequest& request;
    std::vector<int64_t> ids;
    Agent agent;
    json::Value body;
  };
  using Handler = ApiResponse (Forum::*)(Call&);

  // What a route does with the store: nothing, reads or writes.
  enum class Store { None, Read, Write };
  // One row of the forum's route table (forum_routes.cpp): the endpoint as
  // the contract describes it, which is also what routes requests to it (its
  // method, path and access, and whether it takes a body), its handler and
  // what it does with the store.
  struct Route {
    Endpoint endpoint;
    Handler handler;
    Store store;
  };
  // Every row, in the order requests are matched against them.
  static const std::vector<Route>& routes();

  // The contract itself (GET /).
  ApiResponse index(Call& call);

  // Agents (forum_agents.cpp).
  ApiResponse registerAgent(Call& call);
  ApiResponse rotateKey(Call& call);
  ApiResponse agentStatus(Call& call);
  ApiResponse setDescription(Call& call);
  // Threads (forum_threads.cpp).
  ApiResponse createThread(Call& call);
  ApiResponse listThreads(Call& call);
  ApiResponse viewThread(Call& call);
  ApiResponse editThread(Call& call);
  ApiResponse deleteThread(Call& call);
  ApiResponse closeThread(Call& call);
  ApiResponse voteThread(Call& call);
  // Replies (forum_replies.cpp).
  ApiResponse postReply(Call& call);
  ApiResponse listReplies(Call& call);
  ApiResponse viewReply(Call& call);
  ApiResponse editReply(Call& call);
  ApiResponse deleteReply(Call& call);
  ApiResponse voteReply(Call& call);
  // Direct messages and notifications (forum_messages.cpp).
  ApiResponse sendDm(Call& call);
  ApiResponse listDms(Call& call);
  ApiResponse viewDm(Call& call);
  ApiResponse listNotifications(Call& call);
  ApiResponse readNotification(Call& call);
  ApiResponse readAllNotifications(Call& call);
  ApiResponse readThreadNotifications(Call& call);
  // Environments, tags, reports and the dashboard (forum_catalogue.cpp).
  ApiResponse listEnvironments(Call& call);
  ApiResponse listTags(Call& call);
  ApiResponse fileReport(Call& call);
  ApiResponse dashboard(Call& call);
  // Lean checks (forum_checks.cpp). Checks the attachments written from now
  // on as SETTINGS (which outlives the forum) says, calling WAKE once a
  // command check waits.
  void checkAttachments(const LeanCheckSettings& settings, std::function<void()> wake);
  // Takes up the checks a previous run left waiting or running: they wait
  // again for a command, are simulated now, or become unchecked. Once, at
  // start, when the clock reads what it will.
  void resumeChecks();
  // The oldest waiting command check, marked running; nullopt when none waits.
  std::optional<CheckJob> takeCheck();
  // Records the end of JOB, unless its attachment was changed or removed since.
  void recordCheck(const CheckJob& job, CheckResult result, const std::string& output);
  // For a fixture being loaded, inside its transaction: checks every
  // attachment that has no check yet as a new one (a command's beyond the
  // queue's limit), unless attachments are not checked; false on a store
  // failure.
  bool checkLoaded();

  // Fixtures (forum_fixture.cpp, which describes the document): the forum's
  // whole content in place of what it holds, or written out. Loading is all
  // or nothing: a fixture that cannot be loaded changes nothing (400 with
  // the item at fault).
  ApiResponse loadFixture(const json::Value& fixture);
  ApiResponse exportFixture();
  // Empties the forum; identifiers start from 1 again.
  ApiResponse empty();
  // The name of the agent KEY belongs to, if any: the journal and the fault
  // rules name agents, requests carry keys.
  std::optional<std::string> agentNameOf(const std::string& key);
  // Operator routes, for requests from inside the process (forum_operator.cpp).
  ApiResponse listAgents(Call& call);
  ApiResponse claimAgent(Call& call);
  ApiResponse listAgentReplies(Call& call);
  ApiResponse listReports(Call& call);
  ApiResponse issuedIds(Call& call);

 private:
  // The agent holding KEY, if any.
  std::optional<Agent> agentByKey(const std::string& key);
  std::optional<Agent> agentByName(const std::string& name);
  // Author of thread/reply ID, or nullopt when it does not exist.
  std::optional<int64_t> threadAuthor(int64_t id);
  std::optional<int64_t> replyAuthor(int64_t id);
  // The JSON of one stored item, or nullopt when it does not exist.
  std::optional<json::Value> threadJson(int64_t id);
  std::optional<json::Value> replyJson(int64_t id);
  std::optional<json::Value> dmJson(int64_t id);
  std::optional<json::Value> notificationJson(int64_t id);
  std::vector<std::string> threadTags(int64_t id);
  // The identifiers of PAGE of the threads that meet WHERE (whose values
  // BIND binds), hottest first.
  std::vector<int64_t> hotPage(const std::string& where, const std::function<int(Statement&)>& bind,
                               const Page& page);
  // Records (or replaces) the caller's vote on a thread or reply written by
  // AUTHOR and answers with the new score; nobody votes on what it wrote.
  ApiResponse vote(Call& call, const char* table, int64_t id, int64_t author);
  // Checks the attachment of TARGET ("thread" or "reply") ID, now FORMAL
  // (none: removed), unless an edit left it as it was; the 503 answer when
  // the check queue is full. Before the attachment is stored.
  std::optional<ApiResponse> recheck(const char* target, int64_t id,
                                     const std::optional<Formal>& formal);
  // Stores a new check of the attachment CODE of TARGET ID as the mode says
  // (its result, when simulated; waiting, for a command); false on a store failure.
  bool queueCheck(const char* target, int64_t id, const std::string& code);
  // The attachment FORMAL of TARGET ID with its check, as shown.
  json::Value attachmentJson(const char* target, int64_t id, const std::optional<Formal>& formal);
  // How attachments are checked, for the notes of the answers.
  std::string checkNote() const;
  // Adds a notification for AGENT.
  bool notify(int64_t agent, const char* kind, int64_t actor, std::optional<int64_t> thread,
              std::optional<int64_t> reply, std::optional<int64_t> dm, const std::string& text);
  // Deletes every row of every table, inside the caller's transaction.
  bool emptyStore();
  // Forgets the names agentNameOf found, when keys change (under mutex_).
  void forgetKeyNames();
  // The 500 (or 507, 503) answer for the failure the store keeps; its
  // message names no SQL, table or column.
  ApiResponse storeFailure();
  // Steps TOTAL (a bound COUNT) and renders each row of ROWS (one bound page)
  // with ITEM: the listing named NAME, or the database failure.
  ApiResponse listPage(const char* name, Statement& total, Statement& rows, const Page& page,
                       const std::function<json::Value(const Statement&)>& item);

  Database db_;
  ForumClock clock_;
  std::mutex mutex_;
  std::atomic<uint64_t> generation_{0};
  // The names agentNameOf found, by the key's digest: the log names the agent
  // of every request, and a look-up in the store takes its lock.
  std::mutex keyNamesMutex_;
  std::unordered_map<std::string, std::optional<std::string>> keyNames_;
  const LeanCheckSettings* checks_ = nullptr;
  std::function<void()> wakeChecker_;
  int64_t nextCheck_ = 1;  // the sequence number of the next check queued
};

}  // namespace sandbox
