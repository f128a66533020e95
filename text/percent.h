// Percent-encoding as URLs and HTML forms use it: %XX is a byte, and in a
// query or a form body "+" is a blank.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace text {

// TEXT with its %XX escapes decoded, and "+" as a blank when PLUS_IS_SPACE
// (as in a query); nullopt when an escape is malformed.
std::optional<std::string> percentDecode(std::string_view text, bool plusIsSpace);

// The pairs of a query string or an application/x-www-form-urlencoded body,
// decoded; the first of repeated keys wins and empty pairs are skipped.
// Nullopt when an escape is malformed.
std::optional<std::map<std::string, std::string>> decodeForm(std::string_view text);

}  // namespace text
