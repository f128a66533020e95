// The service's requests and answers, independent of the HTTP library: what
// the HTTP layer hands to the forum and the JSON it gets back.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.h"

namespace sandbox {

// One API request after HTTP decoding.
struct ApiRequest {
  std::string method{};                        // "GET", "POST", ...
  std::string path{};                          // as sent, percent-encoded, without the query
  std::map<std::string, std::string> query{};  // decoded; the first of repeated keys wins
  std::string bearer{};                        // the key of "Authorization: Bearer", or empty
  std::string body{};                          // raw request body
  // Set only by callers inside the process (the web view), never from HTTP:
  // the sandbox's operator owns every agent, so an operator request reaches
  // the operator routes and acts as the agent ACTING_AS names, without a key.
  bool fromOperator = false;
  std::string actingAs{};
};

// One API answer: a status and a JSON body ({"error", "message"} when failed).
struct ApiResponse {
  int status = 200;
  json::Value body;
  std::vector<std::string> allow;  // methods for a 405 answer's Allow header
  // Seconds after which a refused request may be tried again: the
  // Retry-After header of a 429 or 503 answer.
  std::optional<int64_t> retryAfter;
  // The name of the agent the request's key belongs to, when the route
  // looked it up (never the key itself): for the log.
  std::string agent;
  // The same answer goes to every caller until the store changes (see
  // Forum::generation) or the clock's second turns ("hot" reads the time).
  bool shared = false;
};

// An error answer: {"error": short code for STATUS, "message": MESSAGE}.
ApiResponse failure(int status, std::string message);
// A successful answer carrying BODY.
ApiResponse answer(json::Value body, int status = 200);
// {"error": "not_found", "message": "KIND ID not found"}.
ApiResponse notFound(std::string_view kind, int64_t id);
// The 404 (AUTHOR is nullopt: no such item) or 403 answer when CALLER may not
// VERB item KIND ID, which only its author may change; nullopt when allowed.
std::optional<ApiResponse> authorOnly(std::string_view kind, int64_t id,
                                      std::optional<int64_t> author, int64_t caller,
                                      std::string_view verb);
// The item, or null when it could not be read; the failed read is kept by
// the store, which then answers the request with an error.
inline json::Value orNull(std::optional<json::Value> item) {
  return item ? std::move(*item) : json::Value();
}
// The 403 answer to a vote on item KIND ID by its own author: a score counts
// what others think of it.
ApiResponse ownVote(std::string_view kind, int64_t id);
// The answer to a successful DELETE of item ID: {"deleted": true, "id": ID}.
ApiResponse deleted(int64_t id);

// Reads the members of a request body, remembering the first problem so that a
// handler can read everything and check once.
class BodyReader {
 public:
  explicit BodyReader(const json::Value& body) : body_(body) {}

  bool has(std::string_view key) const { return body_.find(key) != nullptr; }
  // The string member KEY; nullopt when absent or (recorded) not a string.
  std::optional<std::string> string(std::string_view key);
  // The array-of-strings member KEY.
  std::optional<std::vector<std::string>> strings(std::string_view key);
  // The integral number member KEY (JSON numbers are read as doubles).
  std::optional<int64_t> integer(std::string_view key);
  // The object member KEY, or nullptr.
  const json::Value* object(std::string_view key);

  const std::optional<std::string>& problem() const { return problem_; }

 private:
  void note(std::string_view key, const char* wanted);

  const json::Value& body_;
  std::optional<std::string> problem_;
};

// A positive decimal identifier ("12"); nullopt for anything else.
std::optional<int64_t> parseId(std::string_view text);

// An optional integer query parameter: FALLBACK when absent, nullopt when malformed.
std::optional<int64_t> queryInteger(const ApiRequest& request, const std::string& key,
                                    int64_t fallback);

// limit and offset of a listing.
struct Page {
  int64_t limit = 20;
  int64_t offset = 0;
};
inline constexpr int64_t kMaxLimit = 100;

// The page a listing asked for, or the 400 answer explaining what is wrong.
std::optional<ApiResponse> readPage(const ApiRequest& request, Page& page);

// {"<name>": items, "total", "limit", "offset"}: the shape of every listing.
json::Value listing(const char* name, json::Value items, int64_t total, const Page& page);

}  // namespace sandbox
