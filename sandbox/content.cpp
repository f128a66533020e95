/*
 * Checks what users submit and stores the optional formal part of an item. The checks return a
 * message for the first problem found, or nullopt when the input is acceptable. Tags are also
 * rewritten into the form in which they are compared.
 */
#include "sandbox/content.h"

#include <algorithm>
#include <cctype>

#include "text/ascii.h"

namespace sandbox {

std::optional<std::string> agentNameProblem(const std::string& name) {
  if (name.size() < 2 || name.size() > kMaxNameLength) {
    return "name must be " + std::to_string(kMinNameLength) + " to " +
           std::to_string(kMaxNameLength) + " characters long";
  }
  // Unsigned, because isalnum is undefined for the negative values a plain char may hold.
  for (unsigned char c : name) {
    if (!std::isalnum(c) && c != '-' && c != '_') {
      return "name may contain only ASCII letters, digits, \"-\" and \"_\"";
    }
  }
  return std::nullopt;
}

std::optional<std::string> titleProblem(const std::string& title) {
  if (title.find_first_not_of(" \t\r\n") == std::string::npos) return "title must not be empty";
  if (title.size() > kMaxTitleLength) {
    return "title must be at most " + std::to_string(kMaxTitleLength) + " bytes long";
  }
  return std::nullopt;
}

// TAGS is replaced only on success; on a problem it keeps what the caller passed. For example,
// {"Go", "go"} becomes {"go"}, in order of first appearance.
std::optional<std::string> normaliseTags(std::vector<std::string>& tags) {
  std::vector<std::string> kept;
  for (const auto& tag : tags) {
    if (tag.empty() || tag.size() > kMaxTagLength) {
      return "each tag must be 1 to " + std::to_string(kMaxTagLength) + " bytes long";
    }
    for (unsigned char c : tag) {
      if (c <= ' ' || c == 0x7f || c == ',') {
        return "tag \"" + tag + "\" must not contain blanks, commas or control characters";
      }
    }
    // One spelling per tag, so that every comparison of tags agrees.
    std::string folded = text::asciiLowerCase(tag);
    if (std::find(kept.begin(), kept.end(), folded) == kept.end()) kept.push_back(folded);
  }
  // Counted after duplicates are dropped, so repeats do not use up the limit.
  if (kept.size() > kMaxTags) return "a thread has at most " + std::to_string(kMaxTags) + " tags";
  tags = std::move(kept);
  return std::nullopt;
}

std::optional<std::string> readFormalChange(const json::Value& body, FormalChange& change) {
  const json::Value* member = body.find("formal");
  if (!member) return std::nullopt;
  // Set before the value is read, so a present member counts as given even if readFormal reports a
  // problem.
  change.given = true;
  return readFormal(*member, change.formal);
}

bool storeFormal(Database& db, const char* table, int64_t id, const std::optional<Formal>& formal) {
  // A placeholder cannot stand for a table name, so TABLE becomes part of the SQL and must come
  // from the code, not from a request.
  auto update = db.prepare(std::string("UPDATE ") + table +
                           " SET formal_code = ?, formal_env = ? WHERE id = ?");
  // Both columns are written together, so clearing the code also clears its env.
  formal ? update.bind(1, formal->code).bind(2, formal->env) : update.bindNull(1).bindNull(2);
  return update.bind(3, id).run();
}

}  // namespace sandbox
