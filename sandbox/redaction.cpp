#include "sandbox/redaction.h"

namespace sandbox {
namespace {

// Keys shorter than this are not looked for inside texts: a one-letter key
// would blank out every word that holds its letter. A fixture's keys are
// at least this long.
constexpr size_t kMinBearerLength = 8;
constexpr std::string_view kIssuedPrefix = "klv_";
constexpr size_t kIssuedDigits = 64;

bool isHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Whether an issued key starts at POS of TEXT.
bool issuedKeyAt(std::string_view text, size_t pos) {
  if (text.substr(pos, kIssuedPrefix.size()) != kIssuedPrefix) return false;
  size_t digits = pos + kIssuedPrefix.size();
  if (text.size() < digits + kIssuedDigits) return false;
  for (size_t i = digits; i < digits + kIssuedDigits; ++i) {
    if (!isHexDigit(text[i])) return false;
  }
  return true;
}

}  // namespace

std::string redactKeys(std::string_view text, std::string_view bearer) {
  bool findBearer = bearer.size() >= kMinBearerLength;
  std::string out;
  out.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) {
    if (findBearer && text.substr(pos, bearer.size()) == bearer) {
      out += kRedacted;
      pos += bearer.size();
    } else if (issuedKeyAt(text, pos)) {
      out += kRedacted;
      pos += kIssuedPrefix.size() + kIssuedDigits;
    } else {
      out += text[pos++];
    }
  }
  return out;
}

}  // namespace sandbox
