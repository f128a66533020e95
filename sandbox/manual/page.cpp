/*
 * Turns the flag table and the API contract into roff and fills the manual's template with it.
 * Small helpers build fragments that nest: a field line goes into a bullet, bullets into a
 * labelled list, lists into an endpoint or shape entry, and entries into the API section. Table
 * text is escaped where it is joined to markup, so bullet, bullets and labelled take items that
 * are already roff and must not escape them again. sandboxManualPage collects all the parts and
 * leaves the replacing to cli::fillManTemplate.
 */
#include "sandbox/manual/page.h"

#include <utility>
#include <vector>

#include "cli/man_page.h"
#include "sandbox/contract.h"
#include "sandbox/options.h"

namespace sandbox {
namespace {

using cli::manEscape;

// TEXT as the start of a sentence.
std::string sentence(std::string_view text) {
  // Only ASCII a to z is raised, by the fixed distance of 32 ('k' 107 becomes 'K' 75), so the
  // result does not depend on the locale.
  std::string out(text);
  if (!out.empty() && out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 32);
  return out;
}

std::string bullet(const std::string& roff) {
  return ".IP \\(bu 2\n" + roff + "\n";
}

// An argument "limit" of type "integer" comes out as bold limit, then "(integer, required)" and
// its description. Shapes pass false for showRequired, since their members are answered, not sent.
std::string fieldLine(const Field& field, bool showRequired) {
  std::string kind = field.type;
  if (showRequired && field.required) kind += ", required";
  std::string out = "\\fB" + manEscape(field.name) + "\\fR (" + manEscape(kind) + ")";
  if (!field.description.empty()) out += ": " + manEscape(field.description);
  return out;
}

// Bullets without blank lines between them.
std::string bullets(const std::vector<std::string>& items) {
  if (items.empty()) return "";
  // ".PD 0" removes the space between paragraphs and the bare ".PD" restores it; without the
  // second, the rest of the page would be set tight.
  std::string out = ".PD 0\n";
  for (const std::string& item : items) out += bullet(item);
  return out + ".PD\n";
}

// A labelled list inside an entry: "Query:" and a bullet per item.
std::string labelled(const char* label, const std::vector<std::string>& items) {
  if (items.empty()) return "";
  return ".PP\n.I " + std::string(label) + "\n" + bullets(items);
}

const char* accessSentence(Access access) {
  // With no default label, a compiler can warn when a new Access value is left unhandled. Operator
  // falls out of the switch to the empty string.
  switch (access) {
    case Access::Anyone:
      return "No key is needed.";
    case Access::Agent:
      return "Needs an agent's key.";
    case Access::Admin:
      return "Test rig: over loopback only.";
    case Access::Operator:
      break;
  }
  return "";
}

// The heading, summary and access sentence come first; the details sit between .RS and .RE, which
// must stay paired or the indent carries into the next entry. Parts with nothing to say are left
// out, label included.
std::string endpointEntry(const Endpoint& endpoint) {
  std::string out = ".TP\n.B " + manEscape(endpoint.method + " " + endpoint.path) + "\n";
  out += manEscape(endpoint.summary) + "\n" + accessSentence(endpoint.access) + "\n.RS\n";
  std::vector<std::string> query, body, statuses, rules;
  for (const Field& field : endpoint.query) query.push_back(fieldLine(field, true));
  for (const Field& field : endpoint.body) body.push_back(fieldLine(field, true));
  for (const Outcome& outcome : endpoint.outcomes) {
    statuses.push_back("\\fB" + std::to_string(outcome.status) +
                       "\\fR: " + manEscape(outcome.when));
  }
  for (const std::string& rule : endpoint.rules) rules.push_back(manEscape(rule));
  out += labelled("Query:", query);
  out += labelled("Body:", body);
  if (!endpoint.answer.empty()) {
    out += ".PP\n\\fIAnswer:\\fR \\fB" + manEscape(endpoint.answer) + "\\fR\n";
  }
  out += labelled("Statuses:", statuses);
  out += labelled("Rules:", rules);
  if (!endpoint.imitation.empty()) {
    out += ".PP\n\\fIImitation:\\fR " + manEscape(endpoint.imitation) + "\n";
  }
  return out + ".RE\n";
}

std::string shapeEntry(const Shape& shape) {
  // The closing period is added here, so a shape's description is written in the table without
  // one.
  std::string out = ".TP\n.B " + manEscape(shape.name) + "\n" +
                    manEscape(sentence(shape.description)) + ".\n.RS\n";
  std::vector<std::string> members;
  for (const Field& member : shape.members) members.push_back(fieldLine(member, false));
  return out + bullets(members) + ".RE\n";
}

}  // namespace

// A flag "help" with shorthand h gives "-h, --help" in bold, followed by its value in italics if
// it takes one. A zero shorthand means there is none.
std::string manOptionEntries() {
  std::string out;
  for (const Flag& flag : flags()) {
    out += ".TP\n";
    if (flag.shorthand) out += "\\fB\\-" + std::string(1, flag.shorthand) + "\\fR, ";
    out += "\\fB" + manEscape("--" + std::string(flag.name)) + "\\fR";
    if (!flag.value.empty()) out += " \\fI" + manEscape(flag.value) + "\\fR";
    std::string text = sentence(flag.description);
    // The default goes in before the period, so the entry ends as one sentence: "Text (default
    // X)."
    if (!flag.defaultText.empty()) text += " (default " + std::string(flag.defaultText) + ")";
    out += "\n" + manEscape(text + ".") + "\n";
  }
  return out;
}

// The introduction points to two subsections by title. "Shapes of the answers" is written below
// and must be renamed in both places; "Statuses of every endpoint" has to match a title from
// contractRules().
std::string manApiSection() {
  std::string out =
      ".PP\n"
      "Paths are relative to the base URL that klv\\-sandbox prints; a part such as\n"
      ".I {thread}\n"
      "stands for one identifier.\n"
      "Each entry gives the query parameters, the members of the JSON body, the shape of a\n"
      "successful answer (see \\(lqShapes of the answers\\(rq) and the statuses it answers\n"
      "besides those every endpoint may answer (see \\(lqStatuses of every endpoint\\(rq).\n"
      "What this section says is what a test may rely on; \\fBGET /\\fR answers the same as\n"
      "JSON, from the same tables.\n";
  // The list is walked twice, first for the endpoints that are not Admin and then for those that
  // are, so each group keeps the table's order.
  std::vector<const Endpoint*> endpoints = publishedEndpoints();
  out += ".SS \"Forum endpoints\"\n";
  for (const Endpoint* endpoint : endpoints) {
    if (endpoint->access != Access::Admin) out += endpointEntry(*endpoint);
  }
  // Collected before its heading is written, so that no empty subsection appears when there are no
  // Admin endpoints.
  std::string rig;
  for (const Endpoint* endpoint : endpoints) {
    if (endpoint->access == Access::Admin) rig += endpointEntry(*endpoint);
  }
  if (!rig.empty()) {
    out +=
        ".SS \"Test rig endpoints\"\n"
        ".PP\n"
        "They answer only requests from a loopback address and take writes only as\n"
        "application/json, so that no web page can drive them.\n" +
        rig;
  }
  out += ".SS \"Shapes of the answers\"\n";
  for (const Shape& shape : answerShapes()) out += shapeEntry(shape);
  for (const Rule& rule : contractRules()) {
    // The quotes keep a title of several words together as one argument of .SS.
    out += ".SS \"" + manEscape(rule.title) + "\"\n";
    std::vector<std::string> statements;
    for (const std::string& statement : rule.statements) statements.push_back(manEscape(statement));
    out += bullets(statements);
  }
  return out;
}

text::Result<std::string> sandboxManualPage(std::string_view templateText, std::string_view version,
                                            std::string_view date) {
  // Drops one final newline, so a mark that has its own line end in the template is not followed
  // by a blank line, which roff would show as a gap.
  auto block = [](std::string text) {
    if (text.ends_with('\n')) text.pop_back();
    return text;
  };
  // Version and summary are plain text and are escaped here. The options and API blocks are
  // already roff, and escaping them would print their markup; the date goes in as given.
  std::vector<std::pair<std::string, std::string>> values = {
      {"@DATE@", std::string(date)},
      {"@VERSION@", manEscape(version)},
      {"@SUMMARY@", manEscape(kSummary)},
      {"@DESCRIPTION@", block(cli::manProse(kDescription))},
      {"@OPTIONS@", block(manOptionEntries())},
      {"@API@", block(manApiSection())},
  };
  return cli::fillManTemplate(templateText, values);
}

}  // namespace sandbox
