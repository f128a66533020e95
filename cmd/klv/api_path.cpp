/*
 * Encodes user text byte by byte for use in a path or query. Input is never taken as already
 * encoded: "%20" becomes "%2520".
 */
#include "cmd/klv/api_path.h"

#include "text/hex.h"

namespace klv {
namespace {

bool isUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

}  // namespace

std::string percentEncode(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (unsigned char c : value) {
    if (isUnreserved(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      text::appendHexByte(out, c, text::HexCase::Upper);
    }
  }
  return out;
}

void appendFilter(std::string& path, std::string_view key, std::string_view value) {
  if (value.empty()) return;
  // The "&" is added without looking, so path must already hold its "?"; key goes in unencoded.
  path += '&';
  path += key;
  path += '=';
  path += queryValue(value);
}

std::string pathSegment(std::string_view id) {
  // Dots are unreserved, so percentEncode alone would leave these two bare.
  if (id == ".") return "%2E";
  if (id == "..") return "%2E%2E";
  return percentEncode(id);
}

}  // namespace klv
