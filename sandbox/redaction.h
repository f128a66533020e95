// Keeping API keys out of what the sandbox records: the journal and the log
// show what was sent, with every key in it replaced.
#pragma once

#include <string>
#include <string_view>

namespace sandbox {

// What stands where a key was.
inline constexpr std::string_view kRedacted = "[redacted]";

// TEXT with every API key in it replaced by kRedacted: each occurrence of
// BEARER (the key the request was sent with, when it is long enough to be
// one) and every key of the form the sandbox hands out ("klv_" and 64
// hexadecimal digits), whoever it belongs to.
std::string redactKeys(std::string_view text, std::string_view bearer);

}  // namespace sandbox
