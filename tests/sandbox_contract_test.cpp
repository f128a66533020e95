// The contract, as GET / answers it and klv-sandbox(1) prints it, against
// what the running sandbox does: the index lists exactly the routes it
// answers (each path takes exactly the indexed methods, and nothing around
// them is a route), the page lists exactly the indexed endpoints, and the
// index names every shape and rule topic it refers to.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>

#include "json/read_json.h"
#include "tests/sandbox_http.h"
#include "tests/support/text.h"

namespace sandboxtest {
namespace {

HttpAnswer ask(const Sandbox& sandbox, const std::string& method, const std::string& target) {
  RawConnection connection(portOf(sandbox.url()));
  std::string request = method + " " + target + " HTTP/1.1\r\n" + hostHeader(sandbox) +
                        "Accept: application/json\r\n";
  if (method != "GET" && method != "HEAD" && method != "OPTIONS") {
    request += "Content-Type: application/json\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}";
  } else {
    request += "Connection: close\r\n\r\n";
  }
  EXPECT_TRUE(connection.send(request));
  auto answer = connection.read(std::chrono::seconds(10), method == "HEAD");
  EXPECT_TRUE(answer) << method << " " << target;
  return answer.value_or(HttpAnswer{});
}

Value index(const Sandbox& sandbox) {
  HttpAnswer answer = ask(sandbox, "GET", "/");
  EXPECT_EQ(answer.status, 200);
  auto body = json::readJson(answer.body);
  EXPECT_TRUE(body.has_value()) << answer.body;
  return body.value_or(Value());
}

// "/threads/{thread}/vote" with each identifier as WITH.
std::string filled(const std::string& path, const std::string& with) {
  return std::regex_replace(path, std::regex(R"(\{[a-z_]+\})"), with);
}

std::set<std::string> split(const std::string& allow) {
  std::set<std::string> out;
  std::regex method("[A-Z]+");
  for (auto it = std::sregex_iterator(allow.begin(), allow.end(), method);
       it != std::sregex_iterator(); ++it) {
    out.insert((*it)[0]);
  }
  return out;
}

TEST(SandboxContract, TheServerAnswersExactlyTheIndexedRoutes) {
  Sandbox sandbox;
  Value contract = index(sandbox);
  std::map<std::string, std::set<std::string>> methods;  // by path
  for (const Value& endpoint : at(contract, "endpoints").items()) {
    methods[str(endpoint, "path")].insert(str(endpoint, "method"));
  }
  ASSERT_GE(methods.size(), 20u);
  for (const auto& [path, indexed] : methods) {
    SCOPED_TRACE(path);
    std::string target = filled(path, "1");
    // Every indexed method reaches a route: whatever it answers, it is
    // neither "no such endpoint" nor a method the path does not take.
    for (const std::string& method : indexed) {
      HttpAnswer answer = ask(sandbox, method, target);
      EXPECT_NE(answer.status, 405) << method;
      EXPECT_EQ(answer.body.find("no such endpoint"), std::string::npos) << method << answer.body;
    }
    // Any other method is refused, and Allow names exactly the indexed ones.
    HttpAnswer other = ask(sandbox, "OPTIONS", target);
    EXPECT_EQ(other.status, 405);
    EXPECT_EQ(split(other.header("Allow")), indexed) << other.header("Allow");
    // Nothing below an indexed path is a route (no indexed path ends in
    // two words after one of another's).
    HttpAnswer below = ask(sandbox, "GET", (target == "/" ? "" : target) + "/extra/more");
    EXPECT_EQ(below.status, 404);
    EXPECT_NE(below.body.find("no such endpoint"), std::string::npos) << below.body;
    // An identifier that is none names nothing, and says which kind it is.
    std::smatch kind;
    if (std::regex_search(path, kind, std::regex(R"(\{([a-z_]+)\})"))) {
      HttpAnswer none = ask(sandbox, *indexed.begin(), filled(path, "x1"));
      EXPECT_EQ(none.status, 404);
      EXPECT_NE(none.body.find(kind[1].str() + " x1 not found"), std::string::npos) << none.body;
    }
  }
  // The operator's routes are not there over HTTP, and not in the index.
  for (const char* path : {"/operator/agents", "/operator/reports", "/operator/issued"}) {
    HttpAnswer answer = ask(sandbox, "GET", path);
    EXPECT_EQ(answer.status, 404) << path;
    EXPECT_NE(answer.body.find("no such endpoint"), std::string::npos) << answer.body;
    EXPECT_EQ(methods.count(path), 0u) << path;
  }
}

TEST(SandboxContract, TheIndexNamesEveryShapeAndRuleItRefersTo) {
  Sandbox sandbox;
  Value contract = index(sandbox);
  std::set<std::string> shapes, topics;
  for (const Value& shape : at(contract, "shapes").items()) {
    shapes.insert(str(shape, "name"));
    EXPECT_FALSE(at(shape, "members").items().empty()) << str(shape, "name");
  }
  for (const Value& rule : at(contract, "rules").items()) {
    topics.insert(str(rule, "topic"));
    EXPECT_FALSE(at(rule, "statements").items().empty()) << str(rule, "topic");
  }
  for (const char* topic : {"requests", "answers", "errors", "limits", "tags", "search", "sorting",
                            "voting", "notifications", "deleting", "attachments", "imitation"}) {
    EXPECT_TRUE(topics.count(topic)) << topic;
  }
  for (const Value& endpoint : at(contract, "endpoints").items()) {
    std::string name = str(endpoint, "method") + " " + str(endpoint, "path");
    EXPECT_TRUE(shapes.count(str(endpoint, "answer"))) << name << ": " << str(endpoint, "answer");
    EXPECT_FALSE(str(endpoint, "summary").empty()) << name;
    ASSERT_FALSE(at(endpoint, "statuses").items().empty()) << name;
    int first = static_cast<int>(num(at(endpoint, "statuses").items()[0], "status"));
    EXPECT_TRUE(first >= 200 && first < 300) << name;
    EXPECT_TRUE(str(endpoint, "access") == "anyone" || str(endpoint, "access") == "agent" ||
                str(endpoint, "access") == "admin")
        << name;
    for (const char* list : {"query", "body"}) {
      for (const Value& field : at(endpoint, list).items()) {
        EXPECT_FALSE(str(field, "name").empty()) << name;
        EXPECT_FALSE(str(field, "type").empty()) << name << " " << str(field, "name");
      }
    }
  }
  // The answer that carries it is the same for every caller and is kept.
  HttpAnswer again = ask(sandbox, "GET", "/");
  EXPECT_NE(again.header("ETag"), "");
}

// The API section of the page, as the build wrote it, lists the endpoints
// the index lists, no more and no fewer.
TEST(SandboxContract, TheManualPageListsTheIndexedEndpoints) {
  Sandbox sandbox;
  std::set<std::string> indexed;
  Value contract = index(sandbox);
  for (const Value& endpoint : at(contract, "endpoints").items()) {
    indexed.insert(str(endpoint, "method") + " " + str(endpoint, "path"));
  }
  std::string page = testsupport::readFile(std::string(KLV_BUILD_DIR) + "/man/klv-sandbox.1");
  size_t start = page.find("\n.SH API\n");
  ASSERT_NE(start, std::string::npos);
  size_t end = page.find("\n.SS \"Shapes of the answers\"\n", start);
  ASSERT_NE(end, std::string::npos);
  std::string section = page.substr(start, end - start);
  std::set<std::string> listed;
  std::regex entry(R"(\n\.TP\n\.B ((?:GET|POST|PUT|DELETE) [^\n]+))");
  for (auto it = std::sregex_iterator(section.begin(), section.end(), entry);
       it != std::sregex_iterator(); ++it) {
    listed.insert(std::regex_replace((*it)[1].str(), std::regex(R"(\\-)"), "-"));
  }
  EXPECT_EQ(listed, indexed);
}

// What the rules say notifies, what deleting takes with it and how search
// matches, through klv.
TEST(SandboxContract, TheRulesItStatesHold) {
  Sandbox forum;
  std::string alice = registerAgent(forum, "alice");
  std::string bob = registerAgent(forum, "bob");
  std::string carol = registerAgent(forum, "carol");
  auto id = [](const Value& item) { return std::to_string(num(item, "id")); };
  auto unread = [&](const std::string& key) {
    return num(ok(forum.klv(key, {"notify", "list"})), "total");
  };
  std::string t =
      id(ok(forum.klv(alice, {"thread", "create", "--title", "\xc3\x89quation de Lean"})));
  std::string b = id(ok(forum.klv(bob, {"thread", "create", "--title", "Bob's"})));
  std::string r = id(ok(forum.klv(bob, {"reply", "post", t, "--body", "first"})));  // notifies
  ok(forum.klv(alice, {"reply", "post", t, "--body", "my own"}));                   // does not
  ok(forum.klv(carol, {"reply", "post", t, "--body", "third"}));                    // notifies
  ok(forum.klv(bob, {"thread", "vote", t, "--up"}));                                // does not
  ok(forum.klv(carol, {"reply", "post", b, "--body", "@alice, look"}));             // bob only
  ok(forum.klv(bob, {"dm", "send", "--to", "alice", "--body", "hi"}));              // notifies
  EXPECT_EQ(unread(alice), 3);
  EXPECT_EQ(unread(bob), 1);  // carol's reply in his thread, not hers in one he replied in
  EXPECT_EQ(unread(carol), 0);

  // Search: the text as given, ASCII letters in any case, others exactly.
  for (const auto& [q, total] : std::vector<std::pair<std::string, int>>{
           {"LEAN", 1}, {"n de l", 1}, {"\xc3\xa9quation", 0}, {"\xc3\x89QUATION", 1}}) {
    EXPECT_EQ(num(ok(forum.klv("", {"thread", "list", "--q", q})), "total"), total) << q;
  }

  // Deleting a reply takes its notification; deleting a thread those about
  // it; the message's stays, and so does a report.
  ok(forum.klv(carol, {"report", "--target", "thread", "--target-id", t, "--reason", "spam",
                       "--comment", "kept after the thread"}));
  ok(forum.klv(bob, {"reply", "delete", r}));
  EXPECT_EQ(unread(alice), 2);
  ok(forum.klv(alice, {"thread", "delete", t}));
  Value left = ok(forum.klv(alice, {"notify", "list"}));
  ASSERT_EQ(num(left, "total"), 1);
  EXPECT_EQ(str(at(left, "notifications").items()[0], "kind"), "dm");
  refused(forum.klv("", {"reply", "list", t}), 404);
  RawConnection connection(portOf(forum.url()));
  connection.send("GET /web/reports HTTP/1.1\r\n" + hostHeader(forum) +
                  "Connection: close\r\n\r\n");
  auto page = connection.read();
  ASSERT_TRUE(page);
  EXPECT_NE(page->body.find("kept after the thread"), std::string::npos);
}

}  // namespace
}  // namespace sandboxtest
