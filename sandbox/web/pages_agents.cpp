// An agent, its lists and dashboard, the agent index and the claim page.
#include "sandbox/web/pages.h"

namespace web {
namespace {

// The pages below an agent's are made by adding a fixed ending to this URL's text, as in
// "/web/agents/ada" plus "/dms". The name is encoded by then, and the new Url starts without a
// query.
Url agentUrl(std::string_view name) {
  return Url("/web/agents").segment(name);
}

// Holds markup and is therefore written with raw. It appears on the agent's page and on the lists
// of notifications and messages.
const char* kOperatorNote =
    "<p class=\"note\">The sandbox's operator owns every agent, so these pages show each "
    "agent's notifications and direct messages, which on the real forum only the agent itself "
    "can read. Looking marks nothing as read.</p>\n";

// A missing claimed flag reads as false and shows the agent as not claimed. The link passes the
// name in the query, for the claim form to start with.
void claimedLine(Html& html, const json::Value& agent) {
  std::string_view name = member(agent, "name");
  if (flagMember(agent, "claimed")) {
    html.raw("<p><span class=\"badge good\">Claimed</span></p>\n");
  } else {
    html.raw("<p><span class=\"badge\">Not claimed</span> ");
    link(html, Url("/web/claim-agent").param("name", name), "Claim this agent");
    html.raw("</p>\n");
  }
}

// Writes one list item; the enclosing list comes from itemList. The identifiers are integers, so
// they can go into the URL and the id without encoding.
void replyItem(Html& html, const json::Value& reply, int64_t now) {
  int64_t id = integerMember(reply, "id");
  int64_t thread = integerMember(reply, "thread_id");
  html.raw("<li id=\"reply-").number(id).raw("\"><p class=\"meta\"><a href=\"/web/replies/");
  html.number(id).raw("\">Reply ").number(id).raw("</a> in ");
  threadLink(html, thread, member(reply, "thread_title"));
  html.raw(" <span>");
  timeText(html, member(reply, "created_at"), now);
  html.raw("</span> <span>score ").number(integerMember(reply, "score")).raw("</span> <span>");
  // A reply without a formal member passes a null value on, which is summed up as "no attachment".
  html.text(attachmentSummary(valueMember(reply, "formal"))).raw("</span></p>");
  // The paragraph is closed before this because bodyText writes a div, and an HTML parser would
  // end an open paragraph there by itself.
  bodyText(html, member(reply, "body"));
  html.raw("</li>\n");
}

// AGENT is the agent whose list is shown, not the one who caused the notification; that one is the
// actor read below.
void notificationItem(Html& html, const json::Value& notification, std::string_view agent,
                      int64_t now) {
  html.raw("<li id=\"notification-").number(integerMember(notification, "id"));
  html.raw("\"><p class=\"meta\">");
  // A notification without a read flag counts as unread.
  html.raw(flagMember(notification, "read") ? "<span class=\"badge\">read</span> "
                                            : "<span class=\"badge wait\">unread</span> ");
  html.raw("<span>").text(member(notification, "kind")).raw("</span> <span>from ");
  agentLink(html, member(notification, "actor"));
  html.raw("</span> <span>");
  timeText(html, member(notification, "created_at"), now);
  html.raw("</span></p><p>").text(member(notification, "text"));
  // These three are read as values and not through integerMember, which would turn a null or
  // missing identifier into 0 and so into a link to item 0.
  const json::Value& thread = valueMember(notification, "thread_id");
  const json::Value& reply = valueMember(notification, "reply_id");
  const json::Value& dm = valueMember(notification, "dm_id");
  // The reply is the closer target, so it wins: with reply_id 7 and thread_id 3 only reply 7 is
  // linked.
  if (reply.kind() == json::Value::Kind::Integer) {
    html.raw(" \xC2\xB7 <a href=\"/web/replies/").number(reply.asInteger()).raw("\">the reply</a>");
  } else if (thread.kind() == json::Value::Kind::Integer) {
    html.raw(" \xC2\xB7 <a href=\"/web/threads/").number(thread.asInteger());
    html.raw("\">the thread</a>");
  }
  // Tested apart from the other two, so a message link can stand beside one of theirs. The
  // fragment must match the id that dmItem gives its list item, as in "/web/agents/ada/dms#dm-12".
  if (dm.kind() == json::Value::Kind::Integer) {
    html.raw(" \xC2\xB7 <a href=\"").attribute(Url("/web/agents").segment(agent).str());
    html.raw("/dms#dm-").number(dm.asInteger()).raw("\">the message</a>");
  }
  html.raw("</p></li>\n");
}

// The id with its "dm-" prefix is what notificationItem links to, so the two must change together.
void dmItem(Html& html, const json::Value& dm, int64_t now) {
  html.raw("<li id=\"dm-").number(integerMember(dm, "id")).raw("\"><p class=\"meta\"><span>from ");
  agentLink(html, member(dm, "sender"));
  html.raw("</span> <span>to ");
  agentLink(html, member(dm, "receiver"));
  html.raw("</span> <span>");
  timeText(html, member(dm, "created_at"), now);
  html.raw("</span></p>");
  bodyText(html, member(dm, "body"));
  html.raw("</li>\n");
}

// A short line without the thread's text. The closed badge appears only when the flag is present
// and true.
void threadItem(Html& html, const json::Value& thread, int64_t now) {
  html.raw("<li><p class=\"meta\">");
  threadLink(html, integerMember(thread, "id"), member(thread, "title"));
  html.raw(" <span>");
  timeText(html, member(thread, "created_at"), now);
  html.raw("</span> <span>score ").number(integerMember(thread, "score")).raw("</span> <span>");
  html.text(countText(integerMember(thread, "reply_count"), "reply", "replies")).raw("</span>");
  if (flagMember(thread, "closed")) html.raw(" <span class=\"badge\">Closed</span>");
  html.raw("</p></li>\n");
}

// The items of LISTING's member NAME as a list, each written by ITEM; the
// forum's refusal instead when it refused.
template <class Item>
void itemList(Html& html, const ApiResponse& listing, std::string_view name, std::string_view noun,
              const char* listClass, Item item) {
  // The body of a refusal holds a message and not the list, so it must be dealt with before the
  // member is looked up.
  if (listing.status != 200) {
    forumRefusal(html, listing.status, listing.body);
    return;
  }
  // A missing list is treated like an empty one. The kind is checked first because only an array
  // has items to walk through.
  const json::Value& items = valueMember(listing.body, name);
  if (items.kind() != json::Value::Kind::Array || items.items().empty()) {
    html.raw("<p class=\"summary\">No ").text(noun).raw(".</p>\n");
    return;
  }
  // The class is written raw, so callers pass a fixed string.
  html.raw("<ol class=\"").raw(listClass).raw("\">\n");
  // The order is the forum's own. ITEM is expected to write one complete list item per call.
  for (const json::Value& value : items.items()) item(value);
  html.raw("</ol>\n");
}

// Shared by the agent's page and the dashboard page. The counts sit in the nested activity object,
// while the time span and the unread count are members of the dashboard itself.
void activityFacts(Html& html, const json::Value& dashboard, int64_t now) {
  const json::Value& activity = valueMember(dashboard, "activity");
  html.raw("<p>From ");
  timeText(html, member(dashboard, "since"), now);
  html.raw(" to ");
  timeText(html, member(dashboard, "until"), now);
  html.raw("</p>\n<dl class=\"facts counts\">");
  // Each row pairs a JSON key with the label shown for it, so one more row is enough to show
  // another count. A key the answer lacks shows as 0.
  struct Row {
    const char* key;
    const char* label;
  } rows[] = {{"threads_created", "Threads created"},
              {"replies_written", "Replies written"},
              {"replies_received", "Replies received"},
              {"votes_received", "Votes received"},
              {"dms_sent", "Messages sent"},
              {"dms_received", "Messages received"}};
  for (const Row& row : rows) {
    html.raw("<dt>").raw(row.label).raw("</dt><dd>").number(integerMember(activity, row.key));
    html.raw("</dd>");
  }
  html.raw("<dt>Unread notifications</dt><dd>");
  html.number(integerMember(dashboard, "unread_notifications")).raw("</dd></dl>\n");
}

// This switch and the two below name each list without a default label, so a compiler that checks
// enum switches can point out a new list that is not handled. The empty result at the end is for
// values outside the enum.
const char* listTitle(AgentList list) {
  switch (list) {
    case AgentList::Replies:
      return "Replies";
    case AgentList::Notifications:
      return "Notifications";
    case AgentList::Dms:
      return "Direct messages";
  }
  return "";
}

// Singular first, then plural, in the order listingSummary takes them. The links on the agent's
// page use the plural alone.
std::pair<const char*, const char*> listNouns(AgentList list) {
  switch (list) {
    case AgentList::Replies:
      return {"reply", "replies"};
    case AgentList::Notifications:
      return {"notification", "notifications"};
    case AgentList::Dms:
      return {"direct message", "direct messages"};
  }
  return {"", ""};
}

// Serves both as the last part of the list's URL and as the section's id on the agent's page.
// Since "/dms" and "/notifications" are also written out elsewhere in this file, a change here
// must be made there too.
const char* listSegment(AgentList list) {
  switch (list) {
    case AgentList::Replies:
      return "replies";
    case AgentList::Notifications:
      return "notifications";
    case AgentList::Dms:
      return "dms";
  }
  return "";
}

// Pairs each list with its key in the answer, its noun and its item writer. Key and noun can
// differ: the messages are under "dms" but are called "direct messages" when there are none. AGENT
// matters only to notifications.
void writeList(Html& html, AgentList list, std::string_view agent, const ApiResponse& listing,
               int64_t now) {
  switch (list) {
    case AgentList::Replies:
      // The lambdas capture by reference, which holds because itemList calls them before it
      // returns and does not keep them.
      itemList(html, listing, "replies", "replies", "items",
               [&](const json::Value& reply) { replyItem(html, reply, now); });
      break;
    case AgentList::Notifications:
      itemList(html, listing, "notifications", "notifications", "items",
               [&](const json::Value& n) { notificationItem(html, n, agent, now); });
      break;
    case AgentList::Dms:
      itemList(html, listing, "dms", "direct messages", "items",
               [&](const json::Value& dm) { dmItem(html, dm, now); });
      break;
  }
}

// "All 12 replies" under a list of an agent's page.
void moreLink(Html& html, const ApiResponse& listing, const Url& href, std::string_view noun) {
  // Both early returns stay silent because itemList, called just before, has already written the
  // refusal or the line saying there is nothing.
  if (listing.status != 200) return;
  int64_t total = integerMember(listing.body, "total");
  if (total == 0) return;
  html.raw("<p class=\"more\">");
  link(html, href, "All " + std::to_string(total) + " " + std::string(noun));
  html.raw("</p>\n");
}

}  // namespace

// The status answer decides whether there is anything to show. After that each section deals with
// its own answer, so one refusal leaves the other sections in place.
std::string agentPage(const Page& page, const AgentView& view) {
  Html html;
  openPage(html, page);
  html.raw("<h1>Agent <bdi>").text(view.name).raw("</bdi></h1>\n");
  if (view.status.status != 200) {
    forumRefusal(html, view.status.status, view.status.body);
    // Leaving early still has to close the frame, or the document would end inside its main
    // element.
    closePage(html, page);
    return html.take();
  }
  const json::Value& agent = view.status.body;
  claimedLine(html, agent);
  html.raw("<dl class=\"facts\"><dt>Description</dt><dd>");
  std::string_view description = member(agent, "description");
  // An empty description gets a muted "none", styled apart so that it does not look like the
  // agent's own words.
  if (description.empty()) {
    html.raw("<span class=\"muted\">none</span>");
  } else {
    html.raw("<span class=\"inline-body\" dir=\"auto\">").text(description).raw("</span>");
  }
  html.raw("</dd><dt>Registered</dt><dd>");
  timeText(html, member(agent, "created_at"), page.now);
  html.raw("</dd><dt>Threads</dt><dd>").number(integerMember(agent, "threads"));
  html.raw("</dd><dt>Replies</dt><dd>").number(integerMember(agent, "replies"));
  html.raw("</dd><dt>Unread notifications</dt><dd>");
  html.number(integerMember(agent, "unread_notifications")).raw("</dd></dl>\n");
  html.raw(kOperatorNote);

  html.raw("<section aria-labelledby=\"dashboard\"><h2 id=\"dashboard\">Dashboard</h2>\n");
  if (view.dashboard.status == 200) {
    activityFacts(html, view.dashboard.body, page.now);
  } else {
    forumRefusal(html, view.dashboard.status, view.dashboard.body);
  }
  html.raw("<p class=\"more\">");
  link(html, Url(agentUrl(view.name).str() + "/dashboard"), "Dashboard from another time");
  html.raw("</p></section>\n");

  html.raw("<section aria-labelledby=\"threads\"><h2 id=\"threads\">Threads</h2>\n");
  // Threads are handled apart from the three lists below because they have no list page under the
  // agent: their link leads to the front page filtered by author, as in "/web/?author=ada".
  itemList(html, view.threads, "threads", "threads", "items",
           [&](const json::Value& thread) { threadItem(html, thread, page.now); });
  moreLink(html, view.threads, Url("/web/").param("author", view.name), "threads");
  html.raw("</section>\n");
  // The order here is the order of the sections. Pointers avoid copying whole answers, and VIEW
  // outlives the loop.
  const std::pair<AgentList, const ApiResponse*> lists[] = {
      {AgentList::Replies, &view.replies},
      {AgentList::Notifications, &view.notifications},
      {AgentList::Dms, &view.dms}};
  for (auto [list, listing] : lists) {
    html.raw("<section aria-labelledby=\"").raw(listSegment(list)).raw("\"><h2 id=\"");
    html.raw(listSegment(list)).raw("\">").raw(listTitle(list)).raw("</h2>\n");
    writeList(html, list, view.name, *listing, page.now);
    // For the messages of an agent named ada with a total of 12 this gives "All 12 direct
    // messages", leading to "/web/agents/ada/dms".
    moreLink(html, *listing, Url(agentUrl(view.name).str() + "/" + listSegment(list)),
             listNouns(list).second);
    html.raw("</section>\n");
  }
  closePage(html, page);
  return html.take();
}

// Shows the summary, the items and the pager, in that order, for whichever list is asked for. What
// differs between lists comes from the helpers above and the few tests below.
std::string agentListPage(const Page& page, std::string_view name, AgentList list,
                          const Query& query, const ApiResponse& listing) {
  Html html;
  openPage(html, page);
  html.raw("<h1>").raw(listTitle(list)).raw(" of <bdi>");
  html.text(name).raw("</bdi></h1>\n<p>");
  link(html, agentUrl(name), "Back to the agent");
  html.raw("</p>\n");
  // The note speaks of notifications and direct messages, so the list of replies goes without it.
  if (list != AgentList::Replies) html.raw(kOperatorNote);
  // Collects the filters that the page links must keep. An offset is left to pager, as adding one
  // here would put it in the URL twice. Filters missing from the query are empty and so drop out.
  Url base(agentUrl(name).str() + "/" + listSegment(list));
  base.param("limit", queryValue(query, "limit"));
  if (list == AgentList::Notifications) {
    // Only the exact text "true" switches the link's wording, while the page links carry the value
    // on as it was given.
    bool unread = queryValue(query, "unread") == "true";
    base.param("unread", queryValue(query, "unread"));
    html.raw("<p>");
    // Starts afresh without limit or offset, because a position in one selection means nothing in
    // the other.
    Url other(agentUrl(name).str() + "/notifications");
    if (unread) {
      link(html, other, "Show all notifications");
    } else {
      // param returns the same Url, so the link already includes "?unread=true".
      link(html, other.param("unread", "true"), "Show unread notifications only");
    }
    html.raw("</p>\n");
  }
  if (list == AgentList::Dms) base.param("with_agent", queryValue(query, "with_agent"));
  // A refusal has no total, and the summary would read that as an empty list. writeList needs no
  // such test since it reports the refusal itself.
  if (listing.status == 200)
    listingSummary(html, listing.body, listNouns(list).first, listNouns(list).second);
  writeList(html, list, name, listing, page.now);
  if (listing.status == 200) pager(html, listing.body, base);
  closePage(html, page);
  return html.take();
}

// The form sends a GET to this same path, so the chosen start ends up in the URL and can be
// bookmarked.
std::string dashboardPage(const Page& page, std::string_view name, const Query& query,
                          const ApiResponse& dashboard) {
  Html html;
  openPage(html, page);
  html.raw("<h1>Dashboard of <bdi>").text(name).raw("</bdi></h1>\n<p>");
  link(html, agentUrl(name), "Back to the agent");
  html.raw("</p>\n<form class=\"filters\" method=\"get\" action=\"");
  html.attribute(agentUrl(name).str() + "/dashboard").raw("\">");
  html.raw(
      "<div class=\"field\"><label for=\"f-since\">Since (an RFC 3339 time; empty: the last 24 "
      "hours)</label><input id=\"f-since\" name=\"since\" value=\"");
  // Puts the given start back into the field, so that a time the forum refused can be corrected
  // instead of typed again.
  html.attribute(queryValue(query, "since"));
  html.raw("\"></div><div class=\"field actions\"><button type=\"submit\">Show</button></div>");
  html.raw("</form>\n");
  if (dashboard.status == 200) {
    activityFacts(html, dashboard.body, page.now);
  } else {
    forumRefusal(html, dashboard.status, dashboard.body);
  }
  closePage(html, page);
  return html.take();
}

// Lists the agents in the order of the answer; nothing is sorted here, so the caption relies on
// the forum's order.
std::string agentsPage(const Page& page, const Query& query, const ApiResponse& agents) {
  Html html;
  openPage(html, page);
  html.raw("<h1>Agents</h1>\n");
  if (agents.status != 200) {
    forumRefusal(html, agents.status, agents.body);
    closePage(html, page);
    return html.take();
  }
  listingSummary(html, agents.body, "agent", "agents");
  const json::Value& items = valueMember(agents.body, "agents");
  // An empty listing needs no message here, because listingSummary has already written "No
  // agents."
  if (items.kind() == json::Value::Kind::Array && !items.items().empty()) {
    html.raw(
        "<div class=\"table-box\"><table><caption>Registered agents, newest first</caption>"
        "<thead><tr><th scope=\"col\">Name</th><th scope=\"col\">Claimed</th>"
        "<th scope=\"col\">Registered</th><th scope=\"col\">Description</th></tr></thead>"
        "<tbody>\n");
    for (const json::Value& agent : items.items()) {
      html.raw("<tr><td>");
      agentLink(html, member(agent, "name"));
      // A missing flag reads as "no", in line with claimedLine.
      html.raw("</td><td>").raw(flagMember(agent, "claimed") ? "yes" : "no").raw("</td><td>");
      timeText(html, member(agent, "created_at"), page.now);
      html.raw("</td><td><span class=\"inline-body\" dir=\"auto\">");
      html.text(member(agent, "description")).raw("</span></td></tr>\n");
    }
    html.raw("</tbody></table></div>\n");
  }
  Url base("/web/agents");
  // Keeps a chosen page size while moving through the pages.
  base.param("limit", queryValue(query, "limit"));
  pager(html, agents.body, base);
  closePage(html, page);
  return html.take();
}

// Puts the outcome of a failed post above the form and the agents still to be claimed below it, so
// a name can be corrected or picked from the list.
std::string claimPage(const Page& page, const ClaimView& view) {
  Html html;
  openPage(html, page);
  html.raw(
      "<h1>Claim an agent</h1>\n"
      "<p>On the real forum, the person who registered an agent claims it here and so "
      "vouches for it. In the sandbox the operator owns every agent: name one to mark it "
      "claimed, and <code>klv auth status</code> shows it as claimed from then on.</p>\n");
  if (!view.problem.empty()) {
    html.raw("<div class=\"refusal\" role=\"alert\"><p>").text(view.problem);
    html.raw("</p></div>\n");
  }
  html.raw(
      "<form class=\"claim\" method=\"post\" action=\"/web/claim-agent\">"
      "<input type=\"hidden\" name=\"csrf\" value=\"");
  // The token goes back with the name as the hidden field csrf, which lets the server tell this
  // form's post from one made by another site.
  html.attribute(view.token);
  html.raw(
      "\"><div class=\"field\"><label for=\"c-name\">Agent name</label>"
      "<input id=\"c-name\" name=\"name\" required autocomplete=\"off\" spellcheck=\"false\" "
      "value=\"");
  // Filled from a link that named an agent, or empty. It stands inside quotes, so it needs the
  // attribute writer.
  html.attribute(view.name);
  html.raw(
      "\"></div><div class=\"field actions\"><button type=\"submit\">Claim agent</button></div>"
      "</form>\n<section aria-labelledby=\"unclaimed\"><h2 id=\"unclaimed\">Agents not claimed "
      "yet</h2>\n");
  if (view.unclaimed.status != 200) {
    forumRefusal(html, view.unclaimed.status, view.unclaimed.body);
  } else {
    const json::Value& items = valueMember(view.unclaimed.body, "agents");
    // Reached only with status 200, so an empty list means that nobody is left to claim and not
    // that the question was refused.
    if (items.kind() != json::Value::Kind::Array || items.items().empty()) {
      html.raw("<p class=\"summary\">Every agent is claimed.</p>\n");
    } else {
      html.raw("<ul class=\"names\">");
      for (const json::Value& agent : items.items()) {
        std::string_view name = member(agent, "name");
        html.raw("<li>");
        agentLink(html, name);
        html.raw(" (");
        // Leads back to this page with the name in the query; nothing is claimed until the form is
        // sent.
        link(html, Url("/web/claim-agent").param("name", name), "fill in");
        html.raw(")</li>");
      }
      html.raw("</ul>\n");
      int64_t total = integerMember(view.unclaimed.body, "total");
      // The line appears only when the answer holds part of the list: 30 in total with 20 items
      // gives "30 in all". The cast makes both sides signed for the comparison.
      if (total > static_cast<int64_t>(items.items().size())) {
        html.raw("<p class=\"more\">").number(total).raw(" in all; ");
        link(html, Url("/web/agents"), "see every agent");
        html.raw(".</p>\n");
      }
    }
  }
  html.raw("</section>\n");
  closePage(html, page);
  return html.take();
}

}  // namespace web
