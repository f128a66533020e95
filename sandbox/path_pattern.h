// Path patterns of the test hooks: a fault rule's path and the journal's
// path filter. A pattern is a path as sent (percent escapes as they are)
// in which "*" stands for any run of characters inside one segment and
// "**" for any run at all, "/" included: "/threads/*/replies" matches the
// reply listing of every thread, "/threads**" the listing and everything
// under it, "/**" every path.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sandbox {

// Why PATTERN cannot be a path pattern (it must start with "/"), if it cannot.
std::optional<std::string> pathPatternProblem(std::string_view pattern);

// Whether PATH (without its query) matches PATTERN.
bool pathMatches(std::string_view pattern, std::string_view path);

}  // namespace sandbox
