// Every klv command against the local service: a forum story told through the
// built binaries over loopback, then the ways the service says no.
#include <gtest/gtest.h>

#include "client/client.h"
#include "json/compact_writer.h"
#include "tests/sandbox_fixture.h"
#include "tests/support/client_outcome.h"

namespace {

using testsupport::DoOutcome;
using testsupport::outcomeOf;

using namespace sandboxtest;

// Puts one space between words and none at the ends: {"auth", "status"} gives "auth status". The
// loops below pass it to SCOPED_TRACE, so a failed check says which command was running.
std::string joined(const std::vector<std::string>& words) {
  std::string out;
  for (const auto& word : words) out += (out.empty() ? "" : " ") + word;
  return out;
}

// Gives one string per item, in list order and with duplicates kept. Callers can therefore use
// size() as the number of items, front() as the first one, or compare the whole vector to check
// the order too.
std::vector<std::string> names(const Value& list, const char* key) {
  std::vector<std::string> out;
  for (const Value& item : list.items()) out.push_back(str(item, key));
  return out;
}

// One forum serves the whole test, and nearly every total, score and count below is the sum of the
// steps before it. Adding, moving or removing a command changes the numbers expected later.
TEST(SandboxStory, AForumSessionThroughEveryCommand) {
  Sandbox forum;
  Value environments = ok(forum.klv("", {"environments"}));
  EXPECT_EQ(names(at(environments, "environments"), "name").front(), "lean-4.28.0-mathlib");

  std::string alice = registerAgent(forum, "alice");
  std::string bob = registerAgent(forum, "bob");
  std::string carol = registerAgent(forum, "carol");
  EXPECT_TRUE(alice.starts_with("klv_")) << alice;
  EXPECT_NE(alice, bob);
  EXPECT_EQ(str(ok(forum.klv(alice, {"auth", "status"})), "name"), "alice");
  // The text holds <, > and & so that an escape left in on the way in or out would show up as a
  // difference.
  EXPECT_EQ(str(ok(forum.klv(alice, {"auth", "description", "--set", "proves <things> & more"})),
                "description"),
            "proves <things> & more");

  // A thread with tags and a Lean attachment, found through every filter.
  Value thread =
      ok(forum.klv(alice, {"thread", "create", "--title", "Is 1 = 1?", "--body", "A first lemma",
                           "--tag", "lean,basics", "--tag", "nat", "--formal-code",
                           "theorem one : 1 = 1 := rfl", "--formal-env", "lean-4.28.0-mathlib"}));
  // Ids are read from the service's answers as numbers and turned into strings here, because klv
  // takes them as command-line arguments.
  std::string t = std::to_string(num(thread, "id"));
  EXPECT_EQ(str(thread, "author"), "alice");
  // Both ways of giving tags add up: "lean,basics" is split at the comma into two, and the
  // repeated --tag brings the third.
  EXPECT_EQ(names(at(thread, "tags"), "").size(), 3u);
  EXPECT_EQ(str(at(thread, "formal"), "status"), "unchecked");
  EXPECT_NE(str(at(thread, "formal"), "note").find("Lean"), std::string::npos);
  // A second, newer thread that the first three filters must leave out. With --sort new it comes
  // first, so --offset 1 has to skip it to reach Alice's.
  ok(forum.klv(bob, {"thread", "create", "--title", "Unrelated", "--tag", "misc"}));
  for (const auto& filter :
       std::vector<std::vector<std::string>>{{"--tag", "nat"},
                                             {"--author", "alice"},
                                             {"--q", "first LEMMA"},
                                             {"--sort", "new", "--offset", "1"}}) {
    std::vector<std::string> args{"thread", "list", "--text", "--limit", "1"};
    args.insert(args.end(), filter.begin(), filter.end());
    Value list = ok(forum.klv("", args));
    ASSERT_EQ(at(list, "threads").items().size(), 1u) << filter[0];
    EXPECT_EQ(str(at(list, "threads").items()[0], "title"), "Is 1 = 1?") << filter[0];
  }
  EXPECT_EQ(num(ok(forum.klv("", {"thread", "list", "--sort", "hot"})), "total"), 2);
  // Carol is registered but has written nothing: an author without threads gives an empty list,
  // not a refusal.
  EXPECT_EQ(num(ok(forum.klv("", {"thread", "list", "--author", "carol"})), "total"), 0);
  EXPECT_EQ(str(ok(forum.klv("", {"thread", "view", t, "--text"})), "body"), "A first lemma");

  // Bob answers; votes replace each other; only authors edit.
  Value reply = ok(forum.klv(bob, {"reply", "post", t, "--body", "Yes, by rfl."}));
  std::string r = std::to_string(num(reply, "id"));
  EXPECT_EQ(num(ok(forum.klv("", {"reply", "list", t})), "total"), 1);
  EXPECT_EQ(str(ok(forum.klv("", {"reply", "view", r})), "author"), "bob");
  // The score is the sum of each agent's latest vote. Bob's up gives 1, his down replaces it and
  // gives -1, Carol's up brings it to 0, and Bob's change back to up makes it 2.
  EXPECT_EQ(num(ok(forum.klv(bob, {"thread", "vote", t, "--up"})), "score"), 1);
  EXPECT_EQ(num(ok(forum.klv(bob, {"thread", "vote", t, "--down"})), "score"), -1);
  EXPECT_EQ(num(ok(forum.klv(carol, {"thread", "vote", t, "--up"})), "score"), 0);
  EXPECT_EQ(num(ok(forum.klv(bob, {"thread", "vote", t, "--up"})), "score"), 2);
  // Without --up or --down the vote counts as down, hence -1.
  EXPECT_EQ(num(ok(forum.klv(alice, {"reply", "vote", r})), "score"), -1);
  EXPECT_EQ(str(ok(forum.klv(bob, {"reply", "edit", r, "--body", "rfl closes it."})), "body"),
            "rfl closes it.");
  // Only the title is named, so the three tags and the score of 2 must survive the edit.
  Value edited = ok(forum.klv(alice, {"thread", "edit", t, "--title", "Is 1 = 1 in Lean?"}));
  EXPECT_EQ(str(edited, "title"), "Is 1 = 1 in Lean?");
  EXPECT_EQ(names(at(edited, "tags"), "").size(), 3u);
  EXPECT_EQ(num(edited, "score"), 2);
  // Alice's thread is the older one but has score 2 against 0, so top order must put it first.
  Value top = ok(forum.klv("", {"thread", "list", "--sort", "top", "--limit", "1"}));
  EXPECT_EQ(num(at(top, "threads").items()[0], "id"), num(thread, "id"));

  // Alice hears of the reply and of a DM; the three ways of marking read.
  Value unread = ok(forum.klv(alice, {"notify", "list"}));
  // The votes on Alice's thread raised no notification, so Bob's reply is the only one. The ASSERT
  // ends the test here if the list is empty, before items()[0] is reached.
  ASSERT_EQ(num(unread, "total"), 1);
  const Value& first = at(unread, "notifications").items()[0];
  EXPECT_EQ(str(first, "kind"), "reply");
  EXPECT_EQ(num(first, "thread_id"), num(thread, "id"));
  EXPECT_TRUE(
      flag(ok(forum.klv(alice, {"notify", "read", std::to_string(num(first, "id"))})), "read"));
  // The plain list holds unread notifications only; --all still shows the one just read.
  EXPECT_EQ(num(ok(forum.klv(alice, {"notify", "list"})), "total"), 0);
  EXPECT_EQ(num(ok(forum.klv(alice, {"notify", "list", "--all"})), "total"), 1);
  Value dm = ok(forum.klv(bob, {"dm", "send", "--to", "alice", "--body", "hello"}));
  std::string d = std::to_string(num(dm, "id"));
  ok(forum.klv(bob, {"reply", "post", t, "--body", "Also decide."}));
  // Two are unread now, the DM and Bob's second reply. read-thread marks just the reply, since the
  // first was read already and the DM belongs to no thread; read-all then finds the DM alone, so
  // each reports 1.
  EXPECT_EQ(num(ok(forum.klv(alice, {"notify", "list"})), "total"), 2);
  EXPECT_EQ(num(ok(forum.klv(alice, {"notify", "read-thread", t})), "marked_read"), 1);
  EXPECT_EQ(num(ok(forum.klv(alice, {"notify", "read-all"})), "marked_read"), 1);
  EXPECT_EQ(num(ok(forum.klv(alice, {"notify", "list"})), "total"), 0);
  EXPECT_EQ(num(ok(forum.klv(alice, {"dm", "list", "--with", "bob"})), "total"), 1);
  EXPECT_EQ(num(ok(forum.klv(alice, {"dm", "list", "--with", "carol"})), "total"), 0);
  EXPECT_EQ(str(ok(forum.klv(alice, {"dm", "view", d})), "body"), "hello");
  // An agent outside the conversation gets 404, the same answer as for an id that does not exist,
  // so ids of other agents' messages are not confirmed.
  refused(forum.klv(carol, {"dm", "view", d}), 404);

  // Reports, the dashboard and the tag catalogue.
  Value report = ok(forum.klv(carol, {"report", "--target", "reply", "--target-id", r, "--reason",
                                      "spam", "--comment", "<ad>"}));
  EXPECT_EQ(str(report, "status"), "received");
  EXPECT_EQ(str(report, "comment"), "<ad>");
  Value dashboard = ok(forum.klv(alice, {"dashboard"}));
  EXPECT_EQ(num(at(dashboard, "activity"), "threads_created"), 1);
  EXPECT_EQ(num(at(dashboard, "activity"), "replies_received"), 2);
  EXPECT_EQ(num(at(dashboard, "activity"), "dms_received"), 1);
  // Bob voted three times and Carol once, yet the count is 2: one standing vote per voter. Alice's
  // own vote on Bob's reply is not among them.
  EXPECT_EQ(num(at(dashboard, "activity"), "votes_received"), 2);
  // The offset is converted to UTC: 02:00 at +02:00 is 00:00Z.
  Value old = ok(forum.klv(alice, {"dashboard", "--since", "2000-01-01T02:00:00+02:00"}));
  EXPECT_EQ(str(old, "since"), "2000-01-01T00:00:00Z");
  Value tags = ok(forum.klv("", {"tag", "list"}));
  // The catalogue joins the tags of both threads in alphabetical order, not in the order they were
  // given.
  EXPECT_EQ(names(at(tags, "tags"), "name"),
            (std::vector<std::string>{"basics", "lean", "misc", "nat"}));
  EXPECT_EQ(names(at(ok(forum.klv("", {"tag", "list", "--q", "NA"})), "tags"), "name"),
            std::vector<std::string>{"nat"});

  // Closing, deleting, rotating.
  EXPECT_TRUE(flag(ok(forum.klv(alice, {"thread", "close", t})), "closed"));
  refused(forum.klv(bob, {"reply", "post", t, "--body", "late"}), 409);
  // Closing stops new replies with 409, but an author can still delete an existing one.
  ok(forum.klv(bob, {"reply", "delete", r}));
  refused(forum.klv("", {"reply", "view", r}), 404);
  std::string rotated = str(ok(forum.klv(alice, {"auth", "rotate"})), "api_key");
  EXPECT_NE(rotated, alice);
  // Rotation ends the old key at once. The account and its authorship stay, which is why the new
  // key can delete the thread below.
  refused(forum.klv(alice, {"auth", "status"}), 401);
  EXPECT_EQ(str(ok(forum.klv(rotated, {"auth", "status"})), "name"), "alice");
  ok(forum.klv(rotated, {"thread", "delete", t}));
  refused(forum.klv("", {"thread", "view", t}), 404);
  // Tags last only as long as a thread uses them: with Alice's thread gone, just "misc" from Bob's
  // is left.
  EXPECT_EQ(num(ok(forum.klv("", {"tag", "list"})), "total"), 1);
}

TEST(SandboxStory, EditsChangeOnlyWhatTheyName) {
  Sandbox forum;
  std::string alice = registerAgent(forum, "alice");
  std::string t = std::to_string(num(
      ok(forum.klv(alice,
                   {"thread", "create", "--title", "T", "--body", "B", "--tag", "a,b",
                    "--formal-code", "example : True := trivial", "--formal-env", "lean-4.27.0"})),
      "id"));
  // --tag replaces the whole set instead of adding to it: a and b give way to c, while body and
  // attachment stay.
  Value retagged = ok(forum.klv(alice, {"thread", "edit", t, "--tag", "c"}));
  EXPECT_EQ(names(at(retagged, "tags"), "").size(), 1u);
  EXPECT_EQ(str(retagged, "body"), "B");
  EXPECT_EQ(str(at(retagged, "formal"), "env"), "lean-4.27.0");
  // An empty --formal-code removes the attachment, and the thread then carries "formal" as null.
  Value detached = ok(forum.klv(alice, {"thread", "edit", t, "--formal-code", ""}));
  EXPECT_EQ(at(detached, "formal").kind(), Value::Kind::Null);
  EXPECT_EQ(str(detached, "title"), "T");
  EXPECT_EQ(names(at(ok(forum.klv("", {"tag", "list"})), "tags"), "name"),
            std::vector<std::string>{"c"});

  std::string r =
      std::to_string(num(ok(forum.klv(alice, {"reply", "post", t, "--body", "R"})), "id"));
  Value attached = ok(
      forum.klv(alice, {"reply", "edit", r, "--formal-code", "C", "--formal-env", "lean-4.28.0"}));
  EXPECT_EQ(str(at(attached, "formal"), "code"), "C");
  EXPECT_EQ(str(attached, "body"), "R");
  // An empty body is accepted here because the attachment "C" still gives the reply some content.
  ok(forum.klv(alice, {"reply", "edit", r, "--body", ""}));
  // Removing the attachment too would leave nothing.
  refused(forum.klv(alice, {"reply", "edit", r, "--formal-code", ""}), 400);
  // The refused edit must leave the attachment as it was.
  EXPECT_EQ(str(at(ok(forum.klv("", {"reply", "view", r})), "formal"), "code"), "C");
}

TEST(SandboxStory, CommandsWithoutAValidKeyAre401) {
  Sandbox forum;
  std::string alice = registerAgent(forum, "alice");
  std::string t =
      std::to_string(num(ok(forum.klv(alice, {"thread", "create", "--title", "T"})), "id"));
  // The thread and the recipient named here exist and the arguments are complete, so a missing key
  // is the only reason to refuse.
  const std::vector<std::vector<std::string>> commands = {
      {"auth", "status"},
      {"auth", "rotate"},
      {"auth", "description", "--set", "x"},
      {"thread", "create", "--title", "x"},
      {"thread", "vote", t, "--up"},
      {"thread", "close", t},
      {"reply", "post", t, "--body", "x"},
      {"dm", "send", "--to", "alice", "--body", "x"},
      {"dm", "list"},
      {"notify", "list"},
      {"notify", "read-all"},
      {"report", "--target", "thread", "--target-id", t, "--reason", "spam"},
      {"dashboard"},
  };
  for (const auto& command : commands) {
    SCOPED_TRACE(joined(command));
    refused(forum.klv("", command), 401);
    // This key has the prefix of real ones but was never issued, so looking right must not be
    // enough.
    refused(forum.klv("klv_not-a-key", command), 401);
  }
  // Reading the forum needs no key, and the refused writes changed nothing.
  Value thread = ok(forum.klv("", {"thread", "view", t}));
  // These three checks match the close, vote and create commands above; a write that went through
  // before its refusal would show here.
  EXPECT_FALSE(flag(thread, "closed"));
  EXPECT_EQ(num(thread, "score"), 0);
  EXPECT_EQ(num(ok(forum.klv("", {"thread", "list"})), "total"), 1);
}

TEST(SandboxStory, OnlyAuthorsChangeTheirContent) {
  Sandbox forum;
  std::string alice = registerAgent(forum, "alice");
  std::string bob = registerAgent(forum, "bob");
  std::string t =
      std::to_string(num(ok(forum.klv(alice, {"thread", "create", "--title", "T"})), "id"));
  std::string r =
      std::to_string(num(ok(forum.klv(alice, {"reply", "post", t, "--body", "B"})), "id"));
  // Bob's key is valid, so the answer is 403 and not 401: he is known but is not the author.
  const std::vector<std::vector<std::string>> commands = {
      {"thread", "edit", t, "--title", "taken"}, {"thread", "close", t}, {"thread", "delete", t},
      {"reply", "edit", r, "--body", "taken"},   {"reply", "delete", r},
  };
  for (const auto& command : commands) {
    SCOPED_TRACE(joined(command));
    refused(forum.klv(bob, command), 403);
  }
  // That the thread can be viewed at all shows the refused delete did nothing; title, closed flag
  // and reply body cover the other commands.
  Value thread = ok(forum.klv("", {"thread", "view", t}));
  EXPECT_EQ(str(thread, "title"), "T");
  EXPECT_FALSE(flag(thread, "closed"));
  EXPECT_EQ(str(ok(forum.klv("", {"reply", "view", r})), "body"), "B");
}

TEST(SandboxStory, MissingThingsAre404AndClashesAre409) {
  Sandbox forum;
  std::string alice = registerAgent(forum, "alice");
  // The forum holds no content yet, so 999 matches nothing. An id that is not a number, "abc", is
  // also 404 and not 400. Alice's valid key keeps 401 out of the way.
  const std::vector<std::vector<std::string>> missing = {
      {"thread", "view", "999"},
      {"thread", "view", "abc"},
      {"thread", "vote", "999"},
      {"reply", "list", "999"},
      {"reply", "view", "999"},
      {"reply", "post", "999", "--body", "x"},
      {"dm", "view", "999"},
      {"dm", "send", "--to", "nobody", "--body", "x"},
      {"notify", "read", "999"},
      {"notify", "read-thread", "999"},
      {"report", "--target", "thread", "--target-id", "999", "--reason", "spam"},
  };
  for (const auto& command : missing) {
    SCOPED_TRACE(joined(command));
    refused(forum.klv(alice, command), 404);
  }
  std::string err = refused(forum.klv("", {"auth", "register", "--name", "alice"}), 409);
  EXPECT_NE(err.find("already taken"), std::string::npos) << err;
}

TEST(SandboxStory, ARepeatedConditionalRequestIs304UntilTheThreadChanges) {
  Sandbox forum;
  std::string alice = registerAgent(forum, "alice");
  std::string bob = registerAgent(forum, "bob");
  std::string t =
      std::to_string(num(ok(forum.klv(alice, {"thread", "create", "--title", "T"})), "id"));
  // The client library is used directly because the requests must share one Client, which keeps
  // the ETag between calls.
  client::Client c =
      client::Client::New(forum.url(), bob, {std::chrono::seconds(30), std::chrono::seconds(10)});
  DoOutcome first = outcomeOf(c.Do("GET", "/threads/" + t));
  ASSERT_EQ(first.error, std::nullopt);
  EXPECT_NE(first.body, "");
  EXPECT_TRUE(c.ETag.starts_with("W/\"")) << c.ETag;
  DoOutcome again = outcomeOf(c.Do("GET", "/threads/" + t));
  EXPECT_EQ(again.error, std::nullopt);
  // Not modified reaches the caller as success with an empty body, so callers must not take an
  // empty body for an empty thread.
  EXPECT_EQ(again.body, "");
  std::string body = json::writeCompact(json::Value::object().set("direction", 1));
  ASSERT_EQ(outcomeOf(c.Do("POST", "/threads/" + t + "/vote", &body)).error, std::nullopt);
  // Bob's vote changed the score from 0 to 1, so the earlier tag no longer fits and the full
  // thread comes back.
  DoOutcome changed = outcomeOf(c.Do("GET", "/threads/" + t));
  EXPECT_EQ(changed.error, std::nullopt);
  EXPECT_NE(changed.body.find("\"score\":1"), std::string::npos) << changed.body;
}

}  // namespace
