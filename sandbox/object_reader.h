// Strict reading of the JSON objects the test hooks take (fault rules,
// fixtures, settings): each member of the kind it must be, in its range, and
// no member the object does not know, so that a misspelt name is an error
// instead of a setting silently left at its default. The first problem is
// kept, named by where it is ("threads[2].title: ...").
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.h"

namespace sandbox {

class ObjectReader {
 public:
  // Reads VALUE, found at WHERE ("" for a whole document); a problem when it
  // is not an object.
  ObjectReader(const json::Value& value, std::string where);

  std::optional<std::string> string(std::string_view key);
  std::optional<std::vector<std::string>> strings(std::string_view key);
  // An integral number from LOW to HIGH.
  std::optional<int64_t> integer(std::string_view key, int64_t low, int64_t high);
  std::optional<double> number(std::string_view key, double low, double high);
  std::optional<bool> flag(std::string_view key);
  // A member of any kind; null counts as absent.
  const json::Value* any(std::string_view key);
  // A timestamp as the API writes them, in Unix seconds.
  std::optional<int64_t> time(std::string_view key);

  // Records a problem with member KEY (or, with an empty KEY, the object).
  void fail(std::string_view key, std::string message);
  // Whether no problem was found so far (unknown members are found only by problem()).
  bool ok() const { return !problem_; }
  // The first problem, after checking that every member was asked for:
  // call it once every member was read.
  const std::optional<std::string>& problem();
  // Where member KEY is, for the readers of nested values.
  std::string at(std::string_view key) const;

 private:
  const json::Value* member(std::string_view key);

  const json::Value& value_;
  std::string where_;
  std::set<std::string, std::less<>> asked_;
  std::optional<std::string> problem_;
};

// VALUE as an integral number from LOW to HIGH, or nullopt.
std::optional<int64_t> integralValue(const json::Value& value, int64_t low, int64_t high);

// The element I of an array found at WHERE: "where[i]".
std::string elementAt(std::string_view where, size_t i);

}  // namespace sandbox
