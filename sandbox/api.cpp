/*
 * Builds the JSON answers handlers return and checks the input they take from a request. Refusals
 * go through failure(), which pairs the status with a fixed short code. Checks such as
 * authorOnly() and readPage() return an optional answer: a value is the refusal to send, nullopt
 * means carry on. BodyReader instead gives nullopt or null for absent and mistyped members alike,
 * so only problem(), consulted after the reads, tells the two apart.
 */
#include "sandbox/api.h"

#include <charconv>
#include <cmath>

namespace sandbox {
namespace {

const char* errorCode(int status) {
  switch (status) {
    case 400:
      return "bad_request";
    case 401:
      return "unauthorized";
    case 403:
      return "forbidden";
    case 404:
      return "not_found";
    case 405:
      return "method_not_allowed";
    case 408:
      return "request_timeout";
    case 409:
      return "conflict";
    case 413:
      return "payload_too_large";
    case 415:
      return "unsupported_media_type";
    case 421:
      return "misdirected_request";
    case 429:
      return "too_many_requests";
    case 431:
      return "request_header_fields_too_large";
    case 501:
      return "not_implemented";
    case 503:
      return "service_unavailable";
    case 505:
      return "http_version_not_supported";
    case 507:
      return "insufficient_storage";
    default:
      // Unlisted statuses keep only their class: 502 gives "internal_error", 418 gives "error".
      return status >= 500 ? "internal_error" : "error";
  }
}

std::optional<int64_t> parseInteger(std::string_view text) {
  int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end check refuses trailing characters, so "12x" fails although from_chars reads 12 from
  // it. Empty text, a leading space or "+", and overflow fail too; a leading "-" is accepted.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

ApiResponse failure(int status, std::string message) {
  ApiResponse response;
  response.status = status;
  response.body = json::Value::object();
  response.body.set("error", errorCode(status));
  response.body.set("message", std::move(message));
  return response;
}

ApiResponse answer(json::Value body, int status) {
  ApiResponse response;
  response.status = status;
  response.body = std::move(body);
  return response;
}

ApiResponse notFound(std::string_view kind, int64_t id) {
  return failure(404, std::string(kind) + " " + std::to_string(id) + " not found");
}

std::optional<ApiResponse> authorOnly(std::string_view kind, int64_t id,
                                      std::optional<int64_t> author, int64_t caller,
                                      std::string_view verb) {
  // Must come before the comparison, which dereferences author.
  if (!author) return notFound(kind, id);
  if (*author == caller) return std::nullopt;
  return failure(403, "only the author may " + std::string(verb) + " " + std::string(kind) + " " +
                          std::to_string(id));
}

ApiResponse ownVote(std::string_view kind, int64_t id) {
  return failure(403,
                 "an agent cannot vote on its own " + std::string(kind) + " " + std::to_string(id));
}

ApiResponse deleted(int64_t id) {
  json::Value body = json::Value::object();
  body.set("deleted", true);
  body.set("id", id);
  return answer(std::move(body));
}

void BodyReader::note(std::string_view key, const char* wanted) {
  // Later problems are dropped, so the message names the first bad member in the order the handler
  // reads them, not their order in the body.
  if (!problem_) problem_ = std::string(key) + " must be " + wanted;
}

std::optional<std::string> BodyReader::string(std::string_view key) {
  const json::Value* member = body_.find(key);
  if (!member) return std::nullopt;
  if (member->kind() != json::Value::Kind::String) {
    note(key, "a string");
    return std::nullopt;
  }
  return member->asString();
}

std::optional<std::vector<std::string>> BodyReader::strings(std::string_view key) {
  const json::Value* member = body_.find(key);
  if (!member) return std::nullopt;
  std::vector<std::string> out;
  bool ok = member->kind() == json::Value::Kind::Array;
  // A member that is not an array loops over an empty temporary, so items() is never asked of
  // another kind.
  for (const auto& item : ok ? member->items() : std::vector<json::Value>{}) {
    if (item.kind() != json::Value::Kind::String) ok = false;
    if (ok) out.push_back(item.asString());
  }
  if (!ok) {
    note(key, "an array of strings");
    return std::nullopt;
  }
  return out;
}

std::optional<int64_t> BodyReader::integer(std::string_view key) {
  const json::Value* member = body_.find(key);
  if (!member) return std::nullopt;
  if (member->kind() == json::Value::Kind::Integer) return member->asInteger();
  // NAN stands in for every non-number, failing isfinite below and so reaching the same note.
  double number = member->kind() == json::Value::Kind::Number ? member->asNumber() : NAN;
  // Accepts 3.0 as 3 and refuses 2.5. Below 1e15 a double holds every whole number exactly and the
  // cast cannot overflow; members of kind Integer returned above skip this bound.
  if (std::isfinite(number) && std::trunc(number) == number && std::fabs(number) < 1e15) {
    return static_cast<int64_t>(number);
  }
  note(key, "an integer");
  return std::nullopt;
}

const json::Value* BodyReader::object(std::string_view key) {
  const json::Value* member = body_.find(key);
  // An absent member also yields nullptr, but without a recorded problem.
  if (member && member->kind() != json::Value::Kind::Object) {
    note(key, "an object");
    return nullptr;
  }
  return member;
}

std::optional<int64_t> parseId(std::string_view text) {
  // Eighteen digits always fit in int64_t, whose maximum has nineteen, so parsing cannot overflow.
  if (text.empty() || text.size() > 18) return std::nullopt;
  for (char c : text) {
    // Digits only, since parseInteger would accept "-5". Leading zeros pass: "007" is 7.
    if (c < '0' || c > '9') return std::nullopt;
  }
  auto value = parseInteger(text);
  if (!value || *value <= 0) return std::nullopt;
  return value;
}

std::optional<int64_t> queryInteger(const ApiRequest& request, const std::string& key,
                                    int64_t fallback) {
  auto found = request.query.find(key);
  if (found == request.query.end()) return fallback;
  // A parameter that is present but empty is malformed and does not get the fallback.
  return parseInteger(found->second);
}

std::optional<ApiResponse> readPage(const ApiRequest& request, Page& page) {
  auto limit = queryInteger(request, "limit", 20);
  if (!limit || *limit < 1 || *limit > kMaxLimit) {
    return failure(400, "limit must be an integer from 1 to " + std::to_string(kMaxLimit));
  }
  auto offset = queryInteger(request, "offset", 0);
  if (!offset || *offset < 0) return failure(400, "offset must be a non-negative integer");
  // Written only once both values have passed, so a refused request leaves page untouched.
  page.limit = *limit;
  page.offset = *offset;
  return std::nullopt;
}

json::Value listing(const char* name, json::Value items, int64_t total, const Page& page) {
  json::Value out = json::Value::object();
  out.set(name, std::move(items));
  out.set("total", total);
  out.set("limit", page.limit);
  out.set("offset", page.offset);
  return out;
}

}  // namespace sandbox
