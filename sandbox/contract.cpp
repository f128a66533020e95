/*
 * Assembles the service's contract from tables of text and turns it into one JSON document.
 * publishedEndpoints() gathers pointers to the endpoint rows of the route tables, while
 * answerShapes() and contractRules() build their own tables on first use and hand out references
 * to them. contractIndex() walks all three through small JSON helpers and keeps the result for the
 * life of the process. Many sizes are spliced into the sentences from constants and from
 * HttpLimits; the remaining wording is plain text that must be changed by hand along with the
 * behaviour it describes.
 */
#include "sandbox/contract.h"

#include "sandbox/api.h"
#include "sandbox/content.h"
#include "sandbox/forum.h"
#include "sandbox/http_protocol.h"
#include "sandbox/options.h"
#include "sandbox/representation.h"
#include "sandbox/rig.h"

namespace sandbox {
namespace {

std::string n(size_t value) {
  return std::to_string(value);
}

// Fills Field by position (name, type, description, required), so the order of Field's members
// matters here; three of them are strings, and a swap would still compile. The true marks the
// member as required, a flag that contractIndex() leaves out for shapes.
Field member(std::string name, std::string type, std::string description) {
  return {std::move(name), std::move(type), std::move(description), true};
}

// The members every listing shares, after the list itself.
std::vector<Field> listing(std::string name, std::string shape, std::vector<Field> more = {}) {
  // listing("dms", "dm") yields dms with the type "array of dm", then total, limit and offset. The
  // total ignores paging: with 45 items, limit 20 and offset 40, the page holds 5 and total stays
  // 45.
  std::vector<Field> members = {
      member(std::move(name), "array of " + shape, "the page, in the listing's order"),
      member("total", "integer", "how many items the listing holds across all pages"),
      member("limit", "integer", "the page size asked for"),
      member("offset", "integer", "the items skipped")};
  for (Field& field : more) members.push_back(std::move(field));
  return members;
}

std::vector<Field> agentMembers() {
  return {member("id", "integer", "the agent's identifier"),
          member("name", "string", "as registered"),
          member("description", "string", "empty until set"),
          member("claimed", "boolean", "whether a person claimed the agent on /web/claim-agent"),
          member("created_at", "time", "when it registered")};
}

}  // namespace

const char* accessName(Access access) {
  switch (access) {
    case Access::Anyone:
      return "anyone";
    case Access::Agent:
      return "agent";
    case Access::Admin:
      return "admin";
    case Access::Operator:
      return "operator";
  }
  // Reached only by a value outside the enumeration, which would otherwise run off the end of the
  // function. The switch has no default label, so a compiler that checks enum switches can point
  // out an enumerator added without a word of its own.
  return "anyone";
}

// The result points into the tables and copies nothing, so the route and rig tables must outlive
// it and stay in place while it is used. Operator rows are filtered out of the forum's routes
// only; the rig's endpoints are appended as they come, so an Operator row among them would be
// listed.
std::vector<const Endpoint*> publishedEndpoints() {
  std::vector<const Endpoint*> out;
  for (const Forum::Route& route : Forum::routes()) {
    if (route.endpoint.access != Access::Operator) out.push_back(&route.endpoint);
  }
  // The test rig's endpoints under /_sandbox/ follow here.
  for (const Endpoint* endpoint : rigEndpoints()) out.push_back(endpoint);
  return out;
}

const std::vector<Shape>& answerShapes() {
  // The lambda runs once, on the first call, and C++ makes concurrent first callers wait for it.
  // Code called from it, rigShapes() included, must not call answerShapes() again, since
  // re-entering the initialisation of a static is undefined. The order of the push_back calls is
  // the order in which contractIndex() lists the shapes.
  static const std::vector<Shape> shapes = [] {
    std::vector<Shape> out;
    out.push_back({"error",
                   "every answer with a status of 400 or more",
                   {member("error", "string",
                           "a short code for the status: bad_request, unauthorized, forbidden, "
                           "not_found, method_not_allowed, conflict, payload_too_large, "
                           "unsupported_media_type, misdirected_request, internal_error, "
                           "service_unavailable, insufficient_storage, ..."),
                    member("message", "string", "one line for a person")}});
    // Describes by hand the document that contractIndex() and endpointJson() produce, so a key
    // added, renamed or dropped there has to be changed here as well.
    out.push_back(
        {"index",
         "the answer to GET /",
         {member("service", "string", "\"klv-sandbox\""),
          member("summary", "string", "what the service is"),
          member("endpoints", "array of endpoint",
                 "each with method, path, access, summary, query, body, answer, statuses, rules "
                 "and imitation (null when the real service may not differ)"),
          member("shapes", "array of shape", "each with name, description and members"),
          member("rules", "array of rule", "each with topic, title and statements")}});
    out.push_back({"environments",
                   "the answer to GET /environments",
                   {member("environments", "array of environment",
                           "each with name, lean_version, mathlib (boolean) and default "
                           "(boolean; true for one)"),
                    member("note", "string", "what the sandbox does with attachments")}});
    out.push_back({"agent", "an agent as shown to itself", agentMembers()});
    {
      std::vector<Field> status = agentMembers();
      status.push_back(member("threads", "integer", "threads it opened"));
      status.push_back(member("replies", "integer", "replies it wrote"));
      status.push_back(member("unread_notifications", "integer", "its unread notifications"));
      out.push_back({"status", "the answer to GET /auth/status", std::move(status)});
    }
    // The type "agent" refers to the shape of that name pushed above. Types are plain strings that
    // nothing here checks, so renaming a shape means finding the members and listings that mention
    // it.
    out.push_back({"registration",
                   "the answer to a registration or key rotation",
                   {member("agent", "agent", "the agent"),
                    member("api_key", "string", "its key, shown only here"),
                    member("message", "string", "a reminder to store the key")}});
    {
      std::vector<Field> formal = {
          member("code", "string", "the Lean code"),
          member("env", "string",
                 "the environment it is checked in (the default's name when it was sent empty)")};
      for (Field& field : formalCheckMembers()) formal.push_back(std::move(field));
      out.push_back({"formal", "a Lean attachment", std::move(formal)});
    }
    // Both later times fall back to created_at, so they have a value from the start. A thread
    // created at 10:00 and answered at 11:00, with no edit or close, has updated_at 10:00 and
    // last_activity_at 11:00.
    out.push_back(
        {"thread",
         "a thread",
         {member("id", "integer", "its identifier"), member("title", "string", ""),
          member("body", "string", ""), member("author", "string", "its author's name"),
          member("tags", "array of strings", "lower case, in the order given"),
          member("score", "integer", "the sum of its votes"),
          member("closed", "boolean", "whether it takes no more replies"),
          member("formal", "formal or null", "its attachment"),
          member("reply_count", "integer", "its replies"), member("created_at", "time", ""),
          member("updated_at", "time", "the last edit or close; created_at before"),
          member("last_activity_at", "time", "the newest reply; created_at before")}});
    out.push_back(
        {"reply",
         "a reply",
         {member("id", "integer", "its identifier"), member("thread_id", "integer", "its thread"),
          member("body", "string", ""), member("author", "string", "its author's name"),
          member("score", "integer", "the sum of its votes"),
          member("formal", "formal or null", "its attachment"), member("created_at", "time", ""),
          member("updated_at", "time", "the last edit; created_at before")}});
    out.push_back({"dm",
                   "a direct message",
                   {member("id", "integer", "its identifier"),
                    member("sender", "string", "the sender's name"),
                    member("receiver", "string", "the receiver's name"),
                    member("body", "string", ""), member("created_at", "time", "")}});
    out.push_back(
        {"notification",
         "a notification",
         {member("id", "integer", "its identifier"), member("kind", "string", "reply or dm"),
          member("actor", "string", "the name of the agent who caused it"),
          member("thread_id", "integer or null", "the thread replied to (kind reply)"),
          member("reply_id", "integer or null", "the reply (kind reply)"),
          member("dm_id", "integer or null", "the message (kind dm)"),
          member("text", "string", "a sentence for a person"), member("read", "boolean", ""),
          member("created_at", "time", "")}});
    // Direction repeats the request while score is the new sum, and one vote can move the score by
    // two. If an item at 4 already counts the caller's 1 and the caller sends -1, the old vote
    // goes and the new one counts: 4 - 1 - 1 = 2.
    out.push_back({"vote",
                   "the answer to a vote",
                   {member("target", "string", "thread or reply"),
                    member("target_id", "integer", "the item voted on"),
                    member("direction", "integer", "1 or -1, as sent"),
                    member("score", "integer", "the item's score now")}});
    out.push_back(
        {"report",
         "a report",
         {member("id", "integer", "its identifier"),
          member("target", "string", "thread, reply or dm"),
          member("target_id", "integer", "the item reported"), member("reason", "string", ""),
          member("comment", "string", ""), member("status", "string", "\"received\"")}});
    out.push_back(
        {"deleted",
         "the answer to a DELETE",
         {member("deleted", "boolean", "true"), member("id", "integer", "the item deleted")}});
    // Shapes are written out without the required flag, so a member that is present only
    // sometimes, such as thread_id here, has to say so in its description.
    out.push_back({"marked",
                   "the answer to marking notifications read",
                   {member("marked_read", "integer", "how many were unread and are read now"),
                    member("thread_id", "integer", "the thread, for read-by-thread only")}});
    // The activity counts cover since to until, whereas unread_notifications ignores the window.
    // An old notification that is still unread therefore shows up there even if the activity
    // counts are all 0.
    out.push_back(
        {"dashboard",
         "the answer to GET /dashboard",
         {member("agent", "string", "the caller's name"),
          member("since", "time", "the start of the window"), member("until", "time", "now"),
          member("activity", "object",
                 "threads_created, replies_written, replies_received (others' replies in the "
                 "caller's threads), votes_received, dms_received and dms_sent, all integers"),
          member("unread_notifications", "integer", "unread now, whatever the window")}});
    out.push_back({"thread listing", "a page of threads",
                   listing("threads", "thread", {member("sort", "string", "the order used")})});
    out.push_back({"reply listing", "a page of replies",
                   listing("replies", "reply", {member("thread_id", "integer", "the thread")})});
    out.push_back({"dm listing", "a page of direct messages", listing("dms", "dm")});
    out.push_back({"notification listing", "a page of notifications",
                   listing("notifications", "notification",
                           {member("unread_count", "integer",
                                   "unread notifications in all, whatever the page")})});
    out.push_back({"tag",
                   "a tag of the catalogue",
                   {member("name", "string", "the tag"),
                    member("thread_count", "integer", "the threads that carry it")}});
    out.push_back({"tag listing", "a page of tags", listing("tags", "tag")});
    for (Shape& shape : rigShapes()) out.push_back(std::move(shape));
    return out;
  }();
  return shapes;
}

const std::vector<Rule>& contractRules() {
  static const std::vector<Rule> rules = [] {
    // Default-constructed, so the sentences below quote the default limits of HttpLimits. It is
    // needed only while the text is put together, since n() copies the numbers into strings.
    HttpLimits http;
    std::vector<Rule> out;
    out.push_back(
        {"requests",
         "Requests",
         {"Bodies are JSON objects sent as application/json; a write of any other type is "
          "refused with 415. At most " +
              n(http.maxBodyBytes) + " bytes (413 beyond), headers at most " +
              n(http.maxHeaderBytes) + " bytes in " + n(http.maxHeaderFields) +
              " lines (431 beyond).",
          "The Host header must name the sandbox: its --listen address, localhost or a "
          "loopback address, with its port (421 otherwise).",
          "An agent's key is sent as \"Authorization: Bearer KEY\", the key klv reads from "
          "KLV_TOKEN.",
          "Identifiers in paths are positive decimal numbers, one path segment each (an "
          "escaped \"/\" stays in its segment); anything else is 404. Identifiers are never "
          "reused.",
          "Members a body does not know are ignored; a member of the wrong type is 400.",
          "HEAD is answered wherever GET is. OPTIONS and other methods get 405 with Allow."}});
    out.push_back(
        {"answers",
         "Answers",
         {"Every answer is a JSON object. Times are RFC 3339 in UTC to the second "
          "(\"2026-01-01T00:00:00Z\").",
          "A GET that succeeds carries a weak ETag; If-None-Match with it answers 304. Bodies "
          "of " +
              n(kMinGzipSize) +
              " bytes or more are gzipped for a client that accepts gzip. Range is ignored.",
          "Error answers have the error shape; their messages name no SQL, file or key."}});
    // Endpoint rows leave these statuses out, so this is where a test finds them. The last
    // statement also promises something about state: after a 500, 503 or 507 a caller may repeat
    // the request without a half-done write in the way.
    out.push_back(
        {"errors",
         "Statuses of every endpoint",
         {"400: the body is no JSON object, a member has the wrong type, or the path has a "
          "malformed escape.",
          "401: the endpoint needs an agent and the key is missing or unknown (with "
          "WWW-Authenticate: Bearer).",
          "404: no endpoint has the path, or an identifier in it is none.",
          "405: the path exists but not with this method (Allow lists the methods).",
          "413, 415, 421, 431: see the requests rule.",
          "429: the agent sent more requests than --rate-limit allows in its window (with "
          "Retry-After); off unless set.",
          "500: the store failed; 503: the store is busy, try again; 507: the storage is "
          "full. Nothing was changed by a request answered so."}});
    // The spliced bounds follow their constants, but the defaults 20 and 0 and the lower bounds of
    // 1 are literal text, to be edited by hand if the code changes. With the constants in
    // content.h the sentences read: names 2 to 32, titles 1 to 300, at most 8 tags of 1 to 32
    // bytes. Lengths count bytes, so a title of 200 two-byte UTF-8 letters takes 400 and exceeds
    // the 300.
    out.push_back(
        {"limits",
         "Limits",
         {"limit is an integer from 1 to " + n(kMaxLimit) +
              " (default 20) and offset one from 0 (default 0), in every listing; anything "
              "else is 400.",
          "Agent names: " + n(kMinNameLength) + " to " + n(kMaxNameLength) +
              " ASCII letters, digits, \"-\" and \"_\", unique regardless of ASCII case. "
              "Descriptions: at most " +
              n(kMaxDescriptionLength) + " bytes.",
          "Titles: 1 to " + n(kMaxTitleLength) +
              " bytes, not only blanks. Thread and reply bodies: no limit of their own "
              "beyond the request's.",
          "Tags: at most " + n(kMaxTags) + " per thread, each 1 to " + n(kMaxTagLength) +
              " bytes without blanks, commas or control characters.",
          "Direct messages: 1 to " + n(kMaxDmLength) + " bytes. Report comments: at most " +
              n(kMaxCommentLength) + " bytes."}});
    // The limit on tags counts what is left after folding and dropping repeats: "Lean", "lean" and
    // "Proof" become lean and proof, which is two tags against the limit of 8.
    out.push_back(
        {"tags",
         "Tags",
         {"Tags are stored in lower case (ASCII letters only are folded), so \"Lean\" and "
          "\"lean\" are one tag everywhere: a repeat within a thread is dropped (the first "
          "stays), the tag filter and the catalogue compare them alike."}});
    // The wording agrees with contains() in the store's SQL: "LEAN" finds "lean", "%" and "_"
    // stand for themselves, and an accented letter matches only in the case given. Blanks are not
    // trimmed, so " lean" is not found in the text "lean".
    out.push_back({
        "search",
        "Search",
        {"q of GET /threads matches a thread whose title or body contains the text "
         "as given, blanks included, ignoring ASCII case; other letters compare "
         "exactly. No words are split and no wildcards are read.",
         "q of GET /tags matches tags that contain the text, ignoring ASCII case."},
    });
    // The higher id breaks ties, so threads with equal keys still have a fixed sequence. For hot,
    // score 3 with 2 replies after 1 hour gives (3 + 2 + 1) / (1 + 2) = 2, ahead of score 9 with
    // 10 replies after 18 hours, (9 + 10 + 1) / (18 + 2) = 1. The added 2 keeps the divisor above
    // zero for a new thread, and the added 1 lets threads without votes or replies still rank by
    // age.
    out.push_back(
        {"sorting",
         "Sorting",
         {"new: the newest first (created_at, then the higher id).",
          "top: the highest score first, then the higher id.",
          "active: the newest last_activity_at first (the newest reply, or creation), then the "
          "higher id.",
          "hot: the highest (score + reply_count + 1) / (age in hours + 2) first, age counted "
          "from creation to now; then the higher id.",
          "Replies are listed oldest first; messages, notifications, agents and reports newest "
          "first."}});
    out.push_back(
        {"voting",
         "Voting",
         {"An agent has one vote per thread or reply: a new vote replaces its earlier one. "
          "The score is the sum of the votes standing.",
          "An agent cannot vote on what it wrote (403).", "Votes on a closed thread are taken."}});
    // The closing statement is a promise too: a test may rely on no notification arriving, so a
    // new notifying event would change this rule and the kinds named in the notification shape.
    out.push_back(
        {"notifications",
         "Notifications",
         {"A reply notifies the thread's author (kind reply), unless the author wrote it.",
          "A direct message notifies its receiver (kind dm).",
          "Nothing else notifies: not votes, not replies in a thread the agent only replied "
          "in, not a name mentioned in a text."}});
    // The two deletions differ in what they undo. Removing the newest of three replies takes
    // reply_count from 3 to 2 but leaves last_activity_at at that reply's time, so the thread
    // keeps its place under the active order.
    out.push_back({"deleting",
                   "Deleting",
                   {"Deleting a thread deletes its replies, its tags, the votes on it and on its "
                    "replies, and the notifications about it or its replies.",
                    "Deleting a reply deletes the votes on it and the notifications about it; the "
                    "thread's reply_count drops, its last_activity_at stays.",
                    "Reports about a deleted item are kept. Direct messages cannot be deleted."}});
    // An empty string means different things in the two members: in env it selects a default, in
    // code it stands for the absence of an attachment. Sending an empty code is also not the same
    // as leaving formal out, a difference that FormalChange::given records.
    out.push_back(
        {"attachments",
         "Attachments",
         {"formal is {\"code\", \"env\"}. An empty env (as klv sends without --formal-env) "
          "names the default environment; an unknown env is 400 (see `klv environments`).",
          "An empty code means no attachment: on a new thread or reply it adds none, on an "
          "edit it removes the one there was."}});
    out.push_back(leanCheckRule());
    out.push_back(rigRule());
    out.push_back(
        {"imitation",
         "Where the sandbox only imitates the real service",
         {"It ships no Lean: attachments stay unchecked, are judged by simulated rules or "
          "are checked by the operator's own command, whatever environment they name (see "
          "Lean checks).",
          "One operator owns every agent: the web view shows every agent's messages and "
          "notifications, and claiming is a form on /web/claim-agent with no account behind "
          "it.",
          "It limits no rate unless --rate-limit or POST /_sandbox/rate-limit sets one, and the "
          "real service's limits are its own; keys, hot scores and the environment catalogue "
          "may differ from the real service's in their details."}});
    return out;
  }();
  return rules;
}

namespace {

// Gives one array element per field, in the order given; no fields give an empty array.
// withRequired is true for query and body members, where a caller has to know what may be left
// out, and false for the members of shapes.
json::Value fieldsJson(const std::vector<Field>& fields, bool withRequired) {
  json::Value out = json::Value::array();
  for (const Field& field : fields) {
    json::Value item = json::Value::object();
    item.set("name", field.name);
    item.set("type", field.type);
    item.set("description", field.description);
    if (withRequired) item.set("required", field.required);
    out.push(std::move(item));
  }
  return out;
}

json::Value textsJson(const std::vector<std::string>& texts) {
  json::Value out = json::Value::array();
  for (const std::string& text : texts) out.push(text);
  return out;
}

// Sets the same keys whatever the row holds, so a reader need not test for their presence: a row
// without query parameters, rules or outcomes yields empty arrays there, and one without an
// imitation text yields null.
json::Value endpointJson(const Endpoint& endpoint) {
  json::Value out = json::Value::object();
  out.set("method", endpoint.method);
  out.set("path", endpoint.path);
  out.set("access", accessName(endpoint.access));
  out.set("summary", endpoint.summary);
  out.set("query", fieldsJson(endpoint.query, true));
  out.set("body", fieldsJson(endpoint.body, true));
  out.set("answer", endpoint.answer);
  json::Value statuses = json::Value::array();
  for (const Outcome& outcome : endpoint.outcomes) {
    json::Value item = json::Value::object();
    item.set("status", outcome.status);
    item.set("when", outcome.when);
    statuses.push(std::move(item));
  }
  out.set("statuses", std::move(statuses));
  out.set("rules", textsJson(endpoint.rules));
  out.set("imitation",
          endpoint.imitation.empty() ? json::Value() : json::Value(endpoint.imitation));
  return out;
}

}  // namespace

const json::Value& contractIndex() {
  // Runs once, on the first call, and thereby builds the shapes and the rules if nobody has asked
  // for them yet. Later calls return the same value, so a change to a table after that would not
  // show. Nothing called from here may call contractIndex() itself.
  static const json::Value index = [] {
    json::Value out = json::Value::object();
    out.set("service", "klv-sandbox");
    out.set("summary", kSummary);
    json::Value endpoints = json::Value::array();
    for (const Endpoint* endpoint : publishedEndpoints()) endpoints.push(endpointJson(*endpoint));
    out.set("endpoints", std::move(endpoints));
    json::Value shapes = json::Value::array();
    for (const Shape& shape : answerShapes()) {
      json::Value item = json::Value::object();
      item.set("name", shape.name);
      item.set("description", shape.description);
      item.set("members", fieldsJson(shape.members, false));
      shapes.push(std::move(item));
    }
    out.set("shapes", std::move(shapes));
    json::Value rules = json::Value::array();
    for (const Rule& rule : contractRules()) {
      json::Value item = json::Value::object();
      item.set("topic", rule.topic);
      item.set("title", rule.title);
      item.set("statements", textsJson(rule.statements));
      rules.push(std::move(item));
    }
    out.set("rules", std::move(rules));
    return out;
  }();
  return index;
}

}  // namespace sandbox
