// The compact text form, in which request bodies are sent.
#pragma once

#include <string>

#include "json/value.h"

namespace json {

// The compact text form: no whitespace, keys in byte order, HTML-safe escapes.
std::string writeCompact(const Value& value);

}  // namespace json
