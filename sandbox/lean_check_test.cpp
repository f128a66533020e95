// Lean checks in process: how a command is split, what a run records, and
// the forum with its checker: queued, recorded, re-checked, refused when
// full, dropped with what they check, ended with the sandbox and taken up
// at its next start.
#include "sandbox/lean_check.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "json/compact_writer.h"
#include "json/read_json.h"
#include "sandbox/forum.h"

namespace sandbox {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The commands are C++ literals, so one layer of backslashes is gone before splitCommandWords sees
// them. The words are compared as whole lists, which catches a lost empty word as well as a wrong
// split.
TEST(SplitCommandWords, ReadsWordsAsAShellWouldWithoutExpandingAnything) {
  struct Case {
    const char* command;
    std::vector<std::string> words;
  };
  const Case cases[] = {
      {"lean --stdin", {"lean", "--stdin"}},
      {"  lake  env\tlean\n--stdin  ", {"lake", "env", "lean", "--stdin"}},
      {"'/opt/my tools/lean' --stdin", {"/opt/my tools/lean", "--stdin"}},
      {"check \"a \\\"b\\\" \\\\ \\n $HOME\"", {"check", "a \"b\" \\ \\n $HOME"}},
      {"check 'it'\\''s' x\"y\"z ''", {"check", "it's", "xyz", ""}},
      {"check a\\ b \\'c", {"check", "a b", "'c"}},
      {"check $(rm -rf ~) `id` ; | && > < * ~ #",
       {"check", "$(rm", "-rf", "~)", "`id`", ";", "|", "&&", ">", "<", "*", "~", "#"}},
  };
  for (const Case& c : cases) {
    auto words = splitCommandWords(c.command);
    ASSERT_TRUE(words.ok()) << c.command << ": " << words.failure().message;
    EXPECT_EQ(*words, c.words) << c.command;
  }
  // In lean "x\" the last quote is escaped, so it belongs to the word and the opening one is left
  // unclosed. An empty command and one of blanks fail alike, having started no word.
  for (const auto& [command, message] : std::vector<std::pair<std::string, std::string>>{
           {"lean 'x", "a ' is not closed"},
           {"lean \"x\\\"", "a \" is not closed"},
           {"lean x\\", "it ends in a lone \\"},
           {"", "it names no program"},
           {" \t\n", "it names no program"},
       }) {
    auto words = splitCommandWords(command);
    ASSERT_FALSE(words.ok()) << command;
    EXPECT_EQ(words.failure().message, message) << command;
  }
}

TEST(DescribeRun, KeepsTheOutputAsTextAndSaysWhatTheSandboxDid) {
  // The runs below are built by hand, so nothing is executed; these two limits matter just for the
  // numbers in the remarks. Whether output was cut comes from the run's own sizes.
  CheckerLimits limits;
  limits.outputBytes = 8;
  limits.time = 1500ms;
  struct Case {
    const char* why;
    CheckerRun run;
    std::string recorded;
  };
  using End = CheckerRun::End;
  // A run is given as its end, its code, the bytes kept and the count of bytes written. The cut
  // cases keep 7 of 9 and 8 of 10, so both say 2 more, while "8 bytes" comes from the limit. The
  // code is an exit status, a signal number or an errno, depending on the end.
  const Case cases[] = {
      {"a plain exit", {End::Exited, 1, "error\n", 6}, "error\n"},
      {"no output", {End::Exited, 0, "", 0}, ""},
      {"bytes that are not UTF-8", {End::Exited, 1, "a\xff\xc3(", 4}, "a\uFFFD\uFFFD("},
      {"a character cut at the end",
       {End::Exited, 1, "abcde\xe2\x88", 9},
       "abcde\n[klv-sandbox: the output was cut after 8 bytes; 2 more were left out]"},
      {"a whole character at the cut stays",
       {End::Exited, 1, "abcde\xe2\x88\x80", 10},
       "abcde\u2200\n[klv-sandbox: the output was cut after 8 bytes; 2 more were left out]"},
      {"a timeout",
       {End::TimedOut, 0, "waiting\n", 8},
       "waiting\n[klv-sandbox: the check was stopped at its time limit of 1.5 s]"},
      {"a signal",
       {End::Signalled, SIGKILL, "", 0},
       "[klv-sandbox: the checker was ended by signal 9 (SIGKILL)]"},
      {"a failed start",
       {End::NotStarted, ENOENT, "", 0},
       "[klv-sandbox: the checker could not be started: No such file or directory]"},
  };
  for (const Case& c : cases) EXPECT_EQ(describeRun(c.run, limits), c.recorded) << c.why;
}

// A forum with a command checker whose stand-in is a shell script; the
// script sees the code on standard input and can wait for the test.
class CheckedForum : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "klv-lean-check-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    settings_.mode = LeanCheckSettings::Mode::Command;
    settings_.program = "/bin/sh";
    settings_.limits.time = 10s;
    // One worker makes the order predictable: while a script waits for its file, later checks stay
    // queued, and a check that starts shows that the one before it has ended.
    settings_.jobs = 1;
    // Code holding "wait NAME" waits for the file NAME, telling that it
    // started with the file NAME.started; code holding "fail" fails.
    script(
        "code=$(cat); "
        "name=$(printf '%s\\n' \"$code\" | sed -n 's/.*wait \\([a-z0-9]*\\).*/\\1/p' | head -n1); "
        "if [ -n \"$name\" ]; then touch \"" +
        root_ + "/$name.started\"; while [ ! -e \"" + root_ +
        "/$name\" ]; do sleep 0.01; done; fi; "
        "case \"$code\" in *fail*) echo \"error in $KLV_FORMAL_ENV\"; exit 1;; esac; "
        "echo \"checked: $code\"");
  }
  void TearDown() override {
    // The workers use the forum, so the checker goes first, and its destructor waits for them. The
    // folder goes last because it holds their temporary folders and, in some tests, the store.
    checker_.reset();
    forum_.reset();
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  // Takes effect at the next open(), as the checker gets its own copy of the settings.
  void script(const std::string& text) { settings_.words = {"sh", "-c", text}; }
  // Opens STORE with the checker, or with none when WORKERS is false (the
  // test takes and records the checks itself).
  void open(const std::string& store = ":memory:", bool workers = true) {
    // To open a second time, call stop() first. This line destroys the old forum while the old
    // checker still refers to it, which works only if its workers are gone; the old checker's
    // destructor then finds nothing left to stop.
    forum_ = std::make_unique<Forum>();
    ASSERT_EQ(forum_->open(store), std::nullopt);
    checker_ = std::make_unique<LeanChecker>(*forum_, settings_, root_);
    // The lambda looks checker_ up when it is called, so the checker has to exist before the forum
    // can queue anything. A wake() before start() just raises the counter.
    forum_->checkAttachments(settings_, [this] { checker_->wake(); });
    // Comes before start(), so that checks left in the store are waiting when the workers first
    // look.
    forum_->resumeChecks();
    if (workers) {
      ASSERT_TRUE(checker_->start());
    }
    // A store kept in a file keeps its agent.
    if (key_.empty()) {
      key_ =
          call("POST", "/auth/register", "{\"name\":\"alice\"}").body.find("api_key")->asString();
    }
  }
  void stop() {
    // A worker may still be recording until it is joined, so the forum is closed second.
    checker_->stop();
    forum_->close();
  }

  ApiResponse call(std::string method, std::string path, std::string body = "") {
    ApiRequest request;
    request.method = std::move(method);
    request.path = std::move(path);
    request.body = std::move(body);
    request.bearer = key_;
    return forum_->handle(request);
  }
  static std::string formal(const std::string& code) {
    return "{\"code\":" + json::writeCompact(json::Value(code)) + ",\"env\":\"lean-4.28.0\"}";
  }
  // Posts a thread with CODE attached; its id.
  int64_t post(const std::string& code, int status = 201) {
    ApiResponse posted =
        call("POST", "/threads", "{\"title\":\"T\",\"formal\":" + formal(code) + "}");
    EXPECT_EQ(posted.status, status) << json::writeCompact(posted.body);
    return posted.status == 201 ? posted.body.find("id")->asInteger() : 0;
  }
  json::Value attachment(const std::string& path) {
    ApiResponse shown = call("GET", path);
    EXPECT_EQ(shown.status, 200) << path;
    const json::Value* formal = shown.body.find("formal");
    return formal ? *formal : json::Value();
  }
  static std::string member(const json::Value& formal, const char* name) {
    // A missing member and one that is not a string both read as "", so a null checked_at is
    // tested through find() and kind() instead.
    const json::Value* value = formal.find(name);
    return value && value->kind() == json::Value::Kind::String ? value->asString() : "";
  }
  // The attachment of PATH once its check has ended (at most 5 s).
  json::Value settled(const std::string& path) {
    for (int i = 0; i < 500; ++i) {
      json::Value formal = attachment(path);
      if (member(formal, "status") != "pending") return formal;
      std::this_thread::sleep_for(10ms);
    }
    ADD_FAILURE() << path << " is still pending";
    return json::Value();
  }
  void release(const std::string& name) { std::ofstream(root_ + "/" + name) << ""; }
  // Waits (at most 5 s) until the check waiting for NAME has started.
  void started(const std::string& name) {
    // The script makes NAME.started before it begins to poll. Once that file exists the worker has
    // taken the check, which therefore no longer fills a place in the queue.
    for (int i = 0; i < 500 && !fs::exists(root_ + "/" + name + ".started"); ++i) {
      std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(fs::exists(root_ + "/" + name + ".started")) << name;
  }
  static std::string thread(int64_t id) { return "/threads/" + std::to_string(id); }

  std::string root_;
  LeanCheckSettings settings_;
  std::unique_ptr<Forum> forum_;
  std::unique_ptr<LeanChecker> checker_;
  std::string key_;
};

TEST_F(CheckedForum, ThreadsAndRepliesAreCheckedBesideTheRequests) {
  open();
  int64_t id = post("theorem t : 1 = 1 := rfl");
  json::Value pending = attachment(thread(id));
  EXPECT_EQ(member(pending, "status"), "pending");
  EXPECT_EQ(member(pending, "output"), "");
  EXPECT_EQ(pending.find("checked_at")->kind(), json::Value::Kind::Null);
  EXPECT_NE(member(pending, "note").find("--lean-check"), std::string::npos);

  json::Value passed = settled(thread(id));
  EXPECT_EQ(member(passed, "status"), "passed");
  EXPECT_EQ(member(passed, "output"), "checked: theorem t : 1 = 1 := rfl\n");
  EXPECT_EQ(passed.find("checked_at")->kind(), json::Value::Kind::String);

  // "will fail" matches the script's *fail* case, which prints KLV_FORMAL_ENV and exits with 1, so
  // the output also shows that the attachment's env reached the checker.
  ApiResponse reply =
      call("POST", thread(id) + "/replies", "{\"formal\":" + formal("will fail") + "}");
  ASSERT_EQ(reply.status, 201);
  std::string path = "/replies/" + std::to_string(reply.body.find("id")->asInteger());
  json::Value failed = settled(path);
  EXPECT_EQ(member(failed, "status"), "failed");
  EXPECT_EQ(member(failed, "output"), "error in lean-4.28.0\n");
  // Listings show the same.
  ApiResponse listing = call("GET", thread(id) + "/replies");
  EXPECT_EQ(member(*listing.body.find("replies")->items()[0].find("formal"), "status"), "failed");
}

TEST_F(CheckedForum, EditsThatChangeTheAttachmentRecheckIt) {
  open();
  int64_t id = post("first");
  EXPECT_EQ(member(settled(thread(id)), "output"), "checked: first\n");
  // The same attachment again, or no attachment in the edit: the check stays.
  std::string before = json::writeCompact(attachment(thread(id)));
  EXPECT_EQ(call("PUT", thread(id), "{\"formal\":" + formal("first") + "}").status, 200);
  EXPECT_EQ(call("PUT", thread(id), "{\"body\":\"new text\"}").status, 200);
  // Compared as whole JSON, so a new checked_at or a return to pending would show as well as
  // another output.
  EXPECT_EQ(json::writeCompact(attachment(thread(id))), before);
  // Another environment is another attachment.
  EXPECT_EQ(
      call("PUT", thread(id), "{\"formal\":{\"code\":\"first fail\",\"env\":\"lean-4.27.0\"}}")
          .status,
      200);
  EXPECT_EQ(member(settled(thread(id)), "output"), "error in lean-4.27.0\n");
  EXPECT_EQ(call("PUT", thread(id), "{\"formal\":{\"code\":\"\",\"env\":\"\"}}").status, 200);
  EXPECT_EQ(attachment(thread(id)).kind(), json::Value::Kind::Null);
}

TEST_F(CheckedForum, AResultForCodeEditedMeanwhileIsNotRecorded) {
  open();
  // The script takes the name "old" from this text and, once released, fails on the word fail. A
  // stale result that got recorded would thus read failed, and the checks for pending and passed
  // below would catch it.
  int64_t id = post("wait old fail");
  started("old");
  ASSERT_EQ(call("PUT", thread(id), "{\"formal\":" + formal("wait new") + "}").status, 200);
  release("old");
  // One worker: the old check has ended (and tried to record) before the new one starts.
  started("new");
  EXPECT_EQ(member(attachment(thread(id)), "status"), "pending");
  release("new");
  json::Value done = settled(thread(id));
  EXPECT_EQ(member(done, "status"), "passed");
  EXPECT_EQ(member(done, "output"), "checked: wait new\n");
}

TEST_F(CheckedForum, ResultsAreRecordedOnlyForTheCheckTheyAnswer) {
  open(":memory:", false);
  int64_t id = post("old");
  auto old = forum_->takeCheck();
  ASSERT_TRUE(old.has_value());
  EXPECT_EQ(old->code, "old");
  EXPECT_FALSE(forum_->takeCheck().has_value()) << "a running check is taken once";
  ASSERT_EQ(call("PUT", thread(id), "{\"formal\":" + formal("new") + "}").status, 200);
  auto current = forum_->takeCheck();
  ASSERT_TRUE(current.has_value());
  EXPECT_EQ(current->code, "new");
  // The edit queued a new check, so this late answer no longer belongs to the attachment's current
  // one. It is sent again after the current result, to show that it does not overwrite a finished
  // check either.
  forum_->recordCheck(*old, CheckResult::Failed, "old result");
  EXPECT_EQ(member(attachment(thread(id)), "status"), "pending");
  forum_->recordCheck(*current, CheckResult::Passed, "new result");
  EXPECT_EQ(member(attachment(thread(id)), "output"), "new result");
  forum_->recordCheck(*old, CheckResult::Failed, "old result");
  EXPECT_EQ(member(attachment(thread(id)), "output"), "new result");
  // Checks are taken oldest first, whatever they check.
  int64_t first = post("first");
  ApiResponse reply =
      call("POST", thread(first) + "/replies", "{\"formal\":" + formal("second") + "}");
  ASSERT_EQ(reply.status, 201);
  post("third");
  // Taking threads before replies would give first, third, second; the order here shows one queue
  // for both.
  for (const char* code : {"first", "second", "third"}) {
    auto job = forum_->takeCheck();
    ASSERT_TRUE(job.has_value()) << code;
    EXPECT_EQ(job->code, code);
    EXPECT_EQ(job->target, code == std::string("second") ? "reply" : "thread");
  }
}

TEST_F(CheckedForum, AFixturesAttachmentsAreAllQueuedWhateverTheLimit) {
  settings_.queue = 1;
  open(":memory:", false);
  // Threads are numbered in the order listed, so thread_id 2 is "b", which has no code and queues
  // nothing itself. Three checks wait although the limit is 1.
  auto fixture = json::readJson(R"({"agents": [{"name": "bob"}], "threads": [
      {"author": "bob", "title": "a", "formal": {"code": "one", "env": ""}},
      {"author": "bob", "title": "b"},
      {"author": "bob", "title": "c", "formal": {"code": "two", "env": ""}}],
      "replies": [{"thread_id": 2, "author": "bob", "formal": {"code": "three", "env": ""}}]})");
  ASSERT_TRUE(fixture.has_value());
  ApiResponse loaded = forum_->loadFixture(*fixture);
  ASSERT_EQ(loaded.status, 200) << json::writeCompact(loaded.body);
  for (const char* code : {"one", "two", "three"}) {
    auto job = forum_->takeCheck();
    ASSERT_TRUE(job.has_value()) << code;
    EXPECT_EQ(job->code, code);
  }
  EXPECT_FALSE(forum_->takeCheck().has_value());
}

TEST_F(CheckedForum, AFullQueueRefusesWritesThatWouldAddAndChangesNothing) {
  settings_.queue = 1;
  // Also the real limit on the script, so "wait a" has to be released within 3 s of its start or
  // it would end as failed. With one job, the same 3 s comes back as retryAfter.
  settings_.limits.time = 3s;
  open();
  int64_t running = post("wait a");
  // Needed before the second post: until the worker has taken "wait a", that check fills the
  // single waiting place itself and "second" would be refused.
  started("a");
  int64_t waiting = post("second");
  ApiResponse refused =
      call("POST", "/threads", "{\"title\":\"T\",\"formal\":" + formal("x") + "}");
  EXPECT_EQ(refused.status, 503);
  EXPECT_EQ(member(refused.body, "message"),
            "the Lean checker has 1 checks waiting: nothing was changed, try again shortly");
  EXPECT_EQ(refused.retryAfter, 3);
  EXPECT_EQ(call("GET", "/threads").body.find("total")->asInteger(), 2);
  // A running check does not count as waiting, so checking this thread anew would add to the full
  // queue; the edit is refused as a whole and the old code stays.
  EXPECT_EQ(call("PUT", thread(running), "{\"formal\":" + formal("changed") + "}").status, 503);
  EXPECT_EQ(member(attachment(thread(running)), "code"), "wait a");
  // Replacing the waiting check adds none; a thread without code needs none.
  EXPECT_EQ(call("PUT", thread(waiting), "{\"formal\":" + formal("second, edited") + "}").status,
            200);
  EXPECT_EQ(call("POST", "/threads", "{\"title\":\"plain\"}").status, 201);
  release("a");
  EXPECT_EQ(member(settled(thread(waiting)), "output"), "checked: second, edited\n");
  EXPECT_EQ(member(settled(thread(running)), "status"), "passed");
}

TEST_F(CheckedForum, DeletingWhatWaitsDropsItsCheck) {
  settings_.queue = 1;
  open();
  int64_t running = post("wait a");
  started("a");
  int64_t doomed = post("thread");
  // The refusal proves that the queue is full, so a later post that succeeds shows that the delete
  // before it freed the place.
  post("full", 503);
  EXPECT_EQ(call("DELETE", thread(doomed)).status, 200);
  // A reply's check goes with its thread.
  int64_t host = call("POST", "/threads", "{\"title\":\"host\"}").body.find("id")->asInteger();
  ASSERT_EQ(call("POST", thread(host) + "/replies", "{\"formal\":" + formal("reply") + "}").status,
            201);
  post("full", 503);
  EXPECT_EQ(call("DELETE", thread(host)).status, 200);
  int64_t later = post("later");
  release("a");
  EXPECT_EQ(member(settled(thread(later)), "status"), "passed");
  EXPECT_EQ(member(settled(thread(running)), "status"), "passed");
}

TEST_F(CheckedForum, StoppingEndsRunningChecksAndTheNextStartTakesThemUp) {
  std::string store = root_ + "/forum.sqlite";
  open(store);
  // Nothing releases "never", so the run goes on until stop() ends it, well inside its 10 s limit.
  int64_t hung = post("wait never");
  started("never");
  int64_t queued = post("queued");
  stop();  // returns only once the hung check is ended
  // The next start, with a checker that passes everything at once.
  script("cat >/dev/null; echo again");
  open(store);
  EXPECT_EQ(member(settled(thread(hung)), "output"), "again\n");
  EXPECT_EQ(member(settled(thread(queued)), "output"), "again\n");
}

TEST_F(CheckedForum, ChecksLeftWaitingBecomeUncheckedOrSimulatedUnderAnotherMode) {
  std::string store = root_ + "/forum.sqlite";
  settings_.limits.time = 3s;
  open(store);
  int64_t hung = post("wait never");
  started("never");
  int64_t sorry = post("theorem t : False := sorry");
  stop();
  settings_.mode = LeanCheckSettings::Mode::Simulate;
  open(store);
  // The code "wait never" holds neither sorry nor admit, so the simulated rules pass it, and with
  // no delay set the result shows at once.
  EXPECT_EQ(member(attachment(thread(hung)), "status"), "passed");
  json::Value simulated = attachment(thread(sorry));
  EXPECT_EQ(member(simulated, "status"), "failed");
  EXPECT_EQ(member(simulated, "output"), "<stdin>:1:21: warning: declaration uses 'sorry'");
  EXPECT_NE(member(simulated, "note").find("simulated"), std::string::npos);
  int64_t edited = post("theorem t : 1 = 1 := rfl");
  EXPECT_EQ(member(attachment(thread(edited)), "status"), "passed");
  stop();

  settings_.mode = LeanCheckSettings::Mode::Command;
  script("exec sleep 30");
  open(store);
  int64_t left = post("left waiting");
  stop();
  settings_.mode = LeanCheckSettings::Mode::Off;
  open(store);
  // With the mode off there is no command to run and no rule to judge by, so the waiting check is
  // given up, while the note still names the --lean-check flag.
  json::Value unchecked = attachment(thread(left));
  EXPECT_EQ(member(unchecked, "status"), "unchecked");
  EXPECT_NE(member(unchecked, "note").find("--lean-check"), std::string::npos);
  // What was checked before keeps its result.
  EXPECT_EQ(member(attachment(thread(sorry)), "status"), "failed");
}

}  // namespace
}  // namespace sandbox
