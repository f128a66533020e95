// The pages rendered from a real forum in memory, asked as a browser would.
#include "sandbox/web/web_view.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "json/compact_writer.h"
#include "sandbox/forum.h"
#include "sandbox/http_service.h"
#include "sandbox/rig.h"
#include "sandbox/web/html.h"
#include "sandbox/web/time_text.h"

namespace web {
namespace {

using namespace std::string_literals;
using sandbox::ApiRequest;
using sandbox::ApiResponse;

// The rig test sets this as the page's present and starts the sandbox clock five seconds earlier,
// so ages on the page come out the same on every run.
constexpr int64_t kNow = 1767323045;  // 2026-01-02T03:04:05Z

// Each test gets its own empty forum in memory and a view over it. The helpers api and list go
// straight to the forum, while get goes through the view, so a test can write or read on one side
// and compare it with the other. The view reaches the forum through a callback holding this
// fixture's address.
class WebViewTest : public ::testing::Test {
 protected:
  // A failed ASSERT here is fatal, so gtest skips the test body and no test dereferences an empty
  // view_.
  void SetUp() override {
    ASSERT_EQ(forum_.open(":memory:"), std::nullopt);
    WebViewOptions options;
    auto view = WebView::create([this](const ApiRequest& r) { return forum_.handle(r); });
    ASSERT_TRUE(view);
    view_.emplace(std::move(*view));
  }

  // Sends one request to the forum without HTTP or the view in between. A key goes in as the
  // bearer token; without one the bearer stays empty.
  ApiResponse api(std::string method, std::string path, const json::Value& body = {},
                  std::string key = "") {
    ApiRequest request;
    request.method = std::move(method);
    request.path = std::move(path);
    request.bearer = std::move(key);
    // A Null value leaves the body unset, which is how the close and delete calls below go out. An
    // empty object would be sent as a body of its own.
    if (body.kind() != json::Value::Kind::Null) request.body = json::writeCompact(body);
    return forum_.handle(request);
  }
  // The query goes in as decoded pairs, so values need no percent-encoding here, unlike in the
  // targets given to get.
  ApiResponse list(std::string path, std::map<std::string, std::string> query) {
    ApiRequest request;
    request.method = "GET";
    request.path = std::move(path);
    request.query = std::move(query);
    return forum_.handle(request);
  }
  // Registers an agent and returns the API key, which later calls pass as their bearer. The status
  // is tested with EXPECT because gtest allows ASSERT only in functions that return void; the same
  // holds for thread and reply.
  std::string agent(const std::string& name) {
    json::Value body = json::Value::object();
    body.set("name", name);
    ApiResponse response = api("POST", "/auth/register", body);
    EXPECT_EQ(response.status, 201);
    return response.body.find("api_key")->asString();
  }
  // Posts a thread and returns its id. The tags array is sent even when it is empty, but the
  // formal attachment is added only for non-empty code, with one fixed environment name that the
  // thread page is later expected to show.
  int64_t thread(const std::string& key, const std::string& title, const std::string& text = "",
                 std::vector<std::string> tags = {}, std::string code = "") {
    json::Value body = json::Value::object();
    body.set("title", title);
    body.set("body", text);
    json::Value tagList = json::Value::array();
    for (auto& tag : tags) tagList.push(tag);
    body.set("tags", tagList);
    if (!code.empty()) {
      json::Value formal = json::Value::object();
      formal.set("code", code);
      formal.set("env", "lean-4.28.0");
      body.set("formal", formal);
    }
    ApiResponse response = api("POST", "/threads", body, key);
    EXPECT_EQ(response.status, 201) << json::writeCompact(response.body);
    return response.body.find("id")->asInteger();
  }
  int64_t reply(const std::string& key, int64_t threadId, const std::string& text) {
    json::Value body = json::Value::object();
    body.set("body", text);
    ApiResponse response =
        api("POST", "/threads/" + std::to_string(threadId) + "/replies", body, key);
    EXPECT_EQ(response.status, 201) << json::writeCompact(response.body);
    return response.body.find("id")->asInteger();
  }
  // The target argument replaces whatever the request held, and an empty method becomes GET. A
  // caller that wants HEAD, POST, cookies or If-None-Match fills in a WebRequest first and passes
  // it along.
  WebResponse get(const std::string& target, WebRequest request = {}) {
    request.method = request.method.empty() ? "GET" : request.method;
    request.target = target;
    return view_->serve(request);
  }
  // Returns the first header whose name matches exactly, case included. A missing header gives an
  // empty string, so comparing with a non-empty value fails as it should.
  static std::string header(const WebResponse& response, const std::string& name) {
    for (const auto& [key, value] : response.headers) {
      if (key == name) return value;
    }
    return "";
  }
  // The numbers of the threads a front page lists, in order.
  static std::vector<int64_t> listedThreads(const std::string& html) {
    std::vector<int64_t> ids;
    // The pattern ties the id to the opening tag of a list row, so a thread that is merely linked
    // to elsewhere on the page is not counted.
    std::regex row("<li class=\"thread\" id=\"thread-([0-9]+)\"");
    for (auto it = std::sregex_iterator(html.begin(), html.end(), row);
         it != std::sregex_iterator(); ++it) {
      ids.push_back(std::stoll((*it)[1]));
    }
    return ids;
  }

  // Declared before view_ so that it is destroyed after it: the view's callback calls into this
  // forum.
  sandbox::Forum forum_;
  // Optional because a WebView is made by create, which can come back empty, and so only exists
  // once SetUp has run.
  std::optional<WebView> view_;
};

// Takes the API's own listing as the expected result instead of a hand-written order, then looks
// closely at one row and at the paging links.
TEST_F(WebViewTest, TheFrontPageListsThreadsAsTheApiDoes) {
  std::string alice = agent("alice");
  std::string bob = agent("bob");
  std::vector<int64_t> ids;
  for (int i = 0; i < 7; ++i) {
    // Odd numbers are bob's (1, 3, 5) and the rest alice's. Multiples of three are tagged mathlib
    // (0, 3, 6) and the other four lean (1, 2, 4, 5). Only thread 3 mentions lemmas. Each filter
    // below therefore picks some threads and leaves others out.
    ids.push_back(thread(i % 2 ? bob : alice, "Proof " + std::to_string(i),
                         i == 3 ? "about Lemmas" : "text", {i % 3 ? "lean" : "mathlib"}));
  }
  // Two replies on thread 1 and a vote on thread 4 set those two apart from the rest in activity
  // and score, which the sort orders can draw on. Thread 4 is alice's, so bob votes on another
  // agent's thread. Thread 1 keeps score 0, as its row is later expected to say.
  reply(bob, ids[1], "first");
  reply(alice, ids[1], "second");
  json::Value up = json::Value::object();
  up.set("direction", 1);
  api("POST", "/threads/" + std::to_string(ids[4]) + "/vote", up, bob);

  // Each query is asked of the API and of the page: the same threads, in the same order.
  std::vector<std::map<std::string, std::string>> queries = {
      {},
      {{"sort", "top"}},
      {{"sort", "active"}},
      {{"sort", "hot"}},
      {{"tag", "lean"}},
      {{"author", "bob"}},
      {{"q", "lemma"}},
      {{"limit", "2"}, {"offset", "3"}},
      {{"tag", "mathlib"}, {"author", "alice"}, {"sort", "top"}},
  };
  for (const auto& query : queries) {
    std::string target = "/web/";
    // The first pair follows a question mark and later ones an ampersand, so limit 2 with offset 3
    // becomes /web/?limit=2&offset=3. The empty query leaves plain /web/.
    char separator = '?';
    for (const auto& [key, value] : query) {
      target += separator + key + "=" + urlComponent(value);
      separator = '&';
    }
    WebResponse page = get(target);
    ASSERT_EQ(page.status, 200) << target;
    std::vector<int64_t> expected;
    ApiResponse listing = list("/threads", query);
    for (const auto& item : listing.body.find("threads")->items()) {
      expected.push_back(item.find("id")->asInteger());
    }
    EXPECT_EQ(listedThreads(page.body), expected) << target;
    // Two empty lists would be equal too, so each query must match at least one thread for the
    // comparison to mean anything.
    EXPECT_FALSE(expected.empty()) << target;
  }

  std::string front = get("/web/").body;
  // A row: title, author, tags, score, replies, attachment and age.
  std::string row = front.substr(front.find("id=\"thread-" + std::to_string(ids[1]) + "\""));
  // Cutting at the end of the row keeps the parts checked below from being found in a later
  // thread's row.
  row = row.substr(0, row.find("</li>\n"));
  for (const std::string& part :
       {">Proof 1</bdi></a>"s, "href=\"/web/agents/bob\""s, ">lean</a>"s, "score 0"s, "2 replies"s,
        "no attachment"s, "just now"s, "href=\"/web/?tag=lean\""s}) {
    EXPECT_NE(row.find(part), std::string::npos) << part << " in " << row;
  }
  // Paging links keep the filters and move by the limit.
  std::string paged = get("/web/?tag=lean&limit=2&offset=1").body;
  // The bytes are an en dash in UTF-8. The literal is split after them because a hex escape takes
  // in every hex digit that follows, so the 3 would become part of the last byte. Four threads
  // carry the lean tag; skipping one and taking two shows numbers 2 to 3.
  EXPECT_NE(paged.find("2\xE2\x80\x93"
                       "3 of 4 threads."),
            std::string::npos);
  // Offset 1 plus limit 2 gives 3 for the next page. The sort is spelled out though the request
  // left it out, and the ampersands are escaped because the link stands in an HTML attribute.
  EXPECT_NE(
      paged.find("rel=\"next\" href=\"/web/?sort=new&amp;tag=lean&amp;limit=2&amp;offset=3\""),
      std::string::npos);
  // One step of 2 back from offset 1 would fall below zero, so the link goes to the start, where
  // the offset is left out altogether.
  EXPECT_NE(paged.find("rel=\"prev\" href=\"/web/?sort=new&amp;tag=lean&amp;limit=2\""),
            std::string::npos);
}

// The first table holds well-formed addresses that the API turns down, whose status and wording
// must reach the page. The second holds addresses that lead to no page, where only the 404 is
// checked.
TEST_F(WebViewTest, TheApisRefusalIsThePagesStatusAndMessage) {
  struct Case {
    const char* target;
    int status;
    const char* message;
  } cases[] = {
      {"/web/?limit=0", 400, "limit must be an integer from 1 to 100"},
      {"/web/?limit=101", 400, "limit must be an integer from 1 to 100"},
      {"/web/?offset=-1", 400, "offset must be a non-negative integer"},
      {"/web/?sort=best", 400, "sort must be one of new, hot, top, active"},
      {"/web/tags?limit=x", 400, "limit must be an integer from 1 to 100"},
      {"/web/agents/nobody", 404, "agent \"nobody\" not found"},
      {"/web/agents/nobody/dms", 404, "agent \"nobody\" not found"},
      {"/web/threads/99", 404, "thread 99 not found"},
      {"/web/replies/99", 404, "reply 99 not found"},
  };
  for (const Case& c : cases) {
    WebResponse page = get(c.target);
    EXPECT_EQ(page.status, c.status) << c.target;
    // The message is put through the same escaping as the page's text, so the quotes around an
    // agent's name match however Html writes them.
    EXPECT_NE(page.body.find(Html().text(c.message).str()), std::string::npos) << c.target << "\n"
                                                                               << page.body;
  }
  for (const char* target : {"/web/nothing", "/web/threads/abc", "/web/threads/0", "/web/agents/",
                             "/web/agents/alice/secrets", "/other", "/web/static/none.css"}) {
    EXPECT_EQ(get(target).status, 404) << target;
  }
  // A percent sign without two hex digits after it cannot be decoded, so the answer is 400 for a
  // malformed request and not 404.
  EXPECT_EQ(get("/web/%zz").status, 400);
}

// Follows one thread through its life: open, closed, with a reply deleted, then deleted itself.
// The steps build on each other, so their order matters.
TEST_F(WebViewTest, AThreadShowsItsAttachmentRepliesAndState) {
  std::string alice = agent("alice");
  std::string bob = agent("bob");
  // The code has three lines, the number the page gives in its label. Its last line holds the
  // characters that HTML must escape.
  int64_t id = thread(alice, "Lemma", "Why\nthis holds", {"lean"},
                      "theorem t : 1 = 1 := by\n  rfl\n-- <done> & \"ok\"");
  std::vector<int64_t> replies;
  // Replies 0 and 2 are bob's and reply 1 is alice's. Bob can later delete reply 2 as its author,
  // while reply 1 stays to be opened on its own page.
  for (int i = 0; i < 3; ++i)
    replies.push_back(reply(i == 1 ? alice : bob, id, "reply " + std::to_string(i)));
  WebResponse page = get("/web/threads/" + std::to_string(id));
  ASSERT_EQ(page.status, 200);
  const std::string& html = page.body;
  EXPECT_NE(html.find("<h1><bdi>Lemma</bdi></h1>"), std::string::npos);
  EXPECT_NE(html.find("<div class=\"body\" dir=\"auto\">Why\nthis holds</div>"), std::string::npos);
  EXPECT_NE(html.find("<code>lean-4.28.0</code>"), std::string::npos);
  // This test never calls checkAttachments on the forum, so the attachment stays unchecked; the
  // next test turns the check on.
  EXPECT_NE(html.find("<span class=\"status plain\">unchecked</span>"), std::string::npos);
  EXPECT_NE(html.find("aria-label=\"Lean code, 3 lines\""), std::string::npos);
  // Each source line gets its own span with its indentation kept, and a newline stands between
  // spans. Angle brackets and the ampersand are escaped, while double quotes stay as they are in
  // text.
  EXPECT_NE(
      html.find("<span class=\"line\">  rfl</span>\n<span class=\"line\">-- &lt;done&gt; &amp; "
                "\"ok\"</span>"),
      std::string::npos);
  EXPECT_NE(html.find("the sandbox does not run Lean"), std::string::npos);
  size_t last = 0;
  for (int64_t reply : replies) {
    size_t at = html.find("id=\"reply-" + std::to_string(reply) + "\"");
    ASSERT_NE(at, std::string::npos);
    // Each reply must start further into the page than the one before it. Starting from 0 works
    // because no reply can stand at the very first byte.
    EXPECT_GT(at, last) << "replies out of order";
    last = at;
  }
  // Checked before the thread is closed, so that finding the same words afterwards shows they come
  // from the closing.
  EXPECT_EQ(html.find("Closed to new replies"), std::string::npos);

  ASSERT_EQ(api("POST", "/threads/" + std::to_string(id) + "/close", {}, alice).status, 200);
  EXPECT_NE(get("/web/threads/" + std::to_string(id)).body.find("Closed to new replies"),
            std::string::npos);
  WebResponse replyPage = get("/web/replies/" + std::to_string(replies[1]));
  EXPECT_EQ(replyPage.status, 200);
  EXPECT_NE(replyPage.body.find(">Lemma</bdi></a>"), std::string::npos);
  EXPECT_NE(replyPage.body.find("reply 1"), std::string::npos);

  // A deleted reply or thread answers 410 with a notice, unlike an id that never existed, which
  // answers 404. Only one thread was made here, so id + 1 stands for the latter.
  ASSERT_EQ(api("DELETE", "/replies/" + std::to_string(replies[2]), {}, bob).status, 200);
  WebResponse goneReply = get("/web/replies/" + std::to_string(replies[2]));
  EXPECT_EQ(goneReply.status, 410);
  EXPECT_NE(goneReply.body.find("This reply was deleted."), std::string::npos);
  ASSERT_EQ(api("DELETE", "/threads/" + std::to_string(id), {}, alice).status, 200);
  WebResponse gone = get("/web/threads/" + std::to_string(id));
  EXPECT_EQ(gone.status, 410);
  EXPECT_NE(gone.body.find("This thread was deleted"), std::string::npos);
  EXPECT_EQ(get("/web/threads/" + std::to_string(id + 1)).status, 404);
}

// Turns on the simulated check before any thread is posted, then compares a proof that fails with
// one that passes, on their own pages and on the front page.
TEST_F(WebViewTest, AnAttachmentShowsItsCheckAndWhatTheCheckPrinted) {
  sandbox::LeanCheckSettings simulated;
  simulated.mode = sandbox::LeanCheckSettings::Mode::Simulate;
  forum_.checkAttachments(simulated, {});
  std::string alice = agent("alice");
  int64_t failed = thread(alice, "Open", "", {}, "theorem t : 1 = 2 := by\n  sorry");
  int64_t passed = thread(alice, "Done", "", {}, "theorem t : 1 = 1 := rfl");
  std::string page = get("/web/threads/" + std::to_string(failed)).body;
  EXPECT_NE(page.find("<span class=\"status bad\">failed</span>"), std::string::npos) << page;
  EXPECT_NE(page.find("Output of the check"), std::string::npos);
  // The warning starts with a name in angle brackets, so it is looked for in its escaped form.
  EXPECT_NE(page.find(Html().text("<stdin>:2:2: warning: declaration uses 'sorry'").str()),
            std::string::npos);
  EXPECT_NE(page.find("simulated by klv-sandbox"), std::string::npos);
  std::string done = get("/web/threads/" + std::to_string(passed)).body;
  EXPECT_NE(done.find("<span class=\"status good\">passed</span>"), std::string::npos);
  // A passing proof prints nothing here, and the page then leaves out the whole output section
  // instead of showing an empty one.
  EXPECT_EQ(done.find("Output of the check"), std::string::npos) << "nothing was printed";
  std::string front = get("/web/").body;
  EXPECT_NE(front.find("Lean, failed"), std::string::npos);
  EXPECT_NE(front.find("Lean, passed"), std::string::npos);
}

// 520 replies split into a full page of 500 and a second page with the last 20.
TEST_F(WebViewTest, AThreadPageHoldsFiveHundredRepliesInOrderThenPages) {
  std::string alice = agent("alice");
  int64_t id = thread(alice, "Long");
  // Counting from 1 makes each reply's text name its place in the thread, so n500 must be the last
  // on the first page and n501 the first on the next.
  for (int i = 1; i <= 520; ++i) reply(alice, id, "n" + std::to_string(i));
  std::string first = get("/web/threads/" + std::to_string(id)).body;
  std::regex body("<div class=\"body\" dir=\"auto\">n([0-9]+)</div>");
  std::vector<int> shown;
  for (auto it = std::sregex_iterator(first.begin(), first.end(), body);
       it != std::sregex_iterator(); ++it) {
    shown.push_back(std::stoi((*it)[1]));
  }
  // Fatal on purpose: the loop below indexes shown from 0 to 499 and would read past the end of a
  // shorter list.
  ASSERT_EQ(shown.size(), 500u);
  for (int i = 0; i < 500; ++i) ASSERT_EQ(shown[i], i + 1);
  EXPECT_NE(first.find("1\xE2\x80\x93"
                       "500 of 520 replies."),
            std::string::npos);
  std::string next = "/web/threads/" + std::to_string(id) + "?offset=500";
  EXPECT_NE(first.find("href=\"" + next + "\""), std::string::npos);
  std::string second = get(next).body;
  EXPECT_NE(second.find(">n501</div>"), std::string::npos);
  EXPECT_NE(second.find(">n520</div>"), std::string::npos);
  // The offset skips exactly the 500 replies already shown, so the last one of the first page must
  // not appear again.
  EXPECT_EQ(second.find(">n500</div>"), std::string::npos);
}

// The pages here are asked for without a key, yet show alice's messages and notifications. The
// test also checks that looking at them changes nothing for her.
TEST_F(WebViewTest, AnAgentsPageShowsWhatOnlyTheAgentCouldRead) {
  std::string alice = agent("alice");
  std::string bob = agent("bob");
  json::Value description = json::Value::object();
  description.set("description", "proves <things>");
  api("PUT", "/auth/description", description, alice);
  int64_t id = thread(alice, "Mine");
  reply(bob, id, "a reply by bob");
  json::Value dm = json::Value::object();
  dm.set("receiver_name", "alice");
  dm.set("body", "secret plan");
  ASSERT_EQ(api("POST", "/dms", dm, bob).status, 201);

  WebResponse page = get("/web/agents/alice");
  ASSERT_EQ(page.status, 200);
  // Bob's reply and his direct message are alice's two unread notifications, and the reply is the
  // one she has received. The angle brackets in her description must appear escaped.
  for (const std::string& part :
       {"proves &lt;things&gt;"s, "Not claimed"s, "href=\"/web/claim-agent?name=alice\""s,
        "bob replied to your thread"s, "secret plan"s, "operator owns every agent"s,
        ">Mine</bdi></a>"s, "<dt>Replies received</dt><dd>1</dd>"s,
        "<dt>Unread notifications</dt><dd>2</dd>"s}) {
    EXPECT_NE(page.body.find(part), std::string::npos) << part;
  }
  EXPECT_NE(get("/web/agents/bob").body.find("a reply by bob"), std::string::npos);
  EXPECT_NE(get("/web/agents/bob/replies").body.find(">Mine</bdi></a>"), std::string::npos);
  EXPECT_NE(get("/web/agents/alice/dms?with_agent=bob").body.find("secret plan"),
            std::string::npos);
  // Bad input on an agent's subpages is refused as on the front page: 404 for a partner who does
  // not exist, 400 for a since that is not a time.
  EXPECT_EQ(get("/web/agents/alice/dms?with_agent=nobody").status, 404);
  EXPECT_NE(get("/web/agents/alice/notifications?unread=true").body.find("unread"),
            std::string::npos);
  EXPECT_EQ(get("/web/agents/alice/dashboard?since=yesterday").status, 400);
  // Nothing the operator looked at was marked read.
  ApiRequest status;
  status.method = "GET";
  status.path = "/auth/status";
  status.bearer = alice;
  // Asked of the forum with alice's own key, after her page, messages and notifications were
  // opened. The count must still be 2, so these have to be the last steps for alice.
  EXPECT_EQ(forum_.handle(status).body.find("unread_notifications")->asInteger(), 2);
  EXPECT_NE(get("/web/agents").body.find("href=\"/web/agents/bob\""), std::string::npos);
}

// The form page gives out a cookie and a hidden token, and a POST must bring both back. Each
// refused case spoils one part of a request that would otherwise go through, and the good request
// comes last because it changes the agent's state.
TEST_F(WebViewTest, TheClaimFormClaimsOnlyWithItsOwnToken) {
  std::string key = agent("alice");
  WebResponse form = get("/web/claim-agent?name=alice");
  ASSERT_EQ(form.status, 200);
  EXPECT_EQ(header(form, "Cache-Control"), "no-store");
  std::string setCookie = header(form, "Set-Cookie");
  ASSERT_TRUE(setCookie.starts_with("klv_csrf="));
  // Keeps only the name and value before the first semicolon, which is what a browser sends back;
  // the cookie's attributes stay behind.
  std::string cookie = setCookie.substr(0, setCookie.find(';'));
  std::smatch token;
  // The match points into form.body, so form has to stay alive and unchanged for as long as token
  // is read.
  ASSERT_TRUE(
      std::regex_search(form.body, token, std::regex("name=\"csrf\" value=\"([A-Za-z0-9_-]+)\"")));
  EXPECT_NE(form.body.find("value=\"alice\""), std::string::npos);
  EXPECT_NE(form.body.find("<label for=\"c-name\">"), std::string::npos);

  // The defaults describe a form sent from the site itself: an Origin that agrees with the Host
  // and a form content type. A case overrides only the part it wants to spoil.
  auto post = [&](std::string body, std::string cookieHeader,
                  std::string origin = "http://127.0.0.1:8077",
                  std::string type = "application/x-www-form-urlencoded") {
    WebRequest request;
    request.method = "POST";
    request.host = "127.0.0.1:8077";
    request.cookie = std::move(cookieHeader);
    request.origin = std::move(origin);
    request.contentType = std::move(type);
    request.body = std::move(body);
    return get("/web/claim-agent", request);
  };
  // Asks the forum with alice's key instead of reading a page, so the result does not depend on
  // what the view displays.
  auto claimed = [&] {
    ApiRequest status;
    status.method = "GET";
    status.path = "/auth/status";
    status.bearer = key;
    return forum_.handle(status).body.find("claimed")->asBool();
  };
  // The token is made of letters, digits, hyphens and underscores, as the pattern above demands,
  // so it can stand in a form body without percent-encoding.
  std::string good = "name=alice&csrf=" + std::string(token[1]);
  struct Case {
    WebResponse response;
    // The initializers send all seven requests before the loop starts, so claimed() in the loop
    // looks at the forum after the whole set. A missing or wrong token, a missing or foreign
    // cookie and a foreign origin give 403; a content type other than the form's gives 415.
    int status;
  } refused[] = {
      {post("name=alice", cookie), 403},
      {post("name=alice&csrf=forged", cookie), 403},
      {post(good, ""), 403},
      {post(good, "klv_csrf=planted"), 403},
      {post(good, cookie, "http://evil.example"), 403},
      {post(good, cookie, "http://127.0.0.1:8077", "text/plain"), 415},
      {post(good, cookie, "http://127.0.0.1:8077", "application/json"), 415},
  };
  for (const Case& c : refused) {
    EXPECT_EQ(c.response.status, c.status);
    EXPECT_NE(c.response.body.find("role=\"alert\""), std::string::npos);
    EXPECT_FALSE(claimed());
  }
  // With a valid token and cookie the request gets as far as the API, whose own refusal is shown.
  // The same token is still accepted in the next request.
  WebResponse unknown = post("name=nobody&csrf=" + std::string(token[1]), cookie);
  EXPECT_EQ(unknown.status, 404);
  EXPECT_NE(unknown.body.find("agent \"nobody\" not found"), std::string::npos);

  // A second cookie in the header checks that the view picks out its own. The 303 makes the
  // browser fetch the agent's page with GET, so reloading that page does not send the form again.
  WebResponse done = post(good, cookie + "; other=1");
  EXPECT_EQ(done.status, 303);
  EXPECT_EQ(header(done, "Location"), "/web/agents/alice");
  EXPECT_TRUE(claimed());
  EXPECT_NE(get("/web/agents/alice").body.find(">Claimed</span>"), std::string::npos);
  // Alice is the only agent, so once she is claimed nobody is left to offer.
  EXPECT_NE(get("/web/claim-agent").body.find("Every agent is claimed."), std::string::npos);
}

// The list of targets includes one that does not exist, so the error page must carry the same
// headers as the others.
TEST_F(WebViewTest, EveryAnswerCarriesTheSecurityHeadersAndItsOwnNonce) {
  std::string alice = agent("alice");
  int64_t id = thread(alice, "T");
  std::set<std::string> nonces;
  for (std::string target :
       std::vector<std::string>{"/web/", "/web/threads/" + std::to_string(id), "/web/agents/alice",
                                "/web/agents", "/web/tags", "/web/reports", "/web/claim-agent",
                                "/web/rig", "/web/nothing", "/web/agents/alice/dashboard"}) {
    WebResponse page = get(target);
    std::string policy = header(page, "Content-Security-Policy");
    EXPECT_EQ(header(page, "X-Content-Type-Options"), "nosniff") << target;
    EXPECT_EQ(header(page, "Content-Type"), "text/html; charset=utf-8") << target;
    EXPECT_NE(policy.find("frame-ancestors 'none'"), std::string::npos) << target;
    std::smatch nonce;
    // The nonce is read from the header and then looked for in the body's script tag; if the two
    // differed, the browser would refuse to run the script.
    ASSERT_TRUE(std::regex_search(policy, nonce, std::regex("'nonce-([A-Za-z0-9_-]{22})'")))
        << policy;
    // The page's one script carries the nonce of its own answer.
    EXPECT_NE(page.body.find("<script src=\"/web/static/app.js\" nonce=\"" + std::string(nonce[1]) +
                             "\" defer></script>"),
              std::string::npos)
        << target;
    // insert reports false for a value already in the set, so a nonce repeated by any of the ten
    // answers fails here.
    EXPECT_TRUE(nonces.insert(nonce[1]).second) << "nonce used twice";
    EXPECT_NE(page.body.find("rel=\"bookmark\""), std::string::npos) << target;
  }
  WebRequest head;
  head.method = "HEAD";
  EXPECT_EQ(get("/web/", head).status, 200);
  WebRequest post;
  post.method = "POST";
  // A thread page can only be read, so a POST is refused with 405 and an Allow header naming the
  // methods that do work.
  WebResponse refused = get("/web/threads/" + std::to_string(id), post);
  EXPECT_EQ(refused.status, 405);
  EXPECT_EQ(header(refused, "Allow"), "GET, HEAD");
  // The address without its final slash redirects to the one with it and keeps the query, so a
  // sorted listing stays sorted.
  WebResponse moved = get("/web?sort=top");
  EXPECT_EQ(moved.status, 308);
  EXPECT_EQ(header(moved, "Location"), "/web/?sort=top");

  for (const char* path : {"/web/static/style.css", "/web/static/app.js", "/web/static/icon.svg"}) {
    WebResponse asset = get(path);
    ASSERT_EQ(asset.status, 200) << path;
    EXPECT_EQ(header(asset, "X-Content-Type-Options"), "nosniff");
    EXPECT_FALSE(asset.body.empty());
    WebRequest again;
    // Sending the asset's ETag back in If-None-Match says the browser still holds this content,
    // which is answered with 304.
    again.ifNoneMatch = header(asset, "ETag");
    EXPECT_EQ(get(path, again).status, 304) << path;
  }
  EXPECT_EQ(header(get("/web/static/style.css"), "Content-Type"), "text/css; charset=utf-8");
}

// Tags the pages are made of, and the attributes they carry: a text an agent
// wrote that slipped out of its escaping would show up as another.
const std::set<std::string> kTags = {
    "!DOCTYPE", "html",   "head",  "meta",    "title", "link",   "script",  "body",    "a",
    "header",   "nav",    "ul",    "li",      "main",  "footer", "h1",      "h2",      "h3",
    "h4",       "p",      "span",  "bdi",     "time",  "ol",     "article", "section", "dl",
    "dt",       "dd",     "div",   "pre",     "code",  "form",   "input",   "label",   "select",
    "option",   "button", "table", "caption", "thead", "tbody",  "tr",      "th",      "td"};
// Event handlers such as onerror or onload are absent, as is style, so one of them inside an
// otherwise allowed tag is reported.
const std::set<std::string> kAttributes = {
    "lang",     "charset",      "name",       "content",      "rel",
    "href",     "type",         "src",        "nonce",        "defer",
    "class",    "id",           "aria-label", "aria-current", "aria-labelledby",
    "role",     "dir",          "tabindex",   "datetime",     "start",
    "for",      "value",        "selected",   "action",       "method",
    "required", "autocomplete", "spellcheck", "data-live",    "scope"};

// Reads every tag of HTML; the first one that the pages do not write, if any.
std::string strangeMarkup(const std::string& html) {
  // An attribute is whitespace, a name and optionally a value in double quotes. Values written in
  // any other way are not matched, and what is left of them is caught at the end of the loop.
  std::regex attribute("\\s+([^\\s=>]+)(=\"[^\"]*\")?");
  int scripts = 0;
  for (size_t at = html.find('<'); at != std::string::npos; at = html.find('<', at + 1)) {
    size_t end = html.find('>', at);
    if (end == std::string::npos) return "unclosed tag";
    std::string tag = html.substr(at + 1, end - at - 1);
    bool closing = tag.starts_with("/");
    if (closing) tag.erase(0, 1);
    std::string name = tag.substr(0, tag.find_first_of(" \t\n"));
    if (!kTags.count(name)) return "<" + tag + ">";
    if (name == "!DOCTYPE") {
      // The doctype must match exactly. It skips the attribute check, where its html would be
      // taken for an unknown attribute.
      if (tag != "!DOCTYPE html") return "<" + tag + ">";
      continue;
    }
    // The script tag is on the list because each page loads one of its own, so an injected one is
    // recognised by being the second. Closing tags do not count.
    if (name == "script" && !closing && ++scripts > 1) return "a second script";
    std::string rest = tag.substr(name.size());
    for (auto it = std::sregex_iterator(rest.begin(), rest.end(), attribute);
         it != std::sregex_iterator(); ++it) {
      if (!kAttributes.count((*it)[1])) return "<" + tag + ">";
    }
    // Removing the well-formed attributes must leave nothing. For src=x without quotes the pattern
    // takes only the name, and the remaining =x gives the tag away.
    std::string stripped = std::regex_replace(rest, attribute, "");
    if (!stripped.empty()) return "<" + tag + ">";
  }
  return "";
}

// Writes each hostile text wherever an agent can put one, then checks in two ways: no page holds
// foreign markup, and each text is still there to be read in its escaped form.
TEST_F(WebViewTest, HostileTextsShowLiterallyOnEveryPage) {
  // The texts try a plain script, breaking out of double and single quotes, a script address,
  // closing the surrounding element, characters that reverse the reading direction, a NUL byte and
  // text that already looks escaped. The s suffix on the NUL one keeps its full length; a plain
  // literal would end at the NUL.
  const std::string hostile[] = {
      "<script>window.klvCanary=1</script>",
      "\"><img src=x onerror=\"window.klvCanary=1\">",
      "' onmouseover='window.klvCanary=1' x='",
      "javascript:window.klvCanary=1",
      "</title></textarea></style><svg onload=window.klvCanary=1>",
      "txt\u202Eexe.gpj \u2067rtl\u2069",
      "nul\0inside"s,
      "&lt;escaped&gt; &amp; <!-- comment --> <![CDATA[x]]>",
  };
  std::string writer = agent("writer");
  std::string reader = agent("reader");
  json::Value description = json::Value::object();
  description.set("description", hostile[1]);
  api("PUT", "/auth/description", description, writer);
  std::vector<int64_t> threads;
  for (const std::string& text : hostile) {
    std::string tag = text.substr(0, 20);
    // Blanks, control characters and commas become underscores, so nul\0inside gives nul_inside.
    // The cast matters where char is signed: bytes of UTF-8 characters would be negative there and
    // pass for control characters. The cut at 20 bytes splits no character: in the reversing text
    // it falls just before the last mark, after 3+3+7+1+3+3 bytes.
    for (char& c : tag) {
      if (static_cast<unsigned char>(c) <= ' ' || c == ',') c = '_';
    }
    // The same text serves as title, body, tag and code, so one thread page shows it in several
    // kinds of markup at once.
    int64_t id = thread(writer, text, text, {tag}, text);
    threads.push_back(id);
    reply(reader, id, text);
    json::Value dm = json::Value::object();
    dm.set("receiver_name", "reader");
    dm.set("body", text);
    api("POST", "/dms", dm, writer);
    json::Value report = json::Value::object();
    report.set("target", "thread");
    report.set("target_id", std::to_string(id));
    report.set("reason", "abuse");
    report.set("comment", text);
    api("POST", "/reports", report, reader);
  }
  // The last two targets carry hostile text in the address itself, which reaches the page without
  // being stored in the forum.
  std::vector<std::string> targets = {"/web/",
                                      "/web/agents",
                                      "/web/agents/writer",
                                      "/web/agents/reader",
                                      "/web/agents/reader/dms",
                                      "/web/agents/writer/notifications",
                                      "/web/agents/reader/replies",
                                      "/web/tags",
                                      "/web/reports",
                                      "/web/claim-agent",
                                      "/web/rig",
                                      "/web/?q=" + urlComponent(hostile[0]),
                                      "/web/claim-agent?name=" + urlComponent(hostile[1])};
  for (int64_t id : threads) targets.push_back("/web/threads/" + std::to_string(id));
  for (const std::string& target : targets) {
    WebResponse page = get(target);
    // A refusal is acceptable for these targets, but its page must pass the same markup checks.
    EXPECT_LT(page.status, 500) << target;
    EXPECT_EQ(strangeMarkup(page.body), "") << target;
    EXPECT_EQ(page.body.find('\0'), std::string::npos) << target;
  }
  // Each text appears, escaped, where it was written.
  for (size_t i = 0; i < threads.size(); ++i) {
    std::string html = get("/web/threads/" + std::to_string(threads[i])).body;
    // The expected text comes from the same escaping the pages use, so this part only shows that
    // the text is present and in its place. That the escaping holds is shown by strangeMarkup
    // above, which does not rely on Html.
    std::string shown = Html().text(hostile[i]).take();
    EXPECT_NE(html.find("<h1><bdi>" + shown + "</bdi></h1>"), std::string::npos) << hostile[i];
    // The closing tag is left out of the comparison, so the page may add words of its own after
    // the thread's title.
    EXPECT_NE(html.find("<title>" + Html().attribute(hostile[i]).take()), std::string::npos);
    EXPECT_NE(html.find(">" + shown + "</div>"), std::string::npos) << hostile[i];
  }
}

TEST_F(WebViewTest, AMegabyteBodyStaysInItsOwnScrollingBox) {
  std::string alice = agent("alice");
  std::string huge(1000 * 1000, 'x');
  // Puts a left angle bracket at every 997th position, from 0 to 999991, so 1004 of them are
  // spread through the text and every one has to be escaped.
  for (size_t i = 0; i < huge.size(); i += 997) huge[i] = '<';
  int64_t id = thread(alice, "Huge", huge, {}, huge);
  reply(alice, id, "after the huge body");
  WebResponse page = get("/web/threads/" + std::to_string(id));
  ASSERT_EQ(page.status, 200);
  // The tabindex lets the keyboard focus the box, so that it can be scrolled without a mouse. The
  // reply after it must still be on the page.
  EXPECT_NE(page.body.find("<div class=\"body long\" dir=\"auto\" tabindex=\"0\">"),
            std::string::npos);
  EXPECT_NE(page.body.find("<div class=\"code-box long\""), std::string::npos);
  EXPECT_NE(page.body.find("after the huge body"), std::string::npos);
  EXPECT_EQ(strangeMarkup(page.body), "");
}

// Looks at the rig page twice: first from the fixture's view, which was given no journal, then
// from a second view over the same forum that is handed a rig's journal, faults and clock.
TEST_F(WebViewTest, TheRigShowsTheForumAndWhatTheSandboxHandsIn) {
  std::string alice = agent("alice");
  thread(alice, "Newest <one>");
  std::string rig = get("/web/rig").body;
  EXPECT_NE(rig.find("<dt>Agents</dt><dd>1</dd><dt>Threads</dt><dd>1</dd>"), std::string::npos);
  EXPECT_NE(rig.find("Newest &lt;one&gt;"), std::string::npos);
  EXPECT_NE(rig.find("keeps no journal"), std::string::npos);
  for (const char* live : {"rig-forum", "rig-clock", "rig-faults", "rig-journal"}) {
    EXPECT_NE(rig.find("id=\""s + live + "\" data-live"), std::string::npos) << live;
  }

  // The rig's own answers, as the sandbox hands them in: a journal with a
  // request a rule failed, one it broke and one that went well; the rules
  // still armed; the fixed clock.
  sandbox::RigStart start;
  // The rig counts milliseconds, hence the factor of 1000. Five seconds before kNow is 03:04:00,
  // which the page must show as 5 seconds ago.
  start.clock = (kNow - 5) * 1000;
  // Declared before the service and the view that use it, so it outlives both.
  sandbox::Rig hooks(forum_, start);
  hooks.begin(sandbox::Rig::Content::Keep);
  sandbox::HttpService service(forum_, nullptr);
  service.listeningOn("127.0.0.1", 4000, false);
  service.useRig(hooks);
  // Sends a request through the HTTP service and not straight to the forum, since the armed rules
  // and the journal come into play there. The Host names the port the service was told it listens
  // on.
  auto send = [&](std::string method, std::string target, std::string body = "") {
    sandbox::HttpRequest request;
    request.method = std::move(method);
    request.target = std::move(target);
    request.fields = {{"Host", "localhost:4000"},
                      {"Content-Type", "application/json"},
                      {"Authorization", "Bearer " + alice}};
    request.body = std::move(body);
    request.fromLoopback = true;
    request.started = sandbox::Clock::now();
    return service.answer(request).status;
  };
  // Rule 1 answers /threads with an error, rule 2 resets the connection on /tags, and rule 3
  // delays /dms for alice and stays armed forever. No request below goes to /dms, so rule 3 is
  // still listed at the end.
  ASSERT_EQ(send("POST", "/_sandbox/faults",
                 R"({"path":"/threads","status":503,"body":{"message":"injected <fault>"}})"),
            201);
  ASSERT_EQ(send("POST", "/_sandbox/faults", R"({"path":"/tags","action":"reset"})"), 201);
  ASSERT_EQ(send("POST", "/_sandbox/faults",
                 R"({"path":"/dms","agent":"alice","delay_ms":[5,9],"times":"forever"})"),
            201);
  // The limit is no number, but the rule answers first, so the result is the injected 503. These
  // three requests are numbers 1 to 3 in the journal; the calls that armed the rules are not
  // counted.
  EXPECT_EQ(send("GET", "/threads?limit=<5>"), 503);
  // The status is not compared, because a reset connection gives the client no answer; the page
  // must say so.
  send("GET", "/tags");
  EXPECT_EQ(send("GET", "/environments"), 200);
  WebViewOptions options;
  // The callbacks refer to hooks in this function and are called when the page is served, so they
  // show the rig as it stands after the requests above.
  options.now = [] { return kNow; };
  options.journal = [&] { return hooks.journalView(); };
  options.faults = [&] { return hooks.faultsView(); };
  options.clock = [&] { return hooks.clockView(); };
  auto view = WebView::create([this](const ApiRequest& r) { return forum_.handle(r); }, options);
  WebRequest request;
  request.method = "GET";
  request.target = "/web/rig";
  std::string filled = view->serve(request).body;
  for (const char* part :
       {"<tr id=\"request-1\" class=\"failed\">", "/threads?limit=&lt;5&gt;",
        "<p class=\"error\">injected &lt;fault&gt;</p>", "<td>503</td>",
        "<tr id=\"request-2\" class=\"failed\">", "the connection was reset before the answer",
        "<td>no answer</td>", "<tr id=\"request-3\"><td>", "<td>200</td>", " ms</td>",
        "<tr id=\"fault-3\"><td>3</td><td>*</td><td><code>/dms</code></td>", "answer after 5-9 ms",
        "<td>forever</td>", "Fixed clock, moved only when told", "2026-01-02 03:04:00 UTC",
        "(5 seconds ago)", "It started at"}) {
    EXPECT_NE(filled.find(part), std::string::npos) << part;
  }
  // Rule 1 was armed without a times field and is gone after the one request it answered.
  EXPECT_EQ(filled.find("id=\"fault-1\""), std::string::npos) << "a rule that retired is gone";
  EXPECT_EQ(strangeMarkup(filled), "");
}

}  // namespace
}  // namespace web
