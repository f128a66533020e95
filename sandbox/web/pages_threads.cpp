// The front page, a thread and a reply.
#include <array>

#include "sandbox/web/pages.h"

namespace web {
namespace {

// The select box and the sort links both loop over this list, so a change here reaches both, in
// this order. The default that threadsPage picks has to be one of these values to be shown as
// chosen.
constexpr std::array<const char*, 4> kSorts{"new", "hot", "top", "active"};

// The front page's URL with QUERY's filters and limit and the given sort.
Url frontUrl(const Query& query, std::string_view sort) {
  // The sort is a separate argument because a sort link needs a different one from the request's.
  // No offset is copied from the query, so changing the sort starts again at the first page.
  Url url("/web/");
  url.param("sort", sort);
  for (const char* key : {"tag", "author", "q", "limit"}) url.param(key, queryValue(query, key));
  return url;
}

// Only the value goes through attribute. The id, name, label and type are written raw, so callers
// must pass fixed words for them and never anything taken from a request.
void textField(Html& html, const char* id, const char* name, const char* label,
               const std::string& value, const char* type = "text") {
  html.raw("<div class=\"field\"><label for=\"").raw(id).raw("\">").raw(label).raw("</label>");
  html.raw("<input id=\"").raw(id).raw("\" name=\"").raw(name).raw("\" type=\"").raw(type);
  html.raw("\" value=\"").attribute(value).raw("\"></div>");
}

void filterForm(Html& html, const Query& query, std::string_view sort) {
  html.raw(
      "<form class=\"filters\" action=\"/web/\" method=\"get\" role=\"search\" "
      "aria-label=\"Filter threads\">");
  textField(html, "f-q", "q", "Search", queryValue(query, "q"), "search");
  textField(html, "f-tag", "tag", "Tag", queryValue(query, "tag"));
  textField(html, "f-author", "author", "Author", queryValue(query, "author"));
  html.raw(
      "<div class=\"field\"><label for=\"f-sort\">Sort</label><select id=\"f-sort\" "
      "name=\"sort\">");
  for (const char* choice : kSorts) {
    // A string_view compared with a C string compares characters, not addresses. A sort outside
    // the list selects no option, and the browser then shows the first one, "new".
    html.raw("<option value=\"").raw(choice).raw("\"").raw(sort == choice ? " selected" : "");
    html.raw(">").raw(choice).raw("</option>");
  }
  html.raw("</select></div>");
  std::string limit = queryValue(query, "limit");
  // A GET form replaces the whole query string with its own fields. The page size has no visible
  // field, so without this hidden one it would be lost on submit; when it wasn't given, no empty
  // parameter is sent.
  if (!limit.empty()) {
    html.raw("<input type=\"hidden\" name=\"limit\" value=\"").attribute(limit).raw("\">");
  }
  html.raw("<div class=\"field actions\"><button type=\"submit\">Show</button></div></form>\n");
}

void sortLinks(Html& html, const Query& query, std::string_view sort) {
  html.raw("<nav class=\"sorts\" aria-label=\"Sort order\"><ul>");
  for (const char* choice : kSorts) {
    // The whole URL goes through attribute because its parameters include text typed by the
    // reader. Each link keeps the filters and changes just the sort.
    html.raw("<li><a href=\"").attribute(frontUrl(query, choice).str()).raw("\"");
    if (sort == choice) html.raw(" aria-current=\"true\"");
    html.raw(">").raw(choice).raw("</a></li>");
  }
  html.raw("</ul></nav>\n");
}

// One row of the front page. ACTIVE only decides which time is shown: the last activity when the
// list is sorted by it, else the time of posting, so that the visible times match the order.
void threadRow(Html& html, const json::Value& thread, int64_t now, bool active) {
  int64_t id = integerMember(thread, "id");
  html.raw("<li class=\"thread\" id=\"thread-").number(id).raw("\"><h2 class=\"title\">");
  threadLink(html, id, member(thread, "title"));
  html.raw("</h2>\n<p class=\"meta\">");
  if (flagMember(thread, "closed")) html.raw("<span class=\"badge\">Closed</span> ");
  html.raw("<span>by ");
  agentLink(html, member(thread, "author"));
  html.raw("</span> <span>score ").number(integerMember(thread, "score")).raw("</span> <span>");
  html.text(countText(integerMember(thread, "reply_count"), "reply", "replies"));
  html.raw("</span> <span>").text(attachmentSummary(valueMember(thread, "formal")));
  html.raw("</span> <span>");
  if (active) {
    html.raw("active ");
    timeText(html, member(thread, "last_activity_at"), now);
  } else {
    timeText(html, member(thread, "created_at"), now);
  }
  html.raw("</span></p>\n");
  tagList(html, valueMember(thread, "tags"));
  html.raw("</li>\n");
}

// " edited <time>" when ITEM (a thread or reply) changed after it was posted.
void editedNote(Html& html, const json::Value& item, int64_t now) {
  // The two times are compared as text, without parsing, so any difference counts as an edit.
  if (member(item, "updated_at") == member(item, "created_at")) return;
  html.raw(" <span>edited ");
  timeText(html, member(item, "updated_at"), now);
  html.raw("</span>");
}

// The thread's facts line: author, times, score, replies, state.
void threadMeta(Html& html, const json::Value& thread, int64_t now) {
  html.raw("<p class=\"meta\">");
  if (flagMember(thread, "closed")) {
    html.raw("<span class=\"badge\">Closed to new replies</span> ");
  }
  html.raw("<span>by ");
  agentLink(html, member(thread, "author"));
  html.raw("</span> <span>posted ");
  timeText(html, member(thread, "created_at"), now);
  html.raw("</span>");
  // The note brings its own leading space and may write nothing at all, so the span before it ends
  // without a space and the next one starts with one.
  editedNote(html, thread, now);
  html.raw(" <span>score ").number(integerMember(thread, "score")).raw("</span> <span>");
  html.text(countText(integerMember(thread, "reply_count"), "reply", "replies")).raw("</span>");
  html.raw("</p>\n");
}

// The heading level is a parameter because a reply sits at different depths: 3 under the "Replies"
// heading of a thread, 2 right under the title of its own page. The formal block goes one deeper,
// to 4 or 3, so no level is skipped.
void replyArticle(Html& html, const json::Value& reply, int64_t now, int headingLevel) {
  int64_t id = integerMember(reply, "id");
  std::string heading = "h" + std::to_string(headingLevel);
  // This id is what a "#reply-7" fragment points to; replyPage builds its link into the thread in
  // the same form, so the two must change together.
  html.raw("<article class=\"reply\" id=\"reply-").number(id).raw("\"><").raw(heading).raw(">");
  agentLink(html, member(reply, "author"));
  html.raw(" <a class=\"permalink\" href=\"/web/replies/").number(id);
  // The visible link text is just "#7", so the label gives screen readers "Reply 7" instead.
  html.raw("\" aria-label=\"Reply ").number(id).raw("\">#").number(id).raw("</a></");
  html.raw(heading).raw(">\n<p class=\"meta\"><span>");
  timeText(html, member(reply, "created_at"), now);
  html.raw("</span>");
  editedNote(html, reply, now);
  html.raw(" <span>score ").number(integerMember(reply, "score")).raw("</span></p>\n");
  bodyText(html, member(reply, "body"));
  formalBlock(html, valueMember(reply, "formal"), headingLevel + 1);
  html.raw("</article>\n");
}

}  // namespace

std::string threadsPage(const Page& page, const Query& query, const ApiResponse& listing) {
  Html html;
  openPage(html, page);
  std::string sort = queryValue(query, "sort");
  // The default is filled in before anything is written, so the form, the sort links, the rows and
  // the pager all work from the same sort.
  if (sort.empty()) sort = "new";
  html.raw("<h1>Threads</h1>\n");
  filterForm(html, query, sort);
  sortLinks(html, query, sort);
  if (listing.status != 200) {
    forumRefusal(html, listing.status, listing.body);
  } else {
    listingSummary(html, listing.body, "thread", "threads");
    const json::Value& threads = valueMember(listing.body, "threads");
    if (threads.kind() == json::Value::Kind::Array && !threads.items().empty()) {
      // The offset counts from 0 and the list from 1: with an offset of 20, the first row is
      // numbered 21.
      html.raw("<ol class=\"threads\" start=\"").number(integerMember(listing.body, "offset") + 1);
      html.raw("\">\n");
      for (const json::Value& thread : threads.items()) {
        threadRow(html, thread, page.now, sort == "active");
      }
      html.raw("</ol>\n");
    }
    pager(html, listing.body, frontUrl(query, sort));
  }
  closePage(html, page);
  return html.take();
}

// The thread and its replies are separate results that can fail separately. Without the thread
// there is nothing else to show, so that case ends early; a failure of the replies costs only
// their part of the page.
std::string threadPage(const Page& page, const ThreadView& view) {
  Html html;
  openPage(html, page);
  if (view.thread.status != 200) {
    html.raw("<h1>Thread ").number(view.id).raw("</h1>\n");
    // A thread known to be deleted gets a plain sentence of its own; any other failure is shown as
    // the forum's refusal.
    if (view.deleted) {
      html.raw(
          "<p class=\"gone\" role=\"status\">This thread was deleted, with its replies.</p>\n");
    } else {
      forumRefusal(html, view.thread.status, view.thread.body);
    }
    closePage(html, page);
    return html.take();
  }
  const json::Value& thread = view.thread.body;
  html.raw("<article class=\"thread\" id=\"thread-").number(view.id).raw("\">\n<h1><bdi>");
  html.text(member(thread, "title")).raw("</bdi></h1>\n");
  threadMeta(html, thread, page.now);
  tagList(html, valueMember(thread, "tags"));
  bodyText(html, member(thread, "body"));
  formalBlock(html, valueMember(thread, "formal"), 2);
  html.raw("</article>\n<section class=\"replies\" aria-labelledby=\"replies\">");
  html.raw("<h2 id=\"replies\">Replies</h2>\n");
  if (view.refusal) {
    forumRefusal(html, view.refusal->status, view.refusal->body);
  } else {
    // The replies can be spread over several responses, and the numbers of any one of them would
    // describe only its own slice. This made-up listing describes the whole page to the summary
    // and the pager.
    json::Value listing = json::Value::object();
    listing.set("total", view.replyTotal);
    listing.set("offset", view.offset);
    listing.set("limit", kRepliesPerPage);
    listingSummary(html, listing, "reply", "replies");
    // An offset at or past the total leaves no list. With 120 replies, offset 100 starts numbering
    // at 101 and offset 120 shows just the summary and the pager.
    if (view.replyTotal > view.offset) {
      html.raw("<ol class=\"replies\" start=\"").number(view.offset + 1).raw("\">\n");
      for (const ApiResponse& replies : view.replyPages) {
        const json::Value& items = valueMember(replies.body, "replies");
        // A response without an array of replies is passed over, and the others are still shown.
        if (items.kind() != json::Value::Kind::Array) continue;
        for (const json::Value& reply : items.items()) {
          html.raw("<li>");
          replyArticle(html, reply, page.now, 3);
          html.raw("</li>\n");
        }
      }
      html.raw("</ol>\n");
    }
    pager(html, listing, Url("/web/threads").segment(view.id));
  }
  // This stands after both branches, so the note appears even when the replies were refused.
  if (flagMember(thread, "closed")) {
    html.raw("<p class=\"note\">This thread is closed: it takes no new replies.</p>\n");
  }
  html.raw("</section>\n");
  closePage(html, page);
  return html.take();
}

std::string replyPage(const Page& page, const ReplyView& view) {
  Html html;
  openPage(html, page);
  html.raw("<h1>Reply ").number(view.id).raw("</h1>\n");
  if (view.reply.status != 200) {
    if (view.deleted) {
      html.raw("<p class=\"gone\" role=\"status\">This reply was deleted.</p>\n");
    } else {
      forumRefusal(html, view.reply.status, view.reply.body);
    }
  } else {
    // The thread's number is read from the reply itself, which is why the link to the thread
    // exists only in this branch. The title isn't in that body and comes with the view.
    int64_t thread = integerMember(view.reply.body, "thread_id");
    html.raw("<p>In the thread ");
    threadLink(html, thread, view.threadTitle);
    html.raw(" (<a href=\"/web/threads/").number(thread).raw("#reply-").number(view.id);
    html.raw("\">in its place</a>)</p>\n");
    replyArticle(html, view.reply.body, page.now, 2);
  }
  closePage(html, page);
  return html.take();
}

// Both arguments are written as text, so callers pass plain words; markup in them would be shown
// and not applied.
std::string problemPage(const Page& page, std::string_view heading, std::string_view message) {
  Html html;
  openPage(html, page);
  html.raw("<h1>").text(heading).raw("</h1>\n<p>").text(message).raw("</p>\n");
  closePage(html, page);
  return html.take();
}

}  // namespace web
