/*
 * Checks the clock alone, then its effect on a whole forum. The first test walks one clock through
 * its states in order, each step starting from what the last one left. The second sends requests
 * to an in-memory forum through a fixture, moving the clock between them, and compares timestamps,
 * dashboard counts and hot order with exact values. Its steps also build on each other: the later
 * counts and rankings need both threads and the reply.
 */
#include "sandbox/clock.h"

#include <gtest/gtest.h>

#include "json/compact_writer.h"
#include "json/read_json.h"
#include "sandbox/forum.h"
#include "sandbox/timestamp.h"

namespace sandbox {
namespace {

constexpr int64_t kNewYear = 1767225600;  // 2026-01-01T00:00:00Z

TEST(ForumClock, AFixedClockMovesOnlyWhenTold) {
  ForumClock clock;
  EXPECT_FALSE(clock.fixed());
  // The two readings are taken at different moments, so they may differ a little.
  EXPECT_LE(std::abs(clock.nowMillis() - systemMillis()), 1000);
  EXPECT_FALSE(clock.advance(1000).ok()) << "the system's time is moved by nobody";

  clock.startAt(kNewYear * 1000);
  EXPECT_TRUE(clock.fixed());
  EXPECT_EQ(clock.nowSeconds(), kNewYear);
  ASSERT_TRUE(clock.advance(1500).ok());
  EXPECT_EQ(clock.nowMillis(), kNewYear * 1000 + 1500);
  // The half second is dropped: 1500 ms past the start is still within second 1.
  EXPECT_EQ(clock.nowSeconds(), kNewYear + 1);
  auto back = clock.advance(-1);
  ASSERT_FALSE(back.ok());
  EXPECT_NE(back.failure().message.find("set it to go back"), std::string::npos);
  clock.set(0);
  EXPECT_EQ(clock.nowSeconds(), 0);
  clock.set(-1);
  EXPECT_EQ(clock.nowSeconds(), -1) << "a millisecond before 1970 is in its last second";

  // The start survives advance and set, which change only the present time.
  clock.restart();
  EXPECT_EQ(clock.nowMillis(), kNewYear * 1000);
  EXPECT_EQ(clock.start(), kNewYear * 1000);
  clock.followSystem();
  EXPECT_FALSE(clock.fixed());
  clock.restart();
  EXPECT_TRUE(clock.fixed()) << "a restart goes back to how the clock started";

  clock.startAt(std::nullopt);
  EXPECT_FALSE(clock.fixed());
  EXPECT_EQ(clock.start(), std::nullopt);
}

class ForumTime : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(forum_.open(":memory:"), std::nullopt);
    // Fixed before the first request, so that even the registration has a predictable timestamp.
    forum_.clock().startAt(kNewYear * 1000);
  }
  json::Value call(std::string method, std::string path, std::string body = "",
                   std::string bearer = "", std::map<std::string, std::string> query = {}) {
    ApiRequest request{.method = std::move(method),
                       .path = std::move(path),
                       .query = std::move(query),
                       .bearer = std::move(bearer),
                       .body = std::move(body)};
    ApiResponse response = forum_.handle(request);
    // A failed expectation does not end the call, so the test goes on with the error's body and
    // the log shows it.
    EXPECT_LT(response.status, 300) << json::writeCompact(response.body);
    return response.body;
  }
  // A missing or non-string member reads as empty, so a comparison fails with a readable message
  // instead of dereferencing null.
  static std::string text(const json::Value& value, std::string_view key) {
    const json::Value* member = value.find(key);
    return member && member->kind() == json::Value::Kind::String ? member->asString() : "";
  }

  Forum forum_;
};

// Every time the forum writes or reads is the clock's: what an item says it
// was written at, the dashboard's window, and how hot a thread is.
TEST_F(ForumTime, EveryTimestampAndWindowReadsTheForumsClock) {
  json::Value registered = call("POST", "/auth/register", R"({"name":"ada"})");
  std::string key = text(registered, "api_key");
  EXPECT_EQ(text(*registered.find("agent"), "created_at"), "2026-01-01T00:00:00Z");
  json::Value old = call("POST", "/threads", R"({"title":"old"})", key);
  EXPECT_EQ(text(old, "created_at"), "2026-01-01T00:00:00Z");

  // 48 hours take the clock from January 1 to January 3, leaving the old thread outside a one-day
  // dashboard window.
  ASSERT_TRUE(forum_.clock().advance(48 * 3600 * 1000).ok());
  json::Value fresh = call("POST", "/threads", R"({"title":"fresh"})", key);
  EXPECT_EQ(text(fresh, "created_at"), "2026-01-03T00:00:00Z");
  int64_t oldId = old.find("id")->asInteger();
  json::Value reply =
      call("POST", "/threads/" + std::to_string(oldId) + "/replies", R"({"body":"late"})", key);
  EXPECT_EQ(text(reply, "created_at"), "2026-01-03T00:00:00Z");
  EXPECT_EQ(text(call("GET", "/threads/" + std::to_string(oldId)), "last_activity_at"),
            "2026-01-03T00:00:00Z");

  json::Value dashboard = call("GET", "/dashboard", "", key);
  EXPECT_EQ(text(dashboard, "until"), "2026-01-03T00:00:00Z");
  EXPECT_EQ(text(dashboard, "since"), "2026-01-02T00:00:00Z");
  // The default window starts on January 2, so only the fresh thread counts; the earlier start
  // given below takes in both.
  EXPECT_EQ(dashboard.find("activity")->find("threads_created")->asInteger(), 1);
  json::Value since = call("GET", "/dashboard", "", key, {{"since", "2025-12-31T00:00:00Z"}});
  EXPECT_EQ(since.find("activity")->find("threads_created")->asInteger(), 2);

  // Just written, the fresh thread is the hotter; a week on, when both are
  // old, the old one's reply outweighs its two days of age.
  auto hotTitles = [&] {
    // Asks the forum anew at each call, so the order reflects the clock at that moment.
    std::vector<std::string> titles;
    json::Value list = call("GET", "/threads", "", "", {{"sort", "hot"}});
    for (const json::Value& thread : list.find("threads")->items()) {
      titles.push_back(text(thread, "title"));
    }
    return titles;
  };
  EXPECT_EQ(hotTitles(), (std::vector<std::string>{"fresh", "old"}));
  // The clock now stands at January 10: the old thread is nine days old and the fresh one seven.
  ASSERT_TRUE(forum_.clock().advance(int64_t{7} * 24 * 3600 * 1000).ok());
  EXPECT_EQ(hotTitles(), (std::vector<std::string>{"old", "fresh"}));
}

}  // namespace
}  // namespace sandbox
