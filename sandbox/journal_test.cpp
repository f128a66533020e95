/*
 * Exercises Journal by itself, with entries built by hand and no forum or service behind them.
 * Entries are recorded, read back through queries, and compared by number or as compact JSON. The
 * numbers follow the order of the record calls, so the expected lists depend on that order.
 */
#include "sandbox/journal.h"

#include <gtest/gtest.h>

#include "json/compact_writer.h"

namespace sandbox {
namespace {

// The fixed time is 2026-01-01T00:00:00Z, which the JSON test below expects to see.
JournalEntry entry(std::string agent, std::string method, std::string target, int status) {
  JournalEntry out;
  out.time = 1767225600;
  out.agent = std::move(agent);
  out.method = std::move(method);
  out.target = std::move(target);
  out.status = status;
  return out;
}

std::vector<int64_t> ids(const json::Value& read) {
  std::vector<int64_t> out;
  for (const json::Value& item : read.find("entries")->items()) {
    out.push_back(item.find("id")->asInteger());
  }
  return out;
}

TEST(Journal, KeepsTheLastRequestsNewestFirstAndFiltersThem) {
  // Five records into four places push out number 1, so "ada" later finds only 5 and 2.
  Journal journal(4);
  journal.record(entry("ada", "GET", "/threads?limit=5", 200));        // 1, dropped when full
  journal.record(entry("Ada", "POST", "/threads", 201));               // 2
  journal.record(entry("", "GET", "/environments", 200));              // 3
  journal.record(entry("bob", "POST", "/threads/2/replies", 404));     // 4
  journal.record(entry("ada", "GET", "/threads/2/replies?x=1", 200));  // 5
  EXPECT_EQ(ids(journal.read({})), (std::vector<int64_t>{5, 4, 3, 2}));
  // Fields a case leaves out keep their defaults and filter nothing. "*" stands for the 2 in
  // "/threads/2/replies", while "/threads**" covers both "/threads" and the paths below it.
  struct Case {
    JournalQuery query;
    std::vector<int64_t> ids;
  } cases[] = {
      {{.agent = "ADA"}, {5, 2}},
      {{.path = "/threads"}, {2}},
      {{.path = "/threads/*/replies"}, {5, 4}},  // the query is not part of the path
      {{.path = "/threads**", .method = "POST"}, {4, 2}},
      {{.after = 3}, {5, 4}},
      {{.limit = 1}, {5}},
      {{.agent = "carol"}, {}},
  };
  for (const Case& c : cases) {
    json::Value read = journal.read(c.query);
    EXPECT_EQ(ids(read), c.ids) << json::writeCompact(read);
    // "matched" equals the number of entries returned only if the limit cut nothing off. The case
    // with limit 1 is skipped here, since all four entries match it.
    if (c.query.limit > c.ids.size()) {
      EXPECT_EQ(read.find("matched")->asInteger(), static_cast<int64_t>(c.ids.size()));
    }
  }
  json::Value all = journal.read({.limit = 2});
  EXPECT_EQ(all.find("matched")->asInteger(), 4) << "matched counts beyond the limit";
  EXPECT_EQ(all.find("kept")->asInteger(), 4);
  EXPECT_EQ(all.find("last_id")->asInteger(), 5);

  EXPECT_EQ(journal.clear(), 4u);
  journal.record(entry("ada", "GET", "/tags", 200));
  EXPECT_EQ(ids(journal.read({})), (std::vector<int64_t>{6})) << "numbers go on after a clear";
}

TEST(Journal, AnEntryShowsWhatHappenedAndItsBodiesOnlyWhenAsked) {
  Journal journal(10);
  JournalEntry broken = entry("", "GET", "/threads", 0);
  // entry() always sets a status, so it is removed again to stand for a broken connection and must
  // read as null.
  broken.status.reset();
  broken.error = "the connection was reset";
  broken.fault = 3;
  broken.durationMs = 12.345;
  broken.requestBody = "{}";
  journal.record(broken);
  json::Value plain = journal.read({});
  EXPECT_EQ(json::writeCompact(plain.find("entries")->items()[0]),
            R"({"agent":null,"duration_ms":12.3,"error":"the connection was reset","fault":3,)"
            R"("id":1,"method":"GET","status":null,"target":"/threads",)"
            R"("time":"2026-01-01T00:00:00Z"})");
  // Kept in a variable because "shown" refers into it. An unset response body reads as an empty
  // string, not null as a missing agent does.
  json::Value withBodies = journal.read({.bodies = true});
  const json::Value& shown = withBodies.find("entries")->items()[0];
  EXPECT_EQ(shown.find("request_body")->asString(), "{}");
  EXPECT_EQ(shown.find("response_body")->asString(), "");
  EXPECT_FALSE(shown.find("request_body_cut")->asBool());
}

TEST(Journal, LongBodiesAreCutOnACharacter) {
  bool cut = false;
  EXPECT_EQ(Journal::keptBody("short", cut), "short");
  EXPECT_FALSE(cut);
  // A body of exactly the limit is whole; cutting starts one byte later.
  std::string exact(Journal::kMaxBodyBytes, 'x');
  EXPECT_EQ(Journal::keptBody(exact, cut).size(), Journal::kMaxBodyBytes);
  EXPECT_FALSE(cut);
  // A three-byte character straddles the limit: it is left out whole.
  std::string straddling = std::string(Journal::kMaxBodyBytes - 1, 'x') + "\xe2\x82\xac" + "tail";
  // The character begins at byte 16383, the last one within the limit, and its second byte is
  // where the cut would fall. Stepping back to its start leaves just the 16383 x's.
  std::string kept = Journal::keptBody(straddling, cut);
  EXPECT_TRUE(cut);
  EXPECT_EQ(kept, std::string(Journal::kMaxBodyBytes - 1, 'x'));
}

TEST(Journal, NoCapacityKeepsNothing) {
  // With no capacity, record returns at once, and reading still gives a well-formed answer.
  Journal journal(0);
  journal.record(entry("ada", "GET", "/", 200));
  EXPECT_EQ(journal.read({}).find("kept")->asInteger(), 0);
}

}  // namespace
}  // namespace sandbox
