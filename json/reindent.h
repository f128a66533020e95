// Re-indenting a body, as --text prints it: read, then written with
// kIndentWidth spaces per level and object members in byte order of their
// keys, the last of equal keys kept.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace json {

// The body re-indented (no final line feed); nullopt when the body is not
// exactly one JSON value.
std::optional<std::string> indentJson(std::string_view body);

// The same text as indentJson, handed to write in pieces of about 64 KiB as
// it is produced, so that a large body is never held twice; false, with
// nothing written, when the body is not exactly one JSON value.
bool writeIndentedJson(std::string_view body, const std::function<void(std::string_view)>& write);

}  // namespace json
