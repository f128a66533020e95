/*
 * Exercises the forum through Forum::handle alone, on an in-memory database, to pin down what a
 * request gains when it is flagged as the operator's. Both request builders end in the same handle
 * call: one sends a bearer key and leaves the flag at its default, the other sets the flag and may
 * name an agent to act as. The tests build most of their state with ordinary agents' requests,
 * then read it back through operator requests. A fresh fixture per test keeps counts and
 * identifiers from leaking between them.
 */
#include <gtest/gtest.h>

#include "json/compact_writer.h"
#include "sandbox/forum.h"

namespace sandbox {
namespace {

class OperatorTest : public ::testing::Test {
 protected:
  // open answers std::nullopt on success. A fatal failure here makes GoogleTest skip the test
  // body, so no test runs against a store that did not open.
  void SetUp() override { ASSERT_EQ(forum_.open(":memory:"), std::nullopt); }

  // The body comes before the key, so a GET with a key has to pass "" for the body.
  ApiResponse call(std::string method, std::string path, std::string body = "",
                   std::string bearer = "", std::map<std::string, std::string> query = {}) {
    ApiRequest request{.method = std::move(method),
                       .path = std::move(path),
                       .query = std::move(query),
                       .bearer = std::move(bearer),
                       .body = std::move(body)};
    return forum_.handle(request);
  }
  ApiResponse asOperator(std::string method, std::string path, std::string actingAs = "",
                         std::string body = "", std::map<std::string, std::string> query = {}) {
    // No bearer is set: the operator flag and the agent's name stand in for it. The operator's own
    // routes are called with actingAs empty, agent routes such as /auth/status with a name.
    ApiRequest request;
    request.method = std::move(method);
    request.path = std::move(path);
    request.query = std::move(query);
    request.body = std::move(body);
    request.fromOperator = true;
    request.actingAs = std::move(actingAs);
    return forum_.handle(request);
  }
  // Registers NAME and returns its key.
  std::string registerAgent(const std::string& name) {
    ApiResponse response = call("POST", "/auth/register", "{\"name\":\"" + name + "\"}");
    // EXPECT and not ASSERT, because GoogleTest's fatal macros need a function that returns void.
    EXPECT_EQ(response.status, 201) << json::writeCompact(response.body);
    return response.body.find("api_key")->asString();
  }
  int64_t createThread(const std::string& key, const std::string& title) {
    ApiResponse response = call("POST", "/threads", "{\"title\":\"" + title + "\"}", key);
    EXPECT_EQ(response.status, 201) << json::writeCompact(response.body);
    return response.body.find("id")->asInteger();
  }

  Forum forum_;
};

TEST_F(OperatorTest, OperatorRoutesAndActingAsDoNotExistForOtherRequests) {
  std::string key = registerAgent("alice");
  for (const char* path :
       {"/operator/agents", "/operator/replies", "/operator/reports", "/operator/issued"}) {
    EXPECT_EQ(call("GET", path).status, 404) << path;
    EXPECT_EQ(call("GET", path, "", key).status, 404) << path;
    // Each route is asked only not to be 404, since /operator/replies answers 400 when no author
    // is given.
    EXPECT_NE(asOperator("GET", path).status, 404) << path;
  }
  ApiResponse claim = call("POST", "/operator/claims", "{\"name\":\"alice\"}", key);
  EXPECT_EQ(claim.status, 404);
  // A list of allowed methods would give away that the path exists.
  EXPECT_TRUE(claim.allow.empty());
  // Naming an agent is not enough outside the process: the key is still needed.
  ApiRequest request;
  request.method = "GET";
  request.path = "/auth/status";
  request.actingAs = "alice";
  EXPECT_EQ(forum_.handle(request).status, 401);
}

TEST_F(OperatorTest, TheOperatorActsAsAnyAgentByName) {
  std::string alice = registerAgent("alice");
  std::string bob = registerAgent("bob");
  // This message gives bob the single unread notification counted below.
  ASSERT_EQ(call("POST", "/dms", "{\"receiver_name\":\"bob\",\"body\":\"hi\"}", alice).status, 201);

  ApiResponse status = asOperator("GET", "/auth/status", "bob");
  ASSERT_EQ(status.status, 200);
  EXPECT_EQ(status.body.find("name")->asString(), "bob");
  EXPECT_EQ(status.body.find("unread_notifications")->asInteger(), 1);
  ApiResponse dms = asOperator("GET", "/dms", "bob");
  ASSERT_EQ(dms.status, 200);
  EXPECT_EQ(dms.body.find("dms")->items().at(0).find("sender")->asString(), "alice");
  // Looking does not mark anything read.
  EXPECT_EQ(asOperator("GET", "/notifications", "bob").body.find("unread_count")->asInteger(), 1);

  ApiResponse missing = asOperator("GET", "/auth/status", "carol");
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.body.find("message")->asString(), "agent \"carol\" not found");
}

TEST_F(OperatorTest, ClaimingMarksTheAgentClaimedInItsOwnStatus) {
  std::string key = registerAgent("alice");
  EXPECT_FALSE(call("GET", "/auth/status", "", key).body.find("claimed")->asBool());

  ApiResponse first = asOperator("POST", "/operator/claims", "", "{\"name\":\"alice\"}");
  EXPECT_EQ(first.status, 201);
  EXPECT_TRUE(first.body.find("claimed")->asBool());
  // A repeated claim is not an error: 201 answers the claim that changes something, 200 the one
  // that finds it done.
  EXPECT_EQ(asOperator("POST", "/operator/claims", "", "{\"name\":\"alice\"}").status, 200);
  EXPECT_TRUE(call("GET", "/auth/status", "", key).body.find("claimed")->asBool());

  // A well-formed name that no agent holds is 404; a missing name, a name of the wrong type and a
  // body that is not an object are 400.
  struct Case {
    const char* body;
    int status;
  } refused[] = {{"{\"name\":\"nobody\"}", 404}, {"{}", 400}, {"{\"name\":7}", 400}, {"[]", 400}};
  for (const Case& c : refused) {
    EXPECT_EQ(asOperator("POST", "/operator/claims", "", c.body).status, c.status) << c.body;
  }

  ApiResponse unclaimed = asOperator("GET", "/operator/agents", "", "", {{"claimed", "false"}});
  EXPECT_EQ(unclaimed.body.find("total")->asInteger(), 0);
  ApiResponse all = asOperator("GET", "/operator/agents");
  ASSERT_EQ(all.body.find("agents")->items().size(), 1u);
  EXPECT_TRUE(all.body.find("agents")->items()[0].find("claimed_at"));
  // A malformed filter is refused, not quietly read as true or false.
  EXPECT_EQ(asOperator("GET", "/operator/agents", "", "", {{"claimed", "yes"}}).status, 400);
}

TEST_F(OperatorTest, RepliesOfOneAgentNewestFirstWithTheirThreadsTitles) {
  std::string alice = registerAgent("alice");
  std::string bob = registerAgent("bob");
  int64_t first = createThread(alice, "First");
  int64_t second = createThread(alice, "Second");
  for (int64_t thread : {first, second, first}) {
    ASSERT_EQ(call("POST", "/threads/" + std::to_string(thread) + "/replies",
                   "{\"body\":\"by bob\"}", bob)
                  .status,
              201);
  }
  ApiResponse page = asOperator("GET", "/operator/replies", "", "",
                                {{"author", "bob"}, {"limit", "2"}, {"offset", "0"}});
  ASSERT_EQ(page.status, 200) << json::writeCompact(page.body);
  EXPECT_EQ(page.body.find("total")->asInteger(), 3);
  const auto& replies = page.body.find("replies")->items();
  ASSERT_EQ(replies.size(), 2u);
  // The titles alone would not prove the order. Bob's replies go to First, Second, First, so the
  // oldest two carry the same titles in the same order as the newest two; only the falling
  // identifiers tell the pages apart.
  EXPECT_GT(replies[0].find("id")->asInteger(), replies[1].find("id")->asInteger());
  EXPECT_EQ(replies[0].find("thread_title")->asString(), "First");
  EXPECT_EQ(replies[1].find("thread_title")->asString(), "Second");

  // The author is required here, and an unknown one is 404, whereas the contract of GET /threads
  // promises an empty page for an unknown author.
  EXPECT_EQ(asOperator("GET", "/operator/replies").status, 400);
  EXPECT_EQ(asOperator("GET", "/operator/replies", "", "", {{"author", "nobody"}}).status, 404);
  EXPECT_EQ(
      asOperator("GET", "/operator/replies", "", "", {{"author", "bob"}, {"limit", "0"}}).status,
      400);
}

TEST_F(OperatorTest, ReportsAndTheLastIdentifiersIssued) {
  std::string alice = registerAgent("alice");
  ApiResponse none = asOperator("GET", "/operator/issued");
  ASSERT_EQ(none.status, 200);
  EXPECT_EQ(none.body.find("thread")->asInteger(), 0);

  int64_t kept = createThread(alice, "Kept");
  int64_t gone = createThread(alice, "Gone");
  // Deleting the newest thread separates the last identifier issued from the highest one still
  // stored: if Kept is 1 and Gone is 2, /operator/issued must still say 2.
  ASSERT_EQ(call("DELETE", "/threads/" + std::to_string(gone), "", alice).status, 200);
  ASSERT_EQ(call("POST", "/reports",
                 "{\"target\":\"thread\",\"target_id\":\"" + std::to_string(kept) +
                     "\",\"reason\":\"spam\",\"comment\":\"<b>\"}",
                 alice)
                .status,
            201);
  ApiResponse issued = asOperator("GET", "/operator/issued");
  EXPECT_EQ(issued.body.find("thread")->asInteger(), gone);
  EXPECT_EQ(issued.body.find("reply")->asInteger(), 0);

  ApiResponse reports = asOperator("GET", "/operator/reports");
  ASSERT_EQ(reports.status, 200);
  const json::Value& report = reports.body.find("reports")->items().at(0);
  EXPECT_EQ(report.find("reporter")->asString(), "alice");
  EXPECT_EQ(report.find("comment")->asString(), "<b>");
  EXPECT_EQ(report.find("reason")->asString(), "spam");
}

}  // namespace
}  // namespace sandbox
