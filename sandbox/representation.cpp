/*
 * Computes entity tags, reads the two request headers that decide how a body is sent, and
 * compresses text with zlib. Both header checks split their value at commas and trim the parts,
 * then compare them one by one. The functions keep no state between calls, so they can be used in
 * any order.
 */
#include "sandbox/representation.h"

#include <zlib.h>

#include <cstdint>
#include <vector>

#include "text/ascii.h"
#include "text/hex.h"

namespace sandbox {
namespace {

// HTTP's optional white space around a value.
std::string_view trim(std::string_view text) {
  return text::trim(text, " \t");
}

// An empty text gives one empty part, so the result is never empty. The parts are views into the
// text and must not outlive it.
std::vector<std::string_view> splitCommas(std::string_view text) {
  std::vector<std::string_view> parts;
  while (true) {
    size_t comma = text.find(',');
    parts.push_back(trim(text.substr(0, comma)));
    if (comma == std::string_view::npos) return parts;
    text.remove_prefix(comma + 1);
  }
}

std::string_view withoutWeakPrefix(std::string_view tag) {
  if (tag.starts_with("W/")) tag.remove_prefix(2);
  return tag;
}

// Whether the parameters after a coding (";q=0.000") give it weight zero.
bool zeroWeight(std::string_view parameters) {
  size_t semicolon;
  while ((semicolon = parameters.find(';')) != std::string_view::npos) {
    parameters = trim(parameters.substr(semicolon + 1));
    std::string_view parameter = trim(parameters.substr(0, parameters.find(';')));
    if (parameter.size() >= 2 && (parameter[0] == 'q' || parameter[0] == 'Q') &&
        parameter[1] == '=') {
      std::string_view value = trim(parameter.substr(2));
      // A weight is zero if it has no character besides 0 and the point: 0.000 qualifies, 0.5 does
      // not because of its 5.
      return !value.empty() && value.find_first_not_of("0.") == std::string_view::npos;
    }
  }
  return false;
}

}  // namespace

std::string entityTag(std::string_view text) {
  uint64_t hash = 14695981039346656037ull;  // FNV-1a
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  std::string tag = "W/\"";
  // Sixteen steps of four bits, from shift 60 down to 0, write the highest digit first and keep
  // leading zeros.
  for (int shift = 60; shift >= 0; shift -= 4) tag += text::kLowerHexDigits[(hash >> shift) & 15];
  return tag + "\"";
}

bool ifNoneMatchHits(std::string_view header, std::string_view tag) {
  for (auto candidate : splitCommas(header)) {
    if (candidate == "*" || withoutWeakPrefix(candidate) == withoutWeakPrefix(tag)) return true;
  }
  return false;
}

bool acceptsGzip(std::string_view header) {
  bool wildcard = false;
  for (auto coding : splitCommas(header)) {
    std::string_view name = trim(coding.substr(0, coding.find(';')));
    std::string_view parameters = coding.substr(name.size());
    if (text::equalsIgnoringAsciiCase(name, "gzip") ||
        text::equalsIgnoringAsciiCase(name, "x-gzip")) {
      // A named gzip coding decides at once, whatever a wildcard says: "*;q=0, gzip" is accepted
      // and "*, gzip;q=0" refused.
      return !zeroWeight(parameters);
    }
    if (name == "*") wildcard = !zeroWeight(parameters);
  }
  return wildcard;
}

std::optional<std::string> gzip(std::string_view text) {
  z_stream stream{};
  // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own.
  if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) !=
      Z_OK) {
    return std::nullopt;
  }
  // deflateBound gives room for the whole output, so one deflate call with Z_FINISH can complete
  // it.
  std::string out(deflateBound(&stream, text.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  int rc = deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  if (rc != Z_STREAM_END) return std::nullopt;
  return out;
}

}  // namespace sandbox
