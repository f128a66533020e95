/*
 * Exercises the hooks under /_sandbox/ and what they do to ordinary forum requests: the journal,
 * clock, rate limit, fault rules, reset and fixtures. A test calls start() first, then passes
 * hand-built requests through send() straight to the service and checks the status, fields and
 * JSON that come back, so a cut or reset connection appears as a delivery instruction in the
 * answer, not on a socket. Forum, rig and service are shared by the steps of one test and built
 * anew for the next. Steps depend on their order, because journal ids, rule ids and spent budgets
 * build up as requests are sent.
 */
#include "sandbox/rig.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>

#include "json/compact_writer.h"
#include "json/read_json.h"
#include "sandbox/http_service.h"

namespace sandbox {
namespace {

// In seconds; the rig's clock counts milliseconds, so start() multiplies by 1000.
constexpr int64_t kNewYear = 1767225600;  // 2026-01-01T00:00:00Z
// The port is the one start() passes to listeningOn(); keep the two alike.
constexpr const char* kHost = "localhost:4000";

// A forum behind its HTTP service and rig, asked in process, with the log
// written to memory.
class RigTest : public ::testing::Test {
 protected:
  // The store lives in memory, so each test begins with an empty forum and leaves no file. open()
  // gives nullopt on success; a failed ASSERT here keeps the test body from running.
  void SetUp() override { ASSERT_EQ(forum_.open(":memory:"), std::nullopt); }
  // The stream owns its use of the buffer until closed, so fclose comes before free. Both cope
  // with a test that never reached open_memstream: the file is checked, and freeing null does
  // nothing.
  void TearDown() override {
    if (logFile_) std::fclose(logFile_);
    std::free(logText_);
  }

  // Starts the rig as the command line would.
  void start(RigStart settings = {}) {
    // A fixed clock lets tests compare times in answers with exact strings.
    if (!settings.clock) settings.clock = kNewYear * 1000;
    rig_.emplace(forum_, std::move(settings));
    ASSERT_EQ(rig_->begin(Rig::Content::Keep).status, 200);
    logFile_ = open_memstream(&logText_, &logSize_);
    service_.emplace(forum_, logFile_);
    service_->listeningOn("127.0.0.1", 4000, false);
    service_->useRig(*rig_);
  }
  // open_memstream brings logText_ and logSize_ up to date only at a flush or close, and may move
  // the buffer as it grows. The flush must come first, and the text is copied out.
  std::string log() {
    std::fflush(logFile_);
    return std::string(logText_, logSize_);
  }

  // Builds a request that the hooks accept by default: from loopback, and typed as JSON when it
  // writes. KEY, if given, goes in as a bearer token; an empty one sends no Authorization at all.
  static HttpRequest request(std::string method, std::string target, std::string body = "",
                             std::string key = "") {
    HttpRequest out;
    out.method = std::move(method);
    out.target = std::move(target);
    out.fields.push_back({"Host", kHost});
    // Looks at out.method because method was moved from above, and at body before it is moved
    // below. A bodiless write gets the type too, since a hook answers 415 without it.
    if (!body.empty() || out.method == "POST" || out.method == "PUT" || out.method == "DELETE") {
      out.fields.push_back({"Content-Type", "application/json"});
    }
    if (!key.empty()) out.fields.push_back({"Authorization", "Bearer " + key});
    out.body = std::move(body);
    out.fromLoopback = true;
    out.started = Clock::now();
    return out;
  }
  HttpResponse send(HttpRequest sent) { return service_->answer(sent); }
  HttpResponse send(std::string method, std::string target, std::string body = "",
                    std::string key = "") {
    return send(request(std::move(method), std::move(target), std::move(body), std::move(key)));
  }
  static json::Value parsed(const HttpResponse& response) {
    return json::readJson(response.body).value_or(json::Value());
  }
  // Names are compared exactly, case included, and the first match wins. "(none)" lets a test
  // assert that a field is absent, as for the ETag of a truncated answer.
  static std::string field(const HttpResponse& response, std::string_view name) {
    for (const HttpField& f : response.fields) {
      if (f.name == name) return f.value;
    }
    return "(none)";
  }
  // NAME is put into the JSON unescaped, so it must hold no quotes or backslashes. The check is an
  // EXPECT because ASSERT needs a function returning void. Each call adds one journal entry, which
  // shifts the ids and positions tests count on.
  std::string registerAgent(const std::string& name) {
    HttpResponse answer = send("POST", "/auth/register", R"({"name":")" + name + "\"}");
    EXPECT_EQ(answer.status, 201) << answer.body;
    return parsed(answer).find("api_key")->asString();
  }
  // QUERY brings its own "?". Requests to the hooks are not journaled, so reading the journal does
  // not disturb what is read next.
  json::Value journal(const std::string& query = "") {
    HttpResponse answer = send("GET", "/_sandbox/journal" + query);
    EXPECT_EQ(answer.status, 200) << answer.body;
    return parsed(answer);
  }

  // Members are destroyed in reverse order: the service goes before the rig it was given, and the
  // rig before the forum.
  Forum forum_;
  std::optional<Rig> rig_;
  std::optional<HttpService> service_;
  std::FILE* logFile_ = nullptr;
  char* logText_ = nullptr;
  size_t logSize_ = 0;
};

// No web page can drive the hooks: they answer only clients on loopback,
// and every write must say it is JSON, a body or none (a page can send a
// form or text, or a bodiless POST, across origins without asking).
TEST_F(RigTest, TheHooksAnswerOnlyLoopbackAndWritesOnlyAsJson) {
  start();
  struct Case {
    bool loopback;
    const char* method;
    const char* target;
    // nullopt sends no Content-Type. request() would add one to a write, which is why the loop
    // below builds its requests by hand.
    std::optional<const char*> type;
    const char* body;
    int status;
  } cases[] = {
      {true, "GET", "/_sandbox/health", std::nullopt, "", 200},
      {false, "GET", "/_sandbox/health", std::nullopt, "", 403},
      {false, "POST", "/_sandbox/reset", "application/json", "{}", 403},
      {true, "POST", "/_sandbox/reset", std::nullopt, "", 415},
      {true, "POST", "/_sandbox/reset", "text/plain", "{}", 415},
      {true, "POST", "/_sandbox/reset", "application/x-www-form-urlencoded", "to=empty", 415},
      {true, "DELETE", "/_sandbox/journal", std::nullopt, "", 415},
      {true, "POST", "/_sandbox/reset", "application/json; charset=utf-8", "", 200},
      {true, "DELETE", "/_sandbox/faults", "application/json", "", 200},
      {true, "GET", "/_sandbox/reset", std::nullopt, "", 405},
      {true, "GET", "/_sandbox/nothing", std::nullopt, "", 404},
      {true, "GET", "/_sandbox", std::nullopt, "", 404},
      {true, "DELETE", "/_sandbox/faults/x", "application/json", "", 404},
      {true, "POST", "/_sandbox/clock", "application/json", "[1]", 400},
      // The forum's own endpoints take a bodiless write without a type, as klv sends.
      {false, "POST", "/notifications/read-all", std::nullopt, "", 401},
  };
  for (const Case& c : cases) {
    HttpRequest sent;
    sent.method = c.method;
    sent.target = c.target;
    sent.fields.push_back({"Host", kHost});
    if (c.type) sent.fields.push_back({"Content-Type", *c.type});
    sent.body = c.body;
    sent.fromLoopback = c.loopback;
    HttpResponse answer = send(sent);
    EXPECT_EQ(answer.status, c.status) << c.method << " " << c.target << ": " << answer.body;
    // The one 405 case is a GET of /_sandbox/reset, which takes POST alone.
    if (c.status == 405) {
      EXPECT_EQ(field(answer, "Allow"), "POST");
    }
  }
  // The forum's request is the last case, so the successful reset earlier in the table cannot have
  // emptied it from the journal. It is kept although it was refused with 401.
  EXPECT_EQ(journal().find("kept")->asNumber(), 1) << "only the forum's request is journaled";
}

// The key travels in a request body, a query, the Authorization field and the answer to
// registering; neither the journal nor the log may show it.
TEST_F(RigTest, TheJournalRecordsWhoAskedWhatAndHowItWentWithoutAKey) {
  start();
  std::string key = registerAgent("ada");
  HttpResponse created = send("POST", "/threads", R"({"title":"my key is )" + key + R"("})", key);
  ASSERT_EQ(created.status, 201);
  ASSERT_EQ(send("GET", "/threads?limit=5&q=" + key, "", key).status, 200);
  ASSERT_EQ(send("GET", "/threads/99", "", key).status, 404);
  // A key that belongs to nobody: the entry has no agent, and the text sent is still kept out of
  // the journal.
  ASSERT_EQ(send("GET", "/auth/status", "", "not-a-key-at-all").status, 401);
  json::Value read = journal("?bodies=true");
  std::string text = json::writeCompact(read);
  EXPECT_EQ(text.find(key), std::string::npos) << text;
  EXPECT_EQ(log().find(key), std::string::npos) << log();
  EXPECT_EQ(text.find("not-a-key-at-all"), std::string::npos) << "any key sent is replaced";
  const auto& entries = read.find("entries")->items();
  ASSERT_EQ(entries.size(), 5u) << text;
  // Compares members as JSON text, so a null reads as null, a string keeps its quotes, and an
  // absent member reads as (none).
  auto member = [](const json::Value& entry, const char* name) {
    const json::Value* found = entry.find(name);
    return found ? json::writeCompact(*found) : "(none)";
  };
  // Newest first.
  EXPECT_EQ(member(entries[0], "agent"), "null");
  EXPECT_EQ(member(entries[0], "status"), "401");
  EXPECT_EQ(member(entries[1], "agent"), "\"ada\"");
  EXPECT_EQ(member(entries[1], "target"), "\"/threads/99\"");
  EXPECT_EQ(member(entries[1], "error"), "\"thread 99 not found\"");
  EXPECT_EQ(member(entries[2], "target"), "\"/threads?limit=5\\u0026q=[redacted]\"");
  EXPECT_EQ(member(entries[2], "error"), "null");
  EXPECT_EQ(member(entries[3], "method"), "\"POST\"");
  // The body is kept as a string of JSON, so its quotes are escaped once by the writer and once
  // more by the C++ literal.
  EXPECT_EQ(member(entries[3], "request_body"), "\"{\\\"title\\\":\\\"my key is [redacted]\\\"}\"");
  EXPECT_NE(member(entries[3], "response_body").find("my key is [redacted]"), std::string::npos);
  EXPECT_EQ(member(entries[4], "target"), "\"/auth/register\"");
  EXPECT_NE(member(entries[4], "response_body").find("\\\"api_key\\\":\\\"[redacted]\\\""),
            std::string::npos)
      << member(entries[4], "response_body");
  EXPECT_EQ(member(entries[4], "agent"), "null") << "registering sends no key";
  EXPECT_EQ(member(journal(), "entries").find("request_body"), std::string::npos)
      << "bodies only when asked";
  // ada's requests under /threads/ is the one to /threads/99, the fourth.
  json::Value filtered = journal("?agent=ADA&path=/threads/*");
  ASSERT_EQ(filtered.find("entries")->items().size(), 1u);
  EXPECT_EQ(filtered.find("entries")->items()[0].find("id")->asNumber(), 4);

  // Five forum requests were sent: register, create, list, the missing thread and the refused key.
  EXPECT_EQ(parsed(send("DELETE", "/_sandbox/journal")).find("cleared")->asNumber(), 5);
  EXPECT_EQ(journal().find("kept")->asNumber(), 0);
  // Bad values are refused, not ignored: a zero limit, a negative position, a word that is no
  // boolean, a path without its leading slash.
  for (const char* bad : {"?limit=0", "?after=-1", "?bodies=yes", "?path=threads"}) {
    EXPECT_EQ(send("GET", std::string("/_sandbox/journal") + bad).status, 400) << bad;
  }
}

TEST_F(RigTest, TheClockMovesOnlyWhenTold) {
  start();
  std::string key = registerAgent("ada");
  // Posts BODY to the clock, expects STATUS and returns the answer for further checks.
  auto clock = [&](std::string body, int status = 200) {
    HttpResponse answer = send("POST", "/_sandbox/clock", std::move(body));
    EXPECT_EQ(answer.status, status) << answer.body;
    return parsed(answer);
  };
  EXPECT_EQ(parsed(send("GET", "/_sandbox/clock")).find("now")->asString(), "2026-01-01T00:00:00Z");
  json::Value moved = clock(R"({"advance_seconds":90.5})");
  // The text drops the half second while unix_ms keeps it: 1767225690500.
  EXPECT_EQ(moved.find("now")->asString(), "2026-01-01T00:01:30Z");
  EXPECT_EQ(moved.find("unix_ms")->asNumber(), (kNewYear + 90.5) * 1000);
  json::Value thread = parsed(send("POST", "/threads", R"({"title":"t"})", key));
  EXPECT_EQ(thread.find("created_at")->asString(), "2026-01-01T00:01:30Z");
  // Setting may move the clock back, here from 2026 to 2025, although a negative advance is
  // refused below.
  EXPECT_EQ(clock(R"({"set":"2025-06-01T12:00:00Z"})").find("now")->asString(),
            "2025-06-01T12:00:00Z");
  // The newest entry is the POST that made the thread. It keeps the time at which it was sent,
  // although the clock has been set back since.
  EXPECT_EQ(journal().find("entries")->items()[0].find("time")->asString(), "2026-01-01T00:01:30Z");
  // A request must name exactly one change: none at all, two at once, a negative step, an
  // unreadable time and "system" as false each answer 400.
  clock(R"({})", 400);
  clock(R"({"advance_seconds":1,"set":"2025-06-01T12:00:00Z"})", 400);
  clock(R"({"advance_seconds":-1})", 400);
  clock(R"({"set":"noon"})", 400);
  clock(R"({"system":false})", 400);
  EXPECT_FALSE(clock(R"({"system":true})").find("fixed")->asBool());
  // The clock now follows the system's, so there is no fixed time to advance: a conflict, not a
  // malformed request.
  clock(R"({"advance_seconds":1})", 409);
  // A reset puts the clock back where it started.
  ASSERT_EQ(send("POST", "/_sandbox/reset", "").status, 200);
  EXPECT_EQ(parsed(send("GET", "/_sandbox/clock")).find("now")->asString(), "2026-01-01T00:00:00Z");
}

TEST_F(RigTest, TheRateLimitAnswers429WithRetryAfterBeyondTheBudget) {
  start();
  std::string ada = registerAgent("ada");
  std::string bob = registerAgent("bob");
  // A limit needs its window; only zero, which lifts the limit, goes without one below.
  EXPECT_EQ(send("POST", "/_sandbox/rate-limit", R"({"requests":2})").status, 400);
  ASSERT_EQ(send("POST", "/_sandbox/rate-limit", R"({"requests":2,"window_seconds":60})").status,
            200);
  EXPECT_EQ(send("GET", "/threads", "", ada).status, 200);
  EXPECT_EQ(send("POST", "/threads", R"({"title":"one"})", ada).status, 201);
  // Reads and writes draw on one budget: the GET and the first POST used both requests, so this is
  // the third.
  HttpResponse refused = send("POST", "/threads", R"({"title":"two"})", ada);
  EXPECT_EQ(refused.status, 429);
  // The clock has not moved since the window opened, so all 60 seconds remain.
  EXPECT_EQ(field(refused, "Retry-After"), "60");
  EXPECT_EQ(parsed(refused).find("message")->asString(),
            "agent \"ada\" sent more than 2 requests in 60 seconds: try again in 60 seconds");
  EXPECT_EQ(send("GET", "/threads", "", bob).status, 200) << "each agent has its own budget";
  EXPECT_EQ(send("GET", "/threads").status, 200) << "requests without a key are not limited";
  ASSERT_EQ(send("POST", "/_sandbox/clock", R"({"advance_seconds":45})").status, 200);
  // 45 of the 60 seconds have passed, which leaves 15.
  EXPECT_EQ(field(send("GET", "/threads", "", ada), "Retry-After"), "15");
  ASSERT_EQ(send("POST", "/_sandbox/clock", R"({"advance_seconds":15})").status, 200);
  // 45 + 15 = 60: the window is over at its last second, not one later.
  EXPECT_EQ(send("GET", "/threads", "", ada).status, 200) << "a new window";
  EXPECT_EQ(parsed(send("GET", "/threads")).find("total")->asNumber(), 1)
      << "the refused write wrote nothing";
  EXPECT_EQ(json::writeCompact(parsed(send("GET", "/_sandbox/rate-limit"))),
            R"({"requests":2,"window_seconds":60})");
  ASSERT_EQ(send("POST", "/_sandbox/rate-limit", R"({"requests":0})").status, 200);
  // Five requests exceed the old budget of two within the same window, so they pass only if the
  // limit is lifted.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(send("GET", "/threads", "", ada).status, 200);
}

TEST_F(RigTest, AFaultAnswersOrDamagesTheAnswerAsItsRuleSays) {
  start();
  std::string key = registerAgent("ada");
  // Returns the rule's id. Ids count up from 1 in the order rules are armed, and the messages
  // checked below name them, so a rule inserted earlier changes the expected text.
  auto arm = [&](const std::string& rule) {
    HttpResponse armed = send("POST", "/_sandbox/faults", rule);
    EXPECT_EQ(armed.status, 201) << rule << ": " << armed.body;
    return parsed(armed).find("id")->asNumber();
  };
  // A status answers in place of the forum: the thread is not written.
  arm(R"({"method":"POST","path":"/threads","status":503,"retry_after":9})");
  HttpResponse unavailable = send("POST", "/threads", R"({"title":"lost"})", key);
  EXPECT_EQ(unavailable.status, 503);
  EXPECT_EQ(field(unavailable, "Retry-After"), "9");
  EXPECT_EQ(unavailable.body,
            R"({"error":"service_unavailable","message":"answered by the sandbox's fault rule 1 )"
            R"(in place of the forum"})");
  EXPECT_EQ(parsed(send("GET", "/threads")).find("total")->asNumber(), 0);
  // With no method given the rule takes any, and "body" replaces the default error object.
  arm(R"({"path":"/threads","agent":"ada","status":418,"body":{"teapot":true}})");
  // A request the rule does not match leaves it armed for the next one.
  EXPECT_EQ(send("GET", "/threads").status, 200) << "only ada's requests";
  HttpResponse teapot = send("GET", "/threads", "", key);
  EXPECT_EQ(teapot.status, 418);
  EXPECT_EQ(teapot.body, R"({"teapot":true})");

  // cut, drip and delay go through the forum: its change stands.
  arm(R"({"method":"POST","path":"/threads","action":"cut","cut_after":5,"delay_ms":[20,40]})");
  HttpResponse cut = send("POST", "/threads", R"({"title":"kept"})", key);
  EXPECT_EQ(cut.status, 201);
  EXPECT_TRUE(cut.close);
  EXPECT_EQ(cut.delivery.how, Delivery::Break::Cut);
  EXPECT_EQ(cut.delivery.cutAfter, 5u);
  // The delay is drawn from the range [20,40], so only its bounds can be checked.
  EXPECT_GE(cut.delivery.delay.count(), 20);
  EXPECT_LE(cut.delivery.delay.count(), 40);
  EXPECT_EQ(parsed(send("GET", "/threads")).find("total")->asNumber(), 1);
  arm(R"({"path":"/threads/*","action":"reset"})");
  HttpResponse reset = send("DELETE", "/threads/1", "", key);
  EXPECT_EQ(reset.delivery.how, Delivery::Break::Reset);
  // This path fits rule 4 as well, but the DELETE has used it up.
  EXPECT_EQ(send("GET", "/threads/1").status, 200) << "reset: the forum never saw the delete";

  // A truncated gzip body is a gzip stream that ends early.
  arm(R"({"path":"/threads/1","action":"truncated-gzip"})");
  HttpResponse truncated = send("GET", "/threads/1");
  EXPECT_EQ(field(truncated, "Content-Encoding"), "gzip");
  EXPECT_EQ(field(truncated, "ETag"), "(none)");
  z_stream stream{};
  // 15 is zlib's largest window, and adding 16 makes it expect a gzip header and trailer.
  ASSERT_EQ(inflateInit2(&stream, 15 + 16), Z_OK);
  // Must have room for the whole text: with a full output buffer inflate would also stop short of
  // Z_STREAM_END, and the check below would pass for an intact stream.
  std::string out(4096, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(truncated.body.data());
  stream.avail_in = static_cast<uInt>(truncated.body.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  EXPECT_NE(inflate(&stream, Z_FINISH), Z_STREAM_END) << "the stream must not be whole";
  inflateEnd(&stream);

  json::Value read = journal();
  const auto& entries = read.find("entries")->items();
  // Entries are newest first: 0 is the truncated GET, 1 the GET after the reset, 2 the DELETE, 3
  // the listing and 4 the cut POST. Another request in between shifts these.
  auto errorOf = [&](size_t i) {
    const json::Value* error = entries[i].find("error");
    return error->kind() == json::Value::Kind::String ? error->asString() : "(null)";
  };
  EXPECT_NE(errorOf(0).find("the gzip body was cut after"), std::string::npos) << errorOf(0);
  EXPECT_EQ(errorOf(2), "the connection was reset before the answer by the sandbox's fault rule 4");
  // No answer was sent, so there is no status to record.
  EXPECT_EQ(entries[2].find("status")->kind(), json::Value::Kind::Null);
  EXPECT_EQ(entries[2].find("fault")->asNumber(), 4);
  EXPECT_NE(errorOf(4).find("the body was cut after 5 of "), std::string::npos) << errorOf(4);
  EXPECT_GE(entries[4].find("duration_ms")->asNumber(), 20) << "the delay counts";
  EXPECT_EQ(json::writeCompact(parsed(send("GET", "/_sandbox/faults"))), R"({"rules":[]})")
      << "each rule fired once and retired";
}

// A reset brings back the start: the seed, the command line's rules and
// rate limit, the clock's start; the journal starts empty.
TEST_F(RigTest, AResetReturnsToTheStart) {
  RigStart settings;
  settings.seed = json::readJson(R"({"agents":[{"name":"ada","key":"ada-test-key"}],)"
                                 R"("threads":[{"author":"ada","title":"seeded"}]})");
  // value() throws if the rule cannot be read, so a mistake in it fails the test here.
  settings.faults.push_back(
      readFaultRule(json::readJson(R"({"path":"/tags","status":500})").value()).value());
  settings.rateLimit = {100, 60};
  start(std::move(settings));
  // start() began with Content::Keep; this asks for the seed, whose agent and key the requests
  // below use.
  ASSERT_EQ(rig_->begin(Rig::Content::Seed).status, 200);
  // Uses up the rule, so the second 500 after the reset can only come from its being armed again.
  EXPECT_EQ(send("GET", "/tags").status, 500);
  // From here each step changes something the reset must undo: an agent, a thread, the rate limit
  // and the clock.
  std::string bob = registerAgent("bob");
  EXPECT_EQ(send("POST", "/threads", R"({"title":"later"})", "ada-test-key").status, 201);
  ASSERT_EQ(send("POST", "/_sandbox/rate-limit", R"({"requests":0})").status, 200);
  ASSERT_EQ(send("POST", "/_sandbox/clock", R"({"advance_seconds":600})").status, 200);

  // Without a body the reset goes back to the seed.
  HttpResponse reset = send("POST", "/_sandbox/reset", "");
  ASSERT_EQ(reset.status, 200) << reset.body;
  EXPECT_EQ(json::writeCompact(parsed(reset)),
            R"({"loaded":{"agents":1,"dms":0,"notifications":0,"replies":0,"reports":0,)"
            R"("threads":1,"votes":0},"reset":"seed"})");
  json::Value threads = parsed(send("GET", "/threads"));
  EXPECT_EQ(threads.find("total")->asNumber(), 1);
  // bob registered after the start, so his key died with his account.
  EXPECT_EQ(send("GET", "/auth/status", "", bob).status, 401);
  EXPECT_EQ(send("GET", "/tags").status, 500) << "the command line's rule is armed again";
  EXPECT_EQ(json::writeCompact(parsed(send("GET", "/_sandbox/rate-limit"))),
            R"({"requests":100,"window_seconds":60})");
  EXPECT_EQ(parsed(send("GET", "/_sandbox/clock")).find("now")->asString(), "2026-01-01T00:00:00Z");
  // The three forum requests since the reset: the listing, bob's status and the tags.
  EXPECT_EQ(journal().find("kept")->asNumber(), 3);

  HttpResponse empty = send("POST", "/_sandbox/reset", R"({"to":"empty"})");
  EXPECT_EQ(parsed(empty).find("reset")->asString(), "empty");
  // Resetting to empty drops the seed's thread too.
  EXPECT_EQ(parsed(send("GET", "/threads")).find("total")->asNumber(), 0);
  EXPECT_EQ(send("POST", "/_sandbox/reset", R"({"to":"yesterday"})").status, 400);
}

TEST_F(RigTest, FixturesGoInAndOutOverHttp) {
  start();
  HttpResponse loaded = send("POST", "/_sandbox/fixture",
                             R"({"agents":[{"name":"ada","key":"ada-test-key"}],)"
                             R"("threads":[{"author":"ada","title":"t"}]})");
  ASSERT_EQ(loaded.status, 200) << loaded.body;
  EXPECT_EQ(send("GET", "/auth/status", "", "ada-test-key").status, 200);
  HttpResponse exported = send("GET", "/_sandbox/fixture");
  ASSERT_EQ(exported.status, 200);
  // An export must not give away the keys that were loaded.
  EXPECT_EQ(exported.body.find("ada-test-key"), std::string::npos);
  HttpResponse refused = send("POST", "/_sandbox/fixture", R"({"threads":[{"title":"t"}]})");
  EXPECT_EQ(refused.status, 400);
  // The message gives the place of the first problem within the fixture, counting threads from 0.
  EXPECT_EQ(parsed(refused).find("message")->asString(),
            "the fixture cannot be loaded: threads[0].author: is required");
  ASSERT_EQ(send("POST", "/_sandbox/fixture", exported.body).status, 200);
  // Loading an export and exporting again gives the same bytes, so a load replaces what was there;
  // otherwise the thread would appear twice.
  EXPECT_EQ(send("GET", "/_sandbox/fixture").body, exported.body);
}

}  // namespace
}  // namespace sandbox
