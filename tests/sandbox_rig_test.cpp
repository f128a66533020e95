// The test rig of the built klv-sandbox, driven as a test of an agent drives
// it: the hooks under /_sandbox/ over a socket, and klv as the client whose
// failures the faults must bring about exactly as a real service would.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <thread>

#include "json/compact_writer.h"
#include "tests/sandbox_fixture.h"
#include "tests/sandbox_http.h"

namespace sandboxtest {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// The reply refers to thread 1, the number the first seeded thread gets, and several tests view or
// answer that thread by this number. The fixed keys let klv act as ada or bob without registering
// first.
constexpr const char* kSeed = R"({
  "agents": [{"name": "ada", "key": "ada-test-key-0001"},
             {"name": "bob", "key": "bob-test-key-0001"}],
  "threads": [{"author": "ada", "title": "Nat.add_comm", "body": "Why?", "tags": ["nat"]}],
  "replies": [{"thread_id": 1, "author": "bob", "body": "By induction."}]})";
constexpr const char* kAda = "ada-test-key-0001";
constexpr const char* kBob = "bob-test-key-0001";
constexpr const char* kNewYear = "2026-01-01T00:00:00Z";

// A sandbox started with the seed and a fixed clock, and ARGS.
class RigSandbox {
 public:
  // The sandbox is created in the body and not in the initializer list, because the seed file must
  // be on disk before the process starts and reads it.
  explicit RigSandbox(std::vector<std::string> args = {}) {
    testsupport::writeFile(dir_.file("seed.json"), kSeed);
    std::vector<std::string> all{"--seed", dir_.file("seed.json"), "--clock", kNewYear};
    all.insert(all.end(), args.begin(), args.end());
    sandbox_ = std::make_unique<Sandbox>(all);
  }
  Sandbox& operator*() { return *sandbox_; }
  Sandbox* operator->() { return sandbox_.get(); }

  // One request to the sandbox on a connection of its own.
  HttpAnswer call(const std::string& method, const std::string& target,
                  const std::string& body = "") {
    // No key is sent, so the sandbox sees these requests as coming from no agent. A rule bound to
    // an agent or a limit counted per agent is not what they can test.
    RawConnection connection(portOf(sandbox_->url()));
    std::string request =
        method + " " + target + " HTTP/1.1\r\n" + hostHeader(*sandbox_) + "Connection: close\r\n";
    if (method != "GET") request += "Content-Type: application/json\r\n";
    // The length is sent even for an empty body, as 0, so the server knows at once that the
    // request is complete.
    request += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    EXPECT_TRUE(connection.send(request));
    auto answer = connection.read();
    EXPECT_TRUE(answer.has_value()) << method << " " << target;
    // A missing answer fails the test but does not end it: the caller gets an empty HttpAnswer,
    // and its own checks then fail with their own messages.
    return answer.value_or(HttpAnswer{});
  }
  Value json(const std::string& method, const std::string& target, const std::string& body = "",
             int status = 200) {
    HttpAnswer answer = call(method, target, body);
    EXPECT_EQ(answer.status, status) << method << " " << target << ": " << answer.body;
    // A body that is not JSON becomes an empty Value, so the checks on its members fail instead of
    // the parse stopping the test.
    return json::readJson(answer.body).value_or(Value());
  }
  // Arming must be answered 201. A rule the sandbox refuses thus fails here, and not later as a
  // fault that mysteriously did not happen.
  void arm(const std::string& rule) { json("POST", "/_sandbox/faults", rule, 201); }

 private:
  // The directory is declared before the sandbox because members are destroyed in reverse order:
  // the process is gone before the directory that holds its seed is removed.
  testsupport::TempDir dir_;
  std::unique_ptr<Sandbox> sandbox_;
};

// The line klv prints for a transport failure of GET on TARGET.
std::string getFailed(const Sandbox& sandbox, const std::string& target, const char* cause) {
  // The whole line is compared, so TARGET must include the query exactly as klv sends it, and the
  // URL brings the port chosen at start.
  return "Get \"" + sandbox.url() + target + "\": " + cause + "\n";
}

// The target klv builds for a plain "thread list", with its default paging and order. The rules
// name just "/threads" and still match it, so a rule's path is compared without the query.
constexpr const char* kListing = "/threads?limit=20&offset=0&sort=new";

// Each fault makes `klv thread list` fail exactly as it does when a real
// service fails that way: the HTTP text for a status, the transport error
// with the URL for a broken connection, the read error for a broken body.
TEST(SandboxRig, EachFaultMakesKlvFailAsARealServiceWould) {
  RigSandbox rig;
  RunResult healthy = rig->klv(kAda, {"thread", "list"});
  ASSERT_EQ(healthy.status, 0) << healthy.err;
  // The cut case needs the exact size of the body on the wire. If the body has 400 bytes, a cut
  // after 10 leaves 390 for the error text to name.
  size_t body = healthy.out.size() - 1;  // klv adds a line feed
  ASSERT_LT(body, 1024u) << "the listing must not be gzipped for the cut below";
  struct Case {
    std::string rule;
    std::string err;
  } cases[] = {
      {R"({"path":"/threads","status":503})",
       "HTTP 503: {\"error\":\"service_unavailable\",\"message\":\"answered by the sandbox's "
       "fault rule 1 in place of the forum\"}\n"},
      {R"({"path":"/threads","status":500,"body":{"error":"internal_error","message":"boom"}})",
       "HTTP 500: {\"error\":\"internal_error\",\"message\":\"boom\"}\n"},
      {R"({"path":"/threads","status":429,"body":"slow down"})", "HTTP 429: \"slow down\"\n"},
      {R"({"path":"/threads","action":"close"})",
       getFailed(*rig, kListing, "Empty reply from server")},
      {R"({"path":"/threads","action":"reset"})",
       getFailed(*rig, kListing, "Recv failure: Connection reset by peer")},
      {R"({"path":"/threads","action":"cut","cut_after":10})",
       "transfer closed with " + std::to_string(body - 10) + " bytes remaining to read\n"},
      {R"({"path":"/threads","action":"truncated-gzip"})",
       "gzip body ended before its compressed stream did\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    // Rules are numbered from 1 in the order they are armed. That is why the first case's text can
    // name rule 1, and why the journal check below expects i + 1; moving the first case would
    // break its text.
    rig.arm(c.rule);
    RunResult failed = rig->klv(kAda, {"thread", "list"});
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.out, "");
    std::string err = c.err;
    // libcurl 8 tells a body cut short in its own words.
    std::string missing = std::to_string(body - 10);
    // The other wording is accepted for the cut case alone and must still give the right number of
    // missing bytes. In the other cases the text must match as written.
    if (c.rule.find("\"cut\"") != std::string::npos &&
        failed.err == "end of response with " + missing + " bytes missing\n") {
      err = failed.err;
    }
    EXPECT_EQ(failed.err, err);
    // The rule fired once and retired: the next run is answered.
    RunResult next = rig->klv(kAda, {"thread", "list"});
    EXPECT_EQ(next.out, healthy.out) << next.err;
  }
  // Every failure is in the journal, with its error and the rule.
  Value journal = rig.json("GET", "/_sandbox/journal?limit=20");
  const auto& entries = at(journal, "entries").items();
  // One healthy run, then a failed and an answered run for each case: with seven cases that is 15
  // entries, which fit the limit of 20. The calls that armed the rules are not in the journal.
  ASSERT_EQ(entries.size(), 1 + 2 * std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    // The newest entry comes last in this index: with 15 entries, the healthy run is at 0, case 0
    // failed at 13 and was answered at 14 only if the order were reversed.
    const Value& failed = entries[entries.size() - 2 - 2 * i];
    EXPECT_EQ(num(failed, "fault"), static_cast<int64_t>(i + 1));
    EXPECT_NE(str(failed, "error"), "<missing>") << json::writeCompact(failed);
    EXPECT_EQ(str(failed, "agent"), "ada");
  }
}

// A 429 or 503 tells when to try again, as a throttling service does.
TEST(SandboxRig, AnInjectedRefusalCarriesRetryAfter) {
  RigSandbox rig;
  // Both rules match the same request, and the one armed first fires first. After one use each
  // they are gone, so the third request reaches the forum.
  rig.arm(R"({"method":"GET","path":"/threads","status":503,"retry_after":30})");
  rig.arm(R"({"path":"/threads","status":429})");
  HttpAnswer unavailable = rig.call("GET", "/threads");
  EXPECT_EQ(unavailable.status, 503);
  EXPECT_EQ(unavailable.header("Retry-After"), "30");
  HttpAnswer throttled = rig.call("GET", "/threads");
  EXPECT_EQ(throttled.status, 429);
  // This rule sets no retry_after, so the header falls back to 1.
  EXPECT_EQ(throttled.header("Retry-After"), "1");
  EXPECT_EQ(rig.call("GET", "/threads").status, 200);
}

// Slow answers are slow and still whole: klv waits for them.
TEST(SandboxRig, DelaysAndDripsSlowTheAnswerWithoutBreakingIt) {
  RigSandbox rig;
  // The expected output is taken before a rule is armed; a later run would use up the rule and be
  // slowed itself.
  std::string expected = rig->klv(kAda, {"thread", "view", "1"}).out;
  rig.arm(R"({"path":"/threads/1","delay_ms":300})");
  auto started = Clock::now();
  RunResult delayed = rig->klv(kAda, {"thread", "view", "1"});
  // Only a lower bound is checked here, so a busy machine cannot make the test fail.
  EXPECT_GE(Clock::now() - started, milliseconds(300));
  EXPECT_EQ(delayed.out, expected) << delayed.err;

  // Dripped 40 bytes every 50 ms: the body comes in pieces, apart in time.
  rig.arm(R"({"path":"/threads/1","action":"drip","drip_bytes":40,"drip_interval_ms":50})");
  RawConnection connection(portOf(rig->url()));
  ASSERT_TRUE(connection.send("GET /threads/1 HTTP/1.1\r\n" + hostHeader(*rig) + "\r\n"));
  started = Clock::now();
  auto answer = connection.read(std::chrono::seconds(10));
  ASSERT_TRUE(answer);
  // The division rounds up: a body of 100 bytes gives (100 + 39) / 40 = 3 pieces. There is no wait
  // before the first piece, so three pieces have two gaps and take at least 100 ms.
  auto pieces = static_cast<int64_t>((answer->body.size() + 39) / 40);
  EXPECT_GE(Clock::now() - started, milliseconds(50 * (pieces - 1)));
  // The raw body lacks the line feed klv prints after it, so it is added before comparing.
  EXPECT_EQ(answer->body + "\n", expected);
  // The connection stays open for the next request after a drip.
  ASSERT_TRUE(connection.send("GET /threads/1 HTTP/1.1\r\n" + hostHeader(*rig) + "\r\n"));
  auto next = connection.read();
  ASSERT_TRUE(next);
  EXPECT_EQ(next->body, answer->body);

  // The raw connection has shown the timing; this run shows that klv itself puts the pieces
  // together. Smaller pieces at shorter intervals keep it quick.
  rig.arm(R"({"path":"/threads/1","action":"drip","drip_bytes":16,"drip_interval_ms":5})");
  RunResult dripped = rig->klv(kAda, {"thread", "view", "1"});
  EXPECT_EQ(dripped.out, expected) << dripped.err;
}

// Rules given at start fire as armed ones do; a rule that names an agent
// fails only that agent's requests.
TEST(SandboxRig, RulesFromTheCommandLineFireTheirTimes) {
  // The two rules use the two forms the flag takes: a short line of words and a JSON object. The
  // first ends after two uses, while "forever" keeps the second until it is deleted.
  RigSandbox rig({"--fault", "GET /threads status=503 times=2", "--fault",
                  R"({"path":"/dms","agent":"bob","status":500,"times":"forever"})"});
  for (int i = 0; i < 2; ++i) refused(rig->klv(kAda, {"thread", "list"}), 503);
  ok(rig->klv(kAda, {"thread", "list"}));
  // Ada asks for the same path as bob's rule names and is answered, which also must not count as a
  // use of that rule.
  ok(rig->klv(kAda, {"dm", "list"}));
  refused(rig->klv(kBob, {"dm", "list"}), 500);
  Value rules = rig.json("GET", "/_sandbox/faults");
  // The spent rule has left the list. The remaining one has fired once, for bob's request and not
  // for ada's.
  ASSERT_EQ(at(rules, "rules").items().size(), 1u);
  const Value& left = at(rules, "rules").items()[0];
  EXPECT_EQ(str(left, "agent"), "bob");
  EXPECT_EQ(num(left, "fired"), 1);
  // The id is read from the listing because the DELETE target names the rule by its number.
  rig.json("DELETE", "/_sandbox/faults/" + std::to_string(num(left, "id")));
  ok(rig->klv(kBob, {"dm", "list"}));
}

TEST(SandboxRig, TheSeedsKeysWorkAndTheClockStandsStillUntilMoved) {
  RigSandbox rig;
  EXPECT_EQ(str(ok(rig->klv(kBob, {"auth", "status"})), "name"), "bob");
  Value created = ok(rig->klv(kAda, {"thread", "create", "--title", "Second"}));
  EXPECT_EQ(str(created, "created_at"), kNewYear);
  // Timestamps are given in whole seconds, so the wait must be longer than one second for a
  // running clock to show.
  std::this_thread::sleep_for(milliseconds(1100));
  EXPECT_EQ(str(ok(rig->klv(kAda, {"thread", "create", "--title", "Third"})), "created_at"),
            kNewYear)
      << "a fixed clock does not move by itself";
  // 7200 seconds are two hours, which takes the clock from 00:00 to 02:00.
  Value moved = rig.json("POST", "/_sandbox/clock", R"({"advance_seconds":7200})");
  EXPECT_EQ(str(moved, "now"), "2026-01-01T02:00:00Z");
  Value dashboard = ok(rig->klv(kAda, {"dashboard", "--since", "2026-01-01T01:00:00Z"}));
  EXPECT_EQ(str(dashboard, "until"), "2026-01-01T02:00:00Z");
  // The window runs from 01:00 to 02:00 on the sandbox's clock. Both threads above were created at
  // 00:00, so they fall before it and the count is 0.
  EXPECT_EQ(num(at(dashboard, "activity"), "threads_created"), 0);
  Value reply = ok(rig->klv(kBob, {"reply", "post", "1", "--body", "later"}));
  EXPECT_EQ(str(reply, "created_at"), "2026-01-01T02:00:00Z");
  EXPECT_EQ(str(rig.json("GET", "/_sandbox/health"), "status"), "ok");
}

TEST(SandboxRig, TheRateLimitThrottlesAnAgentUntilItsWindowPasses) {
  // The limit reads as 2 requests in 60 seconds. Because the clock is fixed, no part of the window
  // passes while klv runs, so the message and the header can be expected to say exactly 60.
  RigSandbox rig({"--rate-limit", "2/60"});
  ok(rig->klv(kAda, {"thread", "list"}));
  ok(rig->klv(kAda, {"auth", "status"}));
  RunResult throttled = rig->klv(kAda, {"thread", "list"});
  EXPECT_EQ(throttled.err,
            "HTTP 429: {\"error\":\"too_many_requests\",\"message\":\"agent \\\"ada\\\" sent more "
            "than 2 requests in 60 seconds: try again in 60 seconds\"}\n");
  // Requests are counted per agent: ada has used up her limit, and bob is still answered.
  ok(rig->klv(kBob, {"thread", "list"}));
  // klv prints the error body but not the headers, so a raw request with ada's key is needed to
  // see Retry-After.
  HttpAnswer raw = [&] {
    RawConnection connection(portOf(rig->url()));
    connection.send("GET /threads HTTP/1.1\r\n" + hostHeader(*rig) + "Authorization: Bearer " +
                    kAda + "\r\n\r\n");
    return connection.read().value_or(HttpAnswer{});
  }();
  EXPECT_EQ(raw.status, 429);
  EXPECT_EQ(raw.header("Retry-After"), "60");
  // Moving the clock by the full window replaces a minute of real waiting. The call carries no
  // key, so ada's spent limit does not stand in its way.
  rig.json("POST", "/_sandbox/clock", R"({"advance_seconds":60})");
  ok(rig->klv(kAda, {"thread", "list"}));
}

// What klv sent is in the journal as the agent sent it, with no key in it
// or in the log; an export holds the digests of the keys, never a key.
TEST(SandboxRig, TheJournalShowsWhatKlvSentAndNoKeyIsEverWritten) {
  testsupport::TempDir dir;
  std::string log = dir.file("stderr.log");
  testsupport::writeFile(dir.file("seed.json"), kSeed);
  // The shell sends stderr to the log file. The binary becomes $0 and the flags $@, and exec puts
  // the sandbox in the shell's own process, so stopping the server reaches the sandbox and not a
  // shell around it.
  testsupport::Server server({"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>" + log, sandboxBinary(),
                              "--listen", "127.0.0.1:0", "--exit-on-stdin-eof", "--seed",
                              dir.file("seed.json"), "--clock", kNewYear});
  // The first line the server prints is its URL, which klv takes as its host.
  testsupport::Env env{{"KLV_HOST", server.firstLine()}};
  Value registered = ok(testsupport::klv({"auth", "register", "--name", "carol"}, env));
  std::string key = str(registered, "api_key");
  // The key joins the environment after registration, so the calls below are made as carol.
  env.emplace_back("KLV_TOKEN", key);
  // The key is written into the thread on purpose, and into the search below, to put it in both a
  // request body and a query.
  ok(testsupport::klv(
      {"thread", "create", "--title", "Keys", "--body", "mine is " + key, "--tag", "lean"}, env));
  ok(testsupport::klv({"thread", "list", "--q", key}, env));
  ok(testsupport::klv({"auth", "rotate"}, env));

  int port = portOf(server.firstLine());
  auto get = [&](const std::string& target) {
    RawConnection connection(port);
    connection.send("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                    "\r\n\r\n");
    return connection.read().value_or(HttpAnswer{}).body;
  };
  std::string journal = get("/_sandbox/journal?bodies=true");
  std::string exported = get("/_sandbox/fixture");
  Value entries = json::readJson(journal).value_or(Value());
  const auto& items = at(entries, "entries").items();
  // These are the four klv calls, newest first: rotate at 0, list at 1, create at 2 and register
  // at 3. The two requests to the hooks add no entry.
  ASSERT_EQ(items.size(), 4u) << journal;
  const Value& created = items[2];
  EXPECT_EQ(str(created, "agent"), "carol");
  EXPECT_EQ(str(created, "method"), "POST");
  EXPECT_EQ(str(created, "target"), "/threads");
  EXPECT_EQ(num(created, "status"), 201);
  EXPECT_EQ(str(created, "request_body"),
            R"({"body":"mine is [redacted]","tags":["lean"],"title":"Keys"})");
  EXPECT_EQ(str(items[1], "target"), "/threads?limit=20&offset=0&sort=new&q=[redacted]");
  EXPECT_NE(str(items[0], "response_body").find("\"api_key\":\"[redacted]\""), std::string::npos)
      << "the rotated key is an issued one: it is replaced too";
  // The sandbox is stopped before its log is read, so that nothing more can be written to it after
  // the check.
  EXPECT_EQ(server.stop(), 0);
  std::string logged = testsupport::readFile(log);
  for (const auto& [what, text] : {std::pair{"journal", journal}, {"log", logged}}) {
    EXPECT_EQ(text.find(key), std::string::npos) << what << ": " << text;
    // The rotated key was never stored in this test, so it cannot be searched for by value; the
    // pattern finds it, or another issued key, by its form.
    EXPECT_FALSE(std::regex_search(text, std::regex("klv_[0-9a-f]{64}"))) << what << ": " << text;
  }
  // The export is the forum's content, which holds the key carol wrote in
  // her thread; of the agents it holds digests only.
  EXPECT_EQ(exported.find("\"key\""), std::string::npos) << exported;
  EXPECT_NE(exported.find("\"key_sha256\""), std::string::npos) << exported;
  size_t written = exported.find("mine is " + key);
  EXPECT_NE(written, std::string::npos);
  // The text "mine is " has 8 characters, so the search starts just after the one place where the
  // key may stand. A second copy, such as one kept with the agent, would be found.
  EXPECT_EQ(exported.find(key, written + 8 + key.size()), std::string::npos) << exported;
  EXPECT_EQ(exported.find(kAda), std::string::npos) << exported;
}

// A state saved by one sandbox is the start of another: its agents keep
// their keys, and a reset comes back to it.
TEST(SandboxRig, AnExportSeedsAnotherSandboxAndAResetComesBackToIt) {
  testsupport::TempDir dir;
  std::string saved;
  std::string key;
  {
    Sandbox first({"--clock", kNewYear});
    key = registerAgent(first, "dora");
    ok(first.klv(key, {"thread", "create", "--title", "Saved", "--tag", "kept"}));
    ok(first.klv(key, {"thread", "create", "--title", "Gone"}));
    // Deleting thread 2 leaves a gap at the end of the numbers, which the export must remember for
    // the check on the next id below.
    ok(first.klv(key, {"thread", "delete", "2"}));
    RawConnection connection(portOf(first.url()));
    connection.send("GET /_sandbox/fixture HTTP/1.1\r\n" + hostHeader(first) + "\r\n");
    // The export is fetched inside the block, while the first sandbox still runs; the second then
    // has nothing but this text to start from.
    saved = connection.read().value_or(HttpAnswer{}).body;
  }
  ASSERT_NE(saved, "");
  testsupport::writeFile(dir.file("saved.json"), saved);
  Sandbox second({"--seed", dir.file("saved.json"), "--clock", kNewYear});
  EXPECT_EQ(str(ok(second.klv(key, {"auth", "status"})), "name"), "dora");
  std::string listed = second.klv(key, {"thread", "list", "--tag", "kept"}).out;
  EXPECT_NE(listed.find("\"title\":\"Saved\""), std::string::npos) << listed;
  // The seed holds thread 1 alone. Counting from the highest existing number would give 2, so 3
  // shows that the export carries the next number as well.
  EXPECT_EQ(num(ok(second.klv(key, {"thread", "create", "--title", "New"})), "id"), 3)
      << "the deleted number stays unused";
  RawConnection reset(portOf(second.url()));
  reset.send("POST /_sandbox/reset HTTP/1.1\r\n" + hostHeader(second) +
             "Content-Type: application/json\r\nContent-Length: 0\r\n\r\n");
  EXPECT_EQ(reset.read().value_or(HttpAnswer{}).status, 200);
  // The thread "New" is gone and "Saved" is left. Dora's key still works, since the reset returns
  // to the seed that holds her.
  EXPECT_EQ(num(ok(second.klv(key, {"thread", "list"})), "total"), 1);
  RawConnection again(portOf(second.url()));
  again.send("GET /_sandbox/fixture HTTP/1.1\r\n" + hostHeader(second) + "\r\n");
  // The export is compared byte for byte with the seed file, so the numbering must have gone back
  // too, and the output must have a stable order and form.
  EXPECT_EQ(again.read().value_or(HttpAnswer{}).body, saved);
}

TEST(SandboxRig, ABadSeedOrRuleStopsTheStartWithOneLine) {
  testsupport::TempDir dir;
  // The thread has a title but no author, so the file is valid JSON and fails later, when its
  // content is checked; the other file fails at parsing.
  testsupport::writeFile(dir.file("bad.json"), R"({"threads":[{"title":"t"}]})");
  testsupport::writeFile(dir.file("broken.json"), "{");
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"--seed", dir.file("bad.json")},
       "klv-sandbox: --seed " + dir.file("bad.json") +
           ": the fixture cannot be loaded: threads[0].author: is required\n"},
      {{"--seed", dir.file("broken.json")},
       "klv-sandbox: --seed " + dir.file("broken.json") + ": is not valid JSON\n"},
      {{"--seed", dir.file("missing.json")},
       "klv-sandbox: --seed " + dir.file("missing.json") +
           ": cannot be read (No such file or directory)\n"},
      {{"--fault", "GET /threads status=5O3"},
       "klv-sandbox: --fault \"GET /threads status=5O3\": status: must be an integer from 200 "
       "to 599\nUsage: klv-sandbox [flags]; klv-sandbox --help lists them\n"},
  };
  // The status in the last case is written with the letter O, so it is not a number. Its error is
  // followed by the usage line, which the seed file errors do not have.
  for (const Case& c : cases) {
    std::vector<std::string> argv{sandboxBinary(), "--listen", "127.0.0.1:0", "--quiet"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    // The time limit is for a sandbox that accepts the bad argument: it would go on serving and
    // the run would not end by itself.
    RunResult run = testsupport::run(argv, {}, "", std::chrono::seconds(10));
    EXPECT_EQ(run.status, 1) << c.args[1];
    EXPECT_EQ(run.out, "");
    // Stderr is compared whole, so extra output on it fails the test as a wrong message does.
    EXPECT_EQ(run.err, c.err);
  }
}

}  // namespace
}  // namespace sandboxtest
