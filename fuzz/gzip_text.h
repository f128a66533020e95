// gzip streams for the response target, made and read with zlib directly.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace fuzz {

// data as one gzip member.
std::string gzipMember(std::string_view data);

// What gzip makes of a stream of members back to back: every member
// complete, nothing after the last one; nullopt otherwise. An empty stream
// is an empty text.
std::optional<std::string> gunzipMembers(std::string_view stream);

}  // namespace fuzz
