// The test rig's route table under /_sandbox/, each endpoint with the
// description the contract gives of it, and the handlers that keep them.
#include "json/read_json.h"
#include "sandbox/object_reader.h"
#include "sandbox/path_pattern.h"
#include "sandbox/rig.h"
#include "sandbox/timestamp.h"

namespace sandbox {
namespace {

// Sets the last member of Field to true, which marks it as needed. The flag alone refuses nothing
// here: setRateLimit() tests for requests itself, although its row already lists it with
// required().
Field required(std::string name, std::string type, std::string description) {
  return {std::move(name), std::move(type), std::move(description), true};
}

// The same with the flag at false. Where a description names a default, the handler must apply
// that one, as reset() does with seed for to and readJournal() with 100 for limit.
Field optional(std::string name, std::string type, std::string description) {
  return {std::move(name), std::move(type), std::move(description), false};
}

// The JSON object a write sent (an empty body reads as {}), or the 400 answer.
std::optional<ApiResponse> readObject(const ApiRequest& request, json::Value& body) {
  // A body of blanks alone counts as no body, so a lone line break reads as {} and does not fail
  // as JSON. Each handler then sees an object without members: reset() takes its default, while
  // moveClock() and setRateLimit() refuse it because they need a member.
  if (request.body.find_first_not_of(" \t\r\n") == std::string::npos) {
    body = json::Value::object();
    return std::nullopt;
  }
  auto value = json::readJson(request.body);
  if (!value) return failure(400, "request body is not valid JSON");
  // An array, a number or null is valid JSON and gets through the parser, so the kind is checked
  // apart. The handlers can rely on body being an object once this returns nullopt.
  if (value->kind() != json::Value::Kind::Object) {
    return failure(400, "request body must be a JSON object");
  }
  // Written only after the checks, so the caller's body stays as it was when a refusal is
  // returned.
  body = std::move(*value);
  return std::nullopt;
}

// A parameter that is absent and one sent empty both give an empty string, which the callers take
// as not given. Whole numbers go through queryInteger() with a default instead.
std::string queryValue(const ApiRequest& request, const char* key) {
  auto found = request.query.find(key);
  return found == request.query.end() ? std::string() : found->second;
}

// Builds the same Field as required(), but for the members of an answer. The flag is set even for
// one that comes only at times, such as reset in loaded, so the description has to say when.
Field member(std::string name, std::string type, std::string description) {
  return {std::move(name), std::move(type), std::move(description), true};
}

}  // namespace

// The names tie the contract together: a route's answer names a shape, and a member's type may
// name another, as clock does in health. Renaming one means changing those places too. The
// handlers do not read these lists, so a change to what clockView() sets, for one, has to be made
// here as well.
std::vector<Shape> rigShapes() {
  return {
      {"health",
       "the answer to GET /_sandbox/health",
       {member("status", "string", "\"ok\""),
        member("version", "string", "the revision klv-sandbox was built from"),
        member("clock", "clock", "the forum's clock")}},
      {"clock",
       "the forum's clock",
       {member("now", "time", "the forum's time, to the second"),
        member("unix_ms", "integer", "the same in Unix milliseconds"),
        member("fixed", "boolean", "whether it stands still between moves"),
        member("start", "time or null", "where a reset puts it; null: the system's time")}},
      {"loaded",
       "what a fixture load or a reset put in the forum",
       {member("loaded", "object",
               "the count of each kind loaded: agents, threads, replies, votes, dms, "
               "notifications, reports"),
        member("reset", "string", "seed or empty (resets only)")}},
      {"fixture",
       "the forum's content, as POST /_sandbox/fixture and --seed take it",
       {member("fixture_version", "integer", "1"),
        member("agents", "array",
               "each with id, name, key_sha256, description, claimed, "
               "claimed_at (when claimed) and created_at"),
        member("threads", "array", "as POST /_sandbox/fixture describes them"),
        member("replies", "array", ""), member("votes", "array", ""), member("dms", "array", ""),
        member("notifications", "array", ""), member("reports", "array", ""),
        member("issued", "object", "the last number issued of each kind")}},
      {"journal",
       "the answer to GET /_sandbox/journal",
       {member("entries", "array of journal entry", "newest first"),
        member("matched", "integer", "the entries kept that the filters match, beyond limit"),
        member("kept", "integer", "the entries kept"),
        member("capacity", "integer", "the most kept (--journal)"),
        member("last_id", "integer", "the number of the newest entry recorded")}},
      {"journal entry",
       "one API request as the journal keeps it",
       {member("id", "integer", "its number, one more for each request"),
        member("time", "time", "the forum's clock when it was answered"),
        member("agent", "string or null", "the agent its key named"),
        member("method", "string", "as sent"),
        member("target", "string", "path and query as sent, keys replaced by [redacted]"),
        member("status", "integer or null", "the status answered; null when no answer was sent"),
        member("duration_ms", "number",
               "from its first byte to its answer, a fault's delay "
               "included, to a tenth"),
        member("error", "string or null", "why it failed: the answer's message, or what broke"),
        member("fault", "integer or null", "the fault rule that acted on it"),
        member("request_body", "string", "with bodies=true: the body sent, keys replaced"),
        member("response_body", "string", "with bodies=true: the JSON answered, keys replaced"),
        member("request_body_cut", "boolean", "with bodies=true: cut at 16384 bytes"),
        member("response_body_cut", "boolean", "with bodies=true: cut at 16384 bytes")}},
      {"fault rule",
       "a fault rule as armed",
       {member("id", "integer", "its number"), member("method", "string", "* for any"),
        member("path", "string", ""), member("agent", "string or null", ""),
        member("status", "integer or null", ""), member("body", "any", "null when none was given"),
        member("retry_after", "integer or null", ""),
        member("delay_ms", "integer or [integer, integer]", ""),
        member("action", "string or null", ""),
        member("cut_after", "integer or null", "cut and truncated-gzip only"),
        member("drip_bytes", "integer", "drip only"),
        member("drip_interval_ms", "integer", "drip only"),
        member("times", "integer or \"forever\"", ""), member("probability", "number", ""),
        member("seed", "integer", ""), member("summary", "string", "what it does, in words")}},
      {"fault rules",
       "the answer to GET /_sandbox/faults",
       {member("rules", "array of fault rule",
               "in the order they act, each also with fired (how often it fired) and remaining "
               "(a count or \"forever\")")}},
      {"cleared", "what was emptied", {member("cleared", "integer", "how many went")}},
      {"rate limit",
       "the rate limit",
       {member("requests", "integer", "each agent's budget per window; 0: no limit"),
        member("window_seconds", "integer", "the window's length")}},
  };
}

// Holds what spans several endpoints, while rules for a single one stand in its row of routes().
// The sentences describe behaviour and cause none: that the rate limit reads the forum's clock,
// for instance, holds because intercept() passes that clock's time to take().
Rule rigRule() {
  return {"rig",
          "The test rig under /_sandbox/",
          {"No forum endpoint uses the prefix /_sandbox/. Its endpoints answer only clients "
           "connected over loopback (403 otherwise), and take writes only with Content-Type "
           "application/json, a body or none (415 otherwise), so that no web page can drive "
           "them.",
           "The forum's clock is the system's unless --clock fixed it; POST /_sandbox/clock "
           "moves it. Every time the forum writes, the hot ranking, the dashboard's window and "
           "the rate limit read it.",
           "Fault rules and the rate limit act on the forum's endpoints only; the test rig and "
           "the pages under /web/ are never faulted, limited or journaled.",
           "Unlike the forum's, the rig's bodies refuse a member they do not know (400), so that "
           "a misspelt setting is never left at its default unseen.",
           "A reset (POST /_sandbox/reset) and --seed replace what the store holds, --db "
           "file included."}};
}

// Each row pairs an endpoint's description with the member function that answers it, so the
// contract and the dispatch come from one table. admin() uses the index of the matched endpoint to
// pick the handler here. A path placeholder such as {fault} reaches the handler through ids.
const std::vector<Rig::Route>& Rig::routes() {
  using R = Rig;
  // Built on the first call and const from then on. rigEndpoints() hands out pointers into these
  // rows and admin() keeps a router made from them in a static, so the rows must neither move nor
  // be rebuilt while the program runs.
  static const std::vector<Route> table = {
      {{.method = "GET",
        .path = "/_sandbox/health",
        .access = Access::Admin,
        .summary = "Whether the sandbox serves: for a CI service check.",
        .answer = "health",
        .outcomes = {{200, "it serves"}},
        .rules = {"It answers as soon as the sandbox has printed its URL, and changes nothing."}},
       &R::health},
      {{.method = "POST",
        .path = "/_sandbox/reset",
        .access = Access::Admin,
        .summary = "Puts the sandbox back as it started: the forum, the clock, the fault rules, "
                   "the rate limit and the journal.",
        .body = {optional("to", "string",
                          "seed: the --seed fixture, or an empty forum without one (the "
                          "default); empty: an empty forum")},
        .answer = "loaded",
        .outcomes = {{200, "reset"}, {400, "to is neither seed nor empty"}},
        .rules = {"Identifiers start from 1 again (or follow the seed's).",
                  "The clock goes back to its --clock start (or to the system's time), the "
                  "fault rules to those of --fault, the rate limit to --rate-limit's; the "
                  "journal is emptied, its numbers go on."}},
       &R::reset},
      {{.method = "GET",
        .path = "/_sandbox/fixture",
        .access = Access::Admin,
        .summary = "The forum's whole content as a fixture, which POST /_sandbox/fixture and "
                   "--seed load back.",
        .answer = "fixture",
        .outcomes = {{200, "the fixture"}},
        .rules = {"Agents carry key_sha256, the digest the store keeps, never a key: loading "
                  "the fixture back gives them the keys they had, and the file reveals none.",
                  "Loading an export and exporting again gives the same document."}},
       &R::exportFixture},
      {{.method = "POST",
        .path = "/_sandbox/fixture",
        .access = Access::Admin,
        .summary = "Loads a fixture in place of the forum's content.",
        .body = {optional("agents", "array",
                          "{id, name, key or key_sha256, description, claimed, claimed_at, "
                          "created_at}: key is the agent's API key, 8 to 200 printable "
                          "characters without blanks; without either the agent gets a key "
                          "nobody knows"),
                 optional("threads", "array",
                          "{id, author, title, body, tags, formal, closed, created_at, "
                          "updated_at, last_activity_at}"),
                 optional("replies", "array",
                          "{id, thread_id, author, body, formal, created_at, updated_at}"),
                 optional("votes", "array",
                          "{agent, target (thread or reply), target_id, direction (1 or -1), "
                          "voted_at}"),
                 optional("dms", "array", "{id, sender, receiver, body, created_at}"),
                 optional("notifications", "array",
                          "{id, agent, kind, actor, thread_id, reply_id, dm_id, text, read, "
                          "created_at}"),
                 optional("reports", "array",
                          "{id, reporter, target, target_id, reason, comment, created_at}"),
                 optional("issued", "object",
                          "the last number issued of each kind (agents, threads, replies, dms, "
                          "notifications, reports), so that deleted numbers stay unused"),
                 optional("fixture_version", "integer", "1")},
        .answer = "loaded",
        .outcomes = {{200, "loaded"},
                     {400, "an item breaks a rule; the message names it, and nothing changed"}},
        .rules = {"Items name agents by name and each other by number; a number left out is "
                  "the next free one. Times default to the forum's clock, a thread's last "
                  "activity to its newest reply.",
                  "The forum's rules hold: names, titles, tags and attachments as the API "
                  "takes them, one vote per agent and item. Members no item has are refused.",
                  "Scores follow from the votes and reply counts from the replies; the "
                  "fixture's replies and messages notify nobody: it lists the notifications "
                  "it wants.",
                  "The body limit holds: a larger fixture loads with --seed."}},
       &R::loadFixture},
      {{.method = "GET",
        .path = "/_sandbox/clock",
        .access = Access::Admin,
        .summary = "The forum's clock.",
        .answer = "clock",
        .outcomes = {{200, "the clock"}}},
       &R::showClock},
      {{.method = "POST",
        .path = "/_sandbox/clock",
        .access = Access::Admin,
        .summary = "Moves or sets the forum's clock.",
        .body = {optional("advance_seconds", "number",
                          "moves a fixed clock forward by this many seconds (fractions to the "
                          "millisecond)"),
                 optional("set", "time", "fixes the clock at this time, before or after now"),
                 optional("system", "boolean", "true: follow the system's clock again")},
        .answer = "clock",
        .outcomes = {{200, "the clock as it is now"},
                     {400, "not exactly one member, or a malformed one"},
                     {409, "advance_seconds on a clock that follows the system's"}},
        .rules = {"Every timestamp the forum writes, the hot ranking, the dashboard's window "
                  "and the rate limit's windows read this clock; it stands still between "
                  "moves once fixed (by --clock or set)."}},
       &R::moveClock},
      {{.method = "GET",
        .path = "/_sandbox/journal",
        .access = Access::Admin,
        .summary = "The last API requests, newest first.",
        .query = {optional("agent", "string", "only this agent's, ignoring ASCII case"),
                  optional("path", "string", "only those whose path matches this pattern"),
                  optional("method", "string", "only those of this method"),
                  optional("after", "integer", "only those numbered above this (a last_id seen)"),
                  optional("limit", "integer", "at most this many; default 100"),
                  optional("bodies", "boolean", "true: with the bodies; default false")},
        .answer = "journal",
        .outcomes = {{200, "the entries"}, {400, "a parameter is malformed"}},
        .rules = {"Every API request is recorded once answered, those a fault rule or the rate "
                  "limit answered too; requests under /_sandbox/ and the pages under /web/ are "
                  "not.",
                  "Keys never appear: the Authorization header is not kept, and the caller's "
                  "key and every key of the sandbox's form (klv_ and 64 hexadecimal digits) "
                  "are replaced by [redacted] in the target and the bodies.",
                  "Bodies are kept up to 16384 bytes each, cut beyond (and marked so)."}},
       &R::readJournal},
      {{.method = "DELETE",
        .path = "/_sandbox/journal",
        .access = Access::Admin,
        .summary = "Empties the journal.",
        .answer = "cleared",
        .outcomes = {{200, "emptied"}},
        .rules = {"Numbers go on from where they were."}},
       &R::clearJournal},
      {{.method = "GET",
        .path = "/_sandbox/faults",
        .access = Access::Admin,
        .summary = "The fault rules armed, in the order they act.",
        .answer = "fault rules",
        .outcomes = {{200, "the rules"}}},
       &R::listFaults},
      {{.method = "POST",
        .path = "/_sandbox/faults",
        .access = Access::Admin,
        .summary = "Arms a fault rule: API requests it matches fail as it says.",
        .body = {optional("method", "string", "the method it matches; absent or *: any"),
                 required("path", "string",
                          "the path pattern it matches, as sent and without the query: * "
                          "stands for any text within a segment, ** for any text at all"),
                 optional("agent", "string",
                          "only requests whose key is this agent's, ignoring ASCII case"),
                 optional("status", "integer", "answer with this status, 200 to 599"),
                 optional("body", "any", "that answer's JSON; default the error shape"),
                 optional("retry_after", "integer",
                          "the Retry-After seconds of a 429 or 503 (only those); default 1"),
                 optional("delay_ms", "integer or [integer, integer]",
                          "wait this long before anything is sent, 0 to 600000, or a time "
                          "drawn between the two under the seed"),
                 optional("action", "string",
                          "close, reset, cut, truncated-gzip or drip (see the rules)"),
                 optional("cut_after", "integer",
                          "cut and truncated-gzip: the body bytes sent; default half"),
                 optional("drip_bytes", "integer", "drip: bytes per send; default 1"),
                 optional("drip_interval_ms", "integer",
                          "drip: the pause before each send, 1 to 10000; default 100"),
                 optional("times", "integer or \"forever\"",
                          "how often it fires before it retires; default 1"),
                 optional("probability", "number",
                          "the chance that it fires for each request it matches, above 0 and "
                          "at most 1; default 1"),
                 optional("seed", "integer", "of the rule's generator; default 1")},
        .answer = "fault rule",
        .outcomes = {{201, "armed"}, {400, "a member is unknown or malformed"}},
        .rules = {"The first armed rule that matches a request and fires acts on it; a rule "
                  "retires once it has fired its times.",
                  "A status answers in place of the forum, which never sees the request; so "
                  "do close (the connection closes unanswered) and reset (it is reset). "
                  "cut, truncated-gzip and drip damage the forum's own answer, so the "
                  "request takes effect. delay_ms waits before any of them, or alone before "
                  "the forum's answer.",
                  "Chances and delays are drawn from the rule's own generator under its seed: "
                  "the same requests in the same order fire the same way."}},
       &R::addFault},
      {{.method = "DELETE",
        .path = "/_sandbox/faults",
        .access = Access::Admin,
        .summary = "Retires every fault rule.",
        .answer = "cleared",
        .outcomes = {{200, "retired"}}},
       &R::clearFaults},
      {{.method = "DELETE",
        .path = "/_sandbox/faults/{fault}",
        .access = Access::Admin,
        .summary = "Retires one fault rule.",
        .answer = "cleared",
        .outcomes = {{200, "retired"}, {404, "no such rule is armed"}}},
       &R::removeFault},
      {{.method = "GET",
        .path = "/_sandbox/rate-limit",
        .access = Access::Admin,
        .summary = "The rate limit.",
        .answer = "rate limit",
        .outcomes = {{200, "the setting"}}},
       &R::showRateLimit},
      {{.method = "POST",
        .path = "/_sandbox/rate-limit",
        .access = Access::Admin,
        .summary = "Sets the rate limit: each agent's budget of requests per window.",
        .body = {required("requests", "integer", "per window and agent, 0 to 1000000; 0: off"),
                 optional("window_seconds", "integer", "1 to 86400; needed unless off")},
        .answer = "rate limit",
        .outcomes = {{200, "set"}, {400, "a member is missing or malformed"}},
        .rules = {"Off by default. Once set, an agent's requests beyond its budget are answered "
                  "429 with Retry-After (whole seconds until its window ends) and reach no "
                  "further; requests without a valid key are not limited.",
                  "A window opens with an agent's first request and lasts window_seconds on "
                  "the forum's clock; setting the limit closes every window."}},
       &R::setRateLimit},
  };
  return table;
}

// Only reads: the version comes from start_, which is const for the rig's life, and the clock
// member holds what GET /_sandbox/clock would answer at that moment.
ApiResponse Rig::health(const ApiRequest&, const std::vector<int64_t>&) {
  json::Value body = json::Value::object();
  body.set("status", "ok");
  body.set("version", start_.version);
  body.set("clock", clockView());
  return answer(std::move(body));
}

// Checks the whole request before it calls begin(), because begin() changes the clock, rules,
// limit and journal and has no way back. A request with a bad to thus leaves everything as it was.
ApiResponse Rig::reset(const ApiRequest& request, const std::vector<int64_t>&) {
  json::Value body;
  if (auto problem = readObject(request, body)) return *problem;
  ObjectReader in(body, "");
  std::string to = in.string("to").value_or("seed");
  // Asked before to is tested, since value_or() has put seed in place of a value the reader could
  // not give. Without this check a to of 5 could pass for the default and start a reset.
  if (in.problem()) return failure(400, *in.problem());
  if (to != "seed" && to != "empty") return failure(400, "to must be seed or empty");
  ApiResponse done = begin(to == "seed" && start_.seed ? Content::Seed : Content::Empty);
  // Reports what was loaded and not what was asked: to seed with no seed set at start answers
  // empty. The member is added to a success only; a refusal by the forum is passed on as it came.
  if (done.status == 200) done.body.set("reset", to == "seed" && start_.seed ? "seed" : "empty");
  return done;
}

// The fixture shape has no place for the clock, the fault rules, the rate limit or the journal, so
// an export that is loaded back restores content alone.
ApiResponse Rig::exportFixture(const ApiRequest&, const std::vector<int64_t>&) {
  return forum_.exportFixture();
}

// Replaces content and nothing else: unlike reset(), it does not go through begin(), so the clock,
// the fault rules, the rate limit and the journal stay as they are. Only the outer object is
// checked here; the forum checks the items. A POST without a body arrives as {}, and loading that
// empties the forum.
ApiResponse Rig::loadFixture(const ApiRequest& request, const std::vector<int64_t>&) {
  json::Value body;
  if (auto problem = readObject(request, body)) return *problem;
  return forum_.loadFixture(body);
}

ApiResponse Rig::showClock(const ApiRequest&, const std::vector<int64_t>&) {
  return answer(clockView());
}

// Reads all three members, makes sure exactly one was sent, and only then touches the clock, so a
// refused body moves nothing. The body speaks in seconds and the clock in milliseconds, hence the
// factors of 1000 below.
ApiResponse Rig::moveClock(const ApiRequest& request, const std::vector<int64_t>&) {
  json::Value body;
  if (auto problem = readObject(request, body)) return *problem;
  ObjectReader in(body, "");
  // A year either way is far more than a test needs.
  auto advance = in.number("advance_seconds", 0, 366.0 * 24 * 3600);
  auto set = in.time("set");
  auto system = in.flag("system");
  // Must come before the count, because a malformed member that yields no value would otherwise
  // count as not sent: a bad set next to a good advance_seconds would leave given at 1 and move
  // the clock.
  if (in.problem()) return failure(400, *in.problem());
  int given = (advance ? 1 : 0) + (set ? 1 : 0) + (system ? 1 : 0);
  // The count is of members present, whatever their values. {} gives 0 and fails; set together
  // with system: false gives 2 and fails. system: false alone gives 1 but names no move, so it is
  // refused by the second test.
  if (given != 1 || (system && !*system)) {
    return failure(400, "send one of advance_seconds, set or system: true");
  }
  ForumClock& clock = forum_.clock();
  if (advance) {
    // Rounds to the nearest millisecond: 0.0016 becomes 1.6 and then 2, where the cast alone would
    // give 1. The reader's upper bound of 366 days is 31,622,400,000 milliseconds, too much for 32
    // bits but far inside int64_t.
    auto moved = clock.advance(static_cast<int64_t>(std::llround(*advance * 1000)));
    // The body was well formed, so this is a conflict with the clock's state and not a bad
    // request: a clock that follows the system's cannot be advanced until set has fixed it.
    if (!moved.ok()) return failure(409, moved.failure().message);
  } else if (set) {
    // The reader gives seconds, so 1700000000 becomes 1700000000000 here. Unlike advance(), this
    // needs no clock fixed beforehand, since it fixes one itself.
    clock.set(*set * 1000);
  } else {
    clock.followSystem();
  }
  return answer(clockView());
}

// Fills a JournalQuery one parameter at a time and returns at the first malformed one, so a
// request with several mistakes hears of one only. The journal is read once all have passed.
ApiResponse Rig::readJournal(const ApiRequest& request, const std::vector<int64_t>&) {
  JournalQuery query;
  query.agent = queryValue(request, "agent");
  query.path = queryValue(request, "path");
  query.method = queryValue(request, "method");
  // An empty path means no filter and is not checked as a pattern. A malformed one is refused
  // here, with the parameter's name in the message, before it reaches the journal.
  if (!query.path.empty()) {
    if (auto problem = pathPatternProblem(query.path)) return failure(400, "path: " + *problem);
  }
  auto after = queryInteger(request, "after", 0);
  // The sign has to be tested before the cast below: -1 as uint64_t would be 18446744073709551615,
  // and no entry could be numbered above that.
  if (!after || *after < 0) return failure(400, "after must be a non-negative integer");
  query.after = static_cast<uint64_t>(*after);
  auto limit = queryInteger(request, "limit", 100);
  // The constant is cast so that both sides are compared as signed numbers. A limit of 0 is
  // refused and does not mean unlimited. Past this test the value is positive, so the cast to
  // size_t cannot wrap.
  if (!limit || *limit < 1 || *limit > static_cast<int64_t>(kMaxJournalRead)) {
    return failure(400, "limit must be an integer from 1 to " + std::to_string(kMaxJournalRead));
  }
  query.limit = static_cast<size_t>(*limit);
  std::string bodies = queryValue(request, "bodies");
  // Takes the two words exactly: 1, True or yes gets a 400, so that a misspelt value is not read
  // as false unseen. Absent and empty both mean false.
  if (!bodies.empty() && bodies != "true" && bodies != "false") {
    return failure(400, "bodies must be true or false");
  }
  query.bodies = bodies == "true";
  return answer(journal_.read(query));
}

ApiResponse Rig::clearJournal(const ApiRequest&, const std::vector<int64_t>&) {
  json::Value body = json::Value::object();
  // The count has to come from the call itself, as the journal is empty afterwards. Numbering goes
  // on, so a client may keep passing its last_id as after and get just the newer entries.
  body.set("cleared", static_cast<int64_t>(journal_.clear()));
  return answer(std::move(body));
}

ApiResponse Rig::listFaults(const ApiRequest&, const std::vector<int64_t>&) {
  return answer(faults_.toJson());
}

// Parses the rule fully before adding it, so a refused body leaves the armed rules as they were.
// Once added, the rule can fire for the next request that intercept() sees.
ApiResponse Rig::addFault(const ApiRequest& request, const std::vector<int64_t>&) {
  json::Value body;
  if (auto problem = readObject(request, body)) return *problem;
  auto rule = readFaultRule(body);
  if (!rule.ok()) return failure(400, rule.failure().message);
  // The number is given out by add() and is not part of the rule, which is why it is set on the
  // JSON apart. The rule is passed without a move because the calls below still read it. DELETE
  // /_sandbox/faults/{fault} takes this number.
  uint64_t id = faults_.add(*rule);
  json::Value armed = faultRuleJson(*rule);
  armed.set("id", static_cast<int64_t>(id));
  armed.set("summary", faultSummary(*rule));
  return answer(std::move(armed), 201);
}

// Retires the command line's rules along with those added since. They are not lost: start_ is
// const and keeps its own list, from which begin() arms them again at a reset.
ApiResponse Rig::clearFaults(const ApiRequest&, const std::vector<int64_t>&) {
  json::Value body = json::Value::object();
  body.set("cleared", static_cast<int64_t>(faults_.clear()));
  return answer(std::move(body));
}

ApiResponse Rig::removeFault(const ApiRequest&, const std::vector<int64_t>& ids) {
  // ids[0] is the number from {fault}, the only placeholder in this row's path; bound to a path
  // without one, the handler would index an empty vector. A number already retired gets the same
  // 404 as an unknown one, so deleting a rule twice succeeds once.
  if (!faults_.remove(static_cast<uint64_t>(ids[0]))) return notFound("fault", ids[0]);
  json::Value body = json::Value::object();
  body.set("cleared", 1);
  return answer(std::move(body));
}

ApiResponse Rig::showRateLimit(const ApiRequest&, const std::vector<int64_t>&) {
  return answer(rateLimit_.toJson());
}

// Checks everything before it sets the limit, so a refused body leaves the old one in force.
// Setting closes every open window, even with the same numbers as before, so each agent starts
// with a full budget again.
ApiResponse Rig::setRateLimit(const ApiRequest& request, const std::vector<int64_t>&) {
  json::Value body;
  if (auto problem = readObject(request, body)) return *problem;
  ObjectReader in(body, "");
  auto requests = in.integer("requests", 0, 1000000);
  // The range is checked whenever the member is sent, so window_seconds: 0 is refused even next to
  // requests: 0, where no window is needed.
  auto window = in.integer("window_seconds", 1, 86400);
  if (in.problem()) return failure(400, *in.problem());
  // An absent requests is not read as 0; otherwise an empty body, which readObject() turns into
  // {}, would switch the limit off.
  if (!requests) return failure(400, "requests is required (0 turns the limit off)");
  // {"requests": 0} is enough to switch the limit off, while {"requests": 5} alone is refused
  // because a budget needs a window to count in.
  if (*requests > 0 && !window) return failure(400, "window_seconds is required");
  // Off is stored as a default RateLimitSetting, so a window sent with requests: 0 is dropped.
  // With requests above 0, the check before has made sure that window holds a value.
  rateLimit_.set(*requests > 0 ? RateLimitSetting{*requests, *window} : RateLimitSetting{});
  return answer(rateLimit_.toJson());
}

}  // namespace sandbox
