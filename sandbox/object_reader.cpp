/*
 * Reads the members of one JSON object and keeps the first thing found wrong. Every getter goes
 * through member(), which also notes the key as known to the caller. An absent member and an
 * unusable one both give an empty result, and only the recorded problem tells them apart. The
 * object is held by reference and must outlive the reader.
 */
#include "sandbox/object_reader.h"

#include <cmath>

#include "sandbox/timestamp.h"
#include "text/quote.h"

namespace sandbox {

using Kind = json::Value::Kind;

ObjectReader::ObjectReader(const json::Value& value, std::string where)
    : value_(value), where_(std::move(where)) {
  if (value.kind() != Kind::Object) fail("", "must be a JSON object");
}

// With where_ "threads[2]" and key "title" this gives "threads[2].title"; at the top of a document
// the key stands alone.
std::string ObjectReader::at(std::string_view key) const {
  if (key.empty()) return where_;
  return where_.empty() ? std::string(key) : where_ + "." + std::string(key);
}

std::optional<int64_t> integralValue(const json::Value& value, int64_t low, int64_t high) {
  std::optional<int64_t> out;
  if (value.kind() == Kind::Integer) out = value.asInteger();
  if (value.kind() == Kind::Number) {
    double number = value.asNumber();
    // A number written as 3.0 counts as 3, while 2.5 is refused. Below 1e15 a double holds whole
    // numbers exactly and the cast fits int64_t; casting a value out of range would be undefined.
    if (std::isfinite(number) && std::trunc(number) == number && std::fabs(number) < 1e15) {
      out = static_cast<int64_t>(number);
    }
  }
  if (!out || *out < low || *out > high) return std::nullopt;
  return out;
}

std::string elementAt(std::string_view where, size_t i) {
  return std::string(where) + "[" + std::to_string(i) + "]";
}

void ObjectReader::fail(std::string_view key, std::string message) {
  // Later problems are dropped, so a caller may go on reading after a failure and still report the
  // first.
  if (problem_) return;
  std::string place = at(key);
  problem_ = place.empty() ? std::move(message) : place + ": " + message;
}

const json::Value* ObjectReader::member(std::string_view key) {
  // The key is noted before the lookup, so a member that is null or of the wrong kind is not
  // reported as unknown as well.
  asked_.emplace(key);
  const json::Value* found = value_.find(key);
  return found && found->kind() != Kind::Null ? found : nullptr;
}

std::optional<std::string> ObjectReader::string(std::string_view key) {
  const json::Value* found = member(key);
  if (!found) return std::nullopt;
  if (found->kind() != Kind::String) {
    fail(key, "must be a string");
    return std::nullopt;
  }
  return found->asString();
}

std::optional<std::vector<std::string>> ObjectReader::strings(std::string_view key) {
  const json::Value* found = member(key);
  if (!found) return std::nullopt;
  std::vector<std::string> out;
  bool ok = found->kind() == Kind::Array;
  if (ok) {
    for (const json::Value& item : found->items()) {
      // Once ok is false nothing more is added, and the partial list is never returned. An empty
      // array is valid and gives an empty vector.
      if (item.kind() != Kind::String) ok = false;
      if (ok) out.push_back(item.asString());
    }
  }
  if (!ok) {
    fail(key, "must be an array of strings");
    return std::nullopt;
  }
  return out;
}

std::optional<int64_t> ObjectReader::integer(std::string_view key, int64_t low, int64_t high) {
  const json::Value* found = member(key);
  if (!found) return std::nullopt;
  auto value = integralValue(*found, low, high);
  if (!value) {
    fail(key, "must be an integer from " + std::to_string(low) + " to " + std::to_string(high));
    return std::nullopt;
  }
  return value;
}

std::optional<double> ObjectReader::number(std::string_view key, double low, double high) {
  const json::Value* found = member(key);
  if (!found) return std::nullopt;
  double value = found->kind() == Kind::Integer  ? static_cast<double>(found->asInteger())
                 : found->kind() == Kind::Number ? found->asNumber()
                                                 : NAN;
  // A member of another kind was turned into NaN above, and NaN fails both comparisons. Rewritten
  // as value < low || value > high, the test would let it through.
  if (!(value >= low && value <= high)) {
    char range[64];
    std::snprintf(range, sizeof range, "must be a number from %g to %g", low, high);
    fail(key, range);
    return std::nullopt;
  }
  return value;
}

std::optional<bool> ObjectReader::flag(std::string_view key) {
  const json::Value* found = member(key);
  if (!found) return std::nullopt;
  if (found->kind() != Kind::Bool) {
    fail(key, "must be true or false");
    return std::nullopt;
  }
  return found->asBool();
}

const json::Value* ObjectReader::any(std::string_view key) {
  return member(key);
}

std::optional<int64_t> ObjectReader::time(std::string_view key) {
  // A member that is not a string has already been recorded by string(), so only the format is
  // left to report here.
  auto text = string(key);
  if (!text) return std::nullopt;
  auto seconds = parseTimestamp(*text);
  if (!seconds) fail(key, "must be an RFC 3339 time such as 2026-01-01T00:00:00Z");
  return seconds;
}

const std::optional<std::string>& ObjectReader::problem() {
  // Unknown members are looked for only when nothing else went wrong. A call before the last read
  // would record a member not yet asked for as unknown, and that problem would stay.
  if (!problem_ && value_.kind() == Kind::Object) {
    for (const auto& [key, value] : value_.members()) {
      if (!asked_.count(key)) {
        fail("", "unknown member " + text::quote(key));
        break;
      }
    }
  }
  return problem_;
}

}  // namespace sandbox
