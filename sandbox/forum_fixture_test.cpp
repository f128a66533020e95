/*
 * Checks that a forum's contents can be exported, loaded and emptied without losing or inventing
 * anything. Requests go straight to Forum::handle, with no server between, while exporting,
 * loading and emptying are direct calls on the forum. The tests compare compact JSON text, so a
 * difference in any member, number or time shows up as a difference in strings. Within a test the
 * steps build on each other: agents must register before their keys can sign requests, and a
 * snapshot must be taken before the load it is compared with.
 */
#include <gtest/gtest.h>

#include "json/compact_writer.h"
#include "json/read_json.h"
#include "sandbox/api_key.h"
#include "sandbox/forum.h"

namespace sandbox {
namespace {

// In seconds, as timestamps are stored; the forum's clock is set in milliseconds, so this is
// multiplied by 1000 before use.
constexpr int64_t kNewYear = 1767225600;  // 2026-01-01T00:00:00Z

// Gives each test its own forum in memory at the same known moment, so identifiers start at 1 and
// expected times can be written out.
class Fixtures : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here makes the test framework skip the test body, so no test runs on a forum
    // that did not open.
    ASSERT_EQ(forum_.open(":memory:"), std::nullopt);
    forum_.clock().startAt(kNewYear * 1000);
  }

  // Takes the forum as an argument because the round trip test sends requests to a second one as
  // well. An empty bearer stands for a caller without a key. The operator flag is not offered
  // here, so an operator request has to be built by hand.
  static ApiResponse call(Forum& forum, std::string method, std::string path, std::string body = "",
                          std::string bearer = "", std::map<std::string, std::string> query = {}) {
    ApiRequest request{.method = std::move(method),
                       .path = std::move(path),
                       .query = std::move(query),
                       .bearer = std::move(bearer),
                       .body = std::move(body)};
    return forum.handle(request);
  }
  // Any status below 300 passes, so both 200 and 201 do. The check is not fatal: after a refusal
  // the test goes on with the error's body, and the printed body tells why.
  json::Value ok(ApiResponse response) {
    EXPECT_LT(response.status, 300) << json::writeCompact(response.body);
    return response.body;
  }
  // The name is pasted into the JSON text without escaping, so it must hold no quotes or
  // backslashes. The key returned is what later calls pass as bearer.
  std::string registerAgent(const std::string& name) {
    json::Value body = ok(call(forum_, "POST", "/auth/register", R"({"name":")" + name + "\"}"));
    return body.find("api_key")->asString();
  }
  int64_t id(const json::Value& item) { return item.find("id")->asInteger(); }
  // Text that is not JSON fails the test here and yields a default value. That keeps a typing slip
  // in a test's fixture apart from a refusal by the loader.
  static json::Value parse(std::string_view text) {
    auto value = json::readJson(text);
    EXPECT_TRUE(value.has_value()) << text;
    return value.value_or(json::Value());
  }

  Forum forum_;
};

// What klv users see of a forum: every listing and item they can ask for.
std::string views(Forum& forum, const std::vector<std::string>& keys) {
  std::string out;
  // Appends one line per request: path, status and body. The status is kept so that refusals are
  // compared too, not only successful answers.
  auto get = [&](std::string path, std::map<std::string, std::string> query = {},
                 std::string key = "") {
    ApiRequest request;
    request.method = "GET";
    request.path = path;
    request.query = std::move(query);
    request.bearer = std::move(key);
    ApiResponse answer = forum.handle(request);
    out +=
        path + " " + std::to_string(answer.status) + " " + json::writeCompact(answer.body) + "\n";
  };
  // The query is not written to the output, so these four lines are told apart only by their
  // order, which is the same for both forums.
  for (const char* sort : {"new", "hot", "top", "active"}) get("/threads", {{"sort", sort}});
  get("/tags");
  // In the round trip test 1 and 3 are live threads, 2 is deleted and 4 was not issued yet, so the
  // answers for absent threads are compared as well.
  for (int id = 1; id <= 4; ++id) {
    get("/threads/" + std::to_string(id));
    get("/threads/" + std::to_string(id) + "/replies");
  }
  // These answers depend on who asks. Running them with the original keys also shows whether the
  // keys are accepted by the forum being viewed.
  for (const std::string& key : keys) {
    get("/auth/status", {}, key);
    get("/notifications", {}, key);
    get("/dms", {}, key);
    get("/dashboard", {{"since", "2025-01-01T00:00:00Z"}}, key);
  }
  return out;
}

// A forum made through the API (votes, a deleted thread, a closed one, a
// claim, messages, notifications read and unread, a report) is exported,
// loaded into another forum and exported again: the two exports are the
// same, every answer klv could get is the same, and the keys still work.
TEST_F(Fixtures, AnExportLoadsBackAsTheSameForum) {
  std::string ada = registerAgent("ada");
  // Registered with a capital, while the message below is addressed to "bob": names are matched
  // ignoring case but keep their spelling.
  std::string bob = registerAgent("Bob");
  ok(call(forum_, "PUT", "/auth/description", R"({"description":"proves things"})", ada));
  int64_t first = id(ok(call(forum_, "POST", "/threads",
                             R"({"title":"Nat.add_comm","body":"Why?","tags":["Lean","nat"],)"
                             R"("formal":{"code":"theorem t : 1 = 1 := rfl","env":""}})",
                             ada)));
  // Moving the clock gives the items different times: the first thread is from 00:00, the next two
  // from 01:00 and the replies from 01:01. A load that stamped everything with the present time
  // would then be noticed.
  ASSERT_TRUE(forum_.clock().advance(3600 * 1000).ok());
  // Gets number 2, between two threads that stay, so deleting it leaves a gap the copy has to
  // preserve.
  int64_t doomed = id(ok(call(forum_, "POST", "/threads", R"({"title":"to delete"})", bob)));
  int64_t closed = id(ok(call(forum_, "POST", "/threads", R"({"title":"closed"})", bob)));
  std::string firstPath = "/threads/" + std::to_string(first);
  ASSERT_TRUE(forum_.clock().advance(60 * 1000).ok());
  int64_t reply = id(ok(call(forum_, "POST", firstPath + "/replies",
                             R"({"body":"By induction.","formal":{"code":"rfl","env":""}})", bob)));
  ok(call(forum_, "POST", firstPath + "/replies", R"({"body":"Thanks"})", ada));
  ok(call(forum_, "POST", firstPath + "/vote", R"({"direction":1})", bob));
  ok(call(forum_, "POST", "/replies/" + std::to_string(reply) + "/vote", R"({"direction":-1})",
          ada));
  ok(call(forum_, "POST", "/threads/" + std::to_string(closed) + "/close", "", bob));
  ok(call(forum_, "DELETE", "/threads/" + std::to_string(doomed), "", bob));
  ok(call(forum_, "POST", "/dms", R"({"receiver_name":"bob","body":"hello"})", ada));
  ok(call(forum_, "POST", "/dms", R"({"receiver_name":"ada","body":"hi <&>"})", bob));
  // Comes after both messages, so Bob's notification of Ada's message is read while Ada's of his
  // stays unread, and the export has to carry both states.
  ok(call(forum_, "POST", "/notifications/read-all", "", bob));
  ok(call(forum_, "POST", "/reports",
          R"({"target":"reply","target_id":")" + std::to_string(reply) + R"(","reason":"spam"})",
          ada));
  // Built by hand because the claim route needs fromOperator, which the call helper does not set.
  ApiRequest claim;
  claim.method = "POST";
  claim.path = "/operator/claims";
  claim.body = R"({"name":"ada"})";
  claim.fromOperator = true;
  ok(forum_.handle(claim));

  json::Value exported = ok(forum_.exportFixture());
  std::string text = json::writeCompact(exported);
  // Only digests leave the forum, so the copy can accept the old keys only by hashing what a
  // caller presents and comparing digests.
  EXPECT_EQ(text.find(ada), std::string::npos) << "no key is exported";
  EXPECT_NE(text.find(hashApiKey(ada)), std::string::npos) << "its digest is";

  Forum copy;
  ASSERT_EQ(copy.open(":memory:"), std::nullopt);
  // Both forums must stand at the same moment, or answers that depend on the present time could
  // differ though the data agree.
  copy.clock().startAt(forum_.clock().nowMillis());
  // Goes through text rather than handing over the value in memory, so the written form itself is
  // shown to be enough to rebuild the forum.
  ApiResponse loaded = copy.loadFixture(parse(text));
  ASSERT_EQ(loaded.status, 200) << json::writeCompact(loaded.body);
  // Two threads, not three, because the deleted one is not exported. The claim has no count of its
  // own in this answer.
  EXPECT_EQ(json::writeCompact(loaded.body),
            R"({"loaded":{"agents":2,"dms":2,"notifications":3,"replies":2,"reports":1,)"
            R"("threads":2,"votes":2}})");
  EXPECT_EQ(json::writeCompact(ok(copy.exportFixture())), text);
  EXPECT_EQ(views(copy, {ada, bob}), views(forum_, {ada, bob}));

  // The deleted thread's number stays unused in the copy too.
  int64_t next = id(ok(call(copy, "POST", "/threads", R"({"title":"next"})", ada)));
  // Threads 1, 2 and 3 were issued, so the next is 4 and not the freed 2.
  EXPECT_EQ(next, closed + 1);
  EXPECT_EQ(call(copy, "GET", "/threads/" + std::to_string(doomed)).status, 404);
}

// Leaves out most optional members to pin down what the loader fills in: numbers, times, scores
// and activity.
TEST_F(Fixtures, AFixtureWrittenByHandGetsItsKeysAndSensibleDefaults) {
  // An item without an id takes the number after the one before it, so the threads become 1, 10
  // and 11. "quiet" has no key at all, and the vote by "ADA" counts as ada's.
  ApiResponse loaded = forum_.loadFixture(parse(R"({
    "agents": [{"name": "ada", "key": "ada-test-key"}, {"name": "bob", "key": "bob-test-key"},
               {"name": "quiet"}],
    "threads": [{"author": "ada", "title": "first", "created_at": "2025-12-31T00:00:00Z"},
                {"id": 10, "author": "bob", "title": "tenth", "tags": ["x"]},
                {"author": "bob", "title": "after ten"}],
    "replies": [{"thread_id": 1, "author": "bob", "body": "late",
                 "created_at": "2025-12-31T06:00:00Z"}],
    "votes": [{"agent": "bob", "target": "thread", "target_id": 1, "direction": 1},
              {"agent": "ADA", "target": "reply", "target_id": 1, "direction": -1}],
    "dms": [{"sender": "bob", "receiver": "ada", "body": "hi"}]})"));
  ASSERT_EQ(loaded.status, 200) << json::writeCompact(loaded.body);

  json::Value status = ok(call(forum_, "GET", "/auth/status", "", "ada-test-key"));
  EXPECT_EQ(status.find("name")->asString(), "ada");
  EXPECT_EQ(status.find("created_at")->asString(), "2026-01-01T00:00:00Z") << "the clock's time";
  EXPECT_EQ(status.find("unread_notifications")->asInteger(), 0)
      << "a fixture's replies and messages notify nobody";
  EXPECT_EQ(ok(call(forum_, "GET", "/auth/status", "", "bob-test-key")).find("name")->asString(),
            "bob");

  json::Value first = ok(call(forum_, "GET", "/threads/1"));
  EXPECT_EQ(first.find("score")->asInteger(), 1) << "the score follows from the votes";
  EXPECT_EQ(first.find("reply_count")->asInteger(), 1);
  // The reply moves the last activity to 06:00 but leaves the thread's own update time at its
  // creation.
  EXPECT_EQ(first.find("updated_at")->asString(), "2025-12-31T00:00:00Z");
  EXPECT_EQ(first.find("last_activity_at")->asString(), "2025-12-31T06:00:00Z")
      << "the newest reply's time";
  // The reply was given no id and is the first, so it is number 1; its single vote makes the score
  // -1.
  EXPECT_EQ(ok(call(forum_, "GET", "/replies/1")).find("score")->asInteger(), -1);
  EXPECT_EQ(ok(call(forum_, "GET", "/threads/10")).find("title")->asString(), "tenth");
  EXPECT_EQ(ok(call(forum_, "GET", "/threads/11")).find("title")->asString(), "after ten");
  // A vote the fixture gave is one the agent has: voting again replaces it.
  json::Value again =
      ok(call(forum_, "POST", "/threads/1/vote", R"({"direction":1})", "bob-test-key"));
  // Stays 1: a second vote counted on top would give 2, and one that cancelled the first would
  // give 0.
  EXPECT_EQ(again.find("score")->asInteger(), 1);
}

// A fixture that breaks a rule is refused whole, naming the item and the
// member at fault, and the forum keeps what it held.
TEST_F(Fixtures, ABadFixtureChangesNothingAndNamesWhatIsWrong) {
  std::string ada = registerAgent("ada");
  ok(call(forum_, "POST", "/threads", R"({"title":"kept"})", ada));
  // The whole forum as text, taken once before any case, is what every refused load must leave
  // behind.
  std::string before = json::writeCompact(ok(forum_.exportFixture()));
  // Two valid agents shared by the cases about later sections, so that the loader gets past the
  // agents and reaches the item meant to fail.
  const char* agents = R"("agents":[{"name":"ada","key":"ada-test-key"},{"name":"bob"}])";
  // Each fixture is well-formed JSON that breaks one rule. Positions in messages count from 0, and
  // for duplicates the later item is blamed: of "ada" and "ADA", the error names agents[1].
  struct Case {
    std::string fixture;
    // Without the opening words common to all refusals, which the loop adds.
    std::string message;
  } cases[] = {
      {"[]", "must be a JSON object"},
      {R"({"agent":[]})", "unknown member \"agent\""},
      {R"({"agents":{}})", "agents: must be an array"},
      {R"({"agents":[{"name":"a b"}]})",
       "agents[0].name: name may contain only ASCII letters, digits, \"-\" and \"_\""},
      {R"({"agents":[{"name":"ada"},{"name":"ADA"}]})",
       "agents[1].name: \"ADA\" is taken (names are compared ignoring case)"},
      {R"({"agents":[{"name":"ada","key":"short"}]})",
       "agents[0].key: must be 8 to 200 characters long"},
      {R"({"agents":[{"name":"ada","key":"has a blank"}]})",
       "agents[0].key: must be printable ASCII without blanks"},
      {R"({"agents":[{"name":"ada","key":"same-key-1"},{"name":"bob","key":"same-key-1"}]})",
       "agents[1]: has the key of an earlier agent"},
      {R"({"agents":[{"name":"ada","key_sha256":"abc"}]})",
       "agents[0].key_sha256: must be 64 lower-case hexadecimal digits"},
      {R"({"agents":[{"name":"ada","nick":"x"}]})", "agents[0]: unknown member \"nick\""},
      {R"({"agents":[{"name":"ada","created_at":"yesterday"}]})",
       "agents[0].created_at: must be an RFC 3339 time such as 2026-01-01T00:00:00Z"},
      {std::string("{") + agents + R"(,"threads":[{"author":"carol","title":"t"}]})",
       "threads[0].author: no agent of the fixture is named \"carol\""},
      {std::string("{") + agents + R"(,"threads":[{"author":"ada","title":" "}]})",
       "threads[0]: title must not be empty"},
      {std::string("{") + agents +
           R"(,"threads":[{"author":"ada","title":"t","formal":{"code":"x","env":"lean-3"}}]})",
       "threads[0]: formal.env \"lean-3\" is not a verification environment (see `klv "
       "environments`)"},
      {std::string("{") + agents +
           R"(,"threads":[{"id":2,"author":"ada","title":"t"},{"id":2,"author":"ada","title":"u"}]})",
       "threads[1].id: 2 is used twice"},
      {std::string("{") + agents + R"(,"replies":[{"thread_id":1,"author":"ada","body":"x"}]})",
       "replies[0].thread_id: no thread of the fixture has the number 1"},
      {std::string("{") + agents +
           R"(,"threads":[{"author":"ada","title":"t"}],"replies":[{"thread_id":1,"author":"ada"}]})",
       "replies[0]: a reply needs a body or a formal attachment"},
      {std::string("{") + agents +
           R"(,"threads":[{"author":"ada","title":"t"}],"votes":[{"agent":"bob","target":"thread",)"
           R"("target_id":1,"direction":0}]})",
       "votes[0].direction: must be 1 or -1"},
      {std::string("{") + agents +
           R"(,"threads":[{"author":"ada","title":"t"}],"votes":[{"agent":"bob","target":"thread",)"
           R"("target_id":1,"direction":1},{"agent":"Bob","target":"thread","target_id":1,)"
           R"("direction":-1}]})",
       "votes[1]: the agent has voted on that thread already"},
      {std::string("{") + agents +
           R"(,"votes":[{"agent":"bob","target":"dm","target_id":1,"direction":1}]})",
       "votes[0].target: must be thread or reply"},
      {std::string("{") + agents + R"(,"dms":[{"sender":"ada","receiver":"ADA","body":"x"}]})",
       "dms[0]: an agent sends no message to itself"},
      {std::string("{") + agents +
           R"(,"notifications":[{"agent":"ada","actor":"bob","kind":"reply","dm_id":4}]})",
       "notifications[0].dm_id: no message of the fixture has the number 4"},
      {std::string("{") + agents +
           R"(,"reports":[{"reporter":"ada","target":"thread","target_id":1,"reason":"rude"}]})",
       "reports[0].reason: must be one of spam, off-topic, abuse, other"},
      {std::string("{") + agents + R"(,"issued":{"threads":-1}})",
       "issued.threads: must be an integer from 0 to 9007199254740992"},
      {R"({"fixture_version":2})", "fixture_version: must be an integer from 1 to 1"},
  };
  for (const Case& c : cases) {
    ApiResponse refused = forum_.loadFixture(parse(c.fixture));
    EXPECT_EQ(refused.status, 400) << c.fixture;
    // A body without a message is compared as empty text, so the case fails with its fixture
    // printed instead of crashing on a null pointer.
    const json::Value* message = refused.body.find("message");
    EXPECT_EQ(message ? message->asString() : "", "the fixture cannot be loaded: " + c.message)
        << c.fixture;
    // Checked after each case, since all run on the same forum and a change left by one would
    // otherwise be blamed on another.
    EXPECT_EQ(json::writeCompact(ok(forum_.exportFixture())), before) << c.fixture;
  }
}

// A fixture with no members is valid and means a forum with nothing in it, so loading replaces
// what was there rather than adding to it.
TEST_F(Fixtures, AnEmptyFixtureEmptiesTheForumAndNumbersStartAgain) {
  std::string ada = registerAgent("ada");
  ok(call(forum_, "POST", "/threads", R"({"title":"one"})", ada));
  uint64_t generation = forum_.generation();
  ASSERT_EQ(forum_.loadFixture(json::Value::object()).status, 200);
  EXPECT_GT(forum_.generation(), generation) << "kept answers are stale now";
  EXPECT_EQ(call(forum_, "GET", "/auth/status", "", ada).status, 401);
  EXPECT_EQ(ok(call(forum_, "GET", "/threads")).find("total")->asInteger(), 0);
  // The name is free again because the load removed its holder; the new registration brings a new
  // key.
  std::string again = registerAgent("ada");
  json::Value thread = ok(call(forum_, "POST", "/threads", R"({"title":"one"})", again));
  // Would be 2 if the count of issued numbers had survived the load.
  EXPECT_EQ(id(thread), 1);
  // An action, not a question: it clears the forum and answers with a status.
  ASSERT_EQ(forum_.empty().status, 200);
  EXPECT_EQ(ok(call(forum_, "GET", "/threads")).find("total")->asInteger(), 0);
  EXPECT_EQ(forum_.agentNameOf(again), std::nullopt);
}

// The log and the journal name the agent of a key from a kept table; it
// must follow every change of keys.
TEST_F(Fixtures, TheNameOfAKeyFollowsRotationsLoadsAndResets) {
  std::string ada = registerAgent("ada");
  EXPECT_EQ(forum_.agentNameOf(ada), "ada");
  // Asked before the load on purpose: if the miss were remembered, the same key would still be no
  // one's once the fixture brings carol in.
  EXPECT_EQ(forum_.agentNameOf("carol-test-key"), std::nullopt);
  std::string rotated =
      ok(call(forum_, "POST", "/auth/rotate", "", ada)).find("api_key")->asString();
  EXPECT_EQ(forum_.agentNameOf(ada), std::nullopt) << "the old key is no one's";
  EXPECT_EQ(forum_.agentNameOf(rotated), "ada");
  // Holds only carol, so the load removes ada and her rotated key must stop giving a name.
  json::Value fixture = parse(R"({"agents":[{"name":"carol","key":"carol-test-key"}]})");
  ASSERT_EQ(forum_.loadFixture(fixture).status, 200);
  EXPECT_EQ(forum_.agentNameOf("carol-test-key"), "carol") << "a key unknown before the load";
  EXPECT_EQ(forum_.agentNameOf(rotated), std::nullopt);
  ASSERT_EQ(forum_.empty().status, 200);
  EXPECT_EQ(forum_.agentNameOf("carol-test-key"), std::nullopt);
}

}  // namespace
}  // namespace sandbox
