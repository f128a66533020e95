// Building API paths: identifiers become one path segment and flag values one
// query value, so no user text can change which resource a request addresses.
#pragma once

#include <string>
#include <string_view>

namespace klv {

// Every byte except the unreserved ASCII letters, digits, "-", ".", "_" and "~"
// written as "%" and two upper-case hexadecimal digits.
std::string percentEncode(std::string_view value);

// One path segment. The dot segments "." and ".." are written "%2E" and
// "%2E%2E": left bare, a URL resolver would climb to another resource.
std::string pathSegment(std::string_view id);

// One query value ("a&b=c" stays a single value).
inline std::string queryValue(std::string_view value) {
  return percentEncode(value);
}

// Appends "&key=" and the encoded value to path; an empty value is an absent
// filter and appends nothing.
void appendFilter(std::string& path, std::string_view key, std::string_view value);

}  // namespace klv
