// A plain JSON reader and writer that the fuzz targets hold the product's
// against: written for clarity, not speed, straight from the rules of the
// text form (strict RFC 8259 reading, nesting at most 10000 deep, the
// compact form with sorted keys and HTML-safe escapes, re-indenting by
// whitespace put into the compact text).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.h"

namespace fuzz {

// A JSON value as the reference reads it.
struct RefValue {
  enum Kind { Null, False, True, Number, String, Array, Object } kind = Null;
  double number = 0;
  std::string text;  // a string's decoded bytes
  std::vector<RefValue> items;
  std::map<std::string, RefValue> members;  // the last of equal keys kept
};

// text as exactly one JSON value, or nullopt.
std::optional<RefValue> referenceRead(std::string_view text);

// The compact text of a value read by the reference, and of a built value
// (whose strings may hold any bytes and whose integers are 64-bit).
std::string referenceCompact(const RefValue& value);
std::string referenceCompact(const json::Value& value);

// Compact text with the re-indenting whitespace put in.
std::string referenceIndent(std::string_view compact);

// The shortest text that reads back as x, in the positional or exponent form.
std::string referenceNumber(double x);

// Whether bytes are all valid UTF-8 (no overlong forms, no surrogates).
bool validUtf8(std::string_view bytes);

// bytes between double quotes with the writer's escapes.
std::string referenceString(std::string_view bytes);

}  // namespace fuzz
