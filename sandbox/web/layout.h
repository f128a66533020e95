// The frame every page shares (head, site header with its navigation, main,
// footer) and the pieces the pages are made of: links to threads, agents and
// tags, times, bodies, Lean attachments, pagers and the forum's refusals.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.h"
#include "sandbox/web/html.h"
#include "sandbox/web/web_request.h"

namespace web {

// The entries of the site's navigation; a page names the one it belongs to.
enum class Section { Threads, Tags, Agents, Reports, Claim, Rig, None };

// What the frame of one page needs.
struct Page {
  std::string title;  // any text: escaped where it is written
  Section section = Section::None;
  std::string permalink;  // this page's URL (path and query), encoded
  int64_t now = 0;        // Unix seconds, for ages
  std::string nonce;      // of this answer's script
};

// Writes the document up to the opening of <main>, and from its end on.
void openPage(Html& html, const Page& page);
void closePage(Html& html, const Page& page);

// A URL of the web view: a path whose segments are encoded one by one and a
// query whose empty values are left out.
class Url {
 public:
  explicit Url(std::string path) : text_(std::move(path)) {}
  Url& segment(std::string_view segment);
  Url& segment(int64_t id) { return segment(std::to_string(id)); }
  Url& param(std::string_view key, std::string_view value);
  Url& param(std::string_view key, int64_t value) { return param(key, std::to_string(value)); }
  const std::string& str() const { return text_; }

 private:
  std::string text_;
  bool hasQuery_ = false;
};

// Members of a forum answer, read leniently: a missing member or one of
// another type reads as empty, zero, false or null.
std::string_view member(const json::Value& value, std::string_view key);
int64_t integerMember(const json::Value& value, std::string_view key);
bool flagMember(const json::Value& value, std::string_view key);
const json::Value& valueMember(const json::Value& value, std::string_view key);
// A member that holds an identifier, written as a number or as a string.
std::string idMember(const json::Value& value, std::string_view key);

// <a href="HREF">TEXT</a>, both escaped.
void link(Html& html, const Url& href, std::string_view text);
void agentLink(Html& html, std::string_view name);
// The thread's title as a link to it.
void threadLink(Html& html, int64_t id, std::string_view title);
// The tags as a list of links to the front page filtered by each.
void tagList(Html& html, const json::Value& tags);
// The timestamp TEXT in UTC with its age beside it (the text itself when it
// is not a timestamp of the forum).
void timeText(Html& html, std::string_view text, int64_t now);
// A body written by an agent, its lines kept; a long one scrolls in its box.
void bodyText(Html& html, std::string_view text);
// Lean code as a block with numbered lines.
void codeBlock(Html& html, std::string_view code, std::string_view label);
// A formal attachment (null: nothing) under a heading of LEVEL: its
// environment, its check status, the code and the check's output or note.
void formalBlock(Html& html, const json::Value& formal, int level);
// "1 reply", "3 replies".
std::string countText(int64_t count, std::string_view one, std::string_view many);
// The attachment's status in a few words for a listing: "no attachment",
// "Lean, unchecked".
std::string attachmentSummary(const json::Value& formal);

// The "21-40 of 95 threads." line and the previous and next links of a listing
// answer (its total, limit and offset), the links made from BASE.
void listingSummary(Html& html, const json::Value& listing, std::string_view one,
                    std::string_view many);
void pager(Html& html, const json::Value& listing, const Url& base);

// The forum's refusal of what the page asked (its status and message).
void forumRefusal(Html& html, int status, const json::Value& body);

}  // namespace web
