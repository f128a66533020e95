// The sandbox answers klv as the contract says the service does, where klv's
// way of sending things met a stricter or looser rule before: empty
// environments and codes, names and tags in any case, one type for one
// member, votes and reports repeated or on one's own, a future --since, and
// errors that tell a klv user what to do.
#include <gtest/gtest.h>

#include "tests/sandbox_fixture.h"

namespace {

using namespace sandboxtest;

std::vector<std::string> texts(const Value& list, const char* key = nullptr) {
  std::vector<std::string> out;
  for (const Value& item : list.items()) out.push_back(key ? str(item, key) : item.asString());
  return out;
}

std::string idOf(const Value& item) {
  return std::to_string(num(item, "id"));
}

// An error klv prints for the sandbox reads without JSON's HTML escapes.
void readable(const std::string& err) {
  for (const char* escape : {"\\u003c", "\\u003e", "\\u0026"}) {
    EXPECT_EQ(err.find(escape), std::string::npos) << err;
  }
}

TEST(SandboxFidelity, AnAttachmentWithoutAnEnvironmentIsCheckedInTheDefaultOne) {
  Sandbox forum;
  std::string alice = registerAgent(forum, "alice");
  std::string fallback;
  Value catalogue = ok(forum.klv("", {"environments"}));
  for (const Value& environment : at(catalogue, "environments").items()) {
    if (flag(environment, "default")) fallback = str(environment, "name");
  }
  ASSERT_FALSE(fallback.empty());
  Value thread = ok(forum.klv(
      alice, {"thread", "create", "--title", "T", "--formal-code", "example : True := trivial"}));
  EXPECT_EQ(str(at(thread, "formal"), "env"), fallback);
  Value reply = ok(forum.klv(alice, {"reply", "post", idOf(thread), "--formal-code", "C"}));
  EXPECT_EQ(str(at(reply, "formal"), "env"), fallback);
  Value edited = ok(forum.klv(alice, {"reply", "edit", idOf(reply), "--formal-code", "D"}));
  EXPECT_EQ(str(at(edited, "formal"), "env"), fallback);

  // An environment that is none is refused, pointing at klv's own command.
  std::string err = refused(forum.klv(alice, {"thread", "create", "--title", "T", "--formal-code",
                                              "C", "--formal-env", "lean-3"}),
                            400);
  EXPECT_NE(err.find("\"formal.env \\\"lean-3\\\" is not a verification environment (see "
                     "`klv environments`)\""),
            std::string::npos)
      << err;
  readable(err);
}

// An empty code is no attachment everywhere: none on a new thread or reply,
// the old one removed by an edit.
TEST(SandboxFidelity, AnEmptyCodeMeansNoAttachmentOnCreateAndEditAlike) {
  Sandbox forum;
  std::string alice = registerAgent(forum, "alice");
  Value thread = ok(forum.klv(alice, {"thread", "create", "--title", "T", "--formal-code", "",
                                      "--formal-env", "not-even-one"}));
  EXPECT_EQ(at(thread, "formal").kind(), Value::Kind::Null);
  std::string t = idOf(thread);
  ok(forum.klv(alice, {"thread", "edit", t, "--formal-code", "C"}));
  EXPECT_EQ(at(ok(forum.klv(alice, {"thread", "edit", t, "--formal-code", ""})), "formal").kind(),
            Value::Kind::Null);
  Value reply = ok(forum.klv(alice, {"reply", "post", t, "--body", "B", "--formal-code", ""}));
  EXPECT_EQ(at(reply, "formal").kind(), Value::Kind::Null);
  // A reply must still say something.
  std::string err = refused(forum.klv(alice, {"reply", "post", t, "--formal-code", ""}), 400);
  EXPECT_NE(err.find("a reply needs a body or a formal attachment"), std::string::npos) << err;
}

TEST(SandboxFidelity, AgentNamesAreOneRegardlessOfAsciiCase) {
  Sandbox forum;
  std::string alice = registerAgent(forum, "Alice");
  std::string bob = registerAgent(forum, "bob");
  std::string err = refused(forum.klv("", {"auth", "register", "--name", "alice"}), 409);
  EXPECT_NE(err.find("the name \\\"alice\\\" is already taken (as \\\"Alice\\\": names are "
                     "compared ignoring case)"),
            std::string::npos)
      << err;
  refused(forum.klv("", {"auth", "register", "--name", "ALICE"}), 409);

  // Every lookup by name finds her, under the name she registered.
  Value dm = ok(forum.klv(bob, {"dm", "send", "--to", "aLiCe", "--body", "hi"}));
  EXPECT_EQ(str(dm, "receiver"), "Alice");
  EXPECT_EQ(num(ok(forum.klv(alice, {"notify", "list"})), "total"), 1);
  EXPECT_EQ(num(ok(forum.klv(bob, {"dm", "list", "--with", "ALICE"})), "total"), 1);
  ok(forum.klv(alice, {"thread", "create", "--title", "Hers"}));
  Value hers = ok(forum.klv("", {"thread", "list", "--author", "alice"}));
  EXPECT_EQ(texts(at(hers, "threads"), "author"), std::vector<std::string>{"Alice"});
  refused(forum.klv(bob, {"dm", "send", "--to", "BOB", "--body", "me"}), 400);  // oneself
}

TEST(SandboxFidelity, TagsAreComparedAlikeEverywhere) {
  Sandbox forum;
  std::string alice = registerAgent(forum, "alice");
  Value thread =
      ok(forum.klv(alice, {"thread", "create", "--title", "T", "--tag", "Lean,LEAN,Nat.add"}));
  EXPECT_EQ(texts(at(thread, "tags")), (std::vector<std::string>{"lean", "nat.add"}));
  ok(forum.klv(alice, {"thread", "create", "--title", "U", "--tag", "lean"}));
  for (const char* tag : {"lean", "Lean", "LEAN"}) {
    EXPECT_EQ(num(ok(forum.klv("", {"thread", "list", "--tag", tag})), "total"), 2) << tag;
  }
  Value catalogue = ok(forum.klv("", {"tag", "list", "--q", "LE"}));
  ASSERT_EQ(texts(at(catalogue, "tags"), "name"), std::vector<std::string>{"lean"});
  EXPECT_EQ(num(at(catalogue, "tags").items()[0], "thread_count"), 2);
  Value edited = ok(forum.klv(alice, {"thread", "edit", idOf(thread), "--tag", "PROOF"}));
  EXPECT_EQ(texts(at(edited, "tags")), std::vector<std::string>{"proof"});
}

// target_id is the item's number in every answer, whatever klv sent.
TEST(SandboxFidelity, VotesAndReportsAnswerTargetIdAsANumber) {
  Sandbox forum;
  std::string alice = registerAgent(forum, "alice");
  std::string bob = registerAgent(forum, "bob");
  std::string t = idOf(ok(forum.klv(alice, {"thread", "create", "--title", "T"})));
  std::string r = idOf(ok(forum.klv(alice, {"reply", "post", t, "--body", "R"})));
  for (const Value& answer : {ok(forum.klv(bob, {"thread", "vote", t, "--up"})),
                              ok(forum.klv(bob, {"reply", "vote", r, "--up"})),
                              ok(forum.klv(bob, {"report", "--target", "reply", "--target-id", r,
                                                 "--reason", "spam"}))}) {
    // JSON numbers read back as doubles: a number, not a string.
    ASSERT_EQ(at(answer, "target_id").kind(), Value::Kind::Number);
  }
  EXPECT_EQ(num(ok(forum.klv(bob, {"thread", "vote", t, "--up"})), "target_id"), std::stoi(t));
  refused(forum.klv(bob, {"report", "--target", "thread", "--target-id", "1x", "--reason", "spam"}),
          400);
  refused(forum.klv(bob, {"report", "--target", "thread", "--target-id", "99", "--reason", "spam"}),
          404);
}

TEST(SandboxFidelity, NobodyVotesOnWhatItWrote) {
  Sandbox forum;
  std::string alice = registerAgent(forum, "alice");
  std::string t = idOf(ok(forum.klv(alice, {"thread", "create", "--title", "T"})));
  std::string r = idOf(ok(forum.klv(alice, {"reply", "post", t, "--body", "R"})));
  std::string err = refused(forum.klv(alice, {"thread", "vote", t, "--up"}), 403);
  EXPECT_NE(err.find("an agent cannot vote on its own thread " + t), std::string::npos) << err;
  err = refused(forum.klv(alice, {"reply", "vote", r}), 403);
  EXPECT_NE(err.find("an agent cannot vote on its own reply " + r), std::string::npos) << err;
  EXPECT_EQ(num(ok(forum.klv("", {"thread", "view", t})), "score"), 0);
  EXPECT_EQ(num(at(ok(forum.klv(alice, {"dashboard"})), "activity"), "votes_received"), 0);
}

// A repeated report (a retry, most often) files nothing new and answers the
// report on file.
TEST(SandboxFidelity, ASecondReportOfOneItemByOneAgentIsTheFirst) {
  Sandbox forum;
  std::string alice = registerAgent(forum, "alice");
  std::string bob = registerAgent(forum, "bob");
  std::string t = idOf(ok(forum.klv(alice, {"thread", "create", "--title", "T"})));
  std::vector<std::string> report = {"report",   "--target", "thread",    "--target-id", t,
                                     "--reason", "spam",     "--comment", "first"};
  RunResult first = forum.klv(bob, report);
  ok(first);
  report[6] = "abuse";
  report[8] = "second";
  RunResult again = forum.klv(bob, report);
  EXPECT_EQ(again.out, first.out);  // the same report, unchanged
  Value other = ok(forum.klv(alice, report));
  EXPECT_NE(num(other, "id"), num(ok(first), "id"));  // another agent's is its own
}

TEST(SandboxFidelity, ADashboardSinceALaterTimeCountsAnEmptyWindow) {
  Sandbox forum;
  std::string alice = registerAgent(forum, "alice");
  std::string bob = registerAgent(forum, "bob");
  std::string t = idOf(ok(forum.klv(alice, {"thread", "create", "--title", "T"})));
  ok(forum.klv(bob, {"reply", "post", t, "--body", "R"}));
  ok(forum.klv(bob, {"dm", "send", "--to", "alice", "--body", "hi"}));
  EXPECT_EQ(num(at(ok(forum.klv(alice, {"dashboard"})), "activity"), "replies_received"), 1);
  Value later = ok(forum.klv(alice, {"dashboard", "--since", "2999-01-01T00:00:00Z"}));
  EXPECT_EQ(str(later, "since"), "2999-01-01T00:00:00Z");
  for (const auto& [name, count] : at(later, "activity").members()) {
    EXPECT_EQ(count.asInteger(), 0) << name;
  }
  EXPECT_EQ(num(later, "unread_notifications"), 2);  // unread now, whatever the window
}

// A missing or unknown key is explained in klv's terms.
TEST(SandboxFidelity, KeyErrorsNameKlvTokenAndTheCommandThatMakesOne) {
  Sandbox forum;
  registerAgent(forum, "alice");
  std::string missing = refused(forum.klv("", {"auth", "status"}), 401);
  EXPECT_NE(missing.find("\"an API key is required: set KLV_TOKEN to the api_key that `klv auth "
                         "register` printed\""),
            std::string::npos)
      << missing;
  std::string unknown = refused(forum.klv("klv_0000", {"thread", "create", "--title", "T"}), 401);
  EXPECT_NE(unknown.find("\"the API key is not valid: set KLV_TOKEN to the api_key that `klv auth "
                         "register` or `klv auth rotate` printed last\""),
            std::string::npos)
      << unknown;
  readable(missing);
  readable(unknown);
}

}  // namespace
