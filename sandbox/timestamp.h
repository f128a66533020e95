// Times as the API shows them: RFC 3339 text in UTC, stored as Unix seconds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sandbox {

// "2024-05-01T12:00:00Z" for the given Unix seconds.
std::string formatTimestamp(int64_t seconds);

// Unix seconds of an RFC 3339 date-time ("Z" or a numeric offset, optional
// fraction, which is dropped); nullopt when the text is not one.
std::optional<int64_t> parseTimestamp(std::string_view text);

}  // namespace sandbox
