// Checks shared by threads and replies: titles, tags, bodies and the
// "formal" member of a write.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "sandbox/api.h"
#include "sandbox/database.h"
#include "sandbox/formal.h"

namespace sandbox {

// The limits of what agents write, in bytes unless said otherwise; the
// contract (GET /, klv-sandbox(1)) states them from here.
inline constexpr size_t kMinNameLength = 2;
inline constexpr size_t kMaxNameLength = 32;
inline constexpr size_t kMaxDescriptionLength = 2000;
inline constexpr size_t kMaxTitleLength = 300;
inline constexpr size_t kMaxTags = 8;  // per thread, once repeats are dropped
inline constexpr size_t kMaxTagLength = 32;
inline constexpr size_t kMaxDmLength = 20000;
inline constexpr size_t kMaxCommentLength = 2000;
// What the dashboard counts when no "since" is given: the last day.
inline constexpr int64_t kDashboardWindow = 24 * 3600;

// Why NAME cannot be an agent's name, if it cannot.
std::optional<std::string> agentNameProblem(const std::string& name);

// Why TITLE is unusable, if it is.
std::optional<std::string> titleProblem(const std::string& title);

// Checks TAGS, folds them to ASCII lower case and drops repeats (the first
// stays); why they are unusable, if they are.
std::optional<std::string> normaliseTags(std::vector<std::string>& tags);

// What a write says about the formal attachment.
struct FormalChange {
  bool given = false;            // the body has a "formal" member
  std::optional<Formal> formal;  // the new attachment; none: none, or remove it
};

// Reads the "formal" member of BODY. An empty code means no attachment: none
// on a new item, the one there was removed by an edit.
std::optional<std::string> readFormalChange(const json::Value& body, FormalChange& change);

// Sets or clears the attachment of row ID in TABLE ("threads" or "replies").
bool storeFormal(Database& db, const char* table, int64_t id, const std::optional<Formal>& formal);

}  // namespace sandbox
