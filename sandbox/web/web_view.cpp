/*
 * Answers web requests by asking the forum and handing its answers to the page builders. serve
 * tries static assets first, then draws a nonce, parses the target, checks the method and walks a
 * chain of route tests. A Page object gathers title, section, nonce and permalink along the way,
 * so these must be set before a builder runs. Reader makes the forum requests, and small helpers
 * turn the results into responses with the security headers. The claim form is the one route that
 * posts to the forum.
 */
#include "sandbox/web/web_view.h"

#include <ctime>

#include "json/compact_writer.h"
#include "sandbox/web/assets.h"
#include "sandbox/web/pages.h"
#include "text/ascii.h"
#include "text/hex.h"
#include "text/percent.h"

namespace web {
namespace {

using sandbox::ApiRequest;

// Asks the forum as the sandbox's operator.
class Reader {
 public:
  explicit Reader(const ForumCall& forum) : forum_(forum) {}

  // A non-empty actingAs names the agent for whom the operator asks; left empty, the request is
  // the operator's own.
  ApiResponse get(std::string path, Query query = {}, std::string actingAs = {}) const {
    ApiRequest request;
    request.method = "GET";
    request.path = std::move(path);
    request.query = std::move(query);
    request.fromOperator = true;
    request.actingAs = std::move(actingAs);
    return forum_(request);
  }

  ApiResponse post(std::string path, std::string body) const {
    ApiRequest request;
    request.method = "POST";
    request.path = std::move(path);
    request.body = std::move(body);
    request.fromOperator = true;
    return forum_(request);
  }

 private:
  // A reference, not a copy: the ForumCall must outlive the Reader. serve builds one per request
  // over its own member.
  const ForumCall& forum_;
};

// The members of QUERY named by KEYS, as the forum is to get them.
Query pick(const Query& query, std::initializer_list<const char*> keys) {
  // Only the listed keys get through, so other parameters in a page's address do not reach the
  // forum. An absent key is left out, not sent as an empty value.
  Query out;
  for (const char* key : keys) {
    auto found = query.find(key);
    if (found != query.end()) out.emplace(key, found->second);
  }
  return out;
}

// A positive decimal identifier, as the forum reads one.
std::optional<int64_t> parseId(std::string_view text) {
  // Eighteen digits stay below 10^18, which fits in int64_t, so the loop needs no overflow check.
  // Leading zeros pass: "007" is 7.
  if (text.empty() || text.size() > 18) return std::nullopt;
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value <= 0) return std::nullopt;
  return value;
}

// The page's status: the forum's when it refused what the page shows.
int pageStatus(const ApiResponse& main) {
  return main.status == 200 || main.status == 201 ? 200 : main.status;
}

// The nonce given here goes into the security headers, so a page with scripts must be built with
// the same one.
WebResponse withHeaders(int status, std::string_view nonce, std::string contentType) {
  WebResponse response;
  response.status = status;
  response.headers = securityHeaders(nonce);
  response.headers.emplace_back("Content-Type", std::move(contentType));
  return response;
}

WebResponse htmlPage(int status, std::string_view nonce, std::string body) {
  WebResponse response = withHeaders(status, nonce, "text/html; charset=utf-8");
  // "no-cache" lets a browser keep the page but makes it ask again before reuse.
  response.headers.emplace_back("Cache-Control", "no-cache");
  response.body = std::move(body);
  return response;
}

// An answer without a nonce of its own: no script may run in it.
WebResponse plainText(int status, std::string text) {
  WebResponse response = withHeaders(status, "none", "text/plain; charset=utf-8");
  response.headers.emplace_back("Cache-Control", "no-store");
  response.body = std::move(text);
  return response;
}

// Derives the tag from the content alone, so it changes when the asset does and stays the same
// across restarts. The 64-bit hash is written high byte first as 16 hexadecimal digits, inside the
// quotes that an ETag needs.
std::string entityTag(std::string_view body) {
  uint64_t hash = 14695981039346656037ull;  // FNV-1a
  for (unsigned char c : body) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  std::string tag = "\"";
  for (int shift = 56; shift >= 0; shift -= 8) {
    text::appendHexByte(tag, static_cast<unsigned char>(hash >> shift));
  }
  return tag + "\"";
}

// Walks the comma-separated list of an If-None-Match header. Cutting at each comma is enough
// because the tags made by entityTag hold only hexadecimal digits between their quotes. The weak
// prefix is ignored, so W/"ab" matches "ab", and "*" matches any tag. An empty header matches
// nothing.
bool namesTag(std::string_view header, std::string_view tag) {
  while (!header.empty()) {
    size_t comma = header.find(',');
    std::string_view candidate = text::trim(header.substr(0, comma), " \t");
    header = comma == std::string_view::npos ? std::string_view() : header.substr(comma + 1);
    if (candidate.starts_with("W/")) candidate.remove_prefix(2);
    if (candidate == tag || candidate == "*") return true;
  }
  return false;
}

WebResponse assetResponse(const Asset& asset, const WebRequest& request) {
  static_cast<void>(request);
  std::string tag = entityTag(asset.body);
  WebResponse response = withHeaders(200, "none", asset.contentType);
  response.headers.emplace_back("Cache-Control", "no-cache");
  response.headers.emplace_back("ETag", tag);
  // The browser's copy is current: 304 goes out with the same headers, the tag among them, but
  // without the body.
  if (namesTag(request.ifNoneMatch, tag)) {
    response.status = 304;
    return response;
  }
  response.body = std::string(asset.body);
  return response;
}

// Compares the bare media type, so "application/x-www-form-urlencoded; charset=UTF-8" still
// counts. Without a ";" find returns npos and substr keeps the whole text.
bool isFormPost(std::string_view contentType) {
  std::string_view type = text::trim(contentType.substr(0, contentType.find(';')), " \t");
  return text::equalsIgnoringAsciiCase(type, "application/x-www-form-urlencoded");
}

}  // namespace

std::optional<WebView> WebView::create(ForumCall forum, WebViewOptions options) {
  auto csrf = CsrfGuard::create();
  if (!csrf) return std::nullopt;
  // Fills in the clock here so that serve can call it unchecked. The other callbacks may stay
  // empty and are tested before use.
  if (!options.now) options.now = [] { return static_cast<int64_t>(std::time(nullptr)); };
  return WebView(std::move(forum), std::move(options), std::move(*csrf));
}

const Asset* findAsset(std::string_view path) {
  static const Asset kAssets[] = {
      {"/web/static/style.css", "text/css; charset=utf-8", kStyleCss},
      {"/web/static/app.js", "text/javascript; charset=utf-8", kAppJs},
      {"/web/static/icon.svg", "image/svg+xml", kIconSvg},
  };
  // Matches the whole path as sent, with no decoding, so a percent-encoded spelling of an asset
  // path is not found here.
  for (const Asset& asset : kAssets) {
    if (path == asset.path) return &asset;
  }
  return nullptr;
}

WebResponse WebView::serve(const WebRequest& request) const {
  std::string_view path = std::string_view(request.target).substr(0, request.target.find('?'));
  bool read = request.method == "GET" || request.method == "HEAD";
  // Assets come before the nonce because they need none: they are served even when the system has
  // no randomness.
  if (const Asset* asset = findAsset(path)) {
    if (!read) {
      WebResponse refused = plainText(405, "Only GET and HEAD are allowed here.\n");
      refused.headers.emplace_back("Allow", "GET, HEAD");
      return refused;
    }
    return assetResponse(*asset, request);
  }
  // Drawn anew for each response; the same value goes to the headers and, through page.nonce, to
  // the page builder.
  auto nonce = newNonce();
  if (!nonce) return plainText(503, "The system gave no randomness for this page.\n");
  Page page;
  page.now = options_.now();
  page.nonce = *nonce;
  // The target as sent, query included. It is replaced below where it should not be repeated, as
  // for a malformed address or the claim form.
  page.permalink = request.target;
  auto target = parseTarget(request.target);
  if (!target) {
    page.title = "Bad address";
    page.permalink = "/web/";
    return htmlPage(400, page.nonce,
                    problemPage(page, "Bad address",
                                "The address has a malformed percent escape (% and two "
                                "hexadecimal digits)."));
  }
  const std::vector<std::string>& segments = target->segments;
  if (segments.empty() || segments[0] != "web") {
    page.title = "Not found";
    return htmlPage(404, page.nonce, problemPage(page, "Not found", "There is no such page."));
  }
  // "/web" without its slash moves to "/web/" and keeps its query: "/web?tag=x" goes to
  // "/web/?tag=x". This runs before the method check, and 308 tells the client to repeat the same
  // method.
  if (segments.size() == 1) {
    WebResponse moved = htmlPage(308, page.nonce, "");
    size_t question = request.target.find('?');
    moved.headers.emplace_back(
        "Location",
        "/web/" + (question == std::string::npos ? "" : request.target.substr(question)));
    return moved;
  }
  // Drops the leading "web". "/web/" leaves one empty segment, which is how the front page is
  // recognized below.
  std::vector<std::string> rest(segments.begin() + 1, segments.end());
  const Query& query = target->query;
  Reader forum(forum_);
  bool claim = rest.size() == 1 && rest[0] == "claim-agent";
  // Past this point a request is a read, or a POST to the claim form. A new route that accepts
  // POST has to be let through here and named in the Allow header.
  if (!read && !(claim && request.method == "POST")) {
    page.title = "Method not allowed";
    WebResponse refused =
        htmlPage(405, page.nonce,
                 problemPage(page, "Method not allowed",
                             "These pages are read-only: only the claim form sends anything."));
    refused.headers.emplace_back("Allow", claim ? "GET, HEAD, POST" : "GET, HEAD");
    return refused;
  }

  // Captures page by reference and overwrites its title, so it can be called after a route has
  // begun to fill the page.
  auto notFound = [&](std::string message) {
    page.title = "Not found";
    return htmlPage(404, page.nonce, problemPage(page, "Not found", message));
  };

  // The front page.
  if (rest.size() == 1 && rest[0].empty()) {
    page.title = "Threads";
    page.section = Section::Threads;
    ApiResponse listing =
        forum.get("/threads", pick(query, {"sort", "tag", "author", "q", "limit", "offset"}));
    return htmlPage(pageStatus(listing), page.nonce, threadsPage(page, query, listing));
  }

  if (rest.size() == 2 && rest[0] == "threads") {
    page.section = Section::Threads;
    auto id = parseId(rest[1]);
    if (!id) return notFound("There is no thread with that number.");
    ThreadView view;
    view.id = *id;
    view.thread = forum.get("/threads/" + std::to_string(*id));
    page.title = "Thread " + std::to_string(*id);
    // Tells a deleted thread from one that never existed by the highest number issued. With 12
    // issued, a missing thread 7 gives 410 and a missing thread 15 stays 404.
    if (view.thread.status == 404) {
      ApiResponse issued = forum.get("/operator/issued");
      view.deleted = *id <= integerMember(issued.body, "thread");
    }
    if (view.thread.status != 200) {
      return htmlPage(view.deleted ? 410 : pageStatus(view.thread), page.nonce,
                      threadPage(page, view));
    }
    page.title = std::string(member(view.thread.body, "title"));
    std::string offset = queryValue(query, "offset");
    // The offset is passed on as typed and left to the forum to judge; a refusal ends up in
    // view.refusal.
    Query chunk{{"limit", std::to_string(sandbox::kMaxLimit)},
                {"offset", offset.empty() ? "0" : offset}};
    std::string repliesPath = "/threads/" + std::to_string(*id) + "/replies";
    // Gathers one page of replies from several forum requests, since each asks for at most
    // kMaxLimit. The bound is tested before each request, so the last chunk may carry the total
    // past kRepliesPerPage.
    for (int64_t fetched = 0; fetched < kRepliesPerPage;) {
      ApiResponse replies = forum.get(repliesPath, chunk);
      if (replies.status != 200) {
        // Chunks fetched before the refusal stay in the view, but the page takes the refusal's
        // status.
        view.refusal = std::move(replies);
        break;
      }
      // The start is read from the forum's first answer, not from the address, so later chunks
      // continue from the offset the forum really used.
      if (fetched == 0) view.offset = integerMember(replies.body, "offset");
      view.replyTotal = integerMember(replies.body, "total");
      const json::Value& items = valueMember(replies.body, "replies");
      if (items.kind() != json::Value::Kind::Array) break;
      size_t count = items.items().size();
      fetched += static_cast<int64_t>(count);
      view.replyPages.push_back(std::move(replies));
      // A short chunk is the last one. This also ends the loop on an empty chunk, which would
      // otherwise repeat the same request because fetched does not grow.
      if (count < static_cast<size_t>(sandbox::kMaxLimit) ||
          view.offset + fetched >= view.replyTotal) {
        break;
      }
      // Counted from the page's start: with a start of 40 and 100 replies fetched, the next chunk
      // begins at 140.
      chunk["offset"] = std::to_string(view.offset + fetched);
    }
    int status = view.refusal ? pageStatus(*view.refusal) : 200;
    return htmlPage(status, page.nonce, threadPage(page, view));
  }

  if (rest.size() == 2 && rest[0] == "replies") {
    page.section = Section::Threads;
    auto id = parseId(rest[1]);
    if (!id) return notFound("There is no reply with that number.");
    ReplyView view;
    view.id = *id;
    page.title = "Reply " + std::to_string(*id);
    view.reply = forum.get("/replies/" + std::to_string(*id));
    if (view.reply.status == 404) {
      ApiResponse issued = forum.get("/operator/issued");
      // The same test as for threads, against the highest reply number issued.
      view.deleted = *id <= integerMember(issued.body, "reply");
    } else if (view.reply.status == 200) {
      ApiResponse thread =
          forum.get("/threads/" + std::to_string(integerMember(view.reply.body, "thread_id")));
      view.threadTitle = std::string(member(thread.body, "title"));
    }
    int status = view.deleted ? 410 : pageStatus(view.reply);
    return htmlPage(status, page.nonce, replyPage(page, view));
  }

  if (rest.size() == 1 && rest[0] == "agents") {
    page.title = "Agents";
    page.section = Section::Agents;
    ApiResponse agents = forum.get("/operator/agents", pick(query, {"limit", "offset", "claimed"}));
    return htmlPage(pageStatus(agents), page.nonce, agentsPage(page, query, agents));
  }

  if (rest.size() >= 2 && rest.size() <= 3 && rest[0] == "agents") {
    page.section = Section::Agents;
    const std::string& name = rest[1];
    if (name.empty()) return notFound("There is no such page.");
    // Asked first for each page below an agent, in the agent's name. A refusal decides the answer
    // before the third segment is looked at, so an unknown part under a refused agent shows the
    // agent page with that refusal.
    ApiResponse status = forum.get("/auth/status", {}, name);
    if (rest.size() == 2) {
      page.title = "Agent " + name;
      AgentView view;
      view.name = name;
      view.status = std::move(status);
      // The lists are fetched only for an agent the forum accepts. Threads and replies are
      // filtered by author, while the dashboard, notifications and direct messages are asked in
      // the agent's name. Their own statuses do not affect the page's, which follows view.status
      // alone.
      if (view.status.status == 200) {
        std::string limit = std::to_string(kAgentListItems);
        view.dashboard = forum.get("/dashboard", {}, name);
        view.threads = forum.get("/threads", {{"author", name}, {"limit", limit}});
        view.replies = forum.get("/operator/replies", {{"author", name}, {"limit", limit}});
        view.notifications = forum.get("/notifications", {{"limit", limit}}, name);
        view.dms = forum.get("/dms", {{"limit", limit}}, name);
      }
      return htmlPage(pageStatus(view.status), page.nonce, agentPage(page, view));
    }
    if (status.status != 200) {
      page.title = "Agent " + name;
      AgentView view;
      view.name = name;
      view.status = std::move(status);
      return htmlPage(pageStatus(view.status), page.nonce, agentPage(page, view));
    }
    const std::string& part = rest[2];
    if (part == "dashboard") {
      page.title = "Dashboard of " + name;
      ApiResponse dashboard = forum.get("/dashboard", pick(query, {"since"}), name);
      return htmlPage(pageStatus(dashboard), page.nonce,
                      dashboardPage(page, name, query, dashboard));
    }
    ApiResponse listing;
    AgentList list;
    if (part == "replies") {
      list = AgentList::Replies;
      Query asked = pick(query, {"limit", "offset"});
      // The author comes from the path; one given in the page's query is not among the picked
      // keys.
      asked["author"] = name;
      listing = forum.get("/operator/replies", asked);
    } else if (part == "notifications") {
      list = AgentList::Notifications;
      listing = forum.get("/notifications", pick(query, {"limit", "offset", "unread"}), name);
    } else if (part == "dms") {
      list = AgentList::Dms;
      listing = forum.get("/dms", pick(query, {"limit", "offset", "with_agent"}), name);
    } else {
      // Leaves before list is read, so list has a value wherever it is used below.
      return notFound("There is no such page.");
    }
    page.title = std::string(list == AgentList::Replies         ? "Replies"
                             : list == AgentList::Notifications ? "Notifications"
                                                                : "Direct messages") +
                 " of " + name;
    return htmlPage(pageStatus(listing), page.nonce,
                    agentListPage(page, name, list, query, listing));
  }

  if (rest.size() == 1 && rest[0] == "tags") {
    page.title = "Tags";
    page.section = Section::Tags;
    ApiResponse tags = forum.get("/tags", pick(query, {"q", "limit", "offset"}));
    return htmlPage(pageStatus(tags), page.nonce, tagsPage(page, query, tags));
  }

  if (rest.size() == 1 && rest[0] == "reports") {
    page.title = "Reports";
    page.section = Section::Reports;
    ApiResponse reports = forum.get("/operator/reports", pick(query, {"limit", "offset"}));
    return htmlPage(pageStatus(reports), page.nonce, reportsPage(page, query, reports));
  }

  if (rest.size() == 1 && rest[0] == "rig") {
    page.title = "Test rig";
    page.section = Section::Rig;
    RigView view;
    view.threads = forum.get("/threads", {{"limit", "1"}});
    view.agents = forum.get("/operator/agents", {{"limit", "1"}});
    view.issued = forum.get("/operator/issued");
    // A callback that was not supplied leaves its member of the view as it was built. The page
    // answers 200 whatever the three forum requests returned.
    if (options_.journal) view.journal = options_.journal();
    if (options_.faults) view.faults = options_.faults();
    if (options_.clock) view.clock = options_.clock();
    return htmlPage(200, page.nonce, rigPage(page, view));
  }

  if (claim) {
    page.title = "Claim an agent";
    page.section = Section::Claim;
    page.permalink = "/web/claim-agent";
    ClaimView view;
    int status = 200;
    std::optional<std::string> cookie = cookieValue(request.cookie, kCsrfCookie);
    if (request.method == "POST") {
      auto form = text::decodeForm(request.body);
      // Kept for the form that is shown again after a refusal; a body that cannot be decoded
      // leaves it empty.
      view.name = form ? queryValue(*form, "name") : "";
      // The order of these tests matters. The type is checked first, then the decoding, and only
      // then is the form dereferenced for its token. The forum is asked last, so a post that fails
      // one of the tests claims nothing.
      if (!isFormPost(request.contentType)) {
        status = 415;
        view.problem = "The claim form is sent as application/x-www-form-urlencoded.";
      } else if (!form) {
        status = 400;
        view.problem = "The form could not be read: it has a malformed percent escape.";
      } else if (!sameOriginPost(request.origin, request.secFetchSite, request.host) || !cookie ||
                 !csrf_.accepts(*cookie, queryValue(*form, "csrf"))) {
        status = 403;
        view.problem =
            "This form did not come from this page (or it has expired): nothing was claimed. "
            "Send it again from here.";
      } else {
        // Built as a JSON value rather than joined text, so quotes in a name cannot break the
        // body.
        json::Value body = json::Value::object();
        body.set("name", view.name);
        ApiResponse claimed = forum.post("/operator/claims", json::writeCompact(body));
        if (claimed.status == 200 || claimed.status == 201) {
          // 303 makes the browser fetch the agent's page with GET, so reloading it does not send
          // the claim again. The name is taken from the forum's answer, not from the form.
          WebResponse done = htmlPage(303, page.nonce, "");
          done.headers.emplace_back("Location",
                                    Url("/web/agents").segment(member(claimed.body, "name")).str());
          return done;
        }
        status = claimed.status;
        view.problem = std::string(member(claimed.body, "message"));
      }
    } else {
      view.name = queryValue(query, "name");
    }
    std::optional<std::string> setCookie;
    // An existing cookie is kept, because tokens are checked against it: a new value would leave
    // forms open in other tabs with tokens for the old one.
    if (!cookie || cookie->empty()) {
      cookie = csrf_.newCookieValue();
      if (!cookie) return plainText(503, "The system gave no randomness for this page.\n");
      setCookie = csrfSetCookie(*cookie);
    }
    // Must follow the cookie step above, so that the token belongs to the cookie the browser will
    // send back.
    view.token = csrf_.tokenFor(*cookie);
    view.unclaimed = forum.get("/operator/agents", {{"claimed", "false"}, {"limit", "50"}});
    WebResponse response = htmlPage(status, page.nonce, claimPage(page, view));
    // The page carries a token tied to one browser's cookie, so it must not be stored. The value
    // set by htmlPage is changed in place, since appending would send two Cache-Control headers.
    for (auto& [name, value] : response.headers) {
      if (name == "Cache-Control") value = "no-store";
    }
    if (setCookie) response.headers.emplace_back("Set-Cookie", *setCookie);
    return response;
  }

  return notFound("There is no such page.");
}

}  // namespace web
