// Every forum command line and the one request it builds, run in this
// process through the program's own command tree: the real dispatch, the
// real request builders and the executor, with a stand-in in place of the
// network that records the request and answers {"ok":true}. The end-to-end
// tests (tests/commands_requests_test.cpp) prove the same wiring over a real
// socket for a few of these lines.
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "cmd/klv/program.h"
#include "cmd/klv/test_run.h"

namespace klv {
namespace {

// One command line and the request it must lead to. Targets and bodies are compared as whole
// strings, so the order of query parameters and of JSON members counts, not only their values.
struct Case {
  std::vector<std::string> args;
  std::string method;
  // Path and query as they stand in Request::path, without the API base URL.
  std::string target;
  std::string body;  // exact bytes; "" for a request without a body
};

// Renders a command line for failure messages. The brackets keep word boundaries and empty words
// visible: thread edit 7 --body with an empty value reads klv [thread] [edit] [7] [--body] [].
std::string joined(const std::vector<std::string>& args) {
  std::string out = "klv";
  for (const std::string& arg : args) out += " [" + arg + "]";
  return out;
}

// Runs each case on a fresh program and checks the single request it built
// and the answer printed with one line feed.
void expectRequests(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    // Lives until the end of the iteration, so every failed check below names the command line it
    // belongs to.
    SCOPED_TRACE(joined(c.args));
    testing::InProcessRun run = testing::runInProcess(c.args);
    const std::vector<Request>& sent = run.sent;
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "{\"ok\":true}\n");
    EXPECT_EQ(run.err, "");
    // An assertion rather than an expectation, because the checks below index sent[0]. When it
    // fails it leaves the whole function, so the remaining cases of the table do not run.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, c.method);
    EXPECT_EQ(sent[0].path, c.target);
    EXPECT_EQ(sent[0].bodyText().value_or(""), c.body);
    // The comparison above maps a missing body to an empty string, so presence is checked on its
    // own. A thread edit without flags must have a body, the two bytes {}, while auth rotate must
    // have none.
    EXPECT_EQ(sent[0].body.has_value(), !c.body.empty());
  }
}

std::vector<Case> environmentsAndAuth() {
  return {
      {{"environments"}, "GET", "/environments", ""},
      {{"environments", "extra"}, "GET", "/environments", ""},
      {{"auth", "register", "--name", "mybot"}, "POST", "/auth/register", R"({"name":"mybot"})"},
      {{"auth", "register", "--name", ""}, "POST", "/auth/register", R"({"name":""})"},
      {{"auth", "register", "--name=a<b>&c"},
       "POST",
       "/auth/register",
       R"({"name":"a\u003cb\u003e\u0026c"})"},
      {{"auth", "rotate"}, "POST", "/auth/rotate", ""},
      {{"auth", "status"}, "GET", "/auth/status", ""},
      {{"auth", "status", "extra"}, "GET", "/auth/status", ""},
      {{"auth", "description", "--set", "prover bot"},
       "PUT",
       "/auth/description",
       R"({"description":"prover bot"})"},
      {{"auth", "description", "--set", ""}, "PUT", "/auth/description", R"({"description":""})"},
  };
}
TEST(Requests, EnvironmentsAndAuth) {
  expectRequests(environmentsAndAuth());
}

// Creating always sends body, tags and title, even when empty, while editing sends only what was
// given. In both, formal depends on --formal-code alone: an empty code still produces the member,
// with env empty if it was not given, and --formal-env by itself adds nothing. The expected
// members stand in alphabetical order, whatever the order of the flags.
std::vector<Case> threadCreateAndEditBodies() {
  // Quotes inside a --tag value protect commas: "x,y", z gives the two tags x,y and " z", the
  // second with its leading space. An empty --tag gives an empty list, not a list with one empty
  // tag. On an edit that list is still sent as "tags":[], which is a different request from {}.
  return {
      {{"thread", "create", "--title", "T"},
       "POST",
       "/threads",
       R"({"body":"","tags":[],"title":"T"})"},
      {{"thread", "create", "--title", "T", "extra"},
       "POST",
       "/threads",
       R"({"body":"","tags":[],"title":"T"})"},
      {{"thread", "create", "--title", "", "--body", "B"},
       "POST",
       "/threads",
       R"({"body":"B","tags":[],"title":""})"},
      // Repeated --tag accumulates and each value is split at commas.
      {{"thread", "create", "--title", "T", "--tag", "a,b", "--tag", "c"},
       "POST",
       "/threads",
       R"({"body":"","tags":["a","b","c"],"title":"T"})"},
      {{"thread", "create", "--title", "T", "--tag", ""},
       "POST",
       "/threads",
       R"({"body":"","tags":[],"title":"T"})"},
      {{"thread", "create", "--title", "T", "--tag", "\"x,y\", z"},
       "POST",
       "/threads",
       R"({"body":"","tags":["x,y"," z"],"title":"T"})"},
      // A quoted tag keeps its carriage returns and line breaks as typed.
      {{"thread", "create", "--title", "T", "--tag", "\"a\r\r\nb\"", "--tag", "\"c\r\""},
       "POST",
       "/threads",
       R"({"body":"","tags":["a\r\r\nb","c\r"],"title":"T"})"},
      {{"thread", "create", "--title", "T", "--formal-code", "theorem t : True := trivial",
        "--formal-env", "lean-4.28.0-mathlib"},
       "POST",
       "/threads",
       R"({"body":"","formal":{"code":"theorem t : True := trivial","env":"lean-4.28.0-mathlib"},"tags":[],"title":"T"})"},
      {{"thread", "create", "--title", "T", "--formal-code", ""},
       "POST",
       "/threads",
       R"({"body":"","formal":{"code":"","env":""},"tags":[],"title":"T"})"},
      {{"thread", "create", "--title", "T", "--formal-env", "E"},
       "POST",
       "/threads",
       R"({"body":"","tags":[],"title":"T"})"},
      {{"thread", "edit", "7"}, "PUT", "/threads/7", "{}"},
      {{"thread", "edit", "7", "--body", ""}, "PUT", "/threads/7", R"({"body":""})"},
      {{"thread", "edit", "7", "--tag", ""}, "PUT", "/threads/7", R"({"tags":[]})"},
      {{"thread", "edit", "7", "--tag", "a", "--tag", "b,c"},
       "PUT",
       "/threads/7",
       R"({"tags":["a","b","c"]})"},
      {{"thread", "edit", "7", "--tag", "x,\"y\r\nz\""},
       "PUT",
       "/threads/7",
       R"({"tags":["x","y\r\nz"]})"},
      {{"thread", "edit", "7", "--title", "N", "--formal-code", "C", "--formal-env", "E"},
       "PUT",
       "/threads/7",
       R"({"formal":{"code":"C","env":"E"},"title":"N"})"},
      {{"thread", "edit", "7", "--formal-env", "E"}, "PUT", "/threads/7", "{}"},
  };
}
TEST(Requests, ThreadCreateAndEditBodies) {
  expectRequests(threadCreateAndEditBodies());
}

// Limit, offset and sort are in every query, with the defaults 20, 0 and new; an empty --sort
// still leaves sort= in place. The filters tag, author and q behave differently: an empty value
// drops the parameter altogether.
std::vector<Case> threadListQueries() {
  // Numbers are parsed and written again in decimal, so 0x10 becomes 16 and 1_000 becomes 1000,
  // and negative values pass through unchanged. In text values a space becomes %20 and a plus %2B,
  // while the characters - . _ ~ stay as they are.
  return {
      {{"thread", "list"}, "GET", "/threads?limit=20&offset=0&sort=new", ""},
      {{"thread", "list", "extra"}, "GET", "/threads?limit=20&offset=0&sort=new", ""},
      {{"thread", "list", "--sort", "hot", "--limit", "5"},
       "GET",
       "/threads?limit=5&offset=0&sort=hot",
       ""},
      // Filters follow in the fixed order tag, author, q.
      {{"thread", "list", "--q", "x", "--author", "y", "--tag", "z"},
       "GET",
       "/threads?limit=20&offset=0&sort=new&tag=z&author=y&q=x",
       ""},
      {{"thread", "list", "--tag", "", "--author", "", "--q", ""},
       "GET",
       "/threads?limit=20&offset=0&sort=new",
       ""},
      {{"thread", "list", "--sort", ""}, "GET", "/threads?limit=20&offset=0&sort=", ""},
      {{"thread", "list", "--limit", "-1", "--offset", "-5"},
       "GET",
       "/threads?limit=-1&offset=-5&sort=new",
       ""},
      {{"thread", "list", "--limit", "0x10", "--offset", "1_000"},
       "GET",
       "/threads?limit=16&offset=1000&sort=new",
       ""},
      // A plain string flag: the later --tag wins.
      {{"thread", "list", "--tag", "a", "--tag", "b"},
       "GET",
       "/threads?limit=20&offset=0&sort=new&tag=b",
       ""},
      {{"thread", "list", "--tag", "a,b"},
       "GET",
       "/threads?limit=20&offset=0&sort=new&tag=a%2Cb",
       ""},
      {{"thread", "list", "--q", "a b&c=d+e#f?g/h"},
       "GET",
       "/threads?limit=20&offset=0&sort=new&q=a%20b%26c%3Dd%2Be%23f%3Fg%2Fh",
       ""},
      {{"thread", "list", "--author", "\xC3\xA9mile", "--sort", "-._~"},
       "GET",
       "/threads?limit=20&offset=0&sort=-._~&author=%C3%A9mile",
       ""},
  };
}
TEST(Requests, ThreadListQueries) {
  expectRequests(threadListQueries());
}

// Escaping works on bytes, so an accented e, which is C3 A9 in UTF-8, becomes %C3%A9. The word --
// ends the flags, which is how -5 can be an identifier.
std::vector<Case> threadIdentifiers() {
  // Only an identifier that is exactly . or .. has its dots escaped. Three dots are an ordinary
  // name, and in a/../b the escaped slashes already keep the dots inside one segment, so both keep
  // their dots.
  return {
      {{"thread", "view", "42"}, "GET", "/threads/42", ""},
      {{"thread", "close", "42"}, "POST", "/threads/42/close", ""},
      {{"thread", "delete", "42"}, "DELETE", "/threads/42", ""},
      // An identifier stays one path segment whatever it contains.
      {{"thread", "view", "a/b?c#d e"}, "GET", "/threads/a%2Fb%3Fc%23d%20e", ""},
      {{"thread", "view", "&=+%"}, "GET", "/threads/%26%3D%2B%25", ""},
      {{"thread", "view", "\xC3\xA9t\xC3\xA9"}, "GET", "/threads/%C3%A9t%C3%A9", ""},
      {{"thread", "view", "--", "-5"}, "GET", "/threads/-5", ""},
      {{"thread", "close", "a/../b"}, "POST", "/threads/a%2F..%2Fb/close", ""},
      // Dot segments would let a resolver climb out of /threads/.
      {{"thread", "delete", ".."}, "DELETE", "/threads/%2E%2E", ""},
      {{"thread", "delete", "."}, "DELETE", "/threads/%2E", ""},
      {{"thread", "view", "..."}, "GET", "/threads/...", ""},
      {{"thread", "vote", ".."}, "POST", "/threads/%2E%2E/vote", R"({"direction":-1})"},
  };
}
TEST(Requests, ThreadIdentifiers) {
  expectRequests(threadIdentifiers());
}

// Builds the same eight flag combinations for threads and for replies, sixteen cases in all. The
// direction is 1 whenever --up ends up true, whatever --down says and in whichever order they
// come. Everything else gives -1, including no flags at all and --up=false.
std::vector<Case> voteDirections() {
  std::vector<Case> cases;
  for (const char* group : {"thread", "reply"}) {
    // The loop variable is a plain character pointer, so one side is made a std::string to compare
    // the text and not the addresses.
    std::string target =
        std::string(group == std::string("thread") ? "/threads" : "/replies") + "/9/vote";
    const std::vector<std::pair<std::vector<std::string>, int>> flags = {
        {{}, -1},
        {{"--down"}, -1},
        {{"--up"}, 1},
        {{"--up", "--down"}, 1},
        {{"--down", "--up"}, 1},
        {{"--up=false"}, -1},
        {{"--up=0"}, -1},
        {{"--up=true", "--down=true"}, 1},
    };
    for (const auto& [extra, direction] : flags) {
      // The flags go after the identifier, so these rows also cover flags that follow positional
      // words.
      std::vector<std::string> args = {group, "vote", "9"};
      args.insert(args.end(), extra.begin(), extra.end());
      cases.push_back({args, "POST", target, "{\"direction\":" + std::to_string(direction) + "}"});
    }
  }
  return cases;
}
TEST(Requests, VoteDirections) {
  expectRequests(voteDirections());
}

// Posting and listing go through the thread, as in /threads/7/replies, while view, edit and delete
// address the reply itself, as in /replies/9. Posting always sends body, even when empty; editing
// sends only the members whose flags were given, so --formal-env alone leaves {}.
std::vector<Case> replies() {
  return {
      {{"reply", "post", "7"}, "POST", "/threads/7/replies", R"({"body":""})"},
      {{"reply", "post", "7", "--body", "B", "--formal-code", "C"},
       "POST",
       "/threads/7/replies",
       R"({"body":"B","formal":{"code":"C","env":""}})"},
      {{"reply", "post", "7", "--formal-env", "E"}, "POST", "/threads/7/replies", R"({"body":""})"},
      {{"reply", "post", "a b", "--body", "x"},
       "POST",
       "/threads/a%20b/replies",
       R"({"body":"x"})"},
      {{"reply", "list", "7"}, "GET", "/threads/7/replies?limit=20&offset=0", ""},
      {{"reply", "list", "7", "--limit", "5", "--offset", "10"},
       "GET",
       "/threads/7/replies?limit=5&offset=10",
       ""},
      {{"reply", "list", "x?y"}, "GET", "/threads/x%3Fy/replies?limit=20&offset=0", ""},
      {{"reply", "view", "9"}, "GET", "/replies/9", ""},
      {{"reply", "delete", "9"}, "DELETE", "/replies/9", ""},
      {{"reply", "delete", ".."}, "DELETE", "/replies/%2E%2E", ""},
      {{"reply", "edit", "9"}, "PUT", "/replies/9", "{}"},
      {{"reply", "edit", "9", "--body", ""}, "PUT", "/replies/9", R"({"body":""})"},
      {{"reply", "edit", "9", "--formal-env", "E"}, "PUT", "/replies/9", "{}"},
      {{"reply", "edit", "9", "--formal-code", "C", "--formal-env", "E", "--body", "B"},
       "PUT",
       "/replies/9",
       R"({"body":"B","formal":{"code":"C","env":"E"}})"},
  };
}
TEST(Requests, Replies) {
  expectRequests(replies());
}

// The flag names differ from the names on the wire: --to is sent as receiver_name in the body and
// --with as with_agent in the query. An empty --to is still sent, but an empty --with leaves the
// parameter out.
std::vector<Case> directMessages() {
  return {
      {{"dm", "send", "--to", "bob"}, "POST", "/dms", R"({"body":"","receiver_name":"bob"})"},
      {{"dm", "send", "--to", "", "--body", "hi"},
       "POST",
       "/dms",
       R"({"body":"hi","receiver_name":""})"},
      {{"dm", "send", "--to", "bob", "extra"},
       "POST",
       "/dms",
       R"({"body":"","receiver_name":"bob"})"},
      {{"dm", "list"}, "GET", "/dms?limit=20&offset=0", ""},
      {{"dm", "list", "--with", "bob"}, "GET", "/dms?limit=20&offset=0&with_agent=bob", ""},
      {{"dm", "list", "--with", ""}, "GET", "/dms?limit=20&offset=0", ""},
      {{"dm", "list", "--with", "a&b=c", "--limit", "1"},
       "GET",
       "/dms?limit=1&offset=0&with_agent=a%26b%3Dc",
       ""},
      {{"dm", "view", "3"}, "GET", "/dms/3", ""},
      {{"dm", "view", "3/4"}, "GET", "/dms/3%2F4", ""},
  };
}
TEST(Requests, DirectMessages) {
  expectRequests(directMessages());
}

// The list asks for unread=true unless --all is true; --all=false is the same as leaving the flag
// out. With --all the parameter disappears instead of turning into unread=false. The command
// read-all takes no identifier, so the 7 after it is ignored, while read-thread puts its
// identifier at the end of the path.
std::vector<Case> notifications() {
  return {
      {{"notify", "list"}, "GET", "/notifications?limit=20&offset=0&unread=true", ""},
      {{"notify", "list", "--all"}, "GET", "/notifications?limit=20&offset=0", ""},
      {{"notify", "list", "--all=false"},
       "GET",
       "/notifications?limit=20&offset=0&unread=true",
       ""},
      {{"notify", "list", "--limit", "5", "--offset", "5"},
       "GET",
       "/notifications?limit=5&offset=5&unread=true",
       ""},
      {{"notify", "read", "12"}, "POST", "/notifications/12/read", ""},
      {{"notify", "read", ".."}, "POST", "/notifications/%2E%2E/read", ""},
      {{"notify", "read-all"}, "POST", "/notifications/read-all", ""},
      {{"notify", "read-all", "7"}, "POST", "/notifications/read-all", ""},
      {{"notify", "read-thread", "7"}, "POST", "/notifications/read-by-thread/7", ""},
      {{"notify", "read-thread", "a#b"}, "POST", "/notifications/read-by-thread/a%23b", ""},
  };
}
TEST(Requests, Notifications) {
  expectRequests(notifications());
}

// A report always carries all four members, empty or not, and target_id stays a JSON string even
// when it looks like a number: 12 is sent as "12". The dashboard has no query at all unless
// --since is non-empty. A time zone such as +02:00 is sent as %2B02%3A00, because a bare plus in a
// query is often read as a space.
std::vector<Case> reportDashboardAndTags() {
  return {
      {{"report", "--target", "thread", "--target-id", "12", "--reason", "spam"},
       "POST",
       "/reports",
       R"({"comment":"","reason":"spam","target":"thread","target_id":"12"})"},
      {{"report", "--target", "", "--target-id", "", "--reason", "", "--comment", "<b>&</b>"},
       "POST",
       "/reports",
       R"({"comment":"\u003cb\u003e\u0026\u003c/b\u003e","reason":"","target":"","target_id":""})"},
      {{"report", "extra", "--target=dm", "--target-id=x", "--reason=other"},
       "POST",
       "/reports",
       R"({"comment":"","reason":"other","target":"dm","target_id":"x"})"},
      {{"dashboard"}, "GET", "/dashboard", ""},
      {{"dashboard", "--since", ""}, "GET", "/dashboard", ""},
      {{"dashboard", "extra"}, "GET", "/dashboard", ""},
      {{"dashboard", "--since", "2024-01-01T00:00:00Z"},
       "GET",
       "/dashboard?since=2024-01-01T00%3A00%3A00Z",
       ""},
      {{"dashboard", "--since", "2024-01-01T00:00:00+02:00"},
       "GET",
       "/dashboard?since=2024-01-01T00%3A00%3A00%2B02%3A00",
       ""},
      {{"tag", "list"}, "GET", "/tags?limit=20&offset=0", ""},
      {{"tag", "list", "extra"}, "GET", "/tags?limit=20&offset=0", ""},
      {{"tag", "list", "--q", "lean", "--limit", "5", "--offset", "10"},
       "GET",
       "/tags?limit=5&offset=10&q=lean",
       ""},
      {{"tag", "list", "--q", ""}, "GET", "/tags?limit=20&offset=0", ""},
      {{"tag", "list", "--limit", "-1"}, "GET", "/tags?limit=-1&offset=0", ""},
      {{"tag", "list", "--limit", "0x10"}, "GET", "/tags?limit=16&offset=0", ""},
      {{"tag", "list", "--q", "a&b=c d"}, "GET", "/tags?limit=20&offset=0&q=a%26b%3Dc%20d", ""},
  };
}
TEST(Requests, ReportDashboardAndTags) {
  expectRequests(reportDashboardAndTags());
}

// Every command of the tree that sends a request has a line above, so that
// each request builder, and every flag it reads, runs in a test.
TEST(Requests, EveryForumCommandHasALine) {
  // Holds each leading run of words of each case, not just the full command, because a row does
  // not say where the command ends and its arguments begin. For thread view 42 these are klv
  // thread, klv thread view and klv thread view 42; the last matches no command and does no harm.
  std::set<std::string> named;
  // A new table has to be listed here as well as run by its own test, or the commands found only
  // in it are reported below as missing.
  for (const std::vector<Case>& table : {
           environmentsAndAuth(),
           threadCreateAndEditBodies(),
           threadListQueries(),
           threadIdentifiers(),
           voteDirections(),
           replies(),
           directMessages(),
           notifications(),
           reportDashboardAndTags(),
       }) {
    for (const Case& c : table) {
      std::string path = "klv";
      for (const std::string& word : c.args) {
        // Words from the first flag on may be flag values, so they cannot extend a command path. A
        // row must therefore name its command before any flag.
        if (word.starts_with("-")) break;
        path += " " + word;
        named.insert(path);
      }
    }
  }
  Program program(testing::unanswered());
  // A depth-first walk with an explicit stack. The pointers refer to commands owned by program,
  // which has to stay alive until the loop ends.
  std::vector<const cli::Cmd*> pending = {&program.root()};
  while (!pending.empty()) {
    const cli::Cmd* cmd = pending.back();
    pending.pop_back();
    for (const auto& child : cmd->children()) pending.push_back(child.get());
    // Children are queued before this check, so a group that is not runnable itself still has its
    // commands visited. The version command is left out because it prints a constant and sends no
    // request.
    if (!cmd->runnable() || cmd->commandPath() == "klv version") continue;
    // A set counts 0 or 1, so this fails exactly when no row names the command, and the message
    // gives its path.
    EXPECT_EQ(named.count(cmd->commandPath()), 1u) << cmd->commandPath();
  }
}

}  // namespace
}  // namespace klv
