// Lean checks end to end: klv posts attachments to a klv-sandbox that
// checks them with a stand-in checker (tests/support/lean_stand_in.sh) or
// by its simulated rules, and klv shows the status move.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <thread>

#include "tests/sandbox_fixture.h"
#include "tests/sandbox_http.h"

namespace {

using namespace sandboxtest;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::string standIn() {
  return std::string(KLV_SOURCE_DIR) + "/tests/support/lean_stand_in.sh";
}

// A sandbox whose checker is the stand-in, leaving its traces in a folder
// of the test's; EXTRA adds flags.
class CheckingSandbox {
 public:
  explicit CheckingSandbox(std::vector<std::string> extra = {}) {
    // The checker's command and its arguments travel as one flag value, so the single quotes keep
    // each path whole if it contains spaces.
    std::vector<std::string> args{"--lean-check",
                                  "sh '" + standIn() + "' '" + folder_.path() + "'"};
    args.insert(args.end(), extra.begin(), extra.end());
    sandbox_ = std::make_unique<Sandbox>(args);
    key_ = registerAgent(*sandbox_, "prover");
  }

  Sandbox& sandbox() { return *sandbox_; }
  const std::string& key() const { return key_; }
  std::string trace(const std::string& name) const { return folder_.file(name); }
  RunResult klv(const std::vector<std::string>& args) const { return sandbox_->klv(key_, args); }

  // Posts a thread with CODE attached; the attachment as klv printed it and the id.
  std::pair<Value, std::string> post(const std::string& code) {
    // The attachment returned is the one in the answer to the write, so it shows the status at
    // creation; settled() fetches later ones.
    Value thread = ok(klv({"thread", "create", "--title", "T", "--formal-code", code,
                           "--formal-env", "lean-4.28.0"}));
    return {at(thread, "formal"), std::to_string(num(thread, "id"))};
  }
  // The attachment of what ARGS view, once its status is not pending (at most 5 s).
  Value settled(const std::vector<std::string>& args) {
    // 250 rounds of 20 ms make the 5 s. ARGS must have at least three words, such as thread, view
    // and an id, because the failure message below names the first three.
    for (int i = 0; i < 250; ++i) {
      Value formal = at(ok(klv(args)), "formal");
      if (str(formal, "status") != "pending") return formal;
      std::this_thread::sleep_for(20ms);
    }
    ADD_FAILURE() << "still pending: " << args[0] << " " << args[1] << " " << args[2];
    // ADD_FAILURE does not leave the function, so the caller goes on with an empty Value and its
    // own checks fail as well.
    return Value();
  }
  // Waits (at most 5 s) until trace file NAME holds a line.
  bool traced(const std::string& name) const {
    for (int i = 0; i < 500; ++i) {
      // Waiting for the newline, not just for the file, means the line is complete, so a process
      // id read next is not cut short.
      if (testsupport::readFile(trace(name)).find('\n') != std::string::npos) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }
  pid_t pidIn(const std::string& name) const {
    // The leading 0 turns a missing or empty file into 0, where std::stol would throw on an empty
    // string. It does not change a real number: "0123" is read as 123.
    return static_cast<pid_t>(std::stol("0" + testsupport::readFile(trace(name))));
  }

 private:
  // Members are destroyed in reverse order, so the sandbox goes before the folder its checkers
  // write to.
  testsupport::TempDir folder_;
  std::unique_ptr<Sandbox> sandbox_;
  std::string key_;
};

// Whether process PID is still running (a zombie has ended); waits up to a
// second for one that is ending.
bool stillRunning(pid_t pid) {
  for (int i = 0; i < 100; ++i) {
    std::string stat = testsupport::readFile("/proc/" + std::to_string(pid) + "/stat");
    // The line reads like "42 (sh) Z ...", with the state letter two places after the closing
    // parenthesis: at 8 when that is at 6. The name may itself contain parentheses, so the last
    // one is taken.
    size_t close = stat.rfind(')');
    // An unreadable file means the process is gone altogether; Z means it has ended but its parent
    // has not yet collected it.
    if (close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] == 'Z') {
      return false;
    }
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

TEST(SandboxLeanCheck, KlvSeesTheStatusMoveWhileOtherRequestsGoOn) {
  CheckingSandbox forum;
  auto [pending, id] = forum.post("theorem t : 1 = 1 := rfl -- stand-in: wait");
  EXPECT_EQ(str(pending, "status"), "pending");
  EXPECT_EQ(str(pending, "output"), "");
  EXPECT_EQ(at(pending, "checked_at").kind(), Value::Kind::Null);
  // The checker must be known to have started before the next lines, or they would only show that
  // the forum answers while a check is queued.
  ASSERT_TRUE(forum.traced("wait.pid"));
  // The checker runs and waits; the forum answers all the same.
  EXPECT_EQ(str(at(ok(forum.klv({"thread", "view", id})), "formal"), "status"), "pending");
  EXPECT_EQ(num(ok(forum.klv({"thread", "list"})), "total"), 1);
  Value reply = ok(forum.klv(
      {"reply", "post", id, "--formal-code", "-- stand-in: fail", "--formal-env", "lean-4.27.0"}));
  std::string replyId = std::to_string(num(reply, "id"));
  EXPECT_EQ(str(at(reply, "formal"), "status"), "pending");
  EXPECT_NE(str(ok(forum.klv({"environments"})), "note").find("--lean-check"), std::string::npos);

  // The waiting check ends once this file exists, so the thread could not have settled before now.
  testsupport::writeFile(forum.trace("release"), "");
  Value passed = forum.settled({"thread", "view", id});
  EXPECT_EQ(str(passed, "status"), "passed");
  EXPECT_EQ(str(passed, "output"), "released\n");
  EXPECT_EQ(at(passed, "checked_at").kind(), Value::Kind::String);
  Value failed = forum.settled({"reply", "view", replyId});
  EXPECT_EQ(str(failed, "status"), "failed");
  EXPECT_EQ(str(failed, "output"), "code.lean:1:0: error: unknown identifier 'nope'\n");
  // The folder each ran in is gone.
  for (const char* mode : {"wait", "fail"}) {
    // The file holds the path and a newline, and the last character is cut off below. The check
    // for an empty string must come first, since size() - 1 would wrap around on one.
    std::string cwd = testsupport::readFile(forum.trace(std::string(mode) + ".cwd"));
    ASSERT_FALSE(cwd.empty()) << mode;
    EXPECT_FALSE(fs::exists(cwd.substr(0, cwd.size() - 1))) << cwd;
  }
}

TEST(SandboxLeanCheck, TheCodeReachesTheCheckerByteForByteAndEditsRecheckIt) {
  CheckingSandbox forum;
  // What a shell would act on, were the code ever handed to one.
  std::string code = "-- stand-in: echo\ntheorem t : 1 = 1 := by\n  $(touch '" +
                     forum.trace("pwned") + "') `touch " + forum.trace("pwned") +
                     "`; rm -rf ~ | cat > /dev/null & \"\\\" '\n\t* ? [a] ~ # é ∀\n\n";
  auto [first, id] = forum.post(code);
  // The check must have ended before "received" is read, or the file could still be missing or
  // half written.
  EXPECT_EQ(str(forum.settled({"thread", "view", id}), "status"), "passed");
  EXPECT_EQ(testsupport::readFile(forum.trace("received")), code);
  // Both the $(...) and the backquotes in the code would create this file if a shell expanded
  // them.
  EXPECT_FALSE(fs::exists(forum.trace("pwned")));

  std::string edited = code + "-- edited\n";
  ASSERT_EQ(str(at(ok(forum.klv({"thread", "edit", id, "--formal-code", edited, "--formal-env",
                                 "lean-4.28.0"})),
                   "formal"),
                "status"),
            "pending");
  EXPECT_EQ(str(forum.settled({"thread", "view", id}), "status"), "passed");
  EXPECT_EQ(testsupport::readFile(forum.trace("received")), edited);
  // An edit that leaves the attachment as it is keeps its check.
  testsupport::writeFile(forum.trace("received"), "");
  // Code and environment are sent again unchanged and only the body is new. The file was emptied
  // just before, so a second run of the checker would have filled it again.
  EXPECT_EQ(str(at(ok(forum.klv({"thread", "edit", id, "--formal-code", edited, "--formal-env",
                                 "lean-4.28.0", "--body", "b"})),
                   "formal"),
                "status"),
            "passed");
  EXPECT_EQ(testsupport::readFile(forum.trace("received")), "");
}

TEST(SandboxLeanCheck, HungAndForkingCheckersEndAtTheTimeLimitWithWhatTheyStarted) {
  // Four jobs let all three checks run at once, so none spends its time queued behind the one that
  // hangs.
  CheckingSandbox forum({"--lean-check-timeout", "0.5", "--lean-check-jobs", "4"});
  auto hung = forum.post("-- stand-in: hang").second;
  auto forked = forum.post("-- stand-in: fork").second;
  auto orphaned = forum.post("-- stand-in: orphan").second;

  for (const auto& id : {hung, forked}) {
    Value formal = forum.settled({"thread", "view", id});
    EXPECT_EQ(str(formal, "status"), "failed") << id;
    // The notice is the whole output here. After a checker that did print something, as in the
    // flood check below, it follows on a line of its own.
    EXPECT_EQ(str(formal, "output"),
              "[klv-sandbox: the check was stopped at its time limit of 0.5 s]")
        << id;
  }
  // The checker ended its check by exiting: what it left behind is ended too.
  Value left = forum.settled({"thread", "view", orphaned});
  EXPECT_EQ(str(left, "status"), "passed");
  EXPECT_EQ(str(left, "output"), "left a child behind\n");
  for (const char* trace : {"hang.pid", "fork.pid", "fork.child", "orphan.pid", "orphan.child"}) {
    pid_t pid = forum.pidIn(trace);
    // pidIn() gives 0 for a missing trace, and there is no /proc/0, so stillRunning() would report
    // such a process as ended. Without this check a child that was never started would pass.
    ASSERT_GT(pid, 0) << trace;
    EXPECT_FALSE(stillRunning(pid)) << trace << " outlived its check";
  }
}

// Their own limits, not the clock's, end these: a time limit they never
// reach leaves room for a busy machine to start them.
TEST(SandboxLeanCheck, GreedyAndLoudCheckersAreHeldToTheirLimits) {
  CheckingSandbox forum({"--lean-check-timeout", "60", "--lean-check-memory", "64"});
  auto greedy = forum.post("-- stand-in: hog").second;
  auto loud = forum.post("-- stand-in: flood").second;

  Value hog = forum.settled({"thread", "view", greedy});
  EXPECT_EQ(str(hog, "status"), "failed");
  // The error text comes from the checker's own output: its allocation failed and it ended by
  // itself, with no notice from the sandbox about time.
  EXPECT_NE(str(hog, "output").find("MemoryError"), std::string::npos) << str(hog, "output");

  Value flood = forum.settled({"thread", "view", loud});
  EXPECT_EQ(str(flood, "status"), "failed");
  EXPECT_EQ(
      str(flood, "output"),
      std::string(16384, 'x') +
          "\n[klv-sandbox: the output was cut after 16384 bytes; 9983616 more were left out]");
}

TEST(SandboxLeanCheck, AFullQueueRefusesTheWriteWithRetryAfter) {
  CheckingSandbox forum(
      {"--lean-check-jobs", "1", "--lean-check-queue", "1", "--lean-check-timeout", "4"});
  auto running = forum.post("-- stand-in: wait").second;
  // The first check must have left the queue for the only job before the second is posted.
  // Otherwise it would still hold the one waiting place and the second post would be refused.
  ASSERT_TRUE(forum.traced("wait.pid"));
  auto waiting = forum.post("-- stand-in: pass").second;
  std::string full = refused(forum.klv({"thread", "create", "--title", "one too many",
                                        "--formal-code", "x", "--formal-env", "lean-4.28.0"}),
                             503);
  EXPECT_NE(full.find("\"message\":\"the Lean checker has 1 checks waiting: nothing was "
                      "changed, try again shortly\""),
            std::string::npos)
      << full;
  // Only the running and the waiting thread exist: the refused one was not stored without its
  // check.
  EXPECT_EQ(num(ok(forum.klv({"thread", "list"})), "total"), 2);
  // A reply with code is refused alike; one without is taken.
  refused(
      forum.klv({"reply", "post", running, "--formal-code", "x", "--formal-env", "lean-4.28.0"}),
      503);
  ok(forum.klv({"reply", "post", running, "--body", "no code"}));

  // On the wire: Retry-After, the time limit shared by the one job.
  RawConnection connection(portOf(forum.sandbox().url()));
  std::string body = "{\"title\":\"t\",\"formal\":{\"code\":\"x\",\"env\":\"lean-4.28.0\"}}";
  connection.send("POST /threads HTTP/1.1\r\n" + hostHeader(forum.sandbox()) +
                  "Authorization: Bearer " + forum.key() +
                  "\r\nContent-Type: application/json\r\nContent-Length: " +
                  std::to_string(body.size()) + "\r\n\r\n" + body);
  auto answer = connection.read();
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->status, 503);
  EXPECT_EQ(answer->header("Retry-After"), "4");

  // This must come within 4 s of the first check's start, or the time limit would end that check
  // as failed. The second check gets the job only when the first is done.
  testsupport::writeFile(forum.trace("release"), "");
  EXPECT_EQ(str(forum.settled({"thread", "view", running}), "status"), "passed");
  EXPECT_EQ(str(forum.settled({"thread", "view", waiting}), "status"), "passed");
  ok(forum.klv({"thread", "create", "--title", "room again", "--formal-code", "x", "--formal-env",
                "lean-4.28.0"}));
}

TEST(SandboxLeanCheck, StoppingTheSandboxEndsTheChecksThatRun) {
  // A limit of 600 s is far longer than the test takes, so it cannot be what ends the processes.
  CheckingSandbox forum({"--lean-check-timeout", "600"});
  forum.post("-- stand-in: fork");
  // Stopping before the child exists would test only the end of the checker itself.
  ASSERT_TRUE(forum.traced("fork.child"));
  EXPECT_EQ(forum.sandbox().stop(), 0);
  for (const char* trace : {"fork.pid", "fork.child"}) {
    EXPECT_FALSE(stillRunning(forum.pidIn(trace))) << trace << " outlived the sandbox";
  }
  // The trace folder belongs to the test and outlives the stopped sandbox, so the path can still
  // be read there.
  std::string cwd = testsupport::readFile(forum.trace("fork.cwd"));
  EXPECT_FALSE(fs::exists(cwd.substr(0, cwd.size() - 1))) << cwd;
}

TEST(SandboxLeanCheck, SimulatedChecksFollowTheDocumentedRules) {
  Sandbox forum({"--lean-check", "simulate"});
  std::string key = registerAgent(forum, "prover");
  struct Case {
    std::string code;
    std::string status;
    std::string output;
  };
  // The verdict follows from the text alone. Positions count lines from 1 and columns from 0, so a
  // sorry after two blanks on the second line is 2:2. The third row has a proof without sorry and
  // still fails, because the sandbox-check comment decides, and the words after "failed" become
  // the output.
  const Case cases[] = {
      {"theorem t : 1 = 1 := rfl", "passed", ""},
      {"theorem t : 1 = 2 := by\n  sorry", "failed",
       "<stdin>:2:2: warning: declaration uses 'sorry'"},
      {"theorem t : 1 = 1 := rfl\n-- sandbox-check: failed type mismatch", "failed",
       "type mismatch"},
      {"-- sandbox-check: pending", "pending", ""},
  };
  for (const Case& c : cases) {
    // With no delay set, the verdict is already in the answer to the write, so nothing has to be
    // polled.
    Value formal = at(ok(forum.klv(key, {"thread", "create", "--title", "T", "--formal-code",
                                         c.code, "--formal-env", "lean-4.28.0"})),
                      "formal");
    EXPECT_EQ(str(formal, "status"), c.status) << c.code;
    EXPECT_EQ(str(formal, "output"), c.output) << c.code;
    EXPECT_NE(str(formal, "note").find("simulated"), std::string::npos);
  }
}

TEST(SandboxLeanCheck, ASimulatedDelayRunsOnTheRealClock) {
  Sandbox forum({"--lean-check", "simulate", "--lean-check-delay", "1"});
  std::string key = registerAgent(forum, "prover");
  Value thread = ok(forum.klv(key, {"thread", "create", "--title", "T", "--formal-code", "admit",
                                    "--formal-env", "lean-4.28.0"}));
  EXPECT_EQ(str(at(thread, "formal"), "status"), "pending");
  std::string id = std::to_string(num(thread, "id"));
  Value formal;
  // The sleeps add up to 3 s for a delay of 1 s. FORMAL starts out empty, so the first round
  // always fetches.
  for (int i = 0; i < 150 && str(formal, "status") != "failed"; ++i) {
    std::this_thread::sleep_for(20ms);
    formal = at(ok(forum.klv(key, {"thread", "view", id})), "formal");
    // The status may only go from pending to failed; a moment of "passed" in between would be an
    // error.
    ASSERT_NE(str(formal, "status"), "passed");
  }
  EXPECT_EQ(str(formal, "status"), "failed");
  // The code says admit, yet the warning names sorry: both count as the same gap in a proof.
  EXPECT_EQ(str(formal, "output"), "<stdin>:1:0: warning: declaration uses 'sorry'");
}

// A JSON request to the test rig under /_sandbox/; its answer.
HttpAnswer rig(const Sandbox& sandbox, const std::string& method, const std::string& path,
               const std::string& body) {
  RawConnection connection(portOf(sandbox.url()));
  connection.send(method + " " + path + " HTTP/1.1\r\n" + hostHeader(sandbox) +
                  "Content-Type: application/json\r\nContent-Length: " +
                  std::to_string(body.size()) + "\r\n\r\n" + body);
  auto answer = connection.read();
  EXPECT_TRUE(answer.has_value()) << method << " " << path;
  // Without an answer the caller gets status 0, so its own check for 200 fails and nothing empty
  // is dereferenced.
  return answer.value_or(HttpAnswer{});
}

TEST(SandboxLeanCheck, ASimulatedDelayMovesWithTheFixedClock) {
  Sandbox forum(
      {"--lean-check", "simulate", "--lean-check-delay", "30", "--clock", "2026-01-01T00:00:00Z"});
  std::string key = registerAgent(forum, "prover");
  Value thread = ok(forum.klv(key, {"thread", "create", "--title", "T", "--formal-code",
                                    "example : False := sorry", "--formal-env", "lean-4.28.0"}));
  std::string id = std::to_string(num(thread, "id"));
  // Each call views the thread anew and returns the whole attachment, so the lines below see the
  // status as of the clock's current setting.
  auto status = [&] { return at(ok(forum.klv(key, {"thread", "view", id})), "formal"); };
  EXPECT_EQ(str(status(), "status"), "pending");
  // 29 of the 30 seconds leave the check pending, and one more makes it due: the verdict appears
  // at exactly 30.
  ASSERT_EQ(rig(forum, "POST", "/_sandbox/clock", "{\"advance_seconds\":29}").status, 200);
  EXPECT_EQ(str(status(), "status"), "pending");
  ASSERT_EQ(rig(forum, "POST", "/_sandbox/clock", "{\"advance_seconds\":1}").status, 200);
  Value due = status();
  EXPECT_EQ(str(due, "status"), "failed");
  EXPECT_EQ(str(due, "output"), "<stdin>:1:19: warning: declaration uses 'sorry'");
  // The time of the check is the time of posting plus the delay, 00:00:00 plus 30 s.
  EXPECT_EQ(str(due, "checked_at"), "2026-01-01T00:00:30Z");
  // The listing shows the same, and a clock set back shows it pending again.
  EXPECT_EQ(
      str(at(at(ok(forum.klv(key, {"thread", "list"})), "threads").items()[0], "formal"), "status"),
      "failed");
  // 00:00:10 lies before the due time of 00:00:30. The verdict thus depends on the clock at the
  // moment of viewing and is not fixed once shown.
  ASSERT_EQ(rig(forum, "POST", "/_sandbox/clock", "{\"set\":\"2026-01-01T00:00:10Z\"}").status,
            200);
  EXPECT_EQ(str(status(), "status"), "pending");
}

TEST(SandboxLeanCheck, AFixturesAttachmentsAreCheckedAsNewOnes) {
  testsupport::TempDir folder;
  // The fixture sets the agent's key and the thread's id itself, so the commands below can name
  // both without registering or posting anything.
  testsupport::writeFile(folder.file("forum.json"),
                         R"({"agents": [{"name": "prover", "key": "prover-key-1"}],
          "threads": [{"id": 7, "author": "prover", "title": "seeded",
                       "formal": {"code": "theorem t : 1 = 2 := by\n  admit", "env": ""}}],
          "replies": [{"thread_id": 7, "author": "prover",
                       "formal": {"code": "theorem u : 1 = 1 := rfl", "env": ""}}]})");
  Sandbox forum({"--lean-check", "simulate", "--seed", folder.file("forum.json")});
  Value thread = at(ok(forum.klv("prover-key-1", {"thread", "view", "7"})), "formal");
  EXPECT_EQ(str(thread, "status"), "failed");
  EXPECT_EQ(str(thread, "output"), "<stdin>:2:2: warning: declaration uses 'sorry'");
  Value replies = at(ok(forum.klv("prover-key-1", {"reply", "list", "7"})), "replies");
  ASSERT_EQ(replies.items().size(), 1u);
  EXPECT_EQ(str(at(replies.items()[0], "formal"), "status"), "passed");
  // A reset loads the fixture again, checked again.
  ASSERT_EQ(rig(forum, "POST", "/_sandbox/reset", "{}").status, 200);
  // The fixture gives the thread its id, so it is 7 again after the reset, and the old key still
  // works.
  EXPECT_EQ(str(at(ok(forum.klv("prover-key-1", {"thread", "view", "7"})), "formal"), "status"),
            "failed");
}

TEST(SandboxLeanCheck, AMissingCheckerOrBadLimitStopsTheStart) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  // A bare name is looked up in PATH, and only the first word of the command is taken as that
  // name; a name with a slash is taken as a path. The third row gets the message about the flags
  // alone, so it does not depend on a lean being installed.
  const Case cases[] = {
      {{"--lean-check", "no-such-lean --stdin"},
       "klv-sandbox: --lean-check: no executable \"no-such-lean\" in the folders of PATH\n"},
      {{"--lean-check", "./no/such/lean"},
       "klv-sandbox: --lean-check: \"./no/such/lean\" is not an executable file\n"},
      {{"--lean-check", "lean", "--lean-check-delay", "3"},
       "klv-sandbox: --lean-check-delay needs --lean-check simulate\n"
       "Usage: klv-sandbox [flags]; klv-sandbox --help lists them\n"},
  };
  for (const Case& c : cases) {
    // Port 0 asks the system for any free port, so a port already in use cannot be the reason for
    // the failure.
    std::vector<std::string> argv{sandboxBinary(), "--listen", "127.0.0.1:0"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    RunResult run = testsupport::run(argv);
    EXPECT_EQ(run.status, 1) << c.args[1];
    EXPECT_EQ(run.out, "") << c.args[1];
    // The whole of standard error is compared, so a further line, such as a usage hint in the
    // first two rows, would fail.
    EXPECT_EQ(run.err, c.error);
  }
}

}  // namespace
