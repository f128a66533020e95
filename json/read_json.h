// Reading a body into a Value.
#pragma once

#include <optional>
#include <string_view>

#include "json/value.h"

namespace json {

// Reads one JSON value (strict RFC 8259, nesting at most 10000 deep);
// nullopt when the text is not exactly one JSON value.
std::optional<Value> readJson(std::string_view text);

}  // namespace json
