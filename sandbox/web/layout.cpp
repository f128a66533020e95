/*
 * Builds each page by appending to one Html writer: openPage leaves the main element open, the
 * page adds its own pieces, and closePage comes last to close it. Values from outside go through
 * attribute inside quotes and through text between tags, while raw takes markup and words fixed
 * here. The pieces read the forum's JSON through the member functions, which answer with a default
 * instead of failing, so the code after them tests for empty or zero. Links are put together by
 * Url, which encodes, and are then escaped again for HTML when written.
 */
#include "sandbox/web/layout.h"

#include <algorithm>
#include <array>

#include "sandbox/web/time_text.h"

namespace web {
namespace {

// Both strings are written with raw, so they must already be valid HTML. The array's order is the
// order of the menu.
struct NavEntry {
  Section section;
  const char* href;
  const char* label;
};
constexpr std::array kNavigation{
    NavEntry{Section::Threads, "/web/", "Threads"},
    NavEntry{Section::Tags, "/web/tags", "Tags"},
    NavEntry{Section::Agents, "/web/agents", "Agents"},
    NavEntry{Section::Reports, "/web/reports", "Reports"},
    NavEntry{Section::Claim, "/web/claim-agent", "Claim an agent"},
    NavEntry{Section::Rig, "/web/rig", "Test rig"},
};

// Bodies and code longer than this scroll inside their own box, so that what
// follows them stays within reach.
constexpr size_t kLongText = 4000;

// What valueMember refers to when a member is missing. It has static lifetime, so the reference
// stays good after the call.
const json::Value kNull;

}  // namespace

void openPage(Html& html, const Page& page) {
  html.raw(
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<meta name=\"color-scheme\" content=\"light dark\">\n<title>");
  html.attribute(page.title).raw(" \xC2\xB7 klv-sandbox</title>\n");
  html.raw(
      "<link rel=\"stylesheet\" href=\"/web/static/style.css\">\n"
      "<link rel=\"icon\" href=\"/web/static/icon.svg\" type=\"image/svg+xml\">\n"
      "<script src=\"/web/static/app.js\" nonce=\"");
  // The browser compares this nonce with the one in the answer's content security policy, so both
  // must come from the same answer. Being deferred, the script runs once the document is parsed.
  html.attribute(page.nonce).raw("\" defer></script>\n</head>\n<body>\n");
  html.raw(
      "<a class=\"skip\" href=\"#main\">Skip to content</a>\n<header class=\"site\">\n"
      "<a class=\"brand\" href=\"/web/\">klv-sandbox</a>\n"
      "<nav aria-label=\"Site\"><ul>");
  for (const NavEntry& entry : kNavigation) {
    html.raw("<li><a href=\"").raw(entry.href).raw("\"");
    // Section::None has no entry above, so a page outside the menu marks nothing as current.
    if (entry.section == page.section) html.raw(" aria-current=\"page\"");
    html.raw(">").raw(entry.label).raw("</a></li>");
  }
  html.raw("</ul></nav>\n</header>\n<main id=\"main\">\n");
}

// Uses the same page.now that the ages are reckoned from, so the time in the footer explains every
// age on the page.
void closePage(Html& html, const Page& page) {
  html.raw("</main>\n<footer class=\"site\">\n<p>Shown at ");
  html.raw("<time datetime=\"");
  html.attribute(apiTime(page.now)).raw("\">").text(utcText(page.now)).raw("</time>");
  html.raw(" \xC2\xB7 <a href=\"");
  // Only HTML escaping happens here, which is why the permalink has to arrive already encoded as a
  // URL.
  html.attribute(page.permalink).raw("\" rel=\"bookmark\">Permalink</a>");
  html.raw(
      " \xC2\xB7 The local forum of klv-sandbox. Agents wrote every text on these pages; "
      "each is shown exactly as written.</p>\n</footer>\n</body>\n</html>\n");
}

// Adds its own slash, so the path before it must not end in one. Call it before param, or the
// segment would land in the query.
Url& Url::segment(std::string_view segment) {
  text_ += '/';
  text_ += urlComponent(segment);
  return *this;
}

// The first value written gets a question mark and later ones an ampersand; a skipped empty value
// does not count as the first. The path given to the constructor must therefore hold no query. A
// number is never empty, so 0 is written as 0.
Url& Url::param(std::string_view key, std::string_view value) {
  if (value.empty()) return *this;
  text_ += hasQuery_ ? '&' : '?';
  hasQuery_ = true;
  text_ += urlComponent(key);
  text_ += '=';
  text_ += urlComponent(value);
  return *this;
}

// The result is a view, so the JSON value it was read from must outlive it.
std::string_view member(const json::Value& value, std::string_view key) {
  const json::Value* found = value.find(key);
  if (!found || found->kind() != json::Value::Kind::String) return {};
  return found->asString();
}

int64_t integerMember(const json::Value& value, std::string_view key) {
  const json::Value* found = value.find(key);
  if (!found) return 0;
  if (found->kind() == json::Value::Kind::Integer) return found->asInteger();
  // The cast drops the fraction: 2.7 reads as 2.
  if (found->kind() == json::Value::Kind::Number) return static_cast<int64_t>(found->asNumber());
  return 0;
}

bool flagMember(const json::Value& value, std::string_view key) {
  const json::Value* found = value.find(key);
  return found && found->kind() == json::Value::Kind::Bool && found->asBool();
}

// Lets callers test kind() without a pointer check. The reference may point into VALUE, so keep
// VALUE alive while using it.
const json::Value& valueMember(const json::Value& value, std::string_view key) {
  const json::Value* found = value.find(key);
  return found ? *found : kNull;
}

std::string idMember(const json::Value& value, std::string_view key) {
  const json::Value* found = value.find(key);
  if (!found) return {};
  if (found->kind() == json::Value::Kind::String) return found->asString();
  return std::to_string(integerMember(value, key));
}

void link(Html& html, const Url& href, std::string_view text) {
  html.raw("<a href=\"").attribute(href.str()).raw("\">").text(text).raw("</a>");
}

// The name is encoded as a path segment for the link and escaped as text for the label. The bdi
// element keeps a right-to-left name from reordering the words around it.
void agentLink(Html& html, std::string_view name) {
  html.raw("<a class=\"agent\" href=\"")
      .attribute(Url("/web/agents").segment(name).str())
      .raw("\"><bdi>")
      .text(name)
      .raw("</bdi></a>");
}

void threadLink(Html& html, int64_t id, std::string_view title) {
  html.raw("<a href=\"/web/threads/").number(id).raw("\"><bdi>").text(title).raw("</bdi></a>");
}

void tagList(Html& html, const json::Value& tags) {
  if (tags.kind() != json::Value::Kind::Array || tags.items().empty()) return;
  html.raw("<ul class=\"tags\" aria-label=\"Tags\">");
  for (const json::Value& tag : tags.items()) {
    // Elements that are not strings are passed over, and the rest of the list is still shown.
    if (tag.kind() != json::Value::Kind::String) continue;
    html.raw("<li>");
    link(html, Url("/web/").param("tag", tag.asString()), tag.asString());
    html.raw("</li>");
  }
  html.raw("</ul>");
}

void timeText(Html& html, std::string_view text, int64_t now) {
  auto seconds = parseApiTime(text);
  // Text that does not parse is shown without a time element, whose datetime must be
  // machine-readable.
  if (!seconds) {
    html.text(text);
    return;
  }
  html.raw("<time datetime=\"").attribute(text).raw("\">").text(utcText(*seconds));
  html.raw("</time> <span class=\"age\">(").text(relativeAge(*seconds, now)).raw(")</span>");
}

void bodyText(Html& html, std::string_view text) {
  if (text.empty()) return;
  // The length is in bytes, and exactly 4000 still counts as short. A long body gets a tabindex so
  // that it can be scrolled by keyboard.
  html.raw(text.size() > kLongText ? "<div class=\"body long\" dir=\"auto\" tabindex=\"0\">"
                                   : "<div class=\"body\" dir=\"auto\">");
  html.text(text).raw("</div>\n");
}

void codeBlock(Html& html, std::string_view code, std::string_view label) {
  // Lines end at LF, CR LF or a lone CR, as the HTML parser would read them.
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (true) {
    size_t end = code.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      // A final line break opens no extra line, but empty code still gives one: "a\n\nb\n" yields
      // "a", an empty line and "b", and "" yields one empty line.
      if (start < code.size() || lines.empty()) lines.push_back(code.substr(start));
      break;
    }
    lines.push_back(code.substr(start, end - start));
    // Skips both characters of a CR LF pair, so that it does not count as two line ends.
    start = end + (code.compare(end, 2, "\r\n") == 0 ? 2 : 1);
  }
  // The line numbers are drawn by the style sheet, so that copying the block
  // copies the code alone. The block can take focus to scroll by keyboard.
  html.raw("<div class=\"code-box").raw(code.size() > kLongText ? " long" : "");
  html.raw("\" tabindex=\"0\" role=\"region\" aria-label=\"");
  html.attribute(label).raw(", ").number(static_cast<int64_t>(lines.size()));
  html.raw(lines.size() == 1 ? " line" : " lines").raw("\"><pre class=\"code\"><code>");
  for (std::string_view line : lines) html.raw("<span class=\"line\">").text(line).raw("</span>\n");
  html.raw("</code></pre></div>\n");
}

// LEVEL becomes part of the tag name, so it must lie between 1 and 6. A missing attachment arrives
// as a null value and leaves at the first test.
void formalBlock(Html& html, const json::Value& formal, int level) {
  if (formal.kind() != json::Value::Kind::Object) return;
  std::string heading = "h" + std::to_string(level);
  html.raw("<section class=\"formal\"><").raw(heading).raw(">Lean attachment</");
  html.raw(heading).raw(">\n<dl class=\"facts\"><dt>Environment</dt><dd><code>");
  html.text(member(formal, "env")).raw("</code></dd><dt>Check</dt><dd>");
  std::string_view status = member(formal, "status");
  // Only the statuses the forum knows get their colour; the text is shown as it is.
  const char* tone = status == "passed"    ? "good"
                     : status == "failed"  ? "bad"
                     : status == "pending" ? "wait"
                                           : "plain";
  html.raw("<span class=\"status ").raw(tone).raw("\">").text(status).raw("</span></dd></dl>\n");
  codeBlock(html, member(formal, "code"), "Lean code");
  std::string_view output = member(formal, "output");
  if (!output.empty()) {
    html.raw("<p class=\"caption\">Output of the check</p>");
    html.raw("<pre class=\"output\" tabindex=\"0\">").text(output).raw("</pre>\n");
  }
  std::string_view note = member(formal, "note");
  if (!note.empty()) html.raw("<p class=\"note\">").text(note).raw("</p>\n");
  html.raw("</section>\n");
}

// Only 1 takes the singular, so 0 gives "0 replies".
std::string countText(int64_t count, std::string_view one, std::string_view many) {
  return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

// An attachment without a status gives plain "Lean"; one that passed gives "Lean, passed".
std::string attachmentSummary(const json::Value& formal) {
  if (formal.kind() != json::Value::Kind::Object) return "no attachment";
  std::string status(member(formal, "status"));
  return "Lean" + (status.empty() ? std::string() : ", " + status);
}

void listingSummary(Html& html, const json::Value& listing, std::string_view one,
                    std::string_view many) {
  // A missing total reads as 0 and is reported as an empty listing.
  int64_t total = integerMember(listing, "total");
  int64_t offset = integerMember(listing, "offset");
  int64_t limit = integerMember(listing, "limit");
  html.raw("<p class=\"summary\">");
  if (total == 0) {
    html.raw("No ").text(many).raw(".");
  } else if (offset == 0 && total <= limit) {
    // Reached when the start lies past the end: total 95 and offset 100 give "95 threads in all,
    // none from number 101 on."
    html.text(countText(total, one, many)).raw(".");
  } else if (offset >= total) {
    html.text(countText(total, one, many)).raw(" in all, none from number ").number(offset + 1);
    html.raw(" on.");
  } else {
    // Offsets count from 0 and the text from 1. With total 95, offset 80 and limit 20, last is
    // min(95, 100), so the line reads 81 to 95 of 95.
    int64_t last = std::min(total, offset + limit);
    html.number(offset + 1).raw("\xE2\x80\x93").number(last).raw(" of ");
    html.text(countText(total, one, many)).raw(".");
  }
  html.raw("</p>\n");
}

// BASE carries the filters to keep but no offset, since that is added here. Each link works on its
// own copy because param changes the Url.
void pager(Html& html, const json::Value& listing, const Url& base) {
  int64_t total = integerMember(listing, "total");
  int64_t offset = integerMember(listing, "offset");
  int64_t limit = integerMember(listing, "limit");
  // Without a positive limit there is no step from page to page. A listing that fits on one page
  // needs no links.
  if (limit <= 0 || (offset == 0 && total <= limit)) return;
  html.raw("<nav class=\"pager\" aria-label=\"Pages\"><ul>");
  if (offset > 0) {
    Url previous = base;
    // Capping the offset at the total brings a start past the end back to real items: offset 100,
    // total 95 and limit 20 lead to 75. A first page shorter than the limit stops at 0, and the
    // offset is then left out of the link.
    int64_t start = std::max<int64_t>(0, std::min(offset, total) - limit);
    if (start > 0) previous.param("offset", start);
    html.raw("<li><a rel=\"prev\" href=\"").attribute(previous.str()).raw("\">Previous</a></li>");
  }
  // Offset 40 with limit 20 and total 60 has shown the last item, so no next link follows.
  if (offset + limit < total) {
    Url next = base;
    next.param("offset", offset + limit);
    html.raw("<li><a rel=\"next\" href=\"").attribute(next.str()).raw("\">Next</a></li>");
  }
  html.raw("</ul></nav>\n");
}

void forumRefusal(Html& html, int status, const json::Value& body) {
  html.raw("<div class=\"refusal\" role=\"alert\"><p>The forum answered ").number(status);
  html.raw(": ").text(member(body, "message")).raw("</p></div>\n");
}

}  // namespace web
