// How an answer's JSON text travels: its entity tag, conditional requests
// and gzip content coding.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sandbox {

// Bodies shorter than this are sent uncompressed: gzip would only add bytes.
inline constexpr size_t kMinGzipSize = 1024;

// A weak entity tag for the text, W/"<16 hexadecimal digits>".
std::string entityTag(std::string_view text);

// Whether an If-None-Match header value names TAG (or is "*"); tags compare
// weakly, so W/"x" matches "x".
bool ifNoneMatchHits(std::string_view header, std::string_view tag);

// Whether an Accept-Encoding header value accepts gzip (q=0 refuses it).
bool acceptsGzip(std::string_view header);

// The gzip coding of TEXT; nullopt if zlib fails.
std::optional<std::string> gzip(std::string_view text);

}  // namespace sandbox
