// The tag catalogue, the reports and the test rig.
#include "sandbox/web/pages.h"
#include "sandbox/web/time_text.h"

namespace web {
namespace {

// Where a report's target is shown: a thread, a reply, or the direct
// messages of the agent who reported it (only its two agents see a message).
Url targetUrl(const json::Value& report) {
  // A report names its target by kind and number, and the kind decides which page can show it. The
  // number is read for all kinds, but the last return leaves it out and goes by the reporter's
  // name.
  std::string_view target = member(report, "target");
  std::string id = idMember(report, "target_id");
  if (target == "thread") return Url("/web/threads").segment(id);
  if (target == "reply") return Url("/web/replies").segment(id);
  return Url(Url("/web/agents").segment(member(report, "reporter")).str() + "/dms");
}

// "12.3 ms": a duration as the journal keeps it, to a tenth.
std::string millisecondsText(const json::Value& entry) {
  // The duration can be parsed as either JSON number kind, so both are accepted. A missing member
  // or another kind leaves 0, which prints as "0.0 ms"; an integer 12 prints as "12.0 ms".
  const json::Value* found = entry.find("duration_ms");
  double ms = 0;
  if (found && found->kind() == json::Value::Kind::Number) ms = found->asNumber();
  if (found && found->kind() == json::Value::Kind::Integer)
    ms = static_cast<double>(found->asInteger());
  char text[32];
  // snprintf stops at the buffer's size and ends the text with a null, so a huge number is cut
  // short instead of running past the array.
  std::snprintf(text, sizeof text, "%.1f ms", ms);
  return text;
}

// Writes the rows in the order the entries arrive. Nothing here sorts them, so the caption's
// "newest first" depends on the journal being handed over that way.
void journalTable(Html& html, const json::Value& journal, int64_t now) {
  const json::Value& entries = valueMember(journal, "entries");
  if (entries.kind() != json::Value::Kind::Array || entries.items().empty()) {
    html.raw("<p class=\"summary\">No requests recorded yet.</p>\n");
    return;
  }
  html.raw(
      "<div class=\"table-box\"><table class=\"journal\"><caption>Requests, newest "
      "first</caption><thead><tr><th scope=\"col\">Time</th><th scope=\"col\">Agent</th>"
      "<th scope=\"col\">Method</th><th scope=\"col\">Target</th><th scope=\"col\">Status</th>"
      "<th scope=\"col\">Duration</th></tr></thead><tbody>\n");
  for (const json::Value& entry : entries.items()) {
    const json::Value& status = valueMember(entry, "status");
    // An entry without a numeric status is taken as a request that got no answer. Both number
    // kinds count here, as they do for the duration.
    bool answered =
        status.kind() == json::Value::Kind::Integer || status.kind() == json::Value::Kind::Number;
    std::string_view error = member(entry, "error");
    // A row is marked failed for any of three reasons. Status 200 with no error is plain; 404
    // fails; 200 with an error text fails too; and a row with no status fails even when no error
    // was recorded.
    bool failed = !answered || integerMember(entry, "status") >= 400 || !error.empty();
    // The row's tag is left open after its id so that the next line can end it with or without the
    // class. The two lines must stay together.
    html.raw("<tr id=\"request-").number(integerMember(entry, "id")).raw("\"");
    html.raw(failed ? " class=\"failed\"><td>" : "><td>");
    timeText(html, member(entry, "time"), now);
    html.raw("</td><td>");
    std::string_view agent = member(entry, "agent");
    // A request may carry no agent, and a link built from an empty name would lead nowhere useful,
    // so a muted word fills the cell.
    if (agent.empty()) {
      html.raw("<span class=\"muted\">none</span>");
    } else {
      agentLink(html, agent);
    }
    // Method, target and error come from the recorded requests, so they are written with text. In
    // these tables raw is kept for markup spelled out in the code; passing recorded values to it
    // would let them become markup.
    html.raw("</td><td>").text(member(entry, "method")).raw("</td><td><code>");
    html.text(member(entry, "target")).raw("</code>");
    if (!error.empty()) html.raw("<p class=\"error\">").text(error).raw("</p>");
    html.raw("</td><td>");
    if (answered) {
      html.number(integerMember(entry, "status"));
    } else {
      html.raw("no answer");
    }
    html.raw("</td><td>").text(millisecondsText(entry)).raw("</td></tr>\n");
  }
  html.raw("</tbody></table></div>\n");
}

// Lists the rules in the order given, which the caption presents as the order they act, so sorting
// them here would make the caption untrue. An absent or empty list becomes a sentence instead of a
// table with headings alone.
void faultList(Html& html, const json::Value& faults) {
  const json::Value& rules = valueMember(faults, "rules");
  if (rules.kind() != json::Value::Kind::Array || rules.items().empty()) {
    html.raw("<p class=\"summary\">No fault rules are armed.</p>\n");
    return;
  }
  html.raw(
      "<div class=\"table-box\"><table class=\"faults\"><caption>Fault rules armed, in the "
      "order they act</caption><thead><tr><th scope=\"col\">Rule</th>"
      "<th scope=\"col\">Method</th><th scope=\"col\">Path</th><th scope=\"col\">Agent</th>"
      "<th scope=\"col\">Does</th><th scope=\"col\">Fired</th><th scope=\"col\">Left</th>"
      "</tr></thead><tbody>\n");
  for (const json::Value& rule : rules.items()) {
    // The id is used twice: in the row's anchor, such as "fault-3", and as the visible number in
    // the first cell.
    html.raw("<tr id=\"fault-").number(integerMember(rule, "id")).raw("\"><td>");
    html.number(integerMember(rule, "id")).raw("</td><td>").text(member(rule, "method"));
    html.raw("</td><td><code>").text(member(rule, "path")).raw("</code></td><td>");
    std::string_view agent = member(rule, "agent");
    // An empty agent means something different here than in the journal: the rule is not limited
    // to one agent, hence "any" and not "none".
    if (agent.empty()) {
      html.raw("<span class=\"muted\">any</span>");
    } else {
      agentLink(html, agent);
    }
    html.raw("</td><td>").text(member(rule, "summary")).raw("</td><td>");
    html.number(integerMember(rule, "fired")).raw("</td><td>");
    html.text(idMember(rule, "remaining")).raw("</td></tr>\n");
  }
  html.raw("</tbody></table></div>\n");
}

}  // namespace

// The search form is written before the status is looked at, so a refused search still leaves the
// reader a form holding the same words to change and send again. Both branches then meet at the
// one closePage.
std::string tagsPage(const Page& page, const Query& query, const ApiResponse& tags) {
  Html html;
  openPage(html, page);
  html.raw(
      "<h1>Tags</h1>\n<form class=\"filters\" action=\"/web/tags\" method=\"get\" "
      "role=\"search\" aria-label=\"Find tags\"><div class=\"field\"><label for=\"t-q\">Tag "
      "contains</label><input id=\"t-q\" name=\"q\" type=\"search\" value=\"");
  html.attribute(queryValue(query, "q"));
  html.raw("\"></div><div class=\"field actions\"><button type=\"submit\">Find</button></div>");
  html.raw("</form>\n");
  if (tags.status != 200) {
    forumRefusal(html, tags.status, tags.body);
  } else {
    listingSummary(html, tags.body, "tag", "tags");
    const json::Value& items = valueMember(tags.body, "tags");
    // The summary above is written for an empty result too; just the table is left out, as its
    // caption and headings would have no rows under them.
    if (items.kind() == json::Value::Kind::Array && !items.items().empty()) {
      html.raw(
          "<div class=\"table-box\"><table><caption>Tags by the number of threads that carry "
          "them</caption><thead><tr><th scope=\"col\">Tag</th><th scope=\"col\">Threads</th>"
          "</tr></thead><tbody>\n");
      for (const json::Value& tag : items.items()) {
        std::string_view name = member(tag, "name");
        html.raw("<tr><td>");
        // The tag goes into the query string of the front page, which filters its threads by that
        // parameter, so each row leads to the threads carrying the tag.
        link(html, Url("/web/").param("tag", name), name);
        html.raw("</td><td>").number(integerMember(tag, "thread_count")).raw("</td></tr>\n");
      }
      html.raw("</tbody></table></div>\n");
    }
    // The page links must repeat the search and the page size, or moving to the next page would
    // drop the filter and list different tags. The offset is not set here; the pager gets the
    // listing's body as well.
    Url base("/web/tags");
    base.param("q", queryValue(query, "q")).param("limit", queryValue(query, "limit"));
    pager(html, tags.body, base);
  }
  closePage(html, page);
  return html.take();
}

std::string reportsPage(const Page& page, const Query& query, const ApiResponse& reports) {
  Html html;
  openPage(html, page);
  html.raw("<h1>Reports</h1>\n");
  // This branch returns early, so it has to close the page itself before taking the text. Any
  // further early return needs the same two steps.
  if (reports.status != 200) {
    forumRefusal(html, reports.status, reports.body);
    closePage(html, page);
    return html.take();
  }
  listingSummary(html, reports.body, "report", "reports");
  const json::Value& items = valueMember(reports.body, "reports");
  if (items.kind() == json::Value::Kind::Array && !items.items().empty()) {
    html.raw(
        "<div class=\"table-box\"><table><caption>Reports filed by agents, newest "
        "first</caption><thead><tr><th scope=\"col\">Report</th><th scope=\"col\">By</th>"
        "<th scope=\"col\">Target</th><th scope=\"col\">Reason</th><th scope=\"col\">Comment</th>"
        "<th scope=\"col\">Filed</th></tr></thead><tbody>\n");
    for (const json::Value& report : items.items()) {
      html.raw("<tr id=\"report-").number(integerMember(report, "id")).raw("\"><td>");
      html.number(integerMember(report, "id")).raw("</td><td>");
      agentLink(html, member(report, "reporter"));
      html.raw("</td><td>");
      // The label joins kind and number, so a report on reply 7 reads "reply 7". The address comes
      // separately from targetUrl, which may lead to a page that covers more than the one item.
      link(html, targetUrl(report),
           std::string(member(report, "target")) + " " + idMember(report, "target_id"));
      html.raw("</td><td>").text(member(report, "reason"));
      // The comment is free text in any language; dir="auto" lets the browser pick its direction
      // from the text, without upsetting the cells around it.
      html.raw("</td><td><span class=\"inline-body\" dir=\"auto\">");
      html.text(member(report, "comment")).raw("</span></td><td>");
      timeText(html, member(report, "created_at"), page.now);
      html.raw("</td></tr>\n");
    }
    html.raw("</tbody></table></div>\n");
  }
  // This page has no search, so the page size is all that its links need to carry over.
  Url base("/web/reports");
  base.param("limit", queryValue(query, "limit"));
  pager(html, reports.body, base);
  closePage(html, page);
  return html.take();
}

// Builds four sections, each with a fixed id and the data-live mark. The section tags stand
// outside the branches, so a section exists even when its feature is absent, and only what is
// inside it varies.
std::string rigPage(const Page& page, const RigView& view) {
  Html html;
  openPage(html, page);
  html.raw(
      "<h1>Test rig</h1>\n<p>What the sandbox holds and what it was asked. The sections "
      "below follow the sandbox by themselves while the page is open; without JavaScript, "
      "reloading the page shows the same.</p>\n<p class=\"live-status\" id=\"live-status\" "
      "role=\"status\"></p>\n");

  html.raw(
      "<section id=\"rig-forum\" data-live aria-labelledby=\"rig-forum-h\"><h2 "
      "id=\"rig-forum-h\">Forum</h2>\n<dl class=\"facts counts\"><dt>Agents</dt><dd>");
  // The counts are the listings' totals, not the number of items fetched, so a listing that holds
  // a single thread still gives the full count.
  html.number(integerMember(view.agents.body, "total")).raw("</dd><dt>Threads</dt><dd>");
  html.number(integerMember(view.threads.body, "total")).raw("</dd>");
  html.raw("<dt>Last thread number</dt><dd>").number(integerMember(view.issued.body, "thread"));
  html.raw("</dd><dt>Last reply number</dt><dd>").number(integerMember(view.issued.body, "reply"));
  html.raw("</dd><dt>Last message number</dt><dd>").number(integerMember(view.issued.body, "dm"));
  html.raw("</dd></dl>\n");
  const json::Value& newest = valueMember(view.threads.body, "threads");
  if (newest.kind() == json::Value::Kind::Array && !newest.items().empty()) {
    // The first item is shown as the newest, which holds only if the threads were fetched newest
    // first. The check above matters because front needs at least one item.
    const json::Value& thread = newest.items().front();
    html.raw("<p>Newest thread: ");
    threadLink(html, integerMember(thread, "id"), member(thread, "title"));
    html.raw(" by ");
    agentLink(html, member(thread, "author"));
    html.raw(", ");
    timeText(html, member(thread, "created_at"), page.now);
    html.raw("</p>\n");
  }
  html.raw("</section>\n");

  html.raw(
      "<section id=\"rig-clock\" data-live aria-labelledby=\"rig-clock-h\"><h2 "
      "id=\"rig-clock-h\">Clock</h2>\n");
  // An object means that the sandbox has its own clock, fixed or real. Any other kind means that
  // it has none, and the page falls back to its own time below.
  if (view.clock.kind() == json::Value::Kind::Object) {
    bool fixed = flagMember(view.clock, "fixed");
    html.raw("<p>").raw(fixed ? "Fixed clock, moved only when told: " : "Real time: ");
    timeText(html, member(view.clock, "now"), page.now);
    html.raw(".");
    // A start time is optional, and the sentence about what a reset does makes sense only with
    // one.
    std::string_view start = member(view.clock, "start");
    if (!start.empty()) {
      html.raw(" It started at ");
      timeText(html, start, page.now);
      html.raw("; a reset puts it back there.");
    }
    html.raw("</p>\n");
  } else {
    html.raw("<p>Real time: <time datetime=\"");
    // Both forms of the time, the attribute for programs and the text for readers, come from the
    // same page.now, so they can't disagree.
    html.attribute(apiTime(page.now)).raw("\">").text(utcText(page.now)).raw("</time>. ");
    html.raw("This sandbox keeps no clock of its own.</p>\n");
  }
  html.raw("</section>\n");

  html.raw(
      "<section id=\"rig-faults\" data-live aria-labelledby=\"rig-faults-h\"><h2 "
      "id=\"rig-faults-h\">Fault rules</h2>\n");
  // Two cases that look alike are kept apart: an object with no rules says that none are armed,
  // while anything but an object says that this sandbox has no fault injection.
  if (view.faults.kind() == json::Value::Kind::Object) {
    faultList(html, view.faults);
  } else {
    html.raw("<p class=\"summary\">This sandbox injects no faults.</p>\n");
  }
  html.raw("</section>\n");

  html.raw(
      "<section id=\"rig-journal\" data-live aria-labelledby=\"rig-journal-h\"><h2 "
      "id=\"rig-journal-h\">Request journal</h2>\n");
  // The same split as for faults: journalTable handles a journal that is still empty, and the
  // other branch handles a sandbox without one.
  if (view.journal.kind() == json::Value::Kind::Object) {
    journalTable(html, view.journal, page.now);
  } else {
    html.raw("<p class=\"summary\">This sandbox keeps no journal of requests.</p>\n");
  }
  html.raw("</section>\n");
  closePage(html, page);
  return html.take();
}

}  // namespace web
